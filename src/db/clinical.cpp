/*
 * Carries out the ward, patient, vital-sign, appointment and prescription operations of Database
 * as SQL on one SQLite file. Queries run inside read() and changes inside write(), and a change
 * puts its rows and its outbox row through the same write callback, so both belong to one unit of
 * work. Most changes look up the bed, patient or appointment first and return a refusal before
 * touching anything. An admission spans beds, patients and admissions, and a discharge undoes the
 * first two and closes the third. Generated record numbers depend on mrn_hint_, which is carried
 * from one registration to the next.
 */
#include <cctype>
#include <limits>
#include <vector>

#include "core/clock.h"
#include "core/money.h"
#include "db/connection.h"
#include "db/fields.h"

namespace medivane {

namespace {

// number_of cuts off exactly this many characters, and digits_pattern puts the text unescaped into
// a GLOB pattern, so it must not contain *, ? or [.
const std::string kMrnPrefix = "MRN-2026-";

// "bed-" + the ward's first three characters in lower case + "-" + the number
// with every blank as "-". Whole UTF-8 characters, so a ward name in another
// script is not cut in the middle of one.
std::string bed_id_for(const std::string& ward, std::string number) {
    // Ward "General" with number "G 12" gives "bed-gen-G-12": only the ward part is lowered, while
    // the number keeps its case. The same ward and number give the same ID again, which is why
    // add_bed can meet a duplicate here.
    std::size_t end = 0;
    for (int chars = 0; chars < 3 && end < ward.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(ward[end]);
        // The first byte of a UTF-8 character tells its length: 0xF0 and up is four bytes, 0xE0
        // three, 0xC0 two, and anything lower counts as one. If the last character is cut short,
        // end may pass the end of the ward, and substr then simply stops at the end.
        end += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    std::string head = ward.substr(0, end);
    for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : number)
        if (ch == ' ') ch = '-';
    return "bed-" + head + "-" + number;
}

// n must not exceed 18: 10^18 fits in a signed 64-bit integer and 10^19 does not. Zero or a
// negative n gives 1.
std::int64_t power_of_ten(int n) {
    std::int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// width is a minimum, not a limit: 42 at width 4 becomes "MRN-2026-0042", while 123456 at width 5
// keeps all six digits. free_mrn relies on this when it passes 5 for every longer number.
std::string mrn_of(std::int64_t n, int width) {
    std::string digits = std::to_string(n);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return kMrnPrefix + digits;
}

// Only for rows selected with digits_pattern, as both callers do. stoll would throw on an MRN with
// no digits after the prefix, and substr on one shorter than the prefix.
std::int64_t number_of(const Row& row) { return std::stoll(row.text("mrn").substr(kMrnPrefix.size())); }

// GLOB must match the whole text, so this fixes the number of digits. The BETWEEN beside it
// compares text and would by itself let through "MRN-2026-1234X", which sorts between
// "MRN-2026-0000" and "MRN-2026-9999".
std::string digits_pattern(int width) {
    std::string pattern = kMrnPrefix;
    for (int i = 0; i < width; ++i) pattern += "[0-9]";
    return pattern;
}

// Taken MRNs of exactly `width` digits from low to high, in number order
// (text order is number order at one width); the range keeps it on the index.
Rows mrns_between(Connection& c, std::int64_t low, std::int64_t high, int width) {
    return c.all("SELECT mrn FROM patients WHERE mrn BETWEEN ? AND ? AND mrn GLOB ? ORDER BY mrn",
                 mrn_of(low, width), mrn_of(high, width), digits_pattern(width));
}

// The highest taken number of exactly `width` digits, read backwards along
// the MRN index; nothing when none is taken.
std::optional<std::int64_t> highest_taken(Connection& c, int width) {
    // At width 5 the range runs from 10000 to 99999, so a number padded with zeros, such as 00042,
    // lies below it and is not counted. With equal widths the last text in order is also the
    // highest number.
    auto row = c.one("SELECT mrn FROM patients WHERE mrn BETWEEN ? AND ? AND mrn GLOB ? ORDER BY mrn DESC LIMIT 1",
                     mrn_of(power_of_ten(width - 1), width), mrn_of(power_of_ten(width) - 1, width),
                     digits_pattern(width));
    if (!row) return std::nullopt;
    return number_of(*row);
}

bool mrn_taken(Connection& c, const std::string& mrn) { return c.one("SELECT 1 FROM patients WHERE mrn = ?", mrn).has_value(); }

// Returns the first free number at or after the clock's value, or an empty string when all 10000
// are taken. With the clock at 1750001234 the search starts at 1234; if 1234 and 1235 are marked,
// the result is "MRN-2026-1236". The marks live in hint, so the table is read in bulk only when
// they are empty or have run out.
std::string four_digit_mrn(Connection& c, MrnHint& hint) {
    const std::int64_t start = clock::now_s() % 10000;
    std::vector<bool>& taken = hint.four_digit_taken;
    // A number picked for a registration that then failed stays marked, so
    // before giving up on four digits the marks are read again from the file.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 || taken.empty()) {
            taken.assign(10000, false);
            for (const Row& r : mrns_between(c, 0, 9999, 4)) taken[static_cast<std::size_t>(number_of(r))] = true;
        }
        // k counts the steps and not the number itself, so each of the 10000 numbers is visited
        // once per pass even when the search starts near the end: from 9998 it goes on to 9999, 0
        // and 1.
        for (std::int64_t k = 0; k < 10000; ++k) {
            const auto n = static_cast<std::size_t>((start + k) % 10000);
            if (taken[n]) continue;
            taken[n] = true;  // taken now, or about to be
            const std::string mrn = mrn_of(static_cast<std::int64_t>(n), 4);
            // The marks may be older than the file, for example when a caller has since registered
            // a patient with an MRN of its own. A number that looks free is therefore looked up
            // once more before it is handed out; if it is taken, its mark is already set and the
            // loop moves on.
            if (!mrn_taken(c, mrn)) return mrn;
        }
    }
    // From here on free_mrn skips the four-digit search altogether, so a full range is not scanned
    // again at each registration.
    hint.four_digits_full = true;
    return "";
}

// The generated MRN is the clock's seconds modulo 10000; it repeats every 2.8
// hours, so a taken one moves on to the next free number (wrapping at 10000),
// and once all four-digit numbers are taken, on to five digits and beyond:
// the next after the highest taken, counted on from there in `hint` rather
// than searched for again. When a width's highest number is taken (passed by
// a caller), the width's gaps are filled from its start before going wider.
std::string free_mrn(Connection& c, MrnHint& hint) {
    if (!hint.four_digits_full) {
        std::string mrn = four_digit_mrn(c, hint);
        if (!mrn.empty()) return mrn;
    }
    // Zero means that the starting point has not been worked out yet; the search over the widths
    // runs once for each hint, and later calls only count on from next_long.
    if (hint.next_long == 0) {
        hint.next_long = power_of_ten(4);
        for (int width = 5; width <= 18; ++width) {
            const std::int64_t low = power_of_ten(width - 1), high = power_of_ten(width) - 1;
            auto highest = highest_taken(c, width);
            if (!highest) {
                hint.next_long = low;
                break;
            }
            // With 10041 as the highest five-digit number the next is 10042. With 99999 taken the
            // start goes back to 10000, and the count below decides: five digits hold 90000
            // numbers, so 89999 or fewer taken means a gap and the search stays at this width. A
            // full width moves on to six digits.
            hint.next_long = *highest < high ? *highest + 1 : low;
            if (*highest < high) break;
            // The top is taken: a gap, if any, is below it.
            if (c.count("SELECT COUNT(*) FROM patients WHERE mrn BETWEEN ? AND ? AND mrn GLOB ?", mrn_of(low, width),
                        mrn_of(high, width), digits_pattern(width)) <= high - low)
                break;
        }
    }
    // Each number is checked against the file; one found taken is passed for good.
    for (; hint.next_long < power_of_ten(18); ++hint.next_long) {
        const std::string mrn = mrn_of(hint.next_long, 5);
        // The increment comes after the value is used, so hint already points past the number
        // returned. A registration that fails afterwards leaves its number skipped while this hint
        // is in use.
        if (!mrn_taken(c, mrn)) return mrn_of(hint.next_long++, 5);
    }
    throw StoreError("No medical record number is free.", 0);
}

// Frees the bed and sets its patient back to "Outpatient". With an expected
// patient, only while the bed is still occupied by that patient.
OpResult discharge_in(Connection& c, const std::string& bed_id, const std::string* expected_patient,
                      const std::string& by) {
    // The bed is read before it is cleared because the UPDATE below wipes patient_id, while the
    // patient, the admission and the outbox row all still need the old value.
    auto bed = c.one("SELECT number, status, patient_id, patient_name FROM beds WHERE id = ?", bed_id);
    if (!bed) return {false, "Bed not found.", Refusal::NotFound};
    if (expected_patient && (bed->text("status") != "Occupied" || bed->text("patient_id") != *expected_patient))
        return {false, "Bed " + bed->text("number") + " no longer holds that patient; nothing was changed."};
    c.exec("UPDATE beds SET status = 'Available', patient_id = NULL, patient_name = NULL, admitted_date = NULL "
           "WHERE id = ?",
           bed_id);
    // admitted_at stays: it records the last admission.
    if (!bed->text("patient_id").empty()) {
        c.exec("UPDATE patients SET status = 'Outpatient', bed_id = NULL WHERE id = ?", bed->text("patient_id"));
        // discharged_at IS NULL picks the open stay only. Earlier stays of the same patient in the
        // same bed keep the time and the name they were closed with.
        c.exec("UPDATE admissions SET discharged_at = ?, discharged_by = ? WHERE bed_id = ? AND patient_id = ? "
               "AND discharged_at IS NULL",
               clock::moment_text(), by.empty() ? Value{} : Value{by}, bed_id, bed->text("patient_id"));
    }
    Database::record_outbox(c, "bed", bed_id, "DISCHARGE",
                            Json{{"bed_id", bed_id}, {"patient_id", to_json(bed->get("patient_id"))}});
    return {true, ""};
}

// The date's next queue token: one past the highest "A-<n>" already given on
// that date ("A-01", ... "A-99", "A-100"). Read inside the booking's write, so
// two bookings, from the desk or the LAN, never take the same number. Numbers
// of more than nine digits (a LAN client's own) are not counted.
std::string next_token(Connection& c, const std::string& date) {
    // substr counts from 1, so position 3 is the first digit after "A-". The cast makes MAX
    // compare numbers: as text "A-99" would beat "A-100" and the next token would repeat. With
    // A-07, A-99 and A-100 given the result is "A-101", and a date without tokens starts at
    // "A-01". The status is not looked at, so a cancelled booking's number is not given out again.
    const std::int64_t highest =
        c.count("SELECT COALESCE(MAX(CAST(substr(token_number, 3) AS INTEGER)), 0) FROM appointments "
                "WHERE date = ? AND token_number GLOB 'A-[0-9]*' AND length(token_number) <= 11",
                date);
    std::string n = std::to_string(highest + 1);
    if (n.size() < 2) n.insert(0, 1, '0');
    return "A-" + n;
}

}  // namespace

