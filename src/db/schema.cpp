#include "db/schema.h"

#include <optional>

namespace medivane {

const char* const CREATE_TABLES_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    salt TEXT NOT NULL,
    full_name TEXT NOT NULL,
    role TEXT NOT NULL,
    department TEXT DEFAULT 'General',
    is_active INTEGER DEFAULT 1,
    created_at TEXT NOT NULL,
    last_login TEXT
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS doctors (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    specialty TEXT NOT NULL,
    department TEXT NOT NULL,
    room TEXT,
    fee REAL DEFAULT 0.0,
    status TEXT DEFAULT 'Available',
    phone TEXT,
    qualifications TEXT,
    user_id TEXT
);
CREATE TABLE IF NOT EXISTS beds (
    id TEXT PRIMARY KEY,
    ward TEXT NOT NULL,
    number TEXT NOT NULL UNIQUE,
    type TEXT NOT NULL,
    status TEXT DEFAULT 'Available',
    patient_id TEXT,
    patient_name TEXT,
    ventilator INTEGER DEFAULT 0,
    oxygen INTEGER DEFAULT 0,
    daily_rate REAL DEFAULT 150.0,
    admitted_date TEXT
);
CREATE TABLE IF NOT EXISTS medications (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    code TEXT NOT NULL UNIQUE,
    category TEXT NOT NULL,
    stock INTEGER DEFAULT 0,
    unit TEXT DEFAULT 'Tablets',
    min_threshold INTEGER DEFAULT 50,
    price REAL DEFAULT 0.0,
    batch_no TEXT,
    expiry_date TEXT
);
CREATE TABLE IF NOT EXISTS patients (
    id TEXT PRIMARY KEY,
    mrn TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    age INTEGER,
    gender TEXT,
    phone TEXT,
    email TEXT,
    blood_group TEXT,
    allergies TEXT,
    chronic_conditions TEXT,
    emergency_contact TEXT,
    status TEXT DEFAULT 'Outpatient',
    bed_id TEXT,
    admitted_at TEXT,
    bp TEXT,
    pulse INTEGER,
    spo2 INTEGER,
    temp TEXT,
    rr INTEGER,
    notes TEXT,
    registered_at TEXT
);
CREATE TABLE IF NOT EXISTS appointments (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL,
    patient_name TEXT NOT NULL,
    mrn TEXT,
    doctor_id TEXT NOT NULL,
    doctor_name TEXT NOT NULL,
    specialty TEXT,
    date TEXT NOT NULL,
    time TEXT NOT NULL,
    token_number TEXT,
    type TEXT DEFAULT 'Consultation',
    status TEXT DEFAULT 'Booked',
    notes TEXT
);
CREATE TABLE IF NOT EXISTS prescriptions (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL,
    patient_name TEXT NOT NULL,
    doctor_id TEXT NOT NULL,
    doctor_name TEXT NOT NULL,
    date TEXT NOT NULL,
    diagnosis TEXT NOT NULL,
    instructions TEXT,
    items_json TEXT NOT NULL,
    entered_by TEXT
);
CREATE TABLE IF NOT EXISTS invoices (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL,
    patient_name TEXT NOT NULL,
    mrn TEXT,
    date TEXT NOT NULL,
    total_amount REAL NOT NULL,
    paid_amount REAL DEFAULT 0.0,
    status TEXT DEFAULT 'Pending',
    payment_method TEXT DEFAULT 'Cash',
    items_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pos_sales (
    id TEXT PRIMARY KEY,
    invoice_id TEXT,
    patient_name TEXT,
    cashier_name TEXT NOT NULL,
    subtotal REAL NOT NULL,
    tax REAL DEFAULT 0.0,
    discount REAL DEFAULT 0.0,
    total REAL NOT NULL,
    tendered REAL NOT NULL,
    change_amount REAL DEFAULT 0.0,
    payment_method TEXT DEFAULT 'Cash',
    timestamp TEXT NOT NULL,
    items_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    action TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    status TEXT DEFAULT 'Pending'
);
-- Who did what to which record, and who opened which chart. Rows are only
-- ever added: the triggers below refuse changes, and each row's hash chains
-- it to the row before (core/audit_chain.h). The store gives each row the id
-- after the chain head's.
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    user_id TEXT NOT NULL,
    username TEXT NOT NULL,
    user_name TEXT NOT NULL,
    role TEXT NOT NULL,
    door TEXT NOT NULL,
    address TEXT NOT NULL,
    action TEXT NOT NULL,
    entity TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    patient_id TEXT NOT NULL,
    summary TEXT NOT NULL,
    hash TEXT NOT NULL
);
-- Under which workstation_id the outbox rows go upstream: each identity from
-- its first outbox id on, until the next. A restored or copied file takes a
-- new one, so its new rows never reuse a key the region already holds.
CREATE TABLE IF NOT EXISTS replication_identities (
    since_outbox_id INTEGER PRIMARY KEY,
    workstation_id TEXT NOT NULL,
    at TEXT NOT NULL,
    reason TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    event TEXT NOT NULL,
    status TEXT NOT NULL,
    details TEXT
);
)SQL";

