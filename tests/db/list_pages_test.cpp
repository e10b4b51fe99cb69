#include <SQLiteCpp/SQLiteCpp.h>

#include <limits>

#include "db/schema.h"
#include "support/temp_store.h"
#include "support/records.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;
using medivane::testing::texts;

class PatientPagesTest : public TempStore {
protected:
    void add(const char* name, const char* mrn, Json phone, const char* status = "Outpatient") {
        Json p = {{"name", name}, {"mrn", mrn}, {"status", status}};
        p["phone"] = phone;
        ASSERT_TRUE(store().add_patient(::medivane::testing::patient_record(p)).ok) << name;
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
    struct Case { std::string search; const char* status; V expected; } cases[] = {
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
        {std::string("ra\0o", 4), "", {"Asha Rao"}},        // a NUL (from %00 in a LAN query) is dropped
        {std::string("\"q\0\"", 4), "", {"Quote \"Q\" Person"}},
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

// A common text's pages are read by walking the registration index, a rare
// one's by sorting its matches; either way a page is a slice of the full
// list's matches, registrations of one second included.
TEST_F(PatientPagesTest, PagesOfASearchAreSlicesOfTheFullListWhicheverWayTheyAreRead) {
    clock::FixedClock fixed(kFixedMs);
    for (int i = 0; i < 90; ++i) {
        fixed.advance(i % 4 == 0 ? 1000 : 0);
        const std::string name = std::string(i % 2 ? "Kavya Rao " : "Anil Das ") + std::to_string(i);
        add(name.c_str(), ("MRN-2026-" + std::to_string(1000 + i)).c_str(), i % 30 == 7 ? "98450 7" : "1");
    }
    const std::vector<std::string> all = texts(store().get_patients(), "name");
    struct Case { const char* search; const char* in_name; } cases[] = {
        {"kavya rao", "Kavya Rao"},  // every other patient
        {"RAO 1", "Rao 1"},          // a few
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& n : all)
            if (n.find(c.in_name) != std::string::npos) expected.push_back(n);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(store().count_patients({c.search}), static_cast<std::int64_t>(expected.size())) << c.search;
        for (std::size_t offset = 0; offset < expected.size() + 5; offset += 5) {
            const auto end = expected.begin() + static_cast<std::ptrdiff_t>(std::min(expected.size(), offset + 5));
            const std::vector<std::string> slice(expected.begin() + static_cast<std::ptrdiff_t>(std::min(expected.size(), offset)), end);
            EXPECT_EQ(texts(store().get_patients_page({c.search}, static_cast<std::int64_t>(offset), 5), "name"), slice)
                << c.search << " from " << offset;
        }
    }
    // The phone's "7" patients, found by the index as well.
    EXPECT_EQ(names({"450 7"}), (std::vector<std::string>{"Kavya Rao 67", "Kavya Rao 37", "Kavya Rao 7"}));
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

class WardOccupancyTest : public TempStore {};

TEST_F(WardOccupancyTest, TalliesEachWardInWardOrder) {
    const char* beds[][2] = {{"Maternity", "M1"}, {"ICU", "I1"}, {"ICU", "I2"}, {"General Ward", "G1"}};
    for (auto& b : beds) ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", b[0]}, {"number", b[1]}})).ok);
    ASSERT_TRUE(store().add_patient(::medivane::testing::patient_record({{"name", "A"}})).ok);
    const std::string pat = store().get_patients().front().text("id");
    ASSERT_TRUE(store().admit_patient("bed-icu-I2", pat).ok);
    Rows wards = store().get_ward_occupancy();
    ASSERT_EQ(wards.size(), 3u);
    EXPECT_EQ(texts(wards, "ward"), (std::vector<std::string>{"General Ward", "ICU", "Maternity"}));
    EXPECT_EQ(wards[1].integer("beds"), 2);
    EXPECT_EQ(wards[1].integer("occupied"), 1);
    EXPECT_EQ(wards[0].integer("occupied"), 0);
}

class AuditPagesTest : public TempStore {};

TEST_F(AuditPagesTest, AWalkFromTheNewestReadsEachRowOnceWhileRowsArrive) {
    const auto add = [&](const char* username, const char* patient) {
        AuditRecord r;
        r.username = username;
        r.action = "open_chart";
        r.entity = "patient";
        r.patient_id = patient;
        store().record_audit(r);
    };
    for (int i = 0; i < 23; ++i) add(i % 3 ? "nina" : "dev", i % 2 ? "pat-1" : "pat-2");
    AuditFilter nina;
    nina.username = "nina";
    const Rows all = store().get_audit_page(nina, 0, 1000);
    ASSERT_EQ(all.size(), 15u);

    // Steps of four; two more of nina's rows land after each step. A walk by
    // offset would read some rows twice; one from the last id read does not,
    // and never reaches the rows that came after it started.
    std::vector<std::string> walked;
    std::int64_t before = std::numeric_limits<std::int64_t>::max();
    for (Rows step; !(step = store().get_audit_rows_before(nina, before, 4)).empty();) {
        for (const Row& r : step) walked.push_back(r.text("id"));
        before = step.back().integer("id");
        add("nina", "pat-1");
        add("nina", "pat-2");
    }
    EXPECT_EQ(walked, texts(all, "id"));

    // The filter holds as in a page: nina's rows for one patient only.
    nina.patient_id = "pat-1";
    const Rows page = store().get_audit_page(nina, 0, 100);
    ASSERT_EQ(page.size(), 11u);  // 7 from before the walk, one after each of its 4 steps
    EXPECT_EQ(texts(store().get_audit_rows_before(nina, std::numeric_limits<std::int64_t>::max(), 100), "id"),
              texts(page, "id"));
}
