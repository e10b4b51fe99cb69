#pragma once
// The one data-access object of the workstation. Every view, the sync worker
// and the LAN request threads read and write the database file through it.
//
// It keeps one SQLite connection that writes, used only under the store lock,
// and a pool of connections that only read. Every public operation goes
// through read() or write(). A write takes the lock, runs its body inside a
// BEGIN IMMEDIATE transaction, rolls back on any exception or refusal and
// releases the lock; writes of several threads that arrive together share one
// transaction and one commit, each in a savepoint of its own
// (db/group_commit.h), and a write returns only once its commit is on disk.
// A read runs its body in one WAL snapshot of what is committed, on a reading
// connection, without the lock: it neither waits for the writes in hand nor
// ends their shared transaction, and since a write returns only after its
// commit, a thread always reads its own writes. Only a read made while its
// thread holds the lock (inside a write) reads through the writing connection,
// and so sees that write's changes.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/audit_chain.h"
#include "core/csv.h"
#include "core/database_files.h"
#include "core/json_text.h"
#include "core/row.h"
#include "core/sign_in_throttle.h"
#include "db/group_commit.h"
#include "db/hospital_settings.h"
#include "db/records.h"

namespace medivane {

// A failure the store did not turn into a result. code is SQLite's extended
// result code (0 when the failure did not come from SQLite).
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    bool is_constraint() const { return (code_ & 0xFF) == 19; }  // SQLITE_CONSTRAINT
    // A UNIQUE column or the primary key already holds the value.
    bool is_unique_violation() const { return code_ == 2067 || code_ == 1555; }  // ..._UNIQUE, ..._PRIMARYKEY

private:
    int code_;
};

class Connection;

// Where the search for a free generated MRN stands, kept under the store
// lock so that registering stays as cheap at 100 000 patients as at 1 000.
// Only a hint: every pick is checked against the file before it is used.
struct MrnHint {
    std::vector<bool> four_digit_taken;  // filled on the first generated MRN
    bool four_digits_full = false;       // every four-digit number was taken
    std::int64_t next_long = 0;          // next five-or-more-digit number to try; 0 before the first
};

// What the audit view and the LAN list filter by; empty fields do not filter.
struct AuditFilter {
    std::string username;
    std::string patient_id;
    std::string entity;
    std::string action;
    std::string from_date;  // YYYY-MM-DD, inclusive
    std::string to_date;    // YYYY-MM-DD, inclusive
};

// The newest audit row, which every backup notes so that a chain rewritten
// afterwards can be caught against it.
struct AuditHead {
    std::int64_t id = 0;
    std::string hash;
    // "row 42, hash 3fa4…" in full; "empty" for an empty log.
    std::string text() const;
};

// What walking the audit chain found.
struct AuditCheck {
    std::int64_t rows = 0;                   // rows walked
    std::optional<std::int64_t> first_bad;   // id of the first row whose hash does not match
    std::string head;                        // the last row's hash ("" for an empty log)
    // "N audit rows" and, on a line of its own, "audit chain intact" or the row that breaks it.
    std::string text() const;
};

struct PendingSummary {
    std::int64_t count = 0;
    std::int64_t max_id = 0;  // highest Pending id, 0 when none
};

// One outbox row as the sync worker ships it.
struct OutboxChange {
    std::int64_t id = 0;
    std::string entity, entity_id, action, payload_json, created_at;
    // The replication identity the row goes upstream under (the first half of its key).
    std::string workstation_id;
};

// One workstation_id this file's outbox rows go upstream under: from
// since_outbox_id on, until the next identity's first row.
struct ReplicationIdentity {
    std::int64_t since_outbox_id = 0;
    std::string workstation_id;
    std::string at;      // moment text it was taken
    std::string reason;  // why ("first start", "This file is a backup restored at ...")
};
// The identity of the outbox row with that id; identities in since_outbox_id order.
std::string identity_of_outbox_row(const std::vector<ReplicationIdentity>& identities, std::int64_t outbox_id);

