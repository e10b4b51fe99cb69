#pragma once
#include <string>
#include <utility>
#include <vector>

namespace medivane {

// The twelve tables, each CREATE TABLE IF NOT EXISTS, columns in file order.
extern const char* const CREATE_TABLES_SQL;
// Indexes for the reads that grow with the hospital's history, and the row
// counts kept by triggers for the prescription list and the outbox; created
// after the tables so existing files gain them on the next start.
extern const std::string CREATE_INDEXES_SQL;

// The vital-signs chart: one row per recording, beside the patient row's
// kept latest values, and the per-patient NEWS2 SpO2 scale. Created by the
// store together with the one-time migration of an older file's readings.
extern const char* const CREATE_VITAL_SIGNS_SQL;
// Run on every start, after the table exists: older files lose indexes no longer used.
extern const char* const CREATE_VITAL_SIGNS_INDEXES_SQL;
// The kept latest score per patient; run when a file has no news2_latest table yet.
extern const char* const CREATE_NEWS2_LATEST_SQL;
extern const char* const CREATE_AUDIT_SPANS_SQL;
extern const char* const FILL_AUDIT_SPANS_SQL;
// Brings the readings that an older file keeps only on the patient row into
// vital_signs, one migrated row per patient, dated at the patient's last
// vitals update in the outbox (else the registration). Patient rows stay as they are.
extern const char* const MIGRATE_VITAL_SIGNS_SQL;

// Medication lots, what left each lot for a patient or customer, and the
// write-offs; the migration gives an older file one legacy lot per
// medication; the triggers keep medications.stock (the units in lots that
// are not expired) and batch_no/expiry_date (the lot that sells next).
extern const char* const CREATE_MEDICATION_LOTS_SQL;
extern const char* const MIGRATE_MEDICATION_LOTS_SQL;
extern const std::string MEDICATION_LOT_TRIGGERS_SQL;

// Admission episodes (see schema.cpp), and the one-time migration that gives
// an older file the episodes its outbox history and its occupied beds show.
extern const char* const CREATE_ADMISSIONS_SQL;
extern const char* const MIGRATE_ADMISSIONS_SQL;

// Columns that files made before them lack. The store adds each one that is
// missing when it opens a file (ADD COLUMN: the rows stay as they are, the
// new column not recorded for them).
struct AddedColumn {
    const char* table;
    const char* column;
    const char* declaration;
};
const std::vector<AddedColumn>& added_columns();

// The eleven settings rows of a first start, in order.
const std::vector<std::pair<std::string, std::string>>& first_run_settings();

}  // namespace medivane