namespace {

// A sum kept beside a count: its column, the columns it is made of, and its
// value for one row, where "ROW." stands for the row (new., old., or the table).
struct KeptSum {
    std::string column;
    std::string made_of;
    std::string of_row;
};

std::string with_row(std::string expr, const std::string& row) {
    for (std::size_t at = expr.find("ROW."); at != std::string::npos; at = expr.find("ROW.", at + row.size()))
        expr.replace(at, 4, row);
    return expr;
}

// A table's row count (and a sum) kept by triggers, for a list that reads it
// on every refresh: COUNT(*) or SUM over years of history walks a whole index.
// A file from before the triggers is counted once on its next start.
std::string kept_count_sql(const std::string& table, const std::optional<KeptSum>& sum = std::nullopt) {
    const std::string total = table + "_total";
    // The first count adds as reals, which cannot overflow on a damaged file
    // the way SUM's integers would; whole cents stay exact far beyond any hospital's takings.
    const std::string column = sum ? ", " + sum->column : "";
    const std::string first = sum ? ", (SELECT CAST(TOTAL(" + with_row(sum->of_row, "") + ") AS INTEGER) FROM " + table + ")" : "";
    const std::string in = sum ? ", " + sum->column + " = " + sum->column + " + " + with_row(sum->of_row, "new.") : "";
    const std::string out = sum ? ", " + sum->column + " = " + sum->column + " - " + with_row(sum->of_row, "old.") : "";
    std::string sql = "SAVEPOINT " + total + ";\n"
           "CREATE TABLE IF NOT EXISTS " + total + " (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL" +
           (sum ? ", " + sum->column + " INTEGER NOT NULL" : "") + ");\n"
           "INSERT INTO " + total + " (id, n" + column + ") SELECT 1, (SELECT COUNT(*) FROM " + table + ")" + first + "\n"
           "    WHERE NOT EXISTS (SELECT 1 FROM " + total + ");\n"
           "CREATE TRIGGER IF NOT EXISTS " + table + "_counted_in AFTER INSERT ON " + table + "\n"
           "    BEGIN UPDATE " + total + " SET n = n + 1" + in + " WHERE id = 1; END;\n"
           "CREATE TRIGGER IF NOT EXISTS " + table + "_counted_out AFTER DELETE ON " + table + "\n"
           "    BEGIN UPDATE " + total + " SET n = n - 1" + out + " WHERE id = 1; END;\n";
    if (sum)
        sql += "CREATE TRIGGER IF NOT EXISTS " + table + "_summed_again AFTER UPDATE OF " + sum->made_of + " ON " +
               table + "\n    BEGIN UPDATE " + total + " SET " + sum->column + " = " + sum->column + " - " +
               with_row(sum->of_row, "old.") + " + " + with_row(sum->of_row, "new.") + " WHERE id = 1; END;\n";
    return sql + "RELEASE " + total + ";\n";
}

const char* const kIndexes = R"SQL(
-- replaced by the wider indexes below
DROP INDEX IF EXISTS idx_patients_registered_at;
DROP INDEX IF EXISTS idx_invoices_date;
DROP INDEX IF EXISTS idx_outbox_pending;
CREATE INDEX IF NOT EXISTS idx_patients_registered ON patients (registered_at, id);
CREATE INDEX IF NOT EXISTS idx_appointments_date_time ON appointments (date, time);
CREATE INDEX IF NOT EXISTS idx_appointments_doctor ON appointments (doctor_name, date, time);
CREATE INDEX IF NOT EXISTS idx_appointments_status ON appointments (status, date, time);
CREATE INDEX IF NOT EXISTS idx_invoices_date_paid ON invoices (date, paid_amount);
CREATE INDEX IF NOT EXISTS idx_prescriptions_date ON prescriptions (date);
CREATE INDEX IF NOT EXISTS idx_outbox_pending_status ON sync_outbox (status) WHERE status = 'Pending';
CREATE INDEX IF NOT EXISTS idx_outbox_created_at ON sync_outbox (created_at);
CREATE INDEX IF NOT EXISTS idx_medications_name ON medications (name);
CREATE INDEX IF NOT EXISTS idx_beds_ward_number ON beds (ward, number);
CREATE INDEX IF NOT EXISTS idx_pos_sales_timestamp ON pos_sales (timestamp);
CREATE INDEX IF NOT EXISTS idx_users_created_at ON users (created_at);
-- list views: registry and dashboard
CREATE INDEX IF NOT EXISTS idx_patients_status ON patients (status, registered_at, id);
-- Substring search in any case over name, MRN and phone (trigrams, kept by triggers).
CREATE VIRTUAL TABLE IF NOT EXISTS patients_search USING fts5(name, mrn, phone, content='patients', tokenize='trigram');
CREATE TRIGGER IF NOT EXISTS patients_search_insert AFTER INSERT ON patients BEGIN
    INSERT INTO patients_search (rowid, name, mrn, phone) VALUES (new.rowid, new.name, new.mrn, new.phone);
END;
CREATE TRIGGER IF NOT EXISTS patients_search_delete AFTER DELETE ON patients BEGIN
    INSERT INTO patients_search (patients_search, rowid, name, mrn, phone)
    VALUES ('delete', old.rowid, old.name, old.mrn, old.phone);
END;
CREATE TRIGGER IF NOT EXISTS patients_search_update AFTER UPDATE OF name, mrn, phone ON patients BEGIN
    INSERT INTO patients_search (patients_search, rowid, name, mrn, phone)
    VALUES ('delete', old.rowid, old.name, old.mrn, old.phone);
    INSERT INTO patients_search (rowid, name, mrn, phone) VALUES (new.rowid, new.name, new.mrn, new.phone);
END;
-- Built on a file that had patients before the index, and again whenever it is
-- out of step with the table (rows written without the triggers, renumbered rowids).
INSERT INTO patients_search (patients_search) SELECT 'rebuild'
WHERE (SELECT COUNT(*), TOTAL(rowid) FROM patients) IS NOT (SELECT COUNT(*), TOTAL(id) FROM patients_search_docsize);

-- list views: appointments and beds
-- Time of day in minutes, so "09:00 AM" sorts before "02:00 PM" (same expression as the page reads).
CREATE INDEX IF NOT EXISTS idx_appointments_day_clock ON appointments (date, (CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END), id);
CREATE INDEX IF NOT EXISTS idx_appointments_doctor_clock ON appointments (doctor_name, date, (CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END), id);
CREATE INDEX IF NOT EXISTS idx_appointments_status_clock ON appointments (status, date, (CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END), id);

-- list views: prescriptions and pharmacy
CREATE INDEX IF NOT EXISTS idx_prescriptions_date_id ON prescriptions (date, id);
CREATE INDEX IF NOT EXISTS idx_medications_name_id ON medications (name, id);

-- list views: point of sale and billing
CREATE INDEX IF NOT EXISTS idx_invoices_date_id ON invoices (date, id);
CREATE INDEX IF NOT EXISTS idx_pos_sales_invoice_id ON pos_sales (invoice_id);
-- The highest receipt number is the last entry here ("POS-99999" before "POS-100000").
CREATE INDEX IF NOT EXISTS idx_pos_sales_receipt_order ON pos_sales (length(invoice_id), invoice_id);
CREATE INDEX IF NOT EXISTS idx_medications_code_nocase ON medications (code COLLATE NOCASE);

-- list views: staff and settings

-- list views: audit log, newest first under each filter
CREATE INDEX IF NOT EXISTS idx_audit_patient ON audit_log (patient_id, id);
CREATE INDEX IF NOT EXISTS idx_audit_username ON audit_log (username, id);
CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_log (entity, id);
CREATE INDEX IF NOT EXISTS idx_audit_action ON audit_log (action, id);
-- A day's rows are found through audit_log_spans instead.
DROP INDEX IF EXISTS idx_audit_at;
CREATE TRIGGER IF NOT EXISTS audit_log_no_update BEFORE UPDATE ON audit_log
    BEGIN SELECT RAISE(ABORT, 'Audit rows cannot be changed.'); END;
CREATE TRIGGER IF NOT EXISTS audit_log_no_delete BEFORE DELETE ON audit_log
    BEGIN SELECT RAISE(ABORT, 'Audit rows cannot be deleted.'); END;

-- list views: sync hub
-- (the outbox count is kept below)

)SQL";

}  // namespace

