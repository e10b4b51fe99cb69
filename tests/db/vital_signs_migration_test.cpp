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
        exec("DROP TABLE vital_signs; DROP TABLE news2_settings;");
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

}  // namespace