// The setting that notes where the database file lay (computer, file system,
// inode) when the store last opened it. A file that finds itself elsewhere is
// a copy, and takes a new replication identity.
inline constexpr const char* kWorkstationFileKey = "workstation_file";
// Written, followed by what was done, in place of that note into every backup
// and every file a restore puts in place, so that the store which opens it
// next always takes a new identity, wherever the file lies by then.
inline constexpr const char* kCopyMarkerPrefix = "copy: ";

// The oldest change not yet acknowledged upstream.
struct OldestPending {
    std::int64_t id = 0;     // 0 when nothing is Pending
    std::string created_at;  // moment text
};

// A search of one kind of record for the FHIR API (db/fhir_reads.cpp). Each
// filter names one of the kind's fixed conditions, with the value bound to it.
// A record may give several entries (a recording's readings): offset and limit
// count entries, and mask says which of a record's entries count.
struct RecordFilter {
    std::string condition;
    std::string value;
};
struct RecordSearch {
    std::string kind;
    std::vector<RecordFilter> filters;
    std::int64_t mask = -1;
    std::int64_t offset = 0;
    std::int64_t limit = 50;
    // Records added after the first page (a rowid above it) are left out, so
    // the pages of one search neither shift nor repeat; 0 takes the highest now.
    std::int64_t until = 0;
};
struct RecordPage {
    std::int64_t total = 0;  // entries in all
    std::int64_t until = 0;  // the bound this page used
    std::int64_t skip = 0;   // entries of the first row that belong to earlier pages
    Rows rows;
};

class Database {
    // A reading connection of the pool in an open read transaction, known to
    // its thread while it lives so that nested reads share it (db/connection.h).
    class Snapshot;

public:
    // Opens (or creates) the file, applies the connection settings and runs
    // init_db. The first-run administrator account is written with
    // admin_password when the users table is empty and a password is given.
    explicit Database(const std::string& path, std::optional<std::string> admin_password = std::nullopt);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The process's one store. The first call creates it with the given path;
    // later calls return it and ignore any path.
    static Database& get_instance(const std::string& path = "",
                                  std::optional<std::string> admin_password = std::nullopt);

    // True while the users table is empty (no first-run password was given yet).
    bool needs_first_run_admin() const;
    // Writes the first-run administrator account if the users table is still empty.
    void write_first_run_admin(const std::string& password);

    const std::string& path() const { return path_; }

    // What this opening did to a file that an older version of the program
    // last opened, to be told to the user once: before the migrations of
    // init_db a checked copy was written to upgrade_copy_path (StoreError,
    // and nothing migrated, when it could not be), and the file now keeps
    // this version (SQLite's user_version, as kProgramVersionCode). "" when
    // the file was new or already this version's.
    const std::string& upgrade_notice() const { return upgrade_notice_; }

    // How long an operation waits for another connection's lock before it
    // fails with "database is locked": 5000 ms from the start; tests shorten it.
    void set_busy_timeout(int ms);

    // True while the files at the database's paths are still the ones SQLite
    // opened: the database, its -wal and its -shm (compared by device and
    // inode, never by opening them). Another program that deletes or replaces
    // them leaves this connection writing into files nobody reads again, so
    // from the first time this finds them changed every write is refused with
    // kFilesReplacedMessage, until the program opens the database anew. Each
    // write checks before it begins and after it commits; the window also asks
    // on a timer so the user hears of it before typing more.
    bool files_intact() const;
    static constexpr const char* kFilesReplacedMessage =
        "The database file was changed by another program; close and reopen the workstation.";

    // Writes waiting for the store right now; a write that finds others
    // waiting leaves its transaction open for them and shares their commit.
    int writes_waiting() const { return lock_.writers_waiting(); }
    // Since opening: writes run in shared transactions, and their commits.
    GroupCommit::Counts commit_counts() const { return lock_.counts(); }

    // ---- settings ----
    std::optional<std::string> get_setting(const std::string& key) const;
    std::string get_setting(const std::string& key, const std::string& fallback) const;
    // Stores the value as text: strings as they are, 5.0 as "5.0", 7 as "7".
    void set_setting(const std::string& key, const Json& value);
    std::map<std::string, std::string> get_all_settings() const;