// ---- beds ----

OpResult Database::add_bed(const BedRecord& bed) {
    const std::string id = bed_id_for(bed.ward, bed.number);
    // Whether the bed exists is left to the table's unique constraints instead of a query
    // beforehand. The try encloses the whole write, so the exception has left the callback before
    // it becomes a refusal; any other store error goes on to the caller.
    try {
        return write([&](Connection& c) -> OpResult {
            c.exec("INSERT INTO beds (id, ward, number, type, status, patient_id, patient_name, ventilator, oxygen, "
                   "daily_rate, admitted_date) VALUES (?, ?, ?, ?, 'Available', NULL, NULL, ?, ?, ?, NULL)",
                   id, bed.ward, bed.number, bed.type, bed.ventilator, bed.oxygen, bed.daily_rate);
            record_outbox(c, "bed", id, "CREATE",
                          Json{{"ward", bed.ward}, {"number", bed.number}, {"type", bed.type},
                               {"daily_rate", bed.daily_rate}, {"oxygen", bed.oxygen}, {"ventilator", bed.ventilator}});
            // On success the second field, which holds the reason in a refusal, carries the new
            // ID. The other add operations that return an OpResult do the same, while updates
            // leave it empty.
            return {true, id};
        });
    } catch (const StoreError& e) {
        // The number is taken in some ward, or another number gives the same ID.
        if (!e.is_unique_violation()) throw;
        return {false, "Bed number '" + bed.number + "' already exists."};
    }
}