const std::string CREATE_INDEXES_SQL =
    std::string(kIndexes) + kept_count_sql("prescriptions") + kept_count_sql("sync_outbox") + kept_count_sql("audit_log") +
    kept_count_sql("patients") + kept_count_sql("appointments") +
    // The billing list's count and its receipts total, in whole cents as the list adds them.
    kept_count_sql("invoices", KeptSum{"paid_cents", "paid_amount",
                                       "CAST(ROUND(COALESCE(ROW.paid_amount, 0) * 100) AS INTEGER)"});

// The audit rows of a day are found by their ids, not by an index on at,
// which cost every row an index write: a span begins at each row whose day
// is not the day of the row before it, so a day's rows lie from its spans'
// first ids up to the next spans'. A clock set back over midnight only
// begins one more span. The trigger writes about once a day.
const char* const CREATE_AUDIT_SPANS_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS audit_log_spans (
    first_id INTEGER PRIMARY KEY,
    day TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audit_log_spans_day ON audit_log_spans (day, first_id);
CREATE TRIGGER IF NOT EXISTS audit_log_span_begins AFTER INSERT ON audit_log
WHEN substr(NEW.at, 1, 10) IS NOT (SELECT substr(at, 1, 10) FROM audit_log WHERE id < NEW.id ORDER BY id DESC LIMIT 1)
BEGIN
    INSERT OR REPLACE INTO audit_log_spans (first_id, day) VALUES (NEW.id, substr(NEW.at, 1, 10));
END;
)SQL";