    // ---- staff accounts ----
    // Where a sign-in at this workstation's own dialog comes from.
    static constexpr const char* kThisWorkstation = "this workstation";
    // (user row with every column, or nothing; message). Failures count
    // against the user name from that address (sign_in_throttle); while
    // locked out the refusal is "Too many failed attempts. Try again in {n} s."
    // and no password key is derived.
    std::pair<OptRow, std::string> authenticate_user(const std::string& username, const std::string& password,
                                                     const std::string& address = kThisWorkstation);
    // Shared by every way in: the sign-in dialog and the LAN's credentials.
    SignInThrottle& sign_in_throttle() { return sign_ins_; }
    Rows get_users() const;
    // ok with the new account ID; refused (Conflict) when the user name is taken.
    OpResult create_user(const StaffAccountRecord& account);
    // Refused with kLastAdminMessage when it would leave no active account whose
    // role contains "ADMIN", and (NotFound) for an account that does not exist.
    OpResult update_user_status(const std::string& user_id, bool active);
    // Refused (NotFound) for an account that does not exist. Writes no outbox row.
    OpResult reset_user_password(const std::string& user_id, const PasswordRecord& password);
    // ok with the new doctor ID; the account is the doctor's name and department
    // with the role DOCTOR. Refused (Conflict) when the user name is taken.
    OpResult create_doctor_with_credentials(const DoctorRecord& doctor, const std::string& username,
                                            const PasswordRecord& password);
    Rows get_doctors() const;
    // The active account with this exact user name, every column; no side effects.
    OptRow get_active_account(const std::string& username) const;
    // The same, as last committed, read without the store lock: it neither
    // waits for the writes in hand nor makes their shared transaction commit
    // early. A write that has returned is always seen. For checks made on
    // every LAN request, which would otherwise split the writes of many
    // tablets into small commits.
    OptRow get_committed_active_account(const std::string& username) const;
    // Records a successful sign-in (last_login and its audit row), unless the
    // password record changed since it was checked. address as authenticate_user takes it.
    void record_login(const Row& account, const std::string& address = kThisWorkstation);
    // An audit row for a sign-in refused ("sign_in_failed") or held back by the
    // throttle ("sign_in_throttled"), with the reason shown to the user.
    void record_sign_in_attempt(const std::string& action, const std::string& username, const std::string& address,
                                const std::string& why);

