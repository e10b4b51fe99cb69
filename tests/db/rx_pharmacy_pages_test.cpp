/*
 * Checks paging, counting and lookup of prescriptions and medications in a store kept in a
 * temporary file. Rows go in through a separate SQLite connection, past the store's own methods,
 * and are then read back through the store, with pages reduced to their ids so that one comparison
 * covers both content and order. The count test also closes and reopens the store, because its
 * repair of a missing tally happens at opening.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::TempStore;

class PagesTest : public TempStore {
protected:
    void sql(const std::string& text) {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec(text);
    }
    static std::vector<std::string> ids(const Rows& rows) {
        std::vector<std::string> out;
        for (const Row& r : rows) out.push_back(r.text("id"));
        return out;
    }
};

// Rows as another program writes them, naming the columns it knows.
constexpr const char* kInsertRx =
    "INSERT INTO prescriptions (id, patient_id, patient_name, doctor_id, doctor_name, date, diagnosis, instructions, "
    "items_json) VALUES ";

TEST_F(PagesTest, PrescriptionPagesAreNewestDateFirstAndStable) {
    sql(std::string(kInsertRx) +
        "('rx-1', 'p', 'P', 'd', 'D', '2026-01-02', 'x', '', '[]'),"
        "('rx-2', 'p', 'P', 'd', 'D', '2026-01-05', 'x', '', '[]'),"
        "('rx-3', 'p', 'P', 'd', 'D', '2026-01-02', 'x', '', '[]'),"
        "('rx-4', 'p', 'P', 'd', 'D', '2026-01-01', 'x', '', '[]')");
    EXPECT_EQ(store().count_prescriptions(), 4);
    // Equal dates put the later row first: rx-3 comes before rx-1, both of 2026-01-02. Without a
    // fixed tie-break a row could repeat or vanish between pages.
    EXPECT_EQ(ids(store().get_prescriptions_page(0, 3)), (std::vector<std::string>{"rx-2", "rx-3", "rx-1"}));
    EXPECT_EQ(ids(store().get_prescriptions_page(3, 3)), (std::vector<std::string>{"rx-4"}));
    EXPECT_EQ(store().get_prescription("rx-3")->text("date"), "2026-01-02");
    EXPECT_FALSE(store().get_prescription("rx-9"));
}

// The count is kept by triggers; a file written before them is counted once
// on its next start and kept from then on.
TEST_F(PagesTest, APrescriptionCountFromBeforeTheTriggersIsCountedOnItsNextStart) {
    close();
    // With the triggers gone, rx-1 goes in uncounted, so only a recount at the next opening can
    // find it.
    sql("DROP TRIGGER prescriptions_counted_in; DROP TRIGGER prescriptions_counted_out; "
        "DROP TABLE prescriptions_total;" +
        std::string(kInsertRx) + "('rx-1', 'p', 'P', 'd', 'D', '2026-01-02', 'x', '', '[]')");
    open();
    EXPECT_EQ(store().count_prescriptions(), 1);
    sql(std::string(kInsertRx) + "('rx-2', 'p', 'P', 'd', 'D', '2026-01-03', 'x', '', '[]')");
    sql("DELETE FROM prescriptions WHERE id = 'rx-1'");
    // One counted, plus rx-2, minus rx-1 gives 1; a second count added on top would give 2.
    open();  // counted once only
    EXPECT_EQ(store().count_prescriptions(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM prescriptions"), 1);
}

TEST_F(PagesTest, MedicationSearchMatchesNameCodeAndCategoryLiterally) {
    sql("INSERT INTO medications (id, name, code, category, stock) VALUES "
        "('m1', 'Zinc', 'ZN-1', 'Supplement', 1), ('m2', 'Amoxicillin', 'AMX_5', 'Antibiotic', 1),"
        "('m3', 'Éthambutol', 'ETB', 'Anti-TB 100%', 1), ('m4', 'Cetirizine', 'CTZ', 'Allergy', 1)");
    // Padding is trimmed, case is ignored even for É, and _ and % are plain characters: as
    // wildcards they would match all four rows. É sorts after Z, so m3 comes last.
    struct Case { const char* search; std::vector<std::string> ids; } cases[] = {
        {"", {"m2", "m4", "m1", "m3"}}, {"  zn ", {"m1"}}, {"icill", {"m2"}}, {"ANTI", {"m2", "m3"}},
        {"éTH", {"m3"}}, {"x_", {"m2"}}, {"_", {"m2"}}, {"%", {"m3"}}, {"nothing", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(store().get_medications_page(c.search, 0, 10)), c.ids) << c.search;
        EXPECT_EQ(store().count_medications(c.search), static_cast<std::int64_t>(c.ids.size())) << c.search;
    }
    EXPECT_EQ(ids(store().get_medications_page("", 1, 2)), (std::vector<std::string>{"m4", "m1"}));
    EXPECT_EQ(store().get_medication_by_id("m4")->text("code"), "CTZ");
}