Rows Database::get_beds(const std::string& ward) const {
    return read([&](Connection& c) {
        // An empty ward and the word "All" both mean no filter. get_beds_with_news2 follows the
        // same convention, so the two must change together.
        if (ward.empty() || ward == "All") return c.all("SELECT * FROM beds ORDER BY ward ASC, number ASC");
        return c.all("SELECT * FROM beds WHERE ward = ? ORDER BY number ASC", ward);
    });
}

// Ties bed and patient to each other and opens an admissions row, all in one write. Both sides are
// checked first, the bed for being free and the patient for not lying elsewhere, since
// discharge_in later finds the patient through the bed's patient_id alone.
OpResult Database::admit_patient(const std::string& bed_id, const std::string& patient_id, const std::string& by) {
    return write([&](Connection& c) -> OpResult {
        auto bed = c.one("SELECT number, ward, status FROM beds WHERE id = ?", bed_id);
        if (!bed) return {false, "Bed not found.", Refusal::NotFound};
        auto patient = c.one("SELECT name, status, bed_id FROM patients WHERE id = ?", patient_id);
        if (!patient) return {false, "Patient not found.", Refusal::NotFound};
        // A second admission would leave the bed's first patient "Admitted" to a bed that no longer names them.
        if (bed->text("status") != "Available") return {false, "Bed " + bed->text("number") + " is already occupied."};
        // Both conditions are needed. add_patient stores whatever status it is given but no bed,
        // so a patient can be "Admitted" without one, and such a patient must still be able to get
        // a bed here.
        if (patient->text("status") == "Admitted" && !patient->text("bed_id").empty())
            return {false, patient->text("name") + " is already admitted to bed " + patient->text("bed_id") + "."};
        // The name as the registry holds it now, whatever the caller showed.
        const std::string patient_name = patient->text("name");
        // The clock is read once and the text cut to length: the first 10 characters for the bed,
        // the first 16 for the patient and the whole for the admission. Separate readings could
        // disagree around midnight or at the turn of a minute.
        const std::string moment = clock::moment_text();
        const std::string date = moment.substr(0, 10);
        c.exec("UPDATE beds SET status = 'Occupied', patient_id = ?, patient_name = ?, admitted_date = ? WHERE id = ?",
               patient_id, patient_name, date, bed_id);
        c.exec("UPDATE patients SET status = 'Admitted', bed_id = ?, admitted_at = ? WHERE id = ?", bed_id,
               moment.substr(0, 16), patient_id);
        // The NULL in discharged_at marks the stay as open, and discharge_in closes the row by
        // looking for exactly that.
        c.exec("INSERT INTO admissions (id, patient_id, bed_id, ward, admitted_at, discharged_at, admitted_by, "
               "discharged_by) VALUES (?, ?, ?, ?, ?, NULL, ?, NULL)",
               make_id("adm-"), patient_id, bed_id, bed->text("ward"), moment, by.empty() ? Value{} : Value{by});
        record_outbox(c, "bed", bed_id, "ADMIT",
                      Json{{"bed_id", bed_id}, {"patient_id", patient_id}, {"patient_name", patient_name},
                           {"date", date}});
        return {true, ""};
    });
}

