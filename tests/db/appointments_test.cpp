#include <SQLiteCpp/SQLiteCpp.h>

#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::TempStore;

namespace {

std::vector<std::string> column(const Rows& rows, const char* name) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text(name));
    return out;
}

}  // namespace

class AppointmentsTest : public TempStore {
protected:
    std::string book(const std::string& date, const std::string& time, const std::string& doctor = "Dr. Rao",
                     const std::string& status = "Booked", const std::string& doctor_id = "doc-1") {
        return store().add_appointment({{"patient_id", "pat-1"},
                                        {"patient_name", "Asha " + time},
                                        {"doctor_id", doctor_id},
                                        {"doctor_name", doctor},
                                        {"date", date},
                                        {"time", time},
                                        {"status", status}});
    }
    std::string plan(const std::string& sql) {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "EXPLAIN QUERY PLAN " + sql);
        std::string out;
        while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
        return out;
    }
};

TEST_F(AppointmentsTest, PagesReadADayInTimeOrderAndFilterInTheStore) {
    book("2026-10-02", "09:00 AM");
    book("2026-10-01", "02:00 PM", "Dr. Sen");
    book("2026-10-01", "12:15 AM");
    book("2026-10-01", "09:30 AM", "Dr. Sen", "Completed");
    book("2026-10-01", "12:00 PM");
    book("2026-10-01", "10:00");  // 24-hour text from a LAN client
    book("2026-10-01", "09:00 AM");

    const Rows all = store().get_appointments_page({}, 0, 100);
    EXPECT_EQ(column(all, "time"), (std::vector<std::string>{"12:15 AM", "09:00 AM", "09:30 AM", "10:00",
                                                             "12:00 PM", "02:00 PM", "09:00 AM"}));
    EXPECT_EQ(column(all, "date").back(), "2026-10-02");
    EXPECT_EQ(column(store().get_appointments_page({}, 2, 3), "time"),
              (std::vector<std::string>{"09:30 AM", "10:00", "12:00 PM"}));

    struct Case { Database::AppointmentQuery q; std::vector<std::string> times; } cases[] = {
        {{"Dr. Sen", ""}, {"09:30 AM", "02:00 PM"}},
        {{"", "Completed"}, {"09:30 AM"}},
        {{"Dr. Rao", "Booked"}, {"12:15 AM", "09:00 AM", "10:00", "12:00 PM", "09:00 AM"}},
        {{"Dr. Sen", "Booked"}, {"02:00 PM"}},
        {{"Dr. Nobody", ""}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(column(store().get_appointments_page(c.q, 0, 100), "time"), c.times) << c.q.doctor << c.q.status;
        EXPECT_EQ(store().count_appointments(c.q), static_cast<std::int64_t>(c.times.size()));
    }
    EXPECT_EQ(store().count_appointments(), 7);
}

TEST_F(AppointmentsTest, PageReadsWalkAnIndexWithoutSorting) {
    // The page query as the store runs it, one per filter shape.
    const std::string order =
        " ORDER BY date ASC, (CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 "
        "WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + "
        "CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END) "
        "ASC, id ASC LIMIT 10 OFFSET 0";
    for (const std::string where : {"", " WHERE doctor_name = 'x'", " WHERE status = 'x'"}) {
        const std::string p = plan("SELECT * FROM appointments" + where + order);
        EXPECT_NE(p.find("USING INDEX idx_appointments_"), std::string::npos) << p;
        EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;
    }
}