    // ---- clinical records ----
    // ok with the new bed's ID; refused (Conflict) when its number or ID is taken.
    OpResult add_bed(const BedRecord& bed);
    Rows get_beds(const std::string& ward = "") const;
    // The bed takes the name that the patient's row holds. Refused (NotFound)
    // for an unknown bed or patient, (Conflict) for a bed that is not free or
    // a patient admitted elsewhere; nothing is written then. Each admission
    // opens an episode in admissions, which the discharge closes; by is the
    // account id of who did it ("" not recorded).
    OpResult admit_patient(const std::string& bed_id, const std::string& patient_id, const std::string& by = "");
    OpResult discharge_bed(const std::string& bed_id, const std::string& by = "");
    Json get_dashboard_metrics() const;
    Rows get_patients(const std::string& search = "") const;
    OptRow get_patient_by_id(const std::string& patient_id) const;
    // ok with the new patient ID, or refused (a taken MRN passed by the caller).
    OpResult add_patient(const PatientRecord& patient);
    // Refused (NotFound) for a patient that does not exist; nothing is written then.
    OpResult update_patient_vitals(const std::string& patient_id, const VitalsRecord& vitals);
    // ---- the vital-signs chart ----
    // Adds one recording and its outbox row (entity "vital_signs"); when it is
    // the patient's newest, also the patient row's kept values as
    // update_patient_vitals writes them. ok with the new ID; refused (NotFound)
    // for a patient that does not exist.
    OpResult record_vital_signs(const VitalSignsRecord& recording);
    // The patient's recordings newest first (by recorded_at, then entry).
    Rows get_vital_signs_page(const std::string& patient_id, std::int64_t offset, int limit) const;
    std::int64_t count_vital_signs(const std::string& patient_id) const;
    OptRow get_vital_signs_by_id(const std::string& id) const;
    // The newest recording that has a NEWS2 score; nothing when none has.
    OptRow get_latest_news2(const std::string& patient_id) const;
    // Per occupied bed whose patient has a scored recording: bed_id and the
    // newest score's news2_score, news2_band and recorded_at.
    Rows get_bed_news2() const;
    // get_beds(ward) in its order, each bed followed by news2_score, news2_band
    // and news2_recorded_at: an occupied bed's newest score, null while there
    // is none, and null for any other bed. One read: what GET /api/beds lists
    // and the bed cards show.
    Rows get_beds_with_news2(const std::string& ward = "") const;
    // The patient's recordings measured at or after `from` (moment text; ""
    // for all), oldest first: what the vitals chart draws.
    Rows get_vital_signs_since(const std::string& patient_id, const std::string& from) const;
    // Admitted patients whose latest complete score is 5 or more or has a
    // single 3 (every band but low), highest score first: bed_id, ward,
    // number, patient_id, patient_name, mrn, news2_score, news2_band, recorded_at.
    Rows get_patients_at_risk() const;
    std::int64_t count_patients_at_risk() const;
    // The patient's NEWS2 SpO2 scale: 1 unless set to 2.
    int get_spo2_scale(const std::string& patient_id) const;
    // Refused (NotFound) for a patient that does not exist.
    OpResult set_spo2_scale(const std::string& patient_id, int scale, const std::string& set_by);
    Rows get_appointments(const std::string& doctor = "", const std::string& status = "") const;
    // ok with the new appointment's ID; refused (NotFound) for an unknown patient or doctor.
    OpResult add_appointment(const AppointmentRecord& appointment);
    Rows get_prescriptions() const;
    std::string add_prescription(const PrescriptionRecord& prescription);

    // ---- pharmacy, point of sale, billing ----
    Rows get_pos_sales(int limit = 50) const;
    // Every row in one transaction: ok with the counts, or refused (Invalid) naming
    // the first row that cannot be written, and then nothing of the file is written.
    // Records no outbox rows.
    OpResult import_medications(const std::vector<MedicationImport>& rows, ImportMode mode, ImportCounts& counts);
    Rows get_medications(const std::string& search = "") const;
    // Refused: a quantity below 1 (Invalid), an unknown medication (NotFound),
    // a stock below the quantity (Conflict, "Insufficient stock on hand"). The
    // outbox row says whether the user gave it over a recorded allergy.
    OpResult dispense_medication(const std::string& med_id, std::int64_t qty, const std::string& patient_name = "",
                                 bool allergy_override = false);
    // Takes the quantity from the medication's lots, first expiry first out,
    // never from an expired lot, and records what left each lot (the recall
    // list), the allocation in the outbox row and, for a patient, the name and
    // MRN on record. Refused, with nothing written: a quantity below 1
    // (Invalid), an unknown medication or patient (NotFound), sellable units
    // short of the quantity ("Insufficient stock for {name}: {n} sellable.", Conflict).
    RecordedDispense dispense_medication(const DispenseRecord& d);
    // Adds to the medication's legacy lot (the stock of unknown lot). ok with
    // the medication's name; refused as dispensing is, with no outbox row.
    OpResult restock_medication(const std::string& med_id, std::int64_t qty);

