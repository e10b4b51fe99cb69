// The pickers' look-ups: a few matching records, never a whole table.
#include "core/text.h"
#include "db/connection.h"

namespace medivane {

namespace {
// Folded like the columns it is compared with, so both sides meet in the same form. Text of blanks
// alone becomes '', which the queries below take as no filter.
std::string needle(const std::string& text) { return fold_text(trim(text)); }
}  // namespace

Rows Database::find_patients(const std::string& text, int limit, bool without_bed) const {
    return read([&](Connection& c) {
        // instr looks for the text as it stands, so a % or _ typed by the user is no wildcard as
        // it would be with LIKE. With ?2 = 1 a patient passes only when bed_id is NULL or ''; with
        // 0 the bed is not looked at. Empty text lists the latest registered.
        return c.all("SELECT * FROM patients WHERE (?2 = 0 OR ifnull(bed_id, '') = '') AND (?1 = '' "
                     "OR instr(fold(name), ?1) > 0 OR instr(fold(mrn), ?1) > 0 OR instr(fold(phone), ?1) > 0) "
                     "ORDER BY registered_at DESC, id DESC LIMIT ?3",
                     needle(text), std::int64_t{without_bed ? 1 : 0}, std::int64_t{limit});
    });
}

Rows Database::find_doctors(const std::string& text, int limit) const {
    return read([&](Connection& c) {
        // Empty text lists the first doctors by name, up to the limit.
        return c.all("SELECT * FROM doctors WHERE ?1 = '' OR instr(fold(name), ?1) > 0 "
                     "OR instr(fold(specialty), ?1) > 0 ORDER BY name ASC LIMIT ?2",
                     needle(text), std::int64_t{limit});
    });
}

Rows Database::find_medications(const std::string& text, int limit) const {
    return read([&](Connection& c) {
        return c.all("SELECT * FROM medications WHERE ?1 = '' OR instr(fold(name), ?1) > 0 "
                     "OR instr(fold(code), ?1) > 0 ORDER BY name ASC LIMIT ?2",
                     needle(text), std::int64_t{limit});
    });
}

}  // namespace medivane
