/*
 * Writes the sample template and the inventory export through append_csv_row(). The export has an
 * id column in front that the template lacks; the other nine columns stand in the same order in
 * both.
 */
#include "core/medication_csv.h"

#include "core/csv.h"
#include "core/json_text.h"

namespace medivane {

std::string medication_template_csv() {
    std::string out;
    append_csv_row(out, {"code", "name", "category", "stock", "unit", "min_threshold", "price", "batch_no",
                         "expiry_date"});
    append_csv_row(out, {"CIP-500", "Ciprofloxacin Tablets", "Antibiotic", "200", "Tablets", "50", "14.50", "BT-9901",
                         "2028-06-30"});
    append_csv_row(out, {"IBU-400", "Ibuprofen Capsules", "Analgesic", "150", "Capsules", "40", "9.20", "BT-8812",
                         "2027-11-15"});
    return out;
}

std::string medication_export_csv(const Rows& medications) {
    std::string out;
    // A rough size per row to spare reallocations; longer rows still fit, as the string grows.
    out.reserve(64 + medications.size() * 96);
    append_csv_row(out, {"id", "code", "name", "category", "stock", "unit", "min_threshold", "price", "batch_no",
                         "expiry_date"});
    // One vector serves all rows, so each pass must set all ten fields or a value from the row
    // before would remain. The indexes follow the header's order.
    std::vector<std::string> fields(10);
    for (const Row& m : medications) {
        fields[0] = m.text("id");
        fields[1] = m.text("code");
        fields[2] = m.text("name");
        fields[3] = m.text("category");
        fields[4] = std::to_string(m.integer("stock"));
        fields[5] = m.text("unit");
        fields[6] = std::to_string(m.integer("min_threshold"));
        fields[7] = format_real(m.real("price"));
        fields[8] = m.text("batch_no");  // null reads as ""
        fields[9] = m.text("expiry_date");
        append_csv_row(out, fields);
    }
    return out;
}

}  // namespace medivane
