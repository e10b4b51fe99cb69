#pragma once
// Every statement a test prepares has its query plan looked at: a statement
// that walks the whole of a table that grows with the hospital's history
// fails the test that ran it, unless an index serves it in order and a LIMIT
// stops it early (a page), or it is a one-time step listed below.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace medivane::testing {

inline constexpr std::string_view kGrowingTables[] = {
    "patients", "invoices", "appointments", "sync_outbox", "audit_log", "vital_signs",
    "prescriptions", "pos_sales", "lot_issues", "admissions",
};

// Statements that may walk a growing table, each with why.
inline constexpr std::string_view kMayScan[] = {
    // Once per older file, when it is opened: its patients' readings become
    // their first chart rows, dated by the last vitals change the outbox shows.
    "WITH last_update AS (",
    // Once per older file: its stays from the outbox's admissions and
    // discharges, and the audit trail's day spans.
    "SELECT 'adm-migrated-' || id",
    "INSERT OR IGNORE INTO audit_log_spans (first_id, day)",
    // Once, when an older file first gets a workstation id: nothing it marked
    // synced had left the computer.
    "UPDATE sync_outbox SET status = 'Pending' WHERE status = 'Synced'",
    // The whole lists, asked for by name (tests and tools); views and routes read pages.
    "SELECT * FROM patients ORDER BY registered_at DESC, id DESC",
    "SELECT * FROM patients WHERE name LIKE ?1 OR mrn LIKE ?1",
    "SELECT * FROM sync_outbox ORDER BY created_at DESC, id DESC",
    "SELECT * FROM invoices ORDER BY date DESC, id DESC",
    // A search of one or two characters, too short for the trigram index.
    "instr(fold(name), fold(?1)) > 0",
};

struct PlanFinding {
    std::string table;
    std::string plan;
};

inline bool is_growing(std::string_view table) {
    for (auto t : kGrowingTables)
        if (t == table) return true;
    return false;
}

// The first growing table a plan walks whole ("" when none), and the plan.
inline PlanFinding whole_scans(sqlite3* handle, const std::string& sql) {
    PlanFinding found;
    sqlite3_stmt* st = nullptr;
    const std::string explain = "EXPLAIN QUERY PLAN " + sql;
    if (sqlite3_prepare_v2(handle, explain.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return found;
    }
    std::string walked;
    bool sorts = false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        const std::string detail = text ? text : "";
        found.plan += detail + "\n";
        if (detail.find("TEMP B-TREE FOR ORDER BY") != std::string::npos) sorts = true;
        if (detail.rfind("SCAN ", 0) != 0) continue;
        const std::string_view rest = std::string_view(detail).substr(5);
        const std::string table(rest.substr(0, rest.find(' ')));
        if (!is_growing(table)) continue;
        if (walked.empty()) walked = table;
    }
    sqlite3_finalize(st);
    // A walk in the table's or an index's order that a LIMIT ends is one
    // page, not the table; not when the rows are sorted afterwards, which
    // reads them all first.
    const bool page = sql.find("LIMIT") != std::string::npos && !sorts;
    if (!page) found.table = walked;
    return found;
}

inline bool may_scan(const std::string& sql) {
    for (auto allowed : kMayScan)
        if (sql.find(allowed) != std::string::npos) return true;
    return false;
}

inline void look_at_plan(sqlite3* handle, const std::string& sql) {
    const PlanFinding f = whole_scans(handle, sql);
    if (f.table.empty() || may_scan(sql)) return;
    // MEDIVANE_PLAN_REPORT names a file that collects the findings instead.
    if (const char* report = std::getenv("MEDIVANE_PLAN_REPORT"); report && *report) {
        static std::mutex m;
        std::lock_guard lock(m);
        if (FILE* out = std::fopen(report, "a")) {
            std::fprintf(out, "== %s\n%s\n%s\n", f.table.c_str(), sql.c_str(), f.plan.c_str());
            std::fclose(out);
        }
        return;
    }
    ADD_FAILURE() << "This statement reads the whole of " << f.table << ":\n" << sql << "\nPlan:\n" << f.plan;
}

class PlanWatch : public ::testing::Environment {
public:
    void SetUp() override { Connection::observe_statements(&look_at_plan); }
    void TearDown() override { Connection::observe_statements(nullptr); }
};

}  // namespace medivane::testing