    // ---- medication lots ----
    // Makes medications.stock follow the local date: lots that expired since
    // the figures were last kept leave them. Every write that takes or adds
    // stock does this first; the window calls it when the date changes.
    void settle_expired_stock();
    // A delivery into a lot. ok with the medication's name; refused: an unknown
    // medication (NotFound), a lot number the medication already holds with
    // another expiry (Conflict).
    OpResult receive_lot(const LotReceipt& r);
    // Stock leaving a lot as a recorded loss. Refused: an unknown lot
    // (NotFound), more than the lot holds (Conflict).
    WrittenOff write_off_lot(const LotWriteOffRecord& w);
    // The medication's lots in selling order (unknown expiry last), with
    // those emptied too; columns id, lot_number, expiry_date, quantity,
    // received_at, supplier, unit_cost, legacy.
    Rows get_medication_lots(const std::string& med_id) const;
    OptRow get_lot(std::int64_t lot_id) const;
    // Every unit that left lots with this number, oldest first: at, kind
    // ("dispense" or "sale"), med_name, lot_number, expiry_date, qty,
    // patient_name, mrn, receipt_number, door, staff.
    Rows get_lot_recipients(const std::string& lot_number) const;
    // The dashboard's pharmacy alerts: medications low on stock (stock at or
    // under min_threshold) or holding units in a lot that has expired or
    // expires within the window (today + days).
    std::int64_t count_pharmacy_alerts(int days) const;
    // The inventory as the export writes it: one row per lot, the
    // medication's columns with stock, batch_no and expiry_date the lot's; a
    // medication without lots as one row of its own. By name, then selling order.
    Rows get_inventory_lots() const;
    Rows get_invoices() const;
    // ok with the new invoice ID; refused (NotFound) when the patient does not exist.
    OpResult add_invoice(const InvoiceRecord& invoice);
    // Settles the invoice in full: the paid amount becomes its stored total.
    // Refused (NotFound) for an unknown invoice, (Conflict) for one already paid.
    OpResult mark_invoice_paid(const std::string& invoice_id);

    // ---- sync ledger ----
    Rows get_outbox_items() const;
    PendingSummary get_pending_outbox_summary() const;
    // The oldest Pending rows in id order, at most limit, all of the
    // replication identity of the first: the next batch to send upstream.
    std::vector<OutboxChange> get_pending_outbox_batch(int limit) const;
    // Every identity the file's outbox rows go upstream under, oldest first.
    std::vector<ReplicationIdentity> replication_identities() const;
    OldestPending get_oldest_pending_outbox() const;
    // Marks Synced the Pending rows from first_id to last_id, which the
    // upstream has acknowledged, and raises the setting last_acked_outbox_id
    // to last_id. Rows are marked only on an acknowledgement.
    void clear_synced_outbox(std::int64_t first_id, std::int64_t last_id);
    void log_sync(const std::string& event, const std::string& status, const std::string& details);
    Rows get_sync_logs(int limit = 50) const;

    // ---- list pages and look-ups for the views ----
    // A list view reads one page in the full list's order plus the total
    // count; a picker reads the first matches of the typed text. Text matching
    // uses the SQL function fold() (Unicode case folding), so "é" finds "É".

    // Pickers: the first `limit` records whose text contains `text` (case-
    // insensitive; all records for an empty text), in the full list's order.
    // Patients match on name, MRN or phone, newest registration first;
    // without_bed leaves out patients who hold a bed, whatever their status:
    // an older file may hold patients registered "Admitted" without one.
    Rows find_patients(const std::string& text, int limit, bool without_bed = false) const;
    // Doctors match on name or specialty, by name.
    Rows find_doctors(const std::string& text, int limit) const;
    // Medications match on name or code, by name.
    Rows find_medications(const std::string& text, int limit) const;

    // registry and dashboard
    // The registry's filter: search is a substring of the name, MRN or phone
    // in any case (surrounding blanks ignored); status is exact. Empty = any.
    struct PatientQuery {
        std::string search;
        std::string status;
    };
    std::int64_t count_patients(const PatientQuery& q = {}) const;
    // One page of get_patients' order (newest registration first).
    Rows get_patients_page(const PatientQuery& q, std::int64_t offset, int limit) const;
    // One row per ward in ward order: ward, beds, occupied.
    Rows get_ward_occupancy() const;