// The spans of the rows a file held before them, once.
const char* const FILL_AUDIT_SPANS_SQL = R"SQL(
INSERT OR IGNORE INTO audit_log_spans (first_id, day)
SELECT id, day FROM (SELECT id, substr(at, 1, 10) AS day, LAG(substr(at, 1, 10)) OVER (ORDER BY id) AS before
                     FROM audit_log)
WHERE before IS NULL OR before IS NOT day;
)SQL";

const char* const CREATE_VITAL_SIGNS_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS vital_signs (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL,
    recorded_at TEXT NOT NULL,
    entered_at TEXT NOT NULL,
    entered_by TEXT NOT NULL,
    entered_by_name TEXT NOT NULL,
    systolic INTEGER,
    diastolic INTEGER,
    pulse INTEGER,
    spo2 INTEGER,
    temperature REAL,
    temp_unit TEXT,
    rr INTEGER,
    oxygen INTEGER,
    o2_flow REAL,
    consciousness TEXT,
    spo2_scale INTEGER NOT NULL DEFAULT 1,
    news2_score INTEGER,
    news2_band TEXT,
    migrated INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_vital_signs_patient_recorded ON vital_signs (patient_id, recorded_at);
CREATE TABLE IF NOT EXISTS news2_settings (
    patient_id TEXT PRIMARY KEY,
    spo2_scale INTEGER NOT NULL CHECK (spo2_scale IN (1, 2)),
    set_by TEXT NOT NULL,
    set_at TEXT NOT NULL
);
)SQL";

