// An older file, made before the vital-signs chart, gains the chart once on
// opening: a migrated recording per patient whose row holds readings.
#include <SQLiteCpp/SQLiteCpp.h>

#include "support/temp_store.h"

using medivane::testing::TempStore;

namespace {

class VitalSignsMigrationTest : public TempStore {
protected:
    // The file as a workstation before the chart left it.
    void make_older_file() {
        close();
        exec("DROP TABLE vital_signs; DROP TABLE news2_settings; DROP TABLE news2_latest;");
        exec(R"SQL(
INSERT INTO patients (id, mrn, name, bp, pulse, spo2, temp, rr, notes, registered_at) VALUES
  ('pat-a', 'M-1', 'Asha', '120/80', 72, 98, '37.2°C', 18, 'stable', '2026-08-01 09:00:00'),
  ('pat-b', 'M-2', 'Ravi', '', 90, NULL, '', NULL, '', '2026-08-02 10:00:00'),
  ('pat-c', 'M-3', 'Mira', '', NULL, NULL, '', NULL, '', '2026-08-03 11:00:00'),
  ('pat-d', 'M-4', 'Leela', 'n/a', NULL, NULL, '99.1°F', NULL, '', '2026-08-04 12:00:00'),
  ('pat-e', 'M-5', 'Omar', NULL, NULL, 95, NULL, NULL, NULL, NULL);
INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at) VALUES
  ('patient', 'pat-a', 'UPDATE_VITALS', '{}', '2026-09-01 10:00:00'),
  ('patient', 'pat-a', 'UPDATE_VITALS', '{}', '2026-09-03 08:00:00'),
  ('patient', 'pat-a', 'ADMIT', '{}', '2026-09-04 08:00:00'),
  ('patient', 'pat-b', 'CREATE', '{}', '2026-08-02 10:00:00');
)SQL");
    }
    static constexpr const char* kPatients =
        "SELECT group_concat(id || '|' || quote(bp) || '|' || quote(pulse) || '|' || quote(spo2) || '|' || "
        "quote(temp) || '|' || quote(rr) || '|' || quote(notes), ';') FROM (SELECT * FROM patients ORDER BY id)";
};

TEST_F(VitalSignsMigrationTest, EachPatientWithReadingsGetsOneMigratedRowAndNothingElseChanges) {
    make_older_file();
    const std::string patients = text(kPatients);
    open();
    EXPECT_EQ(text(kPatients), patients);  // the latest values stay on the patient rows
    EXPECT_EQ(text("SELECT group_concat(patient_id, ',') FROM (SELECT patient_id FROM vital_signs ORDER BY patient_id)"),
              "pat-a,pat-b,pat-d,pat-e");
    EXPECT_EQ(count("SELECT COUNT(*) FROM vital_signs WHERE migrated = 1"), 4);

    struct Expected {
        const char* patient;
        const char* row;  // recorded_at|systolic|diastolic|pulse|spo2|temperature|temp_unit|rr|oxygen|consciousness
    } expected[] = {
        // dated at the newest vitals update the outbox shows
        {"pat-a", "'2026-09-03 08:00:00'|120|80|72|98|37.2|'C'|18|NULL|NULL"},
        // no vitals update: the registration
        {"pat-b", "'2026-08-02 10:00:00'|NULL|NULL|90|NULL|NULL|NULL|NULL|NULL|NULL"},
        // a BP that does not read systolic/diastolic is not made into numbers
        {"pat-d", "'2026-08-04 12:00:00'|NULL|NULL|NULL|NULL|99.1|'F'|NULL|NULL|NULL"},
        {"pat-e", "''|NULL|NULL|NULL|95|NULL|NULL|NULL|NULL|NULL"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(text(std::string("SELECT quote(recorded_at) || '|' || quote(systolic) || '|' || quote(diastolic) || '|' || "
                                   "quote(pulse) || '|' || quote(spo2) || '|' || quote(temperature) || '|' || "
                                   "quote(temp_unit) || '|' || quote(rr) || '|' || quote(oxygen) || '|' || "
                                   "quote(consciousness) FROM vital_signs WHERE patient_id = '") + e.patient + "'"),
                  e.row)
            << e.patient;
    EXPECT_EQ(count("SELECT COUNT(*) FROM vital_signs WHERE news2_score IS NOT NULL"), 0);  // never a guessed score

    // Only once: the next start finds the chart and leaves it.
    open();
    EXPECT_EQ(count("SELECT COUNT(*) FROM vital_signs"), 4);
    EXPECT_EQ(text(kPatients), patients);
}

TEST_F(VitalSignsMigrationTest, ANewFileStartsWithAnEmptyChart) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM vital_signs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM news2_settings"), 0);
}

TEST_F(VitalSignsMigrationTest, AFileWithScoredRecordingsKeepsEachPatientsLatestScoreOnceOpened) {
    // A file from before the kept latest score: recordings, no news2_latest.
    close();
    exec("DROP TRIGGER vital_signs_keep_latest_score; DROP TABLE news2_latest");
    const char* insert =
        "INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, entered_by_name, news2_score, "
        "news2_band) VALUES ";
    exec(std::string(insert) +
         "('v1', 'pat-a', '2026-09-01 08:00:00', '2026-09-01 08:05:00', 'u', 'n', 6, 'medium'),"
         "('v2', 'pat-a', '2026-09-01 10:00:00', '2026-09-01 10:01:00', 'u', 'n', 2, 'low'),"
         "('v3', 'pat-a', '2026-09-01 12:00:00', '2026-09-01 12:01:00', 'u', 'n', NULL, NULL),"  // incomplete
         "('v4', 'pat-b', '2026-09-02 09:00:00', '2026-09-02 09:10:00', 'u', 'n', 3, 'low-medium'),"
         "('v5', 'pat-b', '2026-09-02 09:00:00', '2026-09-02 09:20:00', 'u', 'n', 7, 'high')");  // same moment, entered later
    open();
    const char* latest = "SELECT group_concat(patient_id || ':' || vital_signs_id || ':' || news2_score, ' ') FROM "
                         "(SELECT * FROM news2_latest ORDER BY patient_id)";
    EXPECT_EQ(text(latest), "pat-a:v2:2 pat-b:v5:7");
    // From now on each recording keeps it: a later one replaces it, a back-dated one does not.
    exec(std::string(insert) + "('v6', 'pat-a', '2026-08-30 08:00:00', '2026-09-03 08:00:00', 'u', 'n', 9, 'high'),"
                               "('v7', 'pat-b', '2026-09-03 09:00:00', '2026-09-03 09:00:00', 'u', 'n', 1, 'low')");
    EXPECT_EQ(text(latest), "pat-a:v2:2 pat-b:v7:1");
}

}  // namespace
