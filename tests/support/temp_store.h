#pragma once
// Each test gets its own database file in a fresh temporary folder.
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
    Database& store() { return *db_; }
    std::string path() const { return dir_.filePath("medivane.db").toStdString(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
};

}  // namespace medivane::testing