const char* const CREATE_VITAL_SIGNS_INDEXES_SQL = R"SQL(
-- The latest complete score is kept in news2_latest: the index that found it
-- among the recordings would only cost every recording a second index write.
DROP INDEX IF EXISTS idx_vital_signs_patient_scored;
)SQL";

const char* const CREATE_NEWS2_LATEST_SQL = R"SQL(
-- Each patient's latest complete score, kept by the trigger below from the
-- recordings as they are added, so the bed board and the dashboard read one
-- row per patient however long the chart. "Latest" is the chart's order:
-- recorded_at, then entered_at, then id.
CREATE TABLE IF NOT EXISTS news2_latest (
    patient_id TEXT PRIMARY KEY,
    vital_signs_id TEXT NOT NULL,
    recorded_at TEXT NOT NULL,
    entered_at TEXT NOT NULL,
    news2_score INTEGER NOT NULL,
    news2_band TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS vital_signs_keep_latest_score AFTER INSERT ON vital_signs
WHEN NEW.news2_score IS NOT NULL BEGIN
    INSERT INTO news2_latest (patient_id, vital_signs_id, recorded_at, entered_at, news2_score, news2_band)
    VALUES (NEW.patient_id, NEW.id, NEW.recorded_at, NEW.entered_at, NEW.news2_score, NEW.news2_band)
    ON CONFLICT (patient_id) DO UPDATE SET vital_signs_id = excluded.vital_signs_id,
        recorded_at = excluded.recorded_at, entered_at = excluded.entered_at,
        news2_score = excluded.news2_score, news2_band = excluded.news2_band
    WHERE (excluded.recorded_at, excluded.entered_at, excluded.vital_signs_id)
        > (news2_latest.recorded_at, news2_latest.entered_at, news2_latest.vital_signs_id);
END;
-- A file whose recordings came before the table: each patient's latest, once.
INSERT OR IGNORE INTO news2_latest (patient_id, vital_signs_id, recorded_at, entered_at, news2_score, news2_band)
SELECT v.patient_id, v.id, v.recorded_at, v.entered_at, v.news2_score, v.news2_band FROM vital_signs v
WHERE v.rowid = (SELECT rowid FROM vital_signs WHERE patient_id = v.patient_id AND news2_score IS NOT NULL
                 ORDER BY recorded_at DESC, entered_at DESC, id DESC LIMIT 1);
)SQL";

// The outbox is read once, grouped, rather than once per patient: an older
// file may hold a million outbox rows. Only a BP written "systolic/diastolic"
// and a temperature that starts with a number and ends with its unit are
// read; anything else stays not recorded here (the patient row keeps its text).
const char* const MIGRATE_VITAL_SIGNS_SQL = R"SQL(
WITH last_update AS (
    SELECT entity_id AS patient_id, MAX(created_at) AS at FROM sync_outbox
    WHERE entity = 'patient' AND action = 'UPDATE_VITALS' GROUP BY entity_id
), readings AS (
    SELECT p.id, COALESCE(u.at, p.registered_at, '') AS at, trim(COALESCE(p.bp, '')) AS bp, p.pulse, p.spo2,
           trim(COALESCE(p.temp, '')) AS temp, p.rr
    FROM patients p LEFT JOIN last_update u ON u.patient_id = p.id
    WHERE COALESCE(trim(p.bp), '') <> '' OR p.pulse IS NOT NULL OR p.spo2 IS NOT NULL
       OR COALESCE(trim(p.temp), '') <> '' OR p.rr IS NOT NULL
)
INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, entered_by_name, systolic, diastolic,
                         pulse, spo2, temperature, temp_unit, rr, migrated)
