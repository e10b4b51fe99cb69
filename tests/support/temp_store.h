#pragma once
// Each test gets its own database file in a fresh temporary folder.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "core/clock.h"
#include "db/database.h"

namespace medivane::testing {

inline constexpr const char* kAdminPassword = "Admin-Pass-1";
// 2026-10-01 09:30:00 UTC
inline constexpr std::int64_t kFixedMs = 1790847000000;

class TempStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        open();
    }
    void TearDown() override { db_.reset(); }

    // Opens (or reopens: a new start of the program) the store file.
    Database& open(std::optional<std::string> admin_password = std::string(kAdminPassword)) {
        db_.reset();
        db_ = std::make_unique<Database>(path(), admin_password);
        return *db_;
    }
    // Closes the store, as the program ending does, until the next open().
    void close() { db_.reset(); }
    Database& store() { return *db_; }
    std::string path() const { return dir_.filePath("medivane.db").toStdString(); }

    // Looks at the file through a connection of its own, as another program
    // would: the first column of the first row of a query.
    std::int64_t count(const std::string& sql) const {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }
    std::string text(const std::string& sql) const {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getString();
    }
    // The records' own changes in the outbox; the audit rows that travel
    // beside them (entity "audit") are the audit tests' to count.
    std::int64_t outbox_rows() const { return count("SELECT COUNT(*) FROM sync_outbox WHERE entity <> 'audit'"); }
    // Changes the file behind the store's back.
    void exec(const std::string& sql) const {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
};

}  // namespace medivane::testing
