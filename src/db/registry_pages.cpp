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
    const std::string needle = trim(q.search);
    if (char_count(needle) >= 3) {
        std::string phrase = "\"";
        for (char ch : needle) phrase += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        phrase += "\"";
        terms.push_back("rowid IN (SELECT rowid FROM patients_search WHERE patients_search MATCH ?1)");
        f.params.push_back(phrase);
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

}  // namespace

std::int64_t Database::count_patients(const PatientQuery& q) const {
    const PatientFilter f = patient_filter(q);
    const std::string sql = "SELECT COUNT(*) FROM patients" + f.where;
    return read([&](Connection& c) {
        return with_params(f, [&](const auto&... p) { return c.count(sql, p...); });
    });
}

Rows Database::get_patients_page(const PatientQuery& q, std::int64_t offset, int limit) const {
    const PatientFilter f = patient_filter(q);
    const std::size_t n = f.params.size();
    const std::string sql = "SELECT * FROM patients" + f.where + " ORDER BY registered_at DESC, id DESC LIMIT ?" +
                            std::to_string(n + 1) + " OFFSET ?" + std::to_string(n + 2);
    return read([&](Connection& c) {
        return with_params(
            f, [&](const auto&... p) { return c.all(sql, p...); }, std::int64_t{std::max(limit, 0)},
            std::max<std::int64_t>(offset, 0));
    });
}

Rows Database::get_ward_occupancy() const {
    return read([](Connection& c) {
        return c.all("SELECT ward, COUNT(*) AS beds, SUM(status = 'Occupied') AS occupied FROM beds "
                     "GROUP BY ward ORDER BY ward ASC");
    });
}

}  // namespace medivane
