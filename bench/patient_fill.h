#pragma once
// Fills a store file with registered patients straight through SQLite, with
// the MRNs the store would have generated: every four-digit number first,
// then five digits and up.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <string>

namespace medivane::bench {

inline void fill_patients(const std::string& path, int count) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement q(db, "INSERT INTO patients (id, mrn, name, age, gender, registered_at) "
                            "VALUES (?, ?, ?, 40, 'Female', '2026-10-01 09:30:00')");
    for (int n = 0; n < count; ++n) {
        char mrn[32];
        std::snprintf(mrn, sizeof mrn, "MRN-2026-%04d", n);
        q.bind(1, "pat-fill-" + std::to_string(n));
        q.bind(2, std::string(mrn));
        q.bind(3, "Filled Patient " + std::to_string(n));
        q.exec();
        q.reset();
    }
    t.commit();
}

}  // namespace medivane::bench
