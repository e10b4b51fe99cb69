#pragma once
// The pharmacy's two written medication files: the sample template and the
// inventory export.
#include <string>

#include "core/row.h"

namespace medivane {

// The header and the two sample rows, every value as text (232 bytes).
std::string medication_template_csv();

// The ten-column header and one row per medication in the given order: a null
// batch or expiry is an empty field, counts are whole numbers and the price is
// the shortest text that reads back to the same double (14.5, 100.0).
std::string medication_export_csv(const Rows& medications);

}  // namespace medivane
