#pragma once
// What the store's writes take: plain records whose every field is what the
// caller decided. The store adds nothing but IDs, numbers and moments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/lots.h"
#include "core/money.h"
#include "core/row.h"

namespace medivane {

// A patient as registered. Nullable columns are Values (null = not recorded).
struct PatientRecord {
    std::string name;
    std::string mrn;  // "" = the store picks a free one
    Value age;
    std::string gender;
    std::string phone;
    std::string email;
    std::string blood_group;
    std::string allergies;
    std::string chronic_conditions;
    std::string emergency_contact;
    std::string status;
    Value bp, pulse, spo2, temp, rr;
    std::string notes;
};

// The latest vital signs of a patient. A field left empty keeps the stored
// value; a null Value records "not measured".
struct VitalsRecord {
    std::optional<Value> bp, pulse, spo2, temp, rr;
    std::optional<std::string> notes;  // nothing keeps the stored notes
};

// One vital-signs recording as the chart keeps it; a Value left null was not
// measured. The NEWS2 score and band are the command's, kept so that the bed
// board and the dashboard find the latest complete score by index.
struct VitalSignsRecord {
    std::string patient_id;
    std::string recorded_at;  // moment text
    std::string entered_by, entered_by_name;  // the account's id and user name
    Value systolic, diastolic, pulse, spo2, temperature, temp_unit, rr, oxygen, o2_flow, consciousness;
    int spo2_scale = 1;
    Value news2_score, news2_band;
    // The patient row's kept latest values, written only when this is the
    // patient's newest recording (a late entry of an older one leaves them).
    VitalsRecord kept;
};

// ---- beds and appointments ----

// A new bed. The store makes its ID from the ward and the number.
struct BedRecord {
    std::string ward;
    std::string number;
    std::string type;
    double daily_rate = 0;  // the two-decimal real of a whole number of cents
    bool oxygen = false;
    bool ventilator = false;
};

// A booking by IDs. The store copies the patient's name and MRN and the
// doctor's name and specialty from their rows inside the write, so a booking
// never carries names that the records do not hold.
struct AppointmentRecord {
    std::string patient_id;
    std::string doctor_id;
    std::string date;          // YYYY-MM-DD
    std::string time;          // "09:30 AM", or 24-hour "14:30"
    std::string token_number;  // "" = the date's next token, taken inside the write
    std::string type;
    std::string status;
    std::string notes;
};

// ---- staff accounts ----

// A password as the store keeps it: the PBKDF2 hash and the salt text it was
// derived with. The store never sees the password itself.
struct PasswordRecord {
    std::string hash;
    std::string salt;
};

// A staff account as created: every text as it is to be stored.
struct StaffAccountRecord {
    std::string username;
    std::string full_name;
    std::string role;
    std::string department;
    PasswordRecord password;
};

// A doctor's profile; the store makes its DOCTOR account from the name and department.
struct DoctorRecord {
    std::string name;
    std::string department;
    std::string specialty;
    std::string room;
    Cents fee = 0;
    std::string phone;
    std::string qualifications;
};

// ---- invoices ----

struct InvoiceCharge {
    std::string item;
    Cents cost = 0;
};

// An invoice as issued. The store reads the patient's name and MRN from the
// patient row in the same write.
struct InvoiceRecord {
    std::string patient_id;
    std::vector<InvoiceCharge> items;
    Cents total = 0;
    Cents paid = 0;
    std::string status;
    std::string payment_method;
};

// ---- pharmacy and prescriptions ----

// What a bulk import does with a known medication's `stock`: adds the file's
// count to it (a delivery) or makes it the file's count (a stock-take).
enum class ImportMode { Add, Set };

// One medication row of a bulk import. The code finds the medication; a field
// without a value was not in the file (or its row ended before it) and leaves
// a known medication's column as it is. An empty unit, batch or expiry is not
// recorded (NULL), and leaves one that is not recorded as it is.
struct MedicationImport {
    std::size_t row = 0;  // the row's number among the file's data rows, for messages
    std::string code;
    std::optional<std::string> name, category, unit, batch_no, expiry_date;
    std::optional<std::int64_t> stock, min_threshold;
    std::optional<double> price;
};

struct ImportCounts {
    std::int64_t added = 0, updated = 0;
};

// One item of a prescription as issued; items_json keeps these keys in this order.
struct PrescriptionItem {
    std::string name, code, dosage, freq, duration;
};

struct PrescriptionRecord {
    std::string patient_id, patient_name, doctor_id, doctor_name;
    std::string diagnosis, instructions;
    std::vector<PrescriptionItem> items;
    std::string entered_by;  // the account that entered it ("" = not recorded, as before)
};

// ---- medication lots ----

// Who hands stock over, as the recall list names them: the door ("desk" or
// "LAN 10.0.0.7") and the staff member.
struct LotIssuer {
    std::string door = "desk";
    std::string staff;
};

// A dispense as the store writes it: the recipient's name and MRN are read
// from the patient's row inside the write.
struct DispenseRecord {
    std::string med_id;
    std::int64_t qty = 0;
    std::string patient_id;    // "" = a name alone (older callers)
    std::string patient_name;  // used when patient_id is ""
    bool allergy_override = false;
    LotIssuer issuer;
};

struct RecordedDispense {
    OpResult result;  // ok with "Dispensed {qty} units of {name}", or the refusal (nothing written)
    std::string med_name;
    std::vector<LotTake> lots;
};

// A delivery into one lot: a new lot number makes a lot; a known number with
// the same expiry adds to it.
struct LotReceipt {
    std::string med_id;
    std::string lot_number;
    std::string expiry_date;  // YYYY-MM-DD
    std::int64_t qty = 0;
    std::optional<Cents> unit_cost;
    std::string supplier;  // "" = not recorded
};

// Why stock leaves other than to a patient or customer.
inline constexpr const char* kWriteOffReasons[] = {"Expired", "Damaged", "Lost", "Recalled"};

struct LotWriteOffRecord {
    std::int64_t lot_id = 0;
    std::int64_t qty = 0;
    std::string reason;  // one of kWriteOffReasons
    std::string staff;
};

struct WrittenOff {
    OpResult result;  // ok with the medication's name, or the refusal
    std::string lot_number, expiry_date;
    std::optional<Cents> value;  // qty x unit cost; nothing when the lot has no cost
};

// ---- point of sale ----

// A sale as the checkout hands it to the store: which medications and how
// many; the store prices them from the catalogue inside its write.
struct SaleRecord {
    struct Line {
        std::string med_id;
        std::int64_t qty = 0;
    };
    std::vector<Line> lines;
    std::string patient_id;  // "" = a walk-in customer
    std::string cashier_name;
    std::string payment_method;
    Cents discount = 0;
    Cents tendered = 0;
    std::optional<TaxRate> tax_rate;  // nothing = the tax_rate setting
    std::string door = "desk";        // as LotIssuer::door
};

// A sale priced inside the write, from the catalogue and the settings as
// they stand at that moment.
struct PricedSale {
    std::vector<CartItem> items;  // each item's stock is the stock on hand before the sale
    std::string patient_name;
    std::optional<TaxRate> setting_rate;  // the tax_rate setting; nothing when it holds no rate
    TaxRate rate;                         // the rate applied
    SaleTotals totals;
    std::string currency;
};

struct RecordedSale {
    OpResult result;  // ok with the sale ID, or the refusal (nothing written)
    PricedSale sale;
    std::string receipt_number;  // "POS-00042": the receipt's, the sale's and its invoice row's number
    std::string timestamp;
};

}  // namespace medivane