OpResult Database::discharge_bed(const std::string& bed_id, const std::string& by) {
    // The null pointer means no expected patient: the bed is freed whoever is in it. Use
    // discharge_bed_of when the request was made for a particular patient.
    return write([&](Connection& c) { return discharge_in(c, bed_id, nullptr, by); });
}

OpResult Database::discharge_bed_of(const std::string& bed_id, const std::string& patient_id, const std::string& by) {
    // The comparison with the expected patient happens inside the write, together with the change.
    // If the bed passed to someone else after the caller last looked, the new patient is not
    // discharged by mistake.
    return write([&](Connection& c) { return discharge_in(c, bed_id, &patient_id, by); });
}

// ---- dashboard ----

namespace {
// Occupied beds whose patient's latest complete score is in any band but low
// (5 or more, or a single 3): the dashboard's count and its list alike.
constexpr const char* kAtRiskBeds =
    "FROM beds b JOIN news2_latest l ON l.patient_id = b.patient_id LEFT JOIN patients p ON p.id = b.patient_id "
    "WHERE b.status = 'Occupied' AND l.news2_band <> 'low'";
}  // namespace

Json Database::get_dashboard_metrics() const {
    // Appointment dates are entered in local time, so "today" is the local date.
    const std::string today = clock::date_text();
    return read([&](Connection& c) {
        const std::int64_t occupied = c.count("SELECT COUNT(*) FROM beds WHERE status = 'Occupied'");
        const std::int64_t beds = c.count("SELECT COUNT(*) FROM beds");
        // The paid cents a trigger keeps beside the invoices: exact, and one row
        // to read instead of a floating sum over every invoice.
        const std::int64_t revenue =
            c.count("SELECT COALESCE((SELECT paid_cents FROM invoices_total WHERE id = 1), 0)");
        Json m = Json::object();
        m["total_patients"] = c.count("SELECT n FROM patients_total WHERE id = 1");
        m["occupied_beds"] = occupied;
        m["total_beds"] = beds;
        // A hospital with no beds entered yet reports 0 instead of dividing by zero. Otherwise
        // this is a percentage: 30 of 120 beds gives 25. The cast must come before the division,
        // as integers would give 0 for anything short of full.
        m["occupancy_rate"] =
            beds == 0 ? Json(0) : Json(round1(static_cast<double>(occupied) / static_cast<double>(beds) * 100.0));
        m["today_appointments"] = c.count("SELECT COUNT(*) FROM appointments WHERE date = ?", today);
        // A stock exactly at its threshold already counts as low.
        m["low_stock_count"] = c.count("SELECT COUNT(*) FROM medications WHERE stock <= min_threshold");
        m["total_revenue"] = revenue == 0 ? Json(0) : Json(from_cents(revenue));
        m["pending_sync"] = c.count("SELECT COUNT(*) FROM sync_outbox WHERE status = 'Pending'");
        return m;
    });
}

// ---- patients ----

