// The patient registry's and the dashboard's reads: one page of patients and
// its count, and the ward tally, so a view never loads a whole table.
#include "core/text.h"
#include "db/connection.h"

namespace medivane {

namespace {

// Which part of the patients' WHERE clause a query needs.
struct PatientFilter {
    std::string where;               // "" or " WHERE ..."
    std::vector<std::string> params;  // bound in order
    std::string phrase;              // the trigram index's query; "" when the search does not use it
};

std::size_t char_count(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n;
}

// A search of three characters or more goes through the trigram index
// (patients_search, case-folded like fold()); a shorter one, which the index
// cannot answer, scans with fold(). Both mean "a substring in any case".
PatientFilter patient_filter(const Database::PatientQuery& q) {
    PatientFilter f;
    std::vector<std::string> terms;
    // A NUL ends the index's query text early ("unterminated string") and no
    // stored name, MRN or phone holds one: it is dropped.
    std::string text = q.search;
    std::erase(text, '\0');
    const std::string needle = trim(text);
    if (char_count(needle) >= 3) {
        std::string phrase = "\"";
        for (char ch : needle) phrase += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        phrase += "\"";
        terms.push_back("rowid IN (SELECT rowid FROM patients_search WHERE patients_search MATCH ?1)");
        f.params.push_back(phrase);
        f.phrase = phrase;
    } else if (!needle.empty()) {
        terms.push_back("(instr(fold(name), fold(?1)) > 0 OR instr(fold(mrn), fold(?1)) > 0 "
                        "OR instr(fold(phone), fold(?1)) > 0)");
        f.params.push_back(needle);
    }
    if (!q.status.empty()) {
        terms.push_back("status = ?" + std::to_string(f.params.size() + 1));
        f.params.push_back(q.status);
    }
    for (std::size_t i = 0; i < terms.size(); ++i) f.where += (i == 0 ? " WHERE " : " AND ") + terms[i];
    return f;
}

// Calls run with the filter's parameters and then the extra ones.
template <class Run, class... Extra>
auto with_params(const PatientFilter& f, Run run, const Extra&... extra) {
    switch (f.params.size()) {
        case 0: return run(extra...);
        case 1: return run(f.params[0], extra...);
        default: return run(f.params[0], f.params[1], extra...);
    }
}

// A search alone is counted by the trigram index itself, with no patient row
// read: its rows are the patients' rows (kept by triggers, rebuilt on start
// when out of step).
std::int64_t count_matches(Connection& c, const PatientFilter& f) {
    if (!f.phrase.empty() && f.params.size() == 1)
        return c.count("SELECT COUNT(*) FROM patients_search WHERE patients_search MATCH ?1", f.phrase);
    // Unfiltered, the count kept beside the table: COUNT(*) walks every patient.
    if (f.where.empty()) return c.count("SELECT n FROM patients_total WHERE id = 1");
    const std::string sql = "SELECT COUNT(*) FROM patients" + f.where;
    return with_params(f, [&](const auto&... p) { return c.count(sql, p...); });
}

// A page of a search's matches, newest first, is had two ways: read every
// match and sort them, or walk the registration index from the newest end and
// test each patient passed against the matches. Sorting costs a row read per
// match; walking a cheap step per patient passed, about (offset + limit) x
// patients / matches of them. A common text (a surname) is walked, a rare one
// (an MRN) sorted. kStepsPerRowRead is what one sorted match costs in walking
// steps, measured on the generated hospital (bench/views_bench).
constexpr std::int64_t kStepsPerRowRead = 8;

bool walk_is_cheaper(Connection& c, const PatientFilter& f, std::int64_t offset, int limit) {
    if (f.phrase.empty() || f.params.size() != 1) return false;
    const std::int64_t matches = count_matches(c, f);
    if (matches == 0) return false;
    // Rowids only grow (patients are never deleted), so the highest is about the count.
    const std::int64_t patients = c.count("SELECT COALESCE(MAX(rowid), 0) FROM patients");
    const double steps = static_cast<double>(offset + limit) * static_cast<double>(patients) /
                         static_cast<double>(matches);
    return steps <= static_cast<double>(kStepsPerRowRead) * static_cast<double>(matches);
}

}  // namespace

std::int64_t Database::count_patients(const PatientQuery& q) const {
    const PatientFilter f = patient_filter(q);
    return read([&](Connection& c) { return count_matches(c, f); });
}

Rows Database::get_patients_page(const PatientQuery& q, std::int64_t offset, int limit) const {
    const PatientFilter f = patient_filter(q);
    const std::size_t n = f.params.size();
    const std::string order = " ORDER BY registered_at DESC, id DESC LIMIT ?" + std::to_string(n + 1) + " OFFSET ?" +
                              std::to_string(n + 2);
    const std::string sorted = "SELECT * FROM patients" + f.where + order;
    const std::string walked = "SELECT * FROM patients INDEXED BY idx_patients_registered" + f.where + order;
    const std::int64_t lim = std::max(limit, 0), off = std::max<std::int64_t>(offset, 0);
    return read([&](Connection& c) {
        const std::string& sql = walk_is_cheaper(c, f, off, static_cast<int>(lim)) ? walked : sorted;
        return with_params(f, [&](const auto&... p) { return c.all(sql, p...); }, lim, off);
    });
}

Rows Database::get_ward_occupancy() const {
    return read([](Connection& c) {
        return c.all("SELECT ward, COUNT(*) AS beds, SUM(status = 'Occupied') AS occupied FROM beds "
                     "GROUP BY ward ORDER BY ward ASC");
    });
}

}  // namespace medivane