    // appointments and beds
    struct AppointmentQuery {
        std::string doctor;
        std::string status;
        std::string date;  // YYYY-MM-DD
    };  // empty = any
    std::int64_t count_appointments(const AppointmentQuery& q = {}) const;
    // By date, then time of day ("09:00 AM" before "02:00 PM").
    Rows get_appointments_page(const AppointmentQuery& q, std::int64_t offset, int limit) const;
    // Bookings of the doctor at that date and time slot whose status is not "Cancelled".
    std::int64_t count_slot_bookings(const std::string& doctor_id, const std::string& date,
                                     const std::string& time) const;
    // Moves an appointment from the status the caller saw to another; refused
    // (NotFound) for an unknown one, (Conflict) when its status has changed
    // meanwhile (a LAN client cancelled it, another desk moved it).
    OpResult change_appointment_status(const std::string& appointment_id, const std::string& from,
                                       const std::string& to);
    // Discharges the bed only while it still holds that patient (a LAN client
    // may have discharged or re-admitted it since the caller looked); refused otherwise.
    OpResult discharge_bed_of(const std::string& bed_id, const std::string& patient_id, const std::string& by = "");

    // prescriptions and pharmacy
    // Prescriptions newest date first (one date: newest ID first): one page and the count.
    std::int64_t count_prescriptions() const;
    Rows get_prescriptions_page(int offset, int limit) const;
    OptRow get_prescription(const std::string& prescription_id) const;
    OptRow get_doctor_by_id(const std::string& doctor_id) const;
    // The doctor whose account this is (doctors.user_id); none for an account that is no doctor's.
    OptRow get_doctor_by_user_id(const std::string& user_id) const;
    OptRow get_medication_by_id(const std::string& med_id) const;
    // One record as the audit trail describes a change to it (accounts without
    // their password columns).
    OptRow get_bed_by_id(const std::string& bed_id) const;
    OptRow get_appointment_by_id(const std::string& appointment_id) const;
    OptRow get_invoice_by_id(const std::string& invoice_id) const;
    OptRow get_user_by_id(const std::string& user_id) const;
    // The inventory pages are the catalogue's: count_medications and get_medications_page.
    // One page of them with the whole count and the currency symbol, read at one
    // moment so that they agree. offset is where the page starts: the one asked
    // for, or the last page's when the list has become shorter than that.
    struct MedicationPage {
        Rows rows;
        std::int64_t total = 0;
        std::int64_t offset = 0;
        std::string currency;
    };
    // expiring_within: only medications holding units in a lot that has
    // expired or expires within that many days.
    MedicationPage inventory_page(const std::string& search, std::int64_t offset, int limit,
                                  std::optional<int> expiring_within = std::nullopt) const;

    // point of sale and billing
    // The catalogue: medications whose name, code or category contains the text
    // (case-insensitive; all for an empty text), by name.
    std::int64_t count_medications(const std::string& search) const;
    Rows get_medications_page(const std::string& search, int offset, int limit) const;
    // The medication whose code is the text, trimmed, ignoring case; an exact-case match first.
    OptRow find_medication_by_code(const std::string& code) const;
    // Invoices newest date first (the order of get_invoices), one page at a time.
    std::int64_t count_invoices() const;
    Rows get_invoices_page(int offset, int limit) const;
    // Every invoice's paid amount added up, in cents. Both this and
    // count_invoices are kept by triggers, so a refresh does not walk the table.
    std::int64_t get_total_receipts_cents() const;

    // staff and settings
    static constexpr const char* kLastAdminMessage = "At least one active administrator account is required.";
    // The account list (get_users' columns and order) one page at a time.
    std::int64_t count_users() const;
    Rows get_users_page(int offset, int limit) const;
    // Writes every (key, value) in one transaction: all are stored or none.
    void set_settings(const std::vector<std::pair<std::string, std::string>>& values);
    // Row counts for the data tab: patients, invoices, sync_outbox.
    struct StorageCounts {
        std::int64_t patients = 0, invoices = 0, outbox = 0;
    };
    StorageCounts get_storage_counts() const;

    // sync hub
    // Every outbox row ever written; kept by triggers, so it costs nothing however long the history.
    std::int64_t count_outbox_items() const;
    // One page of get_outbox_items' order (created_at, then id, both descending).
    Rows get_outbox_page(std::int64_t offset, std::int64_t limit) const;

