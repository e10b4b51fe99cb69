// The FHIR API's searches: one table of kinds, each with its fixed conditions,
// so a search's SQL is put together from these texts only and every value
// the client sent is bound.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "db/connection.h"

namespace medivane {

namespace {

struct SearchCondition {
    std::string_view name;
    std::string_view sql;  // every "?" is the filter's one value
};

struct SearchKind {
    std::string_view name;
    // The search's bound: the query of its value now, and the condition that
    // keeps the records up to it ("?u" is the bound).
    std::string_view highest;
    std::string_view bounded;
    std::string_view select;  // the columns, before FROM
    std::string_view from;    // the tables, after FROM
    std::string_view order;
    // How many entries a row gives; "1" for one each. "?m" is the search's mask.
    std::string_view entries;
    std::span<const SearchCondition> conditions;
};

// The last word of a name is its family name, the words before it the given
// names (rtrim with every character but the blank strips the last word).
#define MEDIVANE_FOLDED_NAME "fold(name)"
#define MEDIVANE_GIVEN "rtrim(" MEDIVANE_FOLDED_NAME ", replace(" MEDIVANE_FOLDED_NAME ", ' ', ''))"

// A patient's last change: the latest audited write to the patient's row, or
// the registration.
#define MEDIVANE_PATIENT_CHANGES                                                                   \
    "action IN ('register_patient', 'update_vitals', 'record_vital_signs', 'admit', 'discharge', " \
    "'set_spo2_scale')"

constexpr SearchCondition kPatientConditions[] = {
    {"_id", "id = ?"},
    {"identifier", "mrn = ?"},
    // Any word of the name starts with the text, in any case; the trigram
    // index narrows a text of three characters or more first.
    {"name", "instr(' ' || " MEDIVANE_FOLDED_NAME ", ' ' || fold(?)) > 0"},
    {"name_narrowed", "rowid IN (SELECT rowid FROM patients_search WHERE patients_search MATCH ?)"},
    {"family", "instr(' ' || substr(" MEDIVANE_FOLDED_NAME ", length(" MEDIVANE_GIVEN ") + 1), ' ' || fold(?)) = 1"},
    {"given", "instr(' ' || " MEDIVANE_GIVEN ", ' ' || fold(?)) > 0"},
    // FHIR's genders: non-binary is "other".
    {"gender", "(CASE lower(trim(gender)) WHEN 'non-binary' THEN 'other' ELSE lower(trim(gender)) END) = ?"},
    {"changed_ge",
     "(registered_at >= ? OR id IN (SELECT patient_id FROM audit_log WHERE at >= ? AND " MEDIVANE_PATIENT_CHANGES "))"},
    {"changed_gt",
     "(registered_at > ? OR id IN (SELECT patient_id FROM audit_log WHERE at > ? AND " MEDIVANE_PATIENT_CHANGES "))"},
    {"changed_le",
     "COALESCE((SELECT MAX(at) FROM audit_log WHERE patient_id = patients.id AND " MEDIVANE_PATIENT_CHANGES
     "), registered_at) <= ?"},
    {"changed_lt",
     "COALESCE((SELECT MAX(at) FROM audit_log WHERE patient_id = patients.id AND " MEDIVANE_PATIENT_CHANGES
     "), registered_at) < ?"},
};

// The readings of a recording, one bit each: heart rate, respiratory rate,
// SpO2, temperature, blood pressure (either value recorded).
#define MEDIVANE_READINGS                                                                   \
    "((?m & 1) != 0 AND pulse IS NOT NULL) + ((?m & 2) != 0 AND rr IS NOT NULL) + "         \
    "((?m & 4) != 0 AND spo2 IS NOT NULL) + ((?m & 8) != 0 AND temperature IS NOT NULL) + " \
    "((?m & 16) != 0 AND (systolic IS NOT NULL OR diastolic IS NOT NULL))"

constexpr SearchCondition kVitalSignsConditions[] = {
    {"_id", "id = ?"},
    {"patient", "patient_id = ?"},
    {"date_ge", "recorded_at >= ?"},
    {"date_gt", "recorded_at > ?"},
    {"date_le", "recorded_at <= ?"},
    {"date_lt", "recorded_at < ?"},
    {"changed_ge", "entered_at >= ?"},
    {"changed_gt", "entered_at > ?"},
    {"changed_le", "entered_at <= ?"},
    {"changed_lt", "entered_at < ?"},
};

// A prescription item's course ends its duration's days after the date it was issued.
#define MEDIVANE_COURSE_END "date(p.date, '+' || CAST(json_extract(j.value, '$.duration') AS INTEGER) || ' days')"

constexpr SearchCondition kPrescriptionItemConditions[] = {
    {"_id", "p.id = ?"},
    {"item", "j.key = CAST(? AS INTEGER)"},
    {"patient", "p.patient_id = ?"},
    {"requester", "p.doctor_id = ?"},
    {"active", MEDIVANE_COURSE_END " > ?"},
    {"completed", MEDIVANE_COURSE_END " <= ?"},
    {"date_ge", "p.date >= ?"},
    {"date_gt", "p.date > ?"},
    {"date_le", "p.date <= ?"},
    {"date_lt", "p.date < ?"},
};

constexpr SearchCondition kDoctorConditions[] = {
    {"_id", "id = ?"},
    {"name", "instr(' ' || " MEDIVANE_FOLDED_NAME ", ' ' || fold(?)) > 0"},
};

constexpr SearchCondition kAppointmentConditions[] = {
    {"_id", "id = ?"},        {"patient", "patient_id = ?"}, {"practitioner", "doctor_id = ?"},
    {"status", "status = ?"}, {"date_ge", "date >= ?"},      {"date_gt", "date > ?"},
    {"date_le", "date <= ?"}, {"date_lt", "date < ?"},
};

constexpr SearchCondition kDispenseConditions[] = {
    {"_id", "id = CAST(? AS INTEGER)"},
    {"patient", "patient_id = ?"},
    {"date_ge", "at >= ?"},
    {"date_gt", "at > ?"},
    {"date_le", "at <= ?"},
    {"date_lt", "at < ?"},
};

// Wards (each ward its beds have) and beds, in one list: a ward, then its beds.
constexpr SearchCondition kLocationConditions[] = {
    {"ward", "level = 'ward' AND ward = ?"},
    {"bed", "level = 'bed' AND bed_id = ?"},
    {"name", "instr(' ' || fold(name), ' ' || fold(?)) > 0"},
    {"partof", "level = 'bed' AND ward = ?"},
    {"status", "level = 'bed' AND status = ?"},
};

// A stay's days run from its admission to its discharge (or on): a date
// search finds the encounters that overlap the days it names.
constexpr SearchCondition kEncounterConditions[] = {
    {"_id", "id = ?"},
    {"patient", "patient_id = ?"},
    {"status", "fhir_status = ?"},
    {"class", "class = ?"},
    {"date_ge", "last_day >= ?"},
    {"date_gt", "last_day > ?"},
    {"date_le", "first_day <= ?"},
    {"date_lt", "first_day < ?"},
};

constexpr SearchKind kKinds[] = {
    {"patient", "SELECT COALESCE(MAX(rowid), 0) FROM patients", "rowid <= ?u",
     "*, COALESCE((SELECT MAX(at) FROM audit_log WHERE patient_id = patients.id AND " MEDIVANE_PATIENT_CHANGES
     "), registered_at) AS last_updated",
     "patients", "registered_at DESC, id DESC", "1", kPatientConditions},
    {"vital_signs", "SELECT COALESCE(MAX(rowid), 0) FROM vital_signs", "rowid <= ?u", "*", "vital_signs",
     "recorded_at DESC, entered_at DESC, id DESC", MEDIVANE_READINGS, kVitalSignsConditions},
    // One row per item: a prescription of three medications is three requests.
    {"prescription_item", "SELECT COALESCE(MAX(rowid), 0) FROM prescriptions", "p.rowid <= ?u",
     "p.*, j.key AS item_index, j.value AS item_json", "prescriptions p, json_each(p.items_json) j",
     "p.date DESC, p.id DESC, j.key", "1", kPrescriptionItemConditions},
    {"doctor", "SELECT COALESCE(MAX(rowid), 0) FROM doctors", "rowid <= ?u", "*", "doctors", "name, id", "1",
     kDoctorConditions},
    {"appointment", "SELECT COALESCE(MAX(rowid), 0) FROM appointments", "rowid <= ?u", "*", "appointments",
     "date DESC, time DESC, id DESC", "1", kAppointmentConditions},
    {"location", "SELECT COALESCE(MAX(rowid), 0) FROM beds", "rid <= ?u", "*",
     "(SELECT 'ward' AS level, ward AS name, ward, NULL AS bed_id, NULL AS status, NULL AS type, MIN(rowid) AS rid "
     "FROM beds GROUP BY ward UNION ALL SELECT 'bed', number, ward, id, status, type, rowid FROM beds)",
     "ward, level DESC, name", "1", kLocationConditions},
    // Outpatient visits and stays, newest first. The bound holds each table's
    // highest rowid, the appointments' in the high 32 bits.
    {"encounter",
     "SELECT ((SELECT COALESCE(MAX(rowid), 0) FROM appointments) << 32) | "
     "(SELECT COALESCE(MAX(rowid), 0) FROM admissions)",
     "rid <= (CASE class WHEN 'AMB' THEN ?u >> 32 ELSE ?u & 4294967295 END)", "*",
     "(SELECT 'AMB' AS class, id, patient_id, patient_name, doctor_id, doctor_name, date, time, status, "
     "NULL AS bed_id, NULL AS ward, NULL AS admitted_at, NULL AS discharged_at, "
     "CASE status WHEN 'Checked-in' THEN 'arrived' WHEN 'In Consultation' THEN 'in-progress' "
     "WHEN 'Completed' THEN 'finished' WHEN 'Cancelled' THEN 'cancelled' ELSE 'planned' END AS fhir_status, "
     "date AS first_day, date AS last_day, rowid AS rid FROM appointments "
     "UNION ALL SELECT 'IMP', a.id, a.patient_id, p.name, NULL, NULL, NULL, NULL, NULL, a.bed_id, a.ward, "
     "a.admitted_at, a.discharged_at, CASE WHEN a.discharged_at IS NULL THEN 'in-progress' ELSE 'finished' END, "
     "substr(a.admitted_at, 1, 10), COALESCE(substr(a.discharged_at, 1, 10), '9999-12-31'), a.rowid "
     "FROM admissions a LEFT JOIN patients p ON p.id = a.patient_id)",
     "first_day DESC, class, id DESC", "1", kEncounterConditions},
    // What left a lot for a patient, a dispense or a sale.
    {"dispense", "SELECT COALESCE(MAX(rowid), 0) FROM lot_issues", "rowid <= ?u", "*", "lot_issues", "at DESC, id DESC",
     "(patient_id <> '')", kDispenseConditions},
};

#undef MEDIVANE_FOLDED_NAME
#undef MEDIVANE_GIVEN
#undef MEDIVANE_PATIENT_CHANGES
#undef MEDIVANE_READINGS
#undef MEDIVANE_COURSE_END

const SearchKind& kind_named(std::string_view name) {
    for (const SearchKind& k : kKinds)
        if (k.name == name) return k;
    throw std::invalid_argument("No record search of kind " + std::string(name));
}

const SearchCondition& condition_named(const SearchKind& kind, std::string_view name) {
    for (const SearchCondition& c : kind.conditions)
        if (c.name == name) return c;
    throw std::invalid_argument("No condition " + std::string(name) + " for " + std::string(kind.name));
}

// Numbers each "?" of a condition as the given parameter, "?m" as the
// mask's (the first) and "?u" as the bound's (the second).
std::string numbered(std::string_view sql, int param, int mask_param) {
    std::string out;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '?') {
            out += sql[i];
        } else if (i + 1 < sql.size() && sql[i + 1] == 'm') {
            out += "?" + std::to_string(mask_param);
            ++i;
        } else if (i + 1 < sql.size() && sql[i + 1] == 'u') {
            out += "?" + std::to_string(mask_param + 1);
            ++i;
        } else {
            out += "?" + std::to_string(param);
        }
    }
    return out;
}