Rows Database::get_patients(const std::string& search) const {
    return read([&](Connection& c) {
        // The id as second key keeps patients registered at the same moment in a fixed order. In
        // the search below, ?1 is bound once and used for all four columns, and a % or _ in the
        // text keeps its LIKE meaning.
        if (search.empty()) return c.all("SELECT * FROM patients ORDER BY registered_at DESC, id DESC");
        return c.all("SELECT * FROM patients WHERE name LIKE ?1 OR mrn LIKE ?1 OR phone LIKE ?1 OR status LIKE ?1 "
                     "ORDER BY registered_at DESC, id DESC",
                     "%" + search + "%");
    });
}

OptRow Database::get_patient_by_id(const std::string& patient_id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM patients WHERE id = ?", patient_id); });
}

namespace {
// Shared by the CREATE and UPDATE_VITALS payloads so that both name the five readings alike.
Json vitals_json(const Value& bp, const Value& pulse, const Value& spo2, const Value& temp, const Value& rr) {
    return Json{{"bp", to_json(bp)}, {"pulse", to_json(pulse)}, {"spo2", to_json(spo2)}, {"temp", to_json(temp)},
                {"rr", to_json(rr)}};
}
}  // namespace

OpResult Database::add_patient(const PatientRecord& p) {
    const std::string moment = clock::moment_text();
    const std::string id = make_id("pat-");
    return write([&](Connection& c) -> OpResult {
        std::string mrn = p.mrn;
        if (mrn.empty()) {
            // The number must be chosen inside the write that inserts it, since free_mrn checks it
            // against the table on this same connection. An MRN given by the caller skips the
            // generator and is only checked for being taken.
            mrn = free_mrn(c, mrn_hint_);
        } else if (c.one("SELECT 1 FROM patients WHERE mrn = ?", mrn)) {
            return {false, "MRN " + mrn + " is already assigned to another patient."};
        }
        // bed_id and admitted_at start as NULL whatever the status says; a bed is assigned only
        // through admit_patient, which updates both sides.
        c.exec("INSERT INTO patients (id, mrn, name, age, gender, phone, email, blood_group, allergies, "
               "chronic_conditions, emergency_contact, status, bed_id, admitted_at, bp, pulse, spo2, temp, rr, notes, "
               "registered_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?, ?, ?, ?, ?, ?)",
               id, mrn, p.name, p.age, p.gender, p.phone, p.email, p.blood_group, p.allergies, p.chronic_conditions,
               p.emergency_contact, p.status, p.bp, p.pulse, p.spo2, p.temp, p.rr, p.notes, moment);
        Json payload{{"name", p.name},
                     {"age", to_json(p.age)},
                     {"gender", p.gender},
                     {"phone", p.phone},
                     {"email", p.email},
                     {"blood_group", p.blood_group},
                     {"allergies", p.allergies},
                     {"chronic_conditions", p.chronic_conditions},
                     {"emergency_contact", p.emergency_contact},
                     {"status", p.status}};
        payload.update(vitals_json(p.bp, p.pulse, p.spo2, p.temp, p.rr));
        payload["notes"] = p.notes;
        payload["id"] = id;
        // The local mrn is used and not p.mrn, which is empty when the number was generated.
        payload["mrn"] = mrn;
        record_outbox(c, "patient", id, "CREATE", payload);
        return {true, id};
    });
}

namespace {
// Writes the given vitals (and notes, when given) onto the patient row and
// its outbox row; false for a patient that does not exist.
bool keep_latest_vitals(Connection& c, const std::string& patient_id, const VitalsRecord& v) {
    // Each field has three cases: absent keeps the column, given with a value replaces it, and
    // given with an empty Value overwrites it with that. This is why every column takes two
    // parameters, a flag and a value. If only pulse is given as 88, IIF puts 88 in pulse and every
    // other column is set to itself.
    auto given = [](const std::optional<Value>& f) { return f.has_value(); };
    auto value = [](const std::optional<Value>& f) { return f.value_or(Value()); };
    // SQLite counts a matched row as changed even when its values stay the same, so 0 here means
    // that no patient has this ID.
    if (c.exec("UPDATE patients SET bp = IIF(?, ?, bp), pulse = IIF(?, ?, pulse), spo2 = IIF(?, ?, spo2), "
               "temp = IIF(?, ?, temp), rr = IIF(?, ?, rr), notes = IIF(?, ?, notes) WHERE id = ?",
               given(v.bp), value(v.bp), given(v.pulse), value(v.pulse), given(v.spo2), value(v.spo2), given(v.temp),
               value(v.temp), given(v.rr), value(v.rr), v.notes.has_value(), v.notes.value_or(""), patient_id) == 0)
        return false;
    // The row is read back because the outbox row carries all five readings and the notes, not
    // just those given now. The dereference relies on the UPDATE above having matched the row.
    const Row now = *c.one("SELECT bp, pulse, spo2, temp, rr, notes FROM patients WHERE id = ?", patient_id);
    Json payload = vitals_json(now.get("bp"), now.get("pulse"), now.get("spo2"), now.get("temp"), now.get("rr"));
    payload["notes"] = now.text("notes");
    Database::record_outbox(c, "patient", patient_id, "UPDATE_VITALS", payload);
    return true;
}
}  // namespace