SELECT 'vs-migrated-' || id, id, at, at, '', '',
       CASE WHEN bp GLOB '[0-9]*/[0-9]*' THEN CAST(substr(bp, 1, instr(bp, '/') - 1) AS INTEGER) END,
       CASE WHEN bp GLOB '[0-9]*/[0-9]*' THEN CAST(substr(bp, instr(bp, '/') + 1) AS INTEGER) END,
       pulse, spo2,
       CASE WHEN temp GLOB '[0-9]*' AND upper(substr(temp, -1)) IN ('C', 'F') THEN CAST(temp AS REAL) END,
       CASE WHEN temp GLOB '[0-9]*' AND upper(substr(temp, -1)) IN ('C', 'F') THEN upper(substr(temp, -1)) END,
       rr, 1
FROM readings;
)SQL";

// A lot's expiry: "" only for a legacy lot whose expiry is unknown; such a
// lot sells last. The day the kept stock counts are for is kept beside them,
// so the triggers and the store agree on which lots are expired.
const char* const CREATE_MEDICATION_LOTS_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS medication_lots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    med_id TEXT NOT NULL,
    lot_number TEXT NOT NULL,
    expiry_date TEXT NOT NULL DEFAULT '',
    quantity INTEGER NOT NULL DEFAULT 0 CHECK (quantity >= 0),
    received_at TEXT,
    supplier TEXT,
    unit_cost REAL,
    legacy INTEGER NOT NULL DEFAULT 0,
    migrated INTEGER NOT NULL DEFAULT 0,
    UNIQUE (med_id, lot_number)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_medication_lots_legacy ON medication_lots (med_id) WHERE legacy = 1;
CREATE INDEX IF NOT EXISTS idx_medication_lots_expiry ON medication_lots (expiry_date)
    WHERE quantity > 0 AND expiry_date <> '';
CREATE INDEX IF NOT EXISTS idx_medication_lots_number ON medication_lots (lot_number);
CREATE TABLE IF NOT EXISTS medication_stock_day (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    day TEXT NOT NULL
);
-- Every unit that left a lot for a patient or a customer: the recall list
-- reads one lot number's rows by index, however long the history.
CREATE TABLE IF NOT EXISTS lot_issues (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at TEXT NOT NULL,
    lot_id INTEGER NOT NULL,
    lot_number TEXT NOT NULL,
    expiry_date TEXT NOT NULL,
    med_id TEXT NOT NULL,
    med_name TEXT NOT NULL,
    qty INTEGER NOT NULL,
    kind TEXT NOT NULL,
    record_id TEXT NOT NULL,
    receipt_number TEXT NOT NULL DEFAULT '',
    patient_id TEXT NOT NULL DEFAULT '',
    patient_name TEXT NOT NULL DEFAULT '',
    mrn TEXT NOT NULL DEFAULT '',
    door TEXT NOT NULL,
    staff TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_lot_issues_lot ON lot_issues (lot_number, at, id);
-- what left the shelves in a period (the medicine movement report)
CREATE INDEX IF NOT EXISTS idx_lot_issues_at ON lot_issues (at);
-- Stock that left as a recorded loss, valued at the lot's unit cost.
CREATE TABLE IF NOT EXISTS lot_write_offs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at TEXT NOT NULL,
    lot_id INTEGER NOT NULL,
    lot_number TEXT NOT NULL,
    expiry_date TEXT NOT NULL,
    med_id TEXT NOT NULL,
    qty INTEGER NOT NULL,
    reason TEXT NOT NULL,
    unit_cost REAL,
    value REAL,
    staff TEXT NOT NULL
);
)SQL";