std::size_t characters_in(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n;
}

// The trigram index's query for a text: the whole text as one phrase.
std::string trigram_phrase(const std::string& text) {
    std::string phrase = "\"";
    for (char ch : text) phrase += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return phrase + "\"";
}

}  // namespace

RecordPage Database::search_records(const RecordSearch& search) const {
    const SearchKind& kind = kind_named(search.kind);
    std::vector<Value> params;
    std::vector<std::string> terms;
    const bool counted = kind.entries != "1";
    params.emplace_back(search.mask);      // ?1, used or not
    params.emplace_back(std::int64_t{0});  // ?2, the bound, known once the store is held
    for (const RecordFilter& f : search.filters) {
        std::string value = f.value;
        std::erase(value, '\0');
        if (f.condition == "name" && search.kind == "patient" && characters_in(value) >= 3) {
            params.emplace_back(trigram_phrase(value));
            terms.push_back(numbered(condition_named(kind, "name_narrowed").sql, static_cast<int>(params.size()), 1));
        }
        params.emplace_back(value);
        terms.push_back(numbered(condition_named(kind, f.condition).sql, static_cast<int>(params.size()), 1));
    }
    if (counted) terms.push_back("(" + numbered(kind.entries, 0, 1) + ") > 0");
    return read([&](Connection& c) {
        RecordPage page;
        if (search.until > 0) {
            page.until = search.until;
        } else {
            const Value highest = c.scalar_bound(kind.highest, {});
            page.until = std::holds_alternative<std::int64_t>(highest) ? std::get<std::int64_t>(highest) : 0;
        }
        std::vector<Value> bound = params;
        bound[1] = page.until;
        std::string where = " WHERE " + numbered(kind.bounded, 0, 1);
        for (const std::string& t : terms) where += " AND " + t;
        const std::string from = " FROM " + std::string(kind.from) + where;
        const std::string counting =
            counted ? "SELECT COALESCE(SUM(" + numbered(kind.entries, 0, 1) + "), 0)" : std::string("SELECT COUNT(*)");
        const Value total = c.scalar_bound(counting + from, bound);
        page.total = std::holds_alternative<std::int64_t>(total) ? std::get<std::int64_t>(total) : 0;
        const std::string select = "SELECT " + std::string(kind.select) +
                                   (counted ? ", " + numbered(kind.entries, 0, 1) + " AS fhir_entries" : "") + from +
                                   " ORDER BY " + std::string(kind.order);
        const std::int64_t limit = std::max<std::int64_t>(search.limit, 0);
        const std::int64_t offset = std::max<std::int64_t>(search.offset, 0);
        if (!counted) {
            bound.emplace_back(limit);
            bound.emplace_back(offset);
            page.rows = c.all_bound(
                select + " LIMIT ?" + std::to_string(bound.size() - 1) + " OFFSET ?" + std::to_string(bound.size()),
                bound);
            return page;
        }
        // Each row gives one entry at least, so the rows up to the page's
        // last entry are no more than offset + limit.
        bound.emplace_back(offset + limit);
        Rows rows = c.all_bound(select + " LIMIT ?" + std::to_string(bound.size()), bound);
        std::int64_t passed = 0, taken = 0;
        for (Row& row : rows) {
            const std::int64_t n = row.integer("fhir_entries");
            if (passed + n <= offset) {
                passed += n;
                continue;
            }
            if (page.rows.empty()) page.skip = offset - passed;
            taken += n - (page.rows.empty() ? page.skip : 0);
            page.rows.push_back(std::move(row));
            if (taken >= limit) break;
        }
        return page;
    });
}

}  // namespace medivane