OpResult Database::update_patient_vitals(const std::string& patient_id, const VitalsRecord& v) {
    return write([&](Connection& c) -> OpResult {
        if (!keep_latest_vitals(c, patient_id, v)) return {false, "Patient not found.", Refusal::NotFound};
        return {true, ""};
    });
}

// Adds one recording to the history and, if no later one exists, copies its readings to the
// patient row. "Later" is decided by comparing recorded_at as stored, so all recordings must use
// one text format that sorts by time.
OpResult Database::record_vital_signs(const VitalSignsRecord& r) {
    const std::string id = make_id("vs-");
    const std::string entered_at = clock::moment_text();
    return write([&](Connection& c) -> OpResult {
        if (!c.one("SELECT 1 FROM patients WHERE id = ?", r.patient_id))
            return {false, "Patient not found.", Refusal::NotFound};
        // Recordings of one moment keep their entry order: the later entry is the newer.
        const bool newest = !c.one("SELECT 1 FROM vital_signs WHERE patient_id = ? AND recorded_at > ? LIMIT 1",
                                   r.patient_id, r.recorded_at);
        c.exec("INSERT INTO vital_signs (id, patient_id, recorded_at, entered_at, entered_by, entered_by_name, "
               "systolic, diastolic, pulse, spo2, temperature, temp_unit, rr, oxygen, o2_flow, consciousness, "
               "spo2_scale, news2_score, news2_band) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               id, r.patient_id, r.recorded_at, entered_at, r.entered_by, r.entered_by_name, r.systolic, r.diastolic,
               r.pulse, r.spo2, r.temperature, r.temp_unit, r.rr, r.oxygen, r.o2_flow, r.consciousness,
               std::int64_t{r.spo2_scale}, r.news2_score, r.news2_band);
        // The outbox text is made from the stored row, so it shows every column as the table holds
        // it, not as the caller passed it.
        const Row row = *c.one("SELECT * FROM vital_signs WHERE id = ?", id);
        record_outbox_text(c, "vital_signs", id, "CREATE", json_text(row));
        // With a 10:30 recording on file, one for 10:00 entered late goes into the history but
        // leaves the patient's latest readings alone. Its notes, if given, still replace the
        // patient's notes. A second recording for 10:30 counts as newest and does update the
        // readings.
        if (newest) keep_latest_vitals(c, r.patient_id, r.kept);
        else if (r.kept.notes) c.exec("UPDATE patients SET notes = ? WHERE id = ?", *r.kept.notes, r.patient_id);
        return {true, id};
    });
}

Rows Database::get_vital_signs_page(const std::string& patient_id, std::int64_t offset, int limit) const {
    return read([&](Connection& c) {
        // Three sort keys give rows of the same moment a fixed order; without them a row could
        // show up on two pages or on none. get_vital_signs_since sorts by the same keys in the
        // opposite direction.
        return c.all("SELECT * FROM vital_signs WHERE patient_id = ? ORDER BY recorded_at DESC, entered_at DESC, "
                     "id DESC LIMIT ? OFFSET ?",
                     patient_id, std::int64_t{limit}, offset);
    });
}

OptRow Database::get_vital_signs_by_id(const std::string& id) const {
    return read([&](Connection& c) { return c.one("SELECT * FROM vital_signs WHERE id = ?", id); });
}

std::int64_t Database::count_vital_signs(const std::string& patient_id) const {
    return read([&](Connection& c) {
        return c.count("SELECT COUNT(*) FROM vital_signs WHERE patient_id = ?", patient_id);
    });
}

OptRow Database::get_latest_news2(const std::string& patient_id) const {
    return read([&](Connection& c) {
        // The join leads from the latest score to the full recording it came from. A patient
        // without an entry in news2_latest gives no row.
        return c.one("SELECT v.* FROM news2_latest l JOIN vital_signs v ON v.id = l.vital_signs_id "
                     "WHERE l.patient_id = ?",
                     patient_id);
    });
}

Rows Database::get_bed_news2() const {
    return read([&](Connection& c) {
        // The inner join leaves out occupied beds whose patient has no score yet;
        // get_beds_with_news2 is the query that lists every bed.
        return c.all("SELECT b.id AS bed_id, l.news2_score, l.news2_band, l.recorded_at FROM beds b "
                     "JOIN news2_latest l ON l.patient_id = b.patient_id WHERE b.status = 'Occupied'");
    });
}

