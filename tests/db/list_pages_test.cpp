#include <SQLiteCpp/SQLiteCpp.h>

#include "db/schema.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

namespace {

std::vector<std::string> texts(const Rows& rows, const char* column) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text(column));
    return out;
}

}  // namespace

class PatientPagesTest : public TempStore {
protected:
    void add(const char* name, const char* mrn, Json phone, const char* status = "Outpatient") {
        Json p = {{"name", name}, {"mrn", mrn}, {"status", status}};
        p["phone"] = phone;
        ASSERT_TRUE(store().add_patient(p).ok) << name;
    }
    std::vector<std::string> names(const Database::PatientQuery& q, std::int64_t offset = 0, int limit = 100) {
        EXPECT_EQ(store().count_patients(q), static_cast<std::int64_t>(store().get_patients_page(q, 0, 1000).size()))
            << q.search << "/" << q.status;
        return texts(store().get_patients_page(q, offset, limit), "name");
    }
};

TEST_F(PatientPagesTest, SearchMatchesNameMrnOrPhoneInAnyCase) {
    clock::FixedClock fixed(kFixedMs);
    add("Asha Rao", "MRN-2026-0001", "98450 11111");
    add("Élodie Núñez", "MRN-2026-0002", "555-0199", "Emergency");
    add("Ravi Iyer", "MRN-X-7", nullptr, "Admitted");  // no phone at all
    add("Quote \"Q\" Person", "MRN-2026-0004", "", "Outpatient");
    using V = std::vector<std::string>;
    struct Case { const char* search; const char* status; V expected; } cases[] = {
        {"", "", {"Quote \"Q\" Person", "Ravi Iyer", "Élodie Núñez", "Asha Rao"}},
        {"rao", "", {"Asha Rao"}},
        {"  RAO  ", "", {"Asha Rao"}},            // blanks around are ignored
        {"sha r", "", {"Asha Rao"}},              // blanks inside count
        {"sha  r", "", {}},
        {"mrn-2026", "", {"Quote \"Q\" Person", "Élodie Núñez", "Asha Rao"}},
        {"ÉLODIE", "", {"Élodie Núñez"}},         // non-ASCII letters fold too
        {"núñ", "", {"Élodie Núñez"}},
        {"NÚ", "", {"Élodie Núñez"}},             // short texts scan instead of using the index
        {"é", "", {"Élodie Núñez"}},
        {"0199", "", {"Élodie Núñez"}},           // phone
        {"x-7", "", {"Ravi Iyer"}},                // found by MRN without a phone
        {"\"q\"", "", {"Quote \"Q\" Person"}},     // quotes are text, not query syntax
        {"nobody", "", {}},
        {"", "Emergency", {"Élodie Núñez"}},
        {"", "emergency", {}},                     // status is exact
        {"r", "Admitted", {"Ravi Iyer"}},
        {"rao", "Admitted", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names({c.search, c.status}), c.expected) << c.search << "/" << c.status;
}

TEST_F(PatientPagesTest, PagesFollowTheFullListOrder) {
    clock::FixedClock fixed(kFixedMs);
    for (int i = 0; i < 25; ++i) {
        fixed.advance(i % 3 == 0 ? 1000 : 0);  // several registrations share a second
        add(("Patient " + std::to_string(i)).c_str(), ("MRN-" + std::to_string(i)).c_str(), "1");
    }
    std::vector<std::string> all = texts(store().get_patients(), "name");
    std::vector<std::string> paged;
    for (int offset = 0; offset < 30; offset += 10) {
        auto page = names({}, offset, 10);
        paged.insert(paged.end(), page.begin(), page.end());
    }
    EXPECT_EQ(paged, all);
    EXPECT_EQ(all.front(), "Patient 24");
    EXPECT_EQ(store().count_patients(), 25);
}

TEST_F(PatientPagesTest, EditsAndFilesWrittenBeforeTheIndexAreSearchable) {
    add("Meera Iyer", "MRN-1", "111");
    auto id = store().get_patients().front().text("id");
    {
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        raw.exec("UPDATE patients SET name = 'Kavya Menon' WHERE id = '" + id + "'");
    }
    EXPECT_EQ(names({"meera"}), std::vector<std::string>{});
    EXPECT_EQ(names({"kavya"}), std::vector<std::string>{"Kavya Menon"});

    // A file from before the search index: rows written by another program, no triggers.
    {
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        for (const char* sql : {"DROP TRIGGER patients_search_insert", "DROP TRIGGER patients_search_update",
                                "DROP TRIGGER patients_search_delete", "DROP TABLE patients_search"})
            raw.exec(sql);
        raw.exec("INSERT INTO patients (id, mrn, name, phone, status, registered_at) "
                 "VALUES ('pat-old', 'MRN-OLD', 'Old Record', '222', 'Outpatient', '2020-01-01 00:00:00')");
    }
    open();
    EXPECT_EQ(names({"old rec"}), std::vector<std::string>{"Old Record"});
    EXPECT_EQ(names({"kavya"}), std::vector<std::string>{"Kavya Menon"});
}

class AppointmentPagesTest : public TempStore {};

TEST_F(AppointmentPagesTest, ADayReadsInTimeOrderAndFiltersAreExact) {
    struct Appt { const char* date; const char* time; const char* doctor; const char* status; } appts[] = {
        {"2026-10-02", "09:00 AM", "Dr. A", "Booked"},    {"2026-10-01", "02:00 PM", "Dr. A", "Booked"},
        {"2026-10-01", "09:00 AM", "Dr. B", "Completed"}, {"2026-10-01", "12:30 PM", "Dr. A", "Completed"},
        {"2026-10-01", "12:15 AM", "Dr. B", "Booked"},    {"2026-10-01", "11:45 AM", "Dr. A", "Booked"},
    };
    for (const auto& a : appts)
        store().add_appointment({{"patient_id", "pat-1"}, {"patient_name", "P"}, {"doctor_id", "doc-1"},
                                 {"doctor_name", a.doctor}, {"date", a.date}, {"time", a.time}, {"status", a.status}});
    auto order = [&](const Database::AppointmentQuery& q, std::int64_t offset = 0, int limit = 100) {
        std::vector<std::string> out;
        for (const Row& r : store().get_appointments_page(q, offset, limit)) out.push_back(r.text("date").substr(8) + " " + r.text("time"));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(order({}), (V{"01 12:15 AM", "01 09:00 AM", "01 11:45 AM", "01 12:30 PM", "01 02:00 PM", "02 09:00 AM"}));
    EXPECT_EQ(order({}, 2, 2), (V{"01 11:45 AM", "01 12:30 PM"}));
    EXPECT_EQ(order({"Dr. A", ""}), (V{"01 11:45 AM", "01 12:30 PM", "01 02:00 PM", "02 09:00 AM"}));
    EXPECT_EQ(order({"", "Completed"}), (V{"01 09:00 AM", "01 12:30 PM"}));
    EXPECT_EQ(order({"Dr. B", "Booked"}), (V{"01 12:15 AM"}));
    EXPECT_EQ(store().count_appointments(), 6);
    EXPECT_EQ(store().count_appointments({"Dr. A", ""}), 4);
    EXPECT_EQ(store().count_appointments({"Dr. A", "Booked"}), 3);
    EXPECT_EQ(store().count_appointments({"dr. a", ""}), 0);
}

TEST_F(AppointmentPagesTest, TheDayOrderIsReadFromAnIndex) {
    // The page reads name the indexed expression exactly; a drift would sort 200 000 rows per chunk.
    SQLite::Database raw(path(), SQLite::OPEN_READONLY);
    for (const char* index : {"idx_appointments_day_clock", "idx_appointments_doctor_clock", "idx_appointments_status_clock"})
        EXPECT_TRUE(raw.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = '" + std::string(index) + "'").getInt()) << index;
    SQLite::Statement sql(raw, "SELECT sql FROM sqlite_master WHERE name = 'idx_appointments_day_clock'");
    ASSERT_TRUE(sql.executeStep());
    const std::string def = sql.getColumn(0).getString();
    const std::string clock = def.substr(def.find("(date, ") + 7, def.rfind(", id)") - def.find("(date, ") - 7);
    SQLite::Statement plan(raw, "EXPLAIN QUERY PLAN SELECT * FROM appointments ORDER BY date ASC, " + clock +
                                    " ASC, id ASC LIMIT 10 OFFSET 0");
    ASSERT_TRUE(plan.executeStep());
    EXPECT_NE(plan.getColumn(3).getString().find("idx_appointments_day_clock"), std::string::npos);
}

class WardOccupancyTest : public TempStore {};

TEST_F(WardOccupancyTest, TalliesEachWardInWardOrder) {
    const char* beds[][2] = {{"Maternity", "M1"}, {"ICU", "I1"}, {"ICU", "I2"}, {"General Ward", "G1"}};
    for (auto& b : beds) ASSERT_TRUE(store().add_bed({{"ward", b[0]}, {"number", b[1]}}).ok);
    ASSERT_TRUE(store().add_patient({{"name", "A"}}).ok);
    const std::string pat = store().get_patients().front().text("id");
    ASSERT_TRUE(store().admit_patient("bed-icu-I2", pat, "A").ok);
    Rows wards = store().get_ward_occupancy();
    ASSERT_EQ(wards.size(), 3u);
    EXPECT_EQ(texts(wards, "ward"), (std::vector<std::string>{"General Ward", "ICU", "Maternity"}));
    EXPECT_EQ(wards[1].integer("beds"), 2);
    EXPECT_EQ(wards[1].integer("occupied"), 1);
    EXPECT_EQ(wards[0].integer("occupied"), 0);
}