    // While one lives, this thread's reads see one state of the file (one
    // snapshot), so a view's count, page and settings agree with each other
    // even when a LAN write lands in between. Reads only: a write meanwhile is
    // refused with a StoreError. Other threads' writes go on meanwhile; keep it
    // for the few reads of one refresh, since a snapshot held long keeps the
    // -wal from being reused. A store no second connection can open (in
    // memory) holds the store's lock instead, and other threads wait.
    class ReadTogether {
    public:
        explicit ReadTogether(const Database& db);
        ~ReadTogether();
        ReadTogether(const ReadTogether&) = delete;
        ReadTogether& operator=(const ReadTogether&) = delete;

    private:
        const Database& db_;
        std::unique_ptr<Snapshot> snapshot_;
        std::unique_lock<GroupCommit> lock_;
        bool began_ = false;
    };

    // One page of a FHIR search, in the kind's order, and its total.
    RecordPage search_records(const RecordSearch& search) const;

    // ---- point of sale: recording a sale ----
    // Decides, inside the sale's write, whether a priced sale may be recorded:
    // ok to go on, or the refusal (then nothing is written).
    using SaleCheck = std::function<OpResult(const PricedSale&)>;
    // In one transaction: prices the lines from the catalogue and the tax rate
    // and currency from the settings, asks check, takes the quantities off the
    // stock, gives the sale the next receipt number (POS-00001 …, widening past
    // POS-99999) and writes the sale, its walk-in invoice row under that number
    // and its outbox row. Refused, with nothing written, for a medication or
    // patient that does not exist (NotFound) or stock that no longer covers a
    // quantity (Conflict).
    RecordedSale record_pos_sale(const SaleRecord& sale, const SaleCheck& check);
    // What one scan at the counter needs, read in one turn of the store: the
    // medication as find_medication_by_code finds it, the currency symbol and
    // the tax_rate setting (nothing when it holds no rate).
    struct CounterScan {
        OptRow medication;
        std::string currency;
        std::optional<TaxRate> tax_rate;
    };
    CounterScan scan_at_counter(const std::string& code) const;

    // The audit trail. record_audit appends one row in a write of its own (a
    // chart opened, a sign-in); write_audited runs body, whose store writes
    // join one transaction, and appends the row body filled in only when body
    // returns true, so the change and its row commit together or not at all.
    void record_audit(AuditRecord r);
    bool write_audited(AuditRecord& r, const std::function<bool(AuditRecord&)>& body);
    std::int64_t count_audit(const AuditFilter& f) const;
    // One page, newest first.
    Rows get_audit_page(const AuditFilter& f, std::int64_t offset, std::int64_t limit) const;
    // Up to limit rows of the filter older than before_id, newest first. A
    // walk over every row (an export) steps on from the last id it read: each
    // step costs what the first did, and rows added meanwhile neither shift
    // nor repeat what it has read.
    Rows get_audit_rows_before(const AuditFilter& f, std::int64_t before_id, std::int64_t limit) const;
    // The newest row (id 0 and hash "" while the log is empty).
    AuditHead audit_chain_head() const;
    // Walks the chain of the database file at path through a connection of
    // its own, so neither the window nor the LAN waits for it.
    static AuditCheck verify_audit_chain(const std::string& path);

    // A report's one read (services/reports): sql is the report's own text,
    // never built from input; args bind ?1, ?2, …. It runs on a reading
    // connection of its own, so the workstation goes on writing; setting
    // cancel stops it with a StoreError of code SQLITE_INTERRUPT.
    Rows read_report(const char* sql, const std::vector<Value>& args, const std::atomic<bool>* cancel) const;