Rows Database::get_beds_with_news2(const std::string& ward) const {
    // The "Occupied" condition belongs in the ON clause: there, a free bed or an unscored patient
    // still gives a row, with NULL scores. In a WHERE clause it would drop the free beds from the
    // list. The trailing space matters, as the rest of the query is appended to this text.
    static const std::string beds =
        "SELECT b.*, l.news2_score, l.news2_band, l.recorded_at AS news2_recorded_at FROM beds b "
        "LEFT JOIN news2_latest l ON b.status = 'Occupied' AND l.patient_id = b.patient_id ";
    return read([&](Connection& c) {
        if (ward.empty() || ward == "All") return c.all(beds + "ORDER BY b.ward ASC, b.number ASC");
        return c.all(beds + "WHERE b.ward = ? ORDER BY b.number ASC", ward);
    });
}

Rows Database::get_vital_signs_since(const std::string& patient_id, const std::string& from) const {
    return read([&](Connection& c) {
        return c.all("SELECT * FROM vital_signs WHERE patient_id = ? AND recorded_at >= ? "
                     "ORDER BY recorded_at, entered_at, id",
                     patient_id, from);
    });
}

std::int64_t Database::count_patients_at_risk() const {
    return read([&](Connection& c) { return c.count(std::string("SELECT COUNT(*) ") + kAtRiskBeds); });
}

Rows Database::get_patients_at_risk() const {
    return read([&](Connection& c) {
        // Highest score first and, among equal scores, the oldest recording first. The LEFT JOIN
        // in kAtRiskBeds keeps a bed on the list even if its patient row is not found, with an
        // empty name and MRN.
        return c.all(std::string("SELECT b.id AS bed_id, b.ward, b.number, b.patient_id, p.name AS patient_name, "
                                 "p.mrn, l.news2_score, l.news2_band, l.recorded_at ") +
                     kAtRiskBeds + " ORDER BY l.news2_score DESC, l.recorded_at");
    });
}

int Database::get_spo2_scale(const std::string& patient_id) const {
    return read([&](Connection& c) {
        const auto row = c.one("SELECT spo2_scale FROM news2_settings WHERE patient_id = ?", patient_id);
        // Scale 1 applies until set_spo2_scale has stored something else; an unknown patient ID
        // gives 1 as well.
        return row ? static_cast<int>(row->integer("spo2_scale")) : 1;
    });
}

OpResult Database::set_spo2_scale(const std::string& patient_id, int scale, const std::string& set_by) {
    return write([&](Connection& c) -> OpResult {
        if (!c.one("SELECT 1 FROM patients WHERE id = ?", patient_id))
            return {false, "Patient not found.", Refusal::NotFound};
        const std::string at = clock::moment_text();
        // There is one settings row per patient: the first call inserts it, and later ones
        // overwrite it through the conflict clause, where excluded stands for the values just
        // offered. Only the latest choice is kept here, while the outbox gets a row for each
        // change.
        c.exec("INSERT INTO news2_settings (patient_id, spo2_scale, set_by, set_at) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (patient_id) DO UPDATE SET spo2_scale = excluded.spo2_scale, set_by = excluded.set_by, "
               "set_at = excluded.set_at",
               patient_id, std::int64_t{scale}, set_by, at);
        record_outbox(c, "news2_settings", patient_id, "UPDATE",
                      Json{{"spo2_scale", scale}, {"set_by", set_by}, {"set_at", at}});
        return {true, ""};
    });
}

// ---- appointments ----

// The whole list in the pages' order: by date, then time of day.
Rows Database::get_appointments(const std::string& doctor, const std::string& status) const {
    // The two "All" words are the list's own labels and must not reach the query as values;
    // leaving the field unset means no filter. Going through get_appointments_page keeps the sort
    // order defined in one place.
    AppointmentQuery q;
    if (doctor != "All Doctors") q.doctor = doctor;
    if (status != "All") q.status = status;
    return get_appointments_page(q, 0, std::numeric_limits<int>::max());
}

