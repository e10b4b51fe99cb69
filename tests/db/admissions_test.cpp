// Stays as records: each admission opens an episode in the admit's own
// transaction and the discharge closes it; an older file gains the episodes
// its outbox history and its occupied beds show, once.
#include <SQLiteCpp/SQLiteCpp.h>


#include "support/records.h"
#include "support/temp_store.h"
#include "support/time_zone.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;

namespace {

class AdmissionsTest : public TempStore {
protected:
    std::string patient(const std::string& name) { return ::medivane::testing::added_patient(store(), name); }
    std::string bed(const std::string& ward, const std::string& number) {
        return ::medivane::testing::added_bed(store(), ward, number);
    }
    // patient|bed|ward|admitted_at|discharged_at|admitted_by|discharged_by|migrated, by admission then patient.
    std::string episodes() const {
        return text("SELECT COALESCE(group_concat(r, ';'), '') FROM (SELECT patient_id || '|' || bed_id || '|' || "
                    "ward || '|' || admitted_at || '|' || quote(discharged_at) || '|' || quote(admitted_by) || '|' || "
                    "quote(discharged_by) || '|' || migrated AS r FROM admissions ORDER BY admitted_at, patient_id)");
    }
};

TEST_F(AdmissionsTest, AdmitOpensAndDischargeClosesTheEpisodeWithWhoDidIt) {
    medivane::testing::ZoneGuard utc("UTC");  // the fixed clock's moments read as written below
    clock::FixedClock fixed(kFixedMs);  // 2026-10-01 09:30:00 UTC
    const std::string icu = bed("ICU", "ICU 1"), gen = bed("General Ward", "GW 1");
    const std::string asha = patient("Asha"), ravi = patient("Ravi");

    ASSERT_TRUE(store().admit_patient(icu, asha, "usr-nurse").ok);
    fixed.advance(3'600'000);
    ASSERT_TRUE(store().admit_patient(gen, ravi).ok);  // nobody named: not recorded
    fixed.advance(3'600'000);
    // Refusals write no episode: an occupied bed, a discharge for a patient the bed no longer holds.
    EXPECT_FALSE(store().admit_patient(icu, ravi, "usr-nurse").ok);
    EXPECT_FALSE(store().discharge_bed_of(icu, ravi, "usr-nurse").ok);
    ASSERT_TRUE(store().discharge_bed_of(icu, asha, "usr-doc").ok);
    // Discharging a free bed closes nothing.
    ASSERT_TRUE(store().discharge_bed(icu, "usr-doc").ok);
    fixed.advance(60'000);
    // Readmitted into the same bed: a second episode, the first stays closed.
    ASSERT_TRUE(store().admit_patient(icu, asha, "usr-nurse").ok);

    EXPECT_EQ(episodes(),
              asha + "|" + icu + "|ICU|2026-10-01 09:30:00|'2026-10-01 11:30:00'|'usr-nurse'|'usr-doc'|0;" +
              ravi + "|" + gen + "|General Ward|2026-10-01 10:30:00|NULL|NULL|NULL|0;" +
              asha + "|" + icu + "|ICU|2026-10-01 11:31:00|NULL|'usr-nurse'|NULL|0");
    EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM admissions"), 3);
}

// The file as a workstation before stays were records left it: beds, patients and
// the bed rows of its outbox, which the migration must leave exactly as they were.
class AdmissionsMigrationTest : public AdmissionsTest {
protected:
    void make_older_file() {
        close();
        exec("DROP TABLE admissions;");
        exec(R"SQL(
INSERT INTO beds (id, ward, number, type, status, patient_id, patient_name, admitted_date) VALUES
  ('bed-icu-1', 'ICU', 'ICU 1', '', 'Occupied', 'pat-b', 'Ravi', '2026-09-03'),
  ('bed-icu-2', 'ICU', 'ICU 2', '', 'Available', NULL, NULL, NULL),
  ('bed-gen-1', 'General Ward', 'GW 1', '', 'Occupied', 'pat-e', 'Omar', '2026-08-20'),
  ('bed-gen-2', 'General Ward', 'GW 2', '', 'Available', NULL, NULL, NULL);
INSERT INTO patients (id, mrn, name, status, bed_id, admitted_at) VALUES
  ('pat-a', 'M-1', 'Asha', 'Outpatient', NULL, '2026-09-01 08:00'),
  ('pat-b', 'M-2', 'Ravi', 'Admitted', 'bed-icu-1', '2026-09-03 22:15'),
  ('pat-c', 'M-3', 'Mira', 'Outpatient', NULL, '2026-09-02 10:00'),
  ('pat-d', 'M-4', 'Leela', 'Outpatient', NULL, '2026-09-04 12:00'),
  ('pat-e', 'M-5', 'Omar', 'Admitted', 'bed-gen-1', '2026-08-20 07:45');
INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at) VALUES
  ('bed', 'bed-icu-1', 'CREATE', '{"ward": "ICU"}', '2026-08-01 09:00:00'),
  ('bed', 'bed-icu-1', 'ADMIT', '{"bed_id": "bed-icu-1", "patient_id": "pat-a", "date": "2026-09-01"}', '2026-09-01 08:00:00'),
  ('bed', 'bed-icu-2', 'ADMIT', '{"bed_id": "bed-icu-2", "patient_id": "pat-c", "date": "2026-09-02"}', '2026-09-02 10:00:00'),
  ('bed', 'bed-icu-1', 'DISCHARGE', '{"bed_id": "bed-icu-1", "patient_id": "pat-a"}', '2026-09-02 16:30:00'),
  ('bed', 'bed-icu-1', 'DISCHARGE', '{"bed_id": "bed-icu-1", "patient_id": null}', '2026-09-02 16:31:00'),
  ('patient', 'pat-a', 'ADMIT', '{}', '2026-09-02 17:00:00'),
  ('bed', 'bed-icu-1', 'ADMIT', '{"bed_id": "bed-icu-1", "patient_id": "pat-b", "date": "2026-09-03"}', '2026-09-03 22:15:00'),
  ('bed', 'bed-icu-2', 'ADMIT', '{"bed_id": "bed-icu-2", "patient_id": "pat-d", "date": "2026-09-04"}', '2026-09-04 12:00:00'),
  ('bed', 'bed-gen-2', 'ADMIT', '{"bed_id": "bed-gen-2", "patient_id": "pat-a", "date": "2026-09-05"}', '2026-09-05 09:00:00');
)SQL");
    }
    static constexpr const char* kUntouched =
        "SELECT (SELECT group_concat(b, ';') FROM (SELECT id || quote(status) || quote(patient_id) || quote(admitted_date) "
        "AS b FROM beds ORDER BY id)) || '/' || (SELECT group_concat(p, ';') FROM (SELECT id || quote(status) || "
        "quote(bed_id) || quote(admitted_at) AS p FROM patients ORDER BY id)) || '/' || (SELECT group_concat(o, ';') "
        "FROM (SELECT id || entity_id || action || payload_json || created_at || status AS o FROM sync_outbox ORDER BY id))";
};

TEST_F(AdmissionsMigrationTest, EpisodesComeFromTheOutboxAndTheOccupiedBedsOnce) {
    make_older_file();
    const std::string before = text(kUntouched);
    open();
    EXPECT_EQ(text(kUntouched), before);
    EXPECT_EQ(episodes(),
              // in a bed the outbox never shows: admitted when the patient row says
              "pat-e|bed-gen-1|General Ward|2026-08-20 07:45:00|NULL|NULL|NULL|1;"
              // the stay from the outbox's admission to its discharge
              "pat-a|bed-icu-1|ICU|2026-09-01 08:00:00|'2026-09-02 16:30:00'|NULL|NULL|1;"
              // no discharge row, but the bed's next admission shows Mira had left
              "pat-c|bed-icu-2|ICU|2026-09-02 10:00:00|'2026-09-04 12:00:00'|NULL|NULL|1;"
              // still in the bed the outbox admitted him to
              "pat-b|bed-icu-1|ICU|2026-09-03 22:15:00|NULL|NULL|NULL|1");
    // (Leela's and Asha's later admissions are open in the outbox, but their beds are free now:
    // when they left is unknown, so no stay is made up for them.)

    // The next start finds the table and leaves it; new stays are written as usual.
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM admissions"), 4);
    ASSERT_TRUE(store().discharge_bed_of("bed-icu-1", "pat-b", "usr-doc").ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM admissions WHERE patient_id = 'pat-b' AND discharged_by = 'usr-doc' "
                    "AND discharged_at IS NOT NULL"),
              1);
}

TEST_F(AdmissionsMigrationTest, ANewFileStartsWithNoStays) { EXPECT_EQ(count("SELECT COUNT(*) FROM admissions"), 0); }

}  // namespace