    // Appends one outbox row inside the caller's open transaction.
    static void record_outbox(Connection& c, const std::string& entity, const Json& entity_id,
                              const std::string& action, const Json& payload);
    // The same with the payload already in the JSON text form (json_text).
    static void record_outbox_text(Connection& c, const std::string& entity, const std::string& entity_id,
                                   const std::string& action, const std::string& payload);

private:
    void init_db(const std::optional<std::string>& admin_password);
    // The copy and the notice of upgrade_notice, before init_db (db/upgrade.cpp).
    void keep_copy_before_upgrade();
    // The file keeps this version once init_db has brought it up to date.
    static void stamp_version(Connection& c);
    // Gives the workstation its workstation_id on its first start. A file
    // from before replication also has its earlier "Synced" marks undone,
    // since nothing was sent then, and loses the placeholder upstream_url.
    // A file that is a copy (kWorkstationFileKey) takes a new identity for
    // the rows it writes from now on, and records it in its audit trail.
    static void prepare_replication(Connection& c, const std::string& path, bool new_file);
    static void insert_first_run_admin(Connection& c, const std::string& password);
    // The kept stock's day moved to today, and the medications whose lots
    // changed side of it kept again (db/lots.cpp).
    static void settle_lot_expiry(Connection& c);
    // What one line of a sale or dispense takes from the medication's lots
    // (allocate_fefo), written in the open transaction with one lot_issues
    // row per lot. Refused with nothing written when the sellable units fall short.
    struct LotIssue {
        std::string kind, record_id, receipt_number, patient_id, patient_name, mrn, at;
        LotIssuer issuer;
    };
    static OpResult take_from_lots(Connection& c, const std::string& med_id, const std::string& med_name,
                                   std::int64_t qty, const LotIssue& issue, std::vector<LotTake>& taken);
    // Adds to (or, set, makes) the quantity of the medication's legacy lot, which it makes when missing.
    static void put_in_legacy_lot(Connection& c, const std::string& med_id, std::int64_t qty, bool set);
    // Stamps, chains and inserts the row (and its outbox row) in the open transaction.
    static void append_audit(Connection& c, AuditRecord& r);
    // Throws StoreError(kFilesReplacedMessage) unless files_intact().
    void require_files_intact() const;

    // The operation discipline; defined in db/connection.h, used only by db/*.cpp.
    template <class F>
    auto read(F&& body) const;
    // The read through the writing connection under the store lock, which
    // first commits the open group.
    template <class F>
    auto read_locked(F&& body) const;
    template <class F>
    auto write(F&& body);
    template <class F>
    auto write_alone(Connection& c, F&& body);
    // Runs body on a connection of its own that only reads, outside the
    // store lock, even on a thread that holds it; it sees what is committed.
    // Falls back to read_locked() for a database no second connection can
    // open (in memory).
    template <class F>
    auto read_committed(F&& body) const;
    // This thread's open snapshot of this store, or null.
    Connection* snapshot_here() const;
    // A reading connection, or null when none can be opened: in memory, or the
    // files at the path are no longer the store's own.
    std::unique_ptr<Connection> take_reader() const;
    void give_back_reader(std::unique_ptr<Connection> reader) const;

    std::string path_;
    std::string upgrade_notice_;
    // The store lock; writes of several threads share one commit under it.
    mutable GroupCommit lock_;
    mutable bool reading_together_ = false;  // under lock_
    int write_depth_ = 0;                    // under lock_: writes open on the stack
    MrnHint mrn_hint_;
    SignInThrottle sign_ins_;
    std::unique_ptr<Connection> conn_;
    // Idle reading connections of read() and read_committed(), opened as needed.
    mutable std::mutex readers_lock_;
    mutable std::vector<std::unique_ptr<Connection>> idle_readers_;
    // database_file_paths(path_) as they were once the store had opened them.
    std::array<std::optional<FileId>, 3> own_files_;
    mutable std::atomic<bool> files_replaced_{false};
};

// The text case-folded as the SQL function fold() folds it (Unicode-aware).
std::string fold_text(std::string_view text);

// PBKDF2-HMAC-SHA256 of the password with the salt *text* as salt, 100000
// iterations, 32 bytes, as lowercase hex. Without a salt (or with an empty one)
// a new random 16-byte salt is made and written as 32 hex characters.
std::pair<std::string, std::string> hash_seed_password(const std::string& password, const std::string& salt = "");
// Constant-time comparison of the derived hash with the stored one.
bool verify_password(const std::string& password, const std::string& salt, const std::string& password_hash);
// Key derivations run at most one per core at a time, whoever asks; the most
// that have run at once in this process.
std::size_t key_derivations_at_once_peak();

}  // namespace medivane