// An older file's stock, one legacy lot per medication under the row's batch
// number, with its expiry when that is a date (else unknown). Runs before the
// triggers exist, so the medication rows stay exactly as they were.
const char* const MIGRATE_MEDICATION_LOTS_SQL = R"SQL(
INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at, legacy, migrated)
SELECT id, COALESCE(batch_no, ''),
       CASE WHEN expiry_date GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' THEN expiry_date ELSE '' END,
       MAX(COALESCE(stock, 0), 0), NULL, 1, 1
FROM medications;
)SQL";

// Stays: one row per admission episode, open (discharged_at NULL) while the
// patient is in the bed. Moments are local "YYYY-MM-DD HH:MM:SS", so the text
// orders and its first ten characters are the local day; *_by are account ids.
const char* const CREATE_ADMISSIONS_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS admissions (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL,
    bed_id TEXT NOT NULL,
    ward TEXT NOT NULL,
    admitted_at TEXT NOT NULL,
    discharged_at TEXT,
    admitted_by TEXT,
    discharged_by TEXT,
    migrated INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_admissions_admitted ON admissions (admitted_at);
CREATE INDEX IF NOT EXISTS idx_admissions_discharged ON admissions (discharged_at);
CREATE INDEX IF NOT EXISTS idx_admissions_patient ON admissions (patient_id, admitted_at);
CREATE INDEX IF NOT EXISTS idx_admissions_open_bed ON admissions (bed_id) WHERE discharged_at IS NULL;
)SQL";

// An older file's stays from its outbox: each bed ADMIT row opens an episode
// that the bed's next ADMIT or DISCHARGE row closes (a bed holds one patient,
// so a following admission means the one before had left). An episode still
// open is kept only while the bed holds that patient now; a current occupant
// the outbox does not show is admitted at what the patient row or the bed
// recorded. Who admitted and discharged is not known: NULL.
const char* const MIGRATE_ADMISSIONS_SQL = R"SQL(
WITH events AS (
    SELECT id, entity_id AS bed_id, action, created_at, json_extract(payload_json, '$.patient_id') AS patient_id
    FROM sync_outbox WHERE entity = 'bed' AND action IN ('ADMIT', 'DISCHARGE') AND json_valid(payload_json)
), ordered AS (
    SELECT *, LEAD(created_at) OVER (PARTITION BY bed_id ORDER BY id) AS next_at FROM events
), episodes AS (
    SELECT o.id, o.patient_id, o.bed_id, b.ward, o.created_at AS admitted_at, o.next_at AS discharged_at
    FROM ordered o JOIN beds b ON b.id = o.bed_id
    WHERE o.action = 'ADMIT' AND COALESCE(o.patient_id, '') <> ''
      AND (o.next_at IS NOT NULL OR (b.status = 'Occupied' AND b.patient_id = o.patient_id))
)
INSERT INTO admissions (id, patient_id, bed_id, ward, admitted_at, discharged_at, migrated)
SELECT 'adm-migrated-' || id, patient_id, bed_id, ward, admitted_at, discharged_at, 1 FROM episodes
UNION ALL
SELECT 'adm-migrated-' || b.id, b.patient_id, b.id, b.ward,
       COALESCE(CASE WHEN length(p.admitted_at) = 16 THEN p.admitted_at || ':00' END, p.admitted_at,
                b.admitted_date || ' 00:00:00', ''), NULL, 1
FROM beds b LEFT JOIN patients p ON p.id = b.patient_id
WHERE b.status = 'Occupied' AND COALESCE(b.patient_id, '') <> ''
  AND NOT EXISTS (SELECT 1 FROM episodes e WHERE e.bed_id = b.id AND e.discharged_at IS NULL);
)SQL";

