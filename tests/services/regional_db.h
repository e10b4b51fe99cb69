#pragma once
// A database of its own on the test PostgreSQL server for each test.
// scripts/test starts a throwaway server and names it in MEDIVANE_TEST_PG_URL
// (a URI whose user may create databases) and MEDIVANE_TEST_PG_DIR (its
// folder, for tests that stop and restart it); without them these tests skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/pg_connection.h"
#include "services/pg_sender.h"

namespace medivane::testing {

class RegionalDatabase {
public:
    // Skips the calling test when no server was named.
    static const char* server_url() { return std::getenv("MEDIVANE_TEST_PG_URL"); }
    static const char* server_dir() { return std::getenv("MEDIVANE_TEST_PG_DIR"); }

    RegionalDatabase() {
        static std::atomic<int> made{0};
        name_ = "medivane_test_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
        admin().exec("DROP DATABASE IF EXISTS " + name_);
        admin().exec("CREATE DATABASE " + name_);
        url_ = with_database(server_url(), name_);
    }
    ~RegionalDatabase() {
        try {
            admin_.reset();
            admin().exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        } catch (...) {
        }
    }

    const std::string& url() const { return url_; }
    // A connection of the test's own, as psql would be.
    PgConnection& psql() {
        if (!psql_ || !psql_->ok()) psql_ = std::make_unique<PgConnection>(url_);
        return *psql_;
    }
    // The first cell of the first row, "" for NULL.
    std::string value(const std::string& sql, const std::vector<PgCell>& params = {}) {
        const auto rows = psql().query(sql, params);
        return rows.empty() || rows[0].empty() ? "" : rows[0][0].value_or("");
    }
    long long number(const std::string& sql, const std::vector<PgCell>& params = {}) {
        const std::string v = value(sql, params);
        return v.empty() ? 0 : std::stoll(v);
    }
    void drop_connections() { psql_.reset(); }

private:
    PgConnection& admin() {
        if (!admin_) admin_ = std::make_unique<PgConnection>(server_url());
        return *admin_;
    }
    std::string name_, url_;
    std::unique_ptr<PgConnection> admin_, psql_;
};

}  // namespace medivane::testing

// First statement of a test that needs the server.
#define REQUIRE_REGIONAL_DATABASE()                                                          \
    do {                                                                                     \
        if (!::medivane::testing::RegionalDatabase::server_url())                            \
            GTEST_SKIP() << "MEDIVANE_TEST_PG_URL is not set (scripts/test starts a server)"; \
    } while (0)
