#pragma once
#include <string>
#include <utility>
#include <vector>

namespace medivane {

// The twelve tables, each CREATE TABLE IF NOT EXISTS, columns in file order.
extern const char* const CREATE_TABLES_SQL;
// Indexes for the reads that grow with the hospital's history; created after
// the tables so existing files gain them on the next start.
extern const char* const CREATE_INDEXES_SQL;

// The eleven settings rows of a first start, in order.
const std::vector<std::pair<std::string, std::string>>& first_run_settings();

}  // namespace medivane