OpResult Database::add_appointment(const AppointmentRecord& a) {
    const std::string id = make_id("apt-");
    return write([&](Connection& c) -> OpResult {
        const auto patient = c.one("SELECT name, mrn FROM patients WHERE id = ?", a.patient_id);
        if (!patient) return {false, "Patient not found.", Refusal::NotFound};
        const auto doctor = c.one("SELECT name, specialty FROM doctors WHERE id = ?", a.doctor_id);
        if (!doctor) return {false, "Doctor not found.", Refusal::NotFound};
        // Bookings leave the token empty and get the date's next one; a record
        // brought in whole keeps its own.
        const std::string token = a.token_number.empty() ? next_token(c, a.date) : a.token_number;
        // The patient's name and MRN and the doctor's name and specialty are copied from their
        // tables as they stand now, not taken from the caller's record. The appointment keeps
        // these copies if those rows change later.
        c.exec("INSERT INTO appointments (id, patient_id, patient_name, mrn, doctor_id, doctor_name, specialty, date, "
               "time, token_number, type, status, notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               id, a.patient_id, patient->get("name"), patient->get("mrn"), a.doctor_id, doctor->get("name"),
               doctor->get("specialty"), a.date, a.time, token, a.type, a.status, a.notes);
        record_outbox(c, "appointment", id, "CREATE",
                      Json{{"patient_id", a.patient_id},
                           {"patient_name", to_json(patient->get("name"))},
                           {"mrn", to_json(patient->get("mrn"))},
                           {"doctor_id", a.doctor_id},
                           {"doctor_name", to_json(doctor->get("name"))},
                           {"specialty", to_json(doctor->get("specialty"))},
                           {"date", a.date},
                           {"time", a.time},
                           {"token_number", token},
                           {"type", a.type},
                           {"status", a.status},
                           {"notes", a.notes},
                           {"id", id}});
        return {true, id};
    });
}

std::int64_t Database::count_slot_bookings(const std::string& doctor_id, const std::string& date,
                                          const std::string& time) const {
    return read([&](Connection& c) {
        // IS NOT also counts a booking whose status is NULL; with <> the comparison would yield
        // NULL and the row would be left out. This only counts: add_appointment does not consult
        // it, so a caller that limits a slot has to ask first.
        return c.count("SELECT COUNT(*) FROM appointments WHERE date = ? AND time = ? AND doctor_id = ? "
                       "AND status IS NOT 'Cancelled'",
                       date, time, doctor_id);
    });
}

// The change goes through only while the status is still the one the caller saw. If one desk
// cancels an appointment that another still shows as booked, the second change is refused and the
// message names the present status.
OpResult Database::change_appointment_status(const std::string& appointment_id, const std::string& from,
                                              const std::string& to) {
    return write([&](Connection& c) -> OpResult {
        auto now = c.one("SELECT status, patient_name FROM appointments WHERE id = ?", appointment_id);
        if (!now) return {false, "The appointment no longer exists.", Refusal::NotFound};
        if (now->text("status") != from)
            return {false, "The appointment of " + now->text("patient_name") + " is now \"" + now->text("status") +
                               "\"; nothing was changed."};
        c.exec("UPDATE appointments SET status = ? WHERE id = ?", to, appointment_id);
        record_outbox(c, "appointment", appointment_id, "UPDATE_STATUS", Json{{"status", to}});
        return {true, ""};
    });
}

// ---- prescriptions ----

Rows Database::get_prescriptions() const {
    return read([](Connection& c) { return c.all("SELECT * FROM prescriptions ORDER BY date DESC"); });
}

// There is no refusal here: the result is the new ID, and a failure in the store arrives as an
// exception. Unlike in add_appointment, the patient's and doctor's names are stored as the caller
// gives them.
std::string Database::add_prescription(const PrescriptionRecord& rx) {
    const std::string id = make_id("rx-");
    const Value entered_by = rx.entered_by.empty() ? Value{} : Value{rx.entered_by};
    const std::string date = clock::date_text();
    // Starting from an explicit array makes a prescription without items store an empty list and
    // not a JSON null. The same value goes into items_json and into the outbox payload, so the two
    // agree.
    Json items = Json::array();
    for (const PrescriptionItem& i : rx.items)
        items.push_back(Json{{"name", i.name}, {"code", i.code}, {"dosage", i.dosage}, {"freq", i.freq},
                             {"duration", i.duration}});
    // The outbox keeps the record as issued, keys in this order; peers read them.
    const Json payload = {{"patient_id", rx.patient_id}, {"patient_name", rx.patient_name},
                          {"doctor_id", rx.doctor_id},   {"doctor_name", rx.doctor_name},
                          {"diagnosis", rx.diagnosis},   {"instructions", rx.instructions},
                          {"items", items},              {"id", id},
                          {"date", date},                {"entered_by", to_json(entered_by)}};
    return write([&](Connection& c) {
        c.exec("INSERT INTO prescriptions (id, patient_id, patient_name, doctor_id, doctor_name, date, diagnosis, "
               "instructions, items_json, entered_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               id, rx.patient_id, rx.patient_name, rx.doctor_id, rx.doctor_name, date, rx.diagnosis,
               rx.instructions, json_text(items), entered_by);
        record_outbox(c, "prescription", id, "CREATE", payload);
        return id;
    });
}

}  // namespace medivane