namespace {

// The lots of the medication ?ROW that sell, in selling order.
std::string selling_lots(const std::string& row) {
    return "SELECT lot_number, expiry_date FROM medication_lots WHERE med_id = " + row +
           ".med_id AND quantity > 0 AND (expiry_date = '' OR expiry_date >= (SELECT day FROM medication_stock_day)) "
           "ORDER BY expiry_date = '', expiry_date, received_at, lot_number LIMIT 1";
}

// Keeps the medication's stock (its units in lots that are not expired on
// the kept day) and its batch_no/expiry_date (the lot that sells next; left
// as they are while none does, and "" and NULL alike mean none).
std::string keep_medication(const std::string& row) {
    const std::string head = selling_lots(row);
    return "UPDATE medications SET stock = (SELECT COALESCE(SUM(quantity), 0) FROM medication_lots WHERE med_id = " +
           row + ".med_id AND (expiry_date = '' OR expiry_date >= (SELECT day FROM medication_stock_day))) "
           "WHERE id = " + row + ".med_id;\n"
           "    UPDATE medications SET "
           "batch_no = CASE WHEN COALESCE(medications.batch_no, '') = h.lot_number THEN medications.batch_no "
           "ELSE NULLIF(h.lot_number, '') END, "
           "expiry_date = CASE WHEN COALESCE(medications.expiry_date, '') = h.expiry_date THEN medications.expiry_date "
           "ELSE NULLIF(h.expiry_date, '') END "
           "FROM (" + head + ") AS h WHERE medications.id = " + row + ".med_id;\n";
}

}  // namespace

const std::string MEDICATION_LOT_TRIGGERS_SQL =
    "INSERT OR IGNORE INTO medication_stock_day (id, day) VALUES (1, '');\n"
    "CREATE TRIGGER IF NOT EXISTS medication_lots_kept_in AFTER INSERT ON medication_lots BEGIN\n    " +
    keep_medication("new") + "END;\n"
    "CREATE TRIGGER IF NOT EXISTS medication_lots_kept_again AFTER UPDATE OF quantity, expiry_date ON medication_lots "
    "BEGIN\n    " + keep_medication("new") + "END;\n"
    "CREATE TRIGGER IF NOT EXISTS medication_lots_kept_out AFTER DELETE ON medication_lots BEGIN\n    " +
    keep_medication("old") + "END;\n"
    // A medication written with stock but no lot (another program, an older
    // tool) gets its legacy lot, so the stock it was given stays sellable.
    "CREATE TRIGGER IF NOT EXISTS medications_legacy_lot AFTER INSERT ON medications WHEN new.stock > 0 AND NOT EXISTS "
    "(SELECT 1 FROM medication_lots WHERE med_id = new.id) BEGIN\n"
    "    INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, legacy) VALUES (new.id, "
    "COALESCE(new.batch_no, ''), CASE WHEN new.expiry_date GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' "
    "THEN new.expiry_date ELSE '' END, new.stock, 1);\n"
    "END;\n";

const std::vector<AddedColumn>& added_columns() {
    static const std::vector<AddedColumn> columns = {
        {"prescriptions", "entered_by", "TEXT"},
    };
    return columns;
}

const std::vector<std::pair<std::string, std::string>>& first_run_settings() {
    static const std::vector<std::pair<std::string, std::string>> rows = {
        {"hospital_name", "Sarovan Hospital"},
        {"currency", "\u20b9"},
        {"tax_rate", "5.0"},
        {"lan_port", "8080"},
        // A new workstation answers credentialed requests over HTTPS only.
        // Files made before this row was seeded have none, and readers take
        // its absence as "1": what those files have always served.
        {"lan_plain_http", "0"},
        {"auto_sync_interval", "10"},
        {"offline_mode", "1"},
        // No regional database until an administrator names one: changes stay on this computer.
        {"upstream_url", ""},
        {"hospital_code", "SAROVAN-001"},
        {"language", "en"},
        {"receipt_header",
         "Sarovan Multi-Speciality Hospital\n123 Healthcare Ave, Medical City\n"
         "Phone: +91 90000 00000 | Tax Reg. No: 33ABCDE1234F1Z5"},
        {"receipt_footer", "Thank you for choosing Sarovan Hospital.\nWishing you a speedy recovery!"},
    };
    return rows;
}

}  // namespace medivane
