/*
 * Checks how the store pages, filters and counts appointments, numbers tokens, counts bookings in
 * a slot and guards a discharge against a bed that has changed hands. SetUp puts in one patient
 * and two doctors with fixed ids, book() adds appointments through the store, and column() reduces
 * a page to one field so that its order can be compared. One test reads SQLite's query plan
 * instead of rows, and another books from four threads at once.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <set>
#include <thread>

#include "support/temp_store.h"
#include "support/records.h"

using namespace medivane;
using medivane::testing::TempStore;

namespace {

// Keeps the order of the rows, which is what the paging tests compare.
std::vector<std::string> column(const Rows& rows, const char* name) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text(name));
    return out;
}

}  // namespace

class AppointmentsTest : public TempStore {
protected:
    // The base SetUp comes first, since the inserts need the store's tables. The ids are set by
    // hand because book() names them as defaults.
    void SetUp() override {
        TempStore::SetUp();
        exec("INSERT INTO patients (id, mrn, name, registered_at) VALUES ('pat-1', 'MRN-T-1', 'Asha', '2026-01-01');"
             "INSERT INTO doctors (id, name, specialty, department) VALUES "
             "('doc-1', 'Dr. Rao', 'Cardiology', 'Cardiology'), ('doc-2', 'Dr. Sen', 'Neurology', 'Neurology')");
    }
    // doc-1 is Dr. Rao, doc-2 Dr. Sen.
    std::string book(const std::string& date, const std::string& time, const std::string& doctor_id = "doc-1",
                     const std::string& status = "Booked", const std::string& token = "") {
        // An empty token asks the store for the date's next number. On success the text is the new
        // appointment's id, on a refusal the reason. ASSERT_TRUE cannot be used here, as it
        // returns without a value.
        const OpResult r = store().add_appointment(::medivane::testing::appointment_record(
            {{"patient_id", "pat-1"}, {"doctor_id", doctor_id}, {"date", date}, {"time", time},
             {"token_number", token}, {"type", "Consultation"}, {"status", status}}));
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
    std::string plan(const std::string& sql) {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "EXPLAIN QUERY PLAN " + sql);
        // Column 3 of EXPLAIN QUERY PLAN holds the readable detail of each step.
        std::string out;
        while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
        return out;
    }
};

// Booked out of order on purpose. Times sort by minute of the day, not as text: "12:15 AM" is 15,
// "10:00" is 600 and "12:00 PM" is 720, whereas as text "12:15 AM" would follow "09:00 AM".
TEST_F(AppointmentsTest, PagesReadADayInTimeOrderAndFilterInTheStore) {
    book("2026-10-02", "09:00 AM");
    book("2026-10-01", "02:00 PM", "doc-2");
    book("2026-10-01", "12:15 AM");
    book("2026-10-01", "09:30 AM", "doc-2", "Completed");
    book("2026-10-01", "12:00 PM");
    book("2026-10-01", "10:00");  // 24-hour text from a LAN client
    book("2026-10-01", "09:00 AM");

    const Rows all = store().get_appointments_page({}, 0, 100);
    EXPECT_EQ(column(all, "time"), (std::vector<std::string>{"12:15 AM", "09:00 AM", "09:30 AM", "10:00",
                                                             "12:00 PM", "02:00 PM", "09:00 AM"}));
    // The last 09:00 AM belongs to the second day: the date sorts ahead of the time.
    EXPECT_EQ(column(all, "date").back(), "2026-10-02");
    EXPECT_EQ(column(store().get_appointments_page({}, 2, 3), "time"),
              (std::vector<std::string>{"09:30 AM", "10:00", "12:00 PM"}));

    // The filters are doctor name, status and date, in that order; an empty one does not filter.
    struct Case { Database::AppointmentQuery q; std::vector<std::string> times; } cases[] = {
        {{"Dr. Sen", ""}, {"09:30 AM", "02:00 PM"}},
        {{"", "Completed"}, {"09:30 AM"}},
        {{"Dr. Rao", "Booked"}, {"12:15 AM", "09:00 AM", "10:00", "12:00 PM", "09:00 AM"}},
        {{"Dr. Sen", "Booked"}, {"02:00 PM"}},
        {{"Dr. Nobody", ""}, {}},
        {{"", "", "2026-10-01"}, {"12:15 AM", "09:00 AM", "09:30 AM", "10:00", "12:00 PM", "02:00 PM"}},
        {{"", "", "2026-10-02"}, {"09:00 AM"}},
        {{"Dr. Sen", "", "2026-10-01"}, {"09:30 AM", "02:00 PM"}},
        {{"Dr. Rao", "Booked", "2026-10-02"}, {"09:00 AM"}},
        {{"", "Completed", "2026-10-02"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(column(store().get_appointments_page(c.q, 0, 100), "time"), c.times)
            << c.q.doctor << c.q.status << c.q.date;
        // The count must apply the same filters as the page, or the number of pages would not
        // match the rows.
        EXPECT_EQ(store().count_appointments(c.q), static_cast<std::int64_t>(c.times.size()));
    }
    EXPECT_EQ(store().count_appointments(), 7);
}

// SQLite can take the order from an index on an expression only if the query repeats that
// expression, so the sort key here, in the store and in the index must change together. It turns a
// time into minutes: "02:00 PM" gives 2 % 12 + 12 = 14, then 14 * 60 + 0 = 840.
TEST_F(AppointmentsTest, PageReadsWalkAnIndexWithoutSorting) {
    // The page query as the store runs it, one per filter shape.
    const std::string order =
        " ORDER BY date ASC, (CASE upper(substr(rtrim(time), -2)) WHEN 'PM' THEN CAST(time AS INTEGER) % 12 + 12 "
        "WHEN 'AM' THEN CAST(time AS INTEGER) % 12 ELSE CAST(time AS INTEGER) END * 60 + "
        "CASE WHEN instr(time, ':') > 0 THEN CAST(substr(time, instr(time, ':') + 1, 2) AS INTEGER) ELSE 0 END) "
        "ASC, id ASC LIMIT 10 OFFSET 0";
    for (const std::string where : {"", " WHERE doctor_name = 'x'", " WHERE status = 'x'", " WHERE date = 'x'",
                                    " WHERE date = 'x' AND doctor_name = 'x'", " WHERE date = 'x' AND status = 'x'"}) {
        const std::string p = plan("SELECT * FROM appointments" + where + order);
        EXPECT_NE(p.find("USING INDEX idx_appointments_"), std::string::npos) << p;
        // SQLite reports a separate sort as a temporary B-tree. With one, even a page of ten rows
        // would first need all the matching rows read and sorted.
        EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;
    }
}

TEST_F(AppointmentsTest, BookingsTakeTheDatesNextTokenInsideTheWriteAndKeepAGivenOne) {
    // A LAN client's own token is kept as given and counts for the next number.
    book("2026-10-01", "09:00 AM", "doc-2", "Booked", "A-07");
    // Holds no number in the A- form, so it is kept but does not move the count.
    book("2026-10-01", "09:00 AM", "doc-2", "Booked", "Walk-in 3");

    std::vector<std::thread> desks;
    // Four desks with 25 bookings each compete for numbers. If the highest token were read outside
    // the write, two desks could see the same one and hand out the same next number.
    for (int t = 0; t < 4; ++t)
        desks.emplace_back([this] {
            for (int i = 0; i < 25; ++i) book("2026-10-01", "10:00 AM");
        });
    for (auto& d : desks) d.join();
    book("2026-10-02", "10:00 AM");

    std::set<std::string> tokens;
    for (const Row& r : store().get_appointments_page({}, 0, 1000))
        if (r.text("date") == "2026-10-01") tokens.insert(r.text("token_number"));
    // The 100 numbered bookings and the two given tokens; the set would be smaller if any token
    // repeated.
    EXPECT_EQ(tokens.size(), 102u);  // no token given twice
    // Numbering goes on from A-07, so 100 bookings take A-08 to A-107. A-99 and A-100 watch the
    // step to three digits: compared as text, A-99 would stay the highest and A-100 would be given
    // again and again.
    for (const char* t : {"A-07", "Walk-in 3", "A-08", "A-09", "A-10", "A-99", "A-100", "A-107"})
        EXPECT_TRUE(tokens.count(t)) << t;
    EXPECT_FALSE(tokens.count("A-108"));
    // Skips the 102 rows of the first date; the next date starts again from A-01.
    EXPECT_EQ(store().get_appointments_page({}, 102, 1).at(0).text("token_number"), "A-01");  // the next day
}

// Booked and Checked-in hold the slot, Cancelled gives it up, so doc-1 has two at 09:00 AM. The
// other bookings differ from that slot in doctor, time or date alone, so a condition left out
// would raise the count. A doctor who does not exist counts 0.
TEST_F(AppointmentsTest, SlotBookingsCountTheDoctorsLiveBookingsAtThatDateAndTime) {
    book("2026-10-01", "09:00 AM");
    book("2026-10-01", "09:00 AM", "doc-1", "Checked-in");
    book("2026-10-01", "09:00 AM", "doc-1", "Cancelled");
    book("2026-10-01", "09:00 AM", "doc-2");
    book("2026-10-01", "09:30 AM");
    book("2026-10-02", "09:00 AM");
    struct Case { const char* doctor; const char* date; const char* time; std::int64_t n; } cases[] = {
        {"doc-1", "2026-10-01", "09:00 AM", 2}, {"doc-2", "2026-10-01", "09:00 AM", 1},
        {"doc-1", "2026-10-01", "10:00 AM", 0}, {"doc-3", "2026-10-01", "09:00 AM", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(store().count_slot_bookings(c.doctor, c.date, c.time), c.n) << c.doctor;
}

// discharge_bed frees whoever is in the bed, while discharge_bed_of also names the patient the
// caller believes is there. Without that check, a request based on an old view of the bed would
// discharge Ravi in Asha's place.
TEST_F(AppointmentsTest, DischargeOfAPatientActsOnlyWhileTheBedStillHoldsThem) {
    const std::string bed = store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).text;
    const std::string asha = store().add_patient(::medivane::testing::patient_record({{"name", "Asha"}})).text;
    const std::string ravi = store().add_patient(::medivane::testing::patient_record({{"name", "Ravi"}})).text;

    ASSERT_TRUE(store().admit_patient(bed, asha).ok);
    ASSERT_TRUE(store().discharge_bed(bed).ok);  // a LAN client discharges her meanwhile
    ASSERT_TRUE(store().admit_patient(bed, ravi).ok);
    // Taken after the admissions, so that only the refused discharge is measured.
    const auto before = outbox_rows();
    const OpResult stale = store().discharge_bed_of(bed, asha);
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.text, "Bed ICU-1 no longer holds that patient; nothing was changed.");
    EXPECT_EQ(outbox_rows(), before);
    EXPECT_EQ(store().get_beds().at(0).text("patient_name"), "Ravi");

    EXPECT_TRUE(store().discharge_bed_of(bed, ravi).ok);
    EXPECT_EQ(store().get_beds().at(0).text("status"), "Available");
    EXPECT_EQ(store().get_patient_by_id(ravi)->text("status"), "Outpatient");
    // A second discharge of the same patient is refused, because the free bed no longer holds him.
    EXPECT_FALSE(store().discharge_bed_of(bed, ravi).ok);  // already free
    EXPECT_FALSE(store().discharge_bed_of("bed-nope", ravi).ok);
}
