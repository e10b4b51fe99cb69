// Each report on a small fixture, with figures worked out by hand from the
// rows below (never from the report's SQL): the boundary rows of a period,
// a ward with no beds, an empty period and money to the cent.
#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>

#include "services/reports/desk.h"
#include "services/reports/report.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "support/time_zone.h"

using namespace medivane;
using medivane::testing::TempStore;
using medivane::testing::ZoneGuard;

namespace {

// 2026-11-03 12:00:00 UTC: "today" for the reports that look at it.
constexpr std::int64_t kNov3Noon = 1793707200000;

// One period to run a report over, with the cells it must give back. The rows are compared in
// order, so a case fixes the report's sorting as well as its figures. A totals row starts with the
// text "Total" in these cases, so an empty string can stand for no totals row.
struct Case {
    const char* what;
    ReportPeriod period;
    std::vector<std::string> rows;  // the CSV cells of each row, joined by '|'
    std::string totals = "";        // likewise, "" when the report shows none
};

// Base for the report tests. A test writes its rows straight into the temporary store with exec,
// then hands check a report name and a list of cases. The cases of one test share that store, so a
// row added for one period must be weighed against the other periods too.
class ReportsTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        // The fixtures are written as local texts; UTC makes the clock's "today" read the same.
        zone_.emplace("UTC");
    }
    // Taken down in the reverse order of SetUp: the store goes first, while UTC is still in force,
    // and the zone guard is released after it.
    void TearDown() override {
        TempStore::TearDown();
        zone_.reset();
    }
    // Runs each cell through cell_csv, so the expected texts show the CSV form: money with two
    // decimals and a blank for a missing value. A separator is added once there is text before it;
    // the expected rows here begin with a filled cell, so later blanks keep their place, as in
    // "Workstation|||desk".
    static std::string joined(const Row& row, const ReportDef& def) {
        std::string out;
        for (const ReportColumn& c : def.columns) out += (out.empty() ? "" : "|") + cell_csv(row, c);
        return out;
    }
    // Looks the report up by name, runs it for each case and compares rows and totals as joined
    // text. A failed ASSERT_NE returns from this helper and not from the test that called it, so a
    // check placed after it would still run.
    void check(const char* name, const std::vector<Case>& cases) {
        const ReportDef* def = find_report(name);
        ASSERT_NE(def, nullptr) << name;
        // The comparisons below are EXPECTs, so one wrong period does not hide the results of the
        // next; the case's own text in the message tells which one failed.
        for (const Case& c : cases) {
            const ReportResult r = run_report(store(), *def, c.period);
            std::vector<std::string> rows;
            for (const Row& row : r.rows) rows.push_back(joined(row, *def));
            EXPECT_EQ(rows, c.rows) << name << ": " << c.what;
            // Totals are optional in the result. A report without them is turned into "", which is
            // also the default in Case, so a totals row that appears unexpectedly fails the
            // comparison.
            EXPECT_EQ(r.totals ? joined(*r.totals, *def) : "", c.totals) << name << ": " << c.what;
        }
    }
    // Optional because the guard must start in SetUp and end in TearDown, not with the fixture
    // object's own construction and destruction.
    std::optional<ZoneGuard> zone_;
};

// "At midnight" is the midnight that ends the day: p8, in at 00:30 on 1 November, counts for that
// day, and e7, in at 00:00:00 on the 4th, does not count for the 3rd. A ward is listed if it has
// beds now or had a patient in the period, which is why Old Wing is missing from the January case.
TEST_F(ReportsTest, CensusCountsEachDaysMidnightAndItsMovesPerWard) {
    // The stays carry their ward themselves, so e5 can belong to Old Wing although no bed row
    // names that ward. These rows bypass the store's admission code; p8 is the one patient
    // admitted through it, further down.
    exec(R"SQL(
INSERT INTO beds (id, ward, number, type) VALUES ('bed-icu-1', 'ICU', 'ICU 1', ''), ('bed-icu-2', 'ICU', 'ICU 2', ''),
  ('bed-gen-1', 'General Ward', 'GW 1', '');
INSERT INTO patients (id, mrn, name) VALUES ('p1', 'M-1', 'Asha'), ('p2', 'M-2', 'Ravi'), ('p3', 'M-3', 'Mira'),
  ('p4', 'M-4', 'Leela'), ('p5', 'M-5', 'Omar'), ('p6', 'M-6', 'Tara'), ('p7', 'M-7', 'Dev'), ('p8', 'M-8', 'Uma');
INSERT INTO admissions (id, patient_id, bed_id, ward, admitted_at, discharged_at) VALUES
  -- in before the period and still in: every day
  ('e1', 'p1', 'bed-icu-1', 'ICU', '2026-10-28 10:00:00', NULL),
  -- in and out on the same day: one admission, one discharge, never at midnight
  ('e2', 'p2', 'bed-icu-1', 'ICU', '2026-11-02 09:00:00', '2026-11-02 17:00:00'),
  -- a second before the period, out on its first second
  ('e3', 'p3', 'bed-gen-1', 'General Ward', '2026-10-31 23:59:59', '2026-11-01 00:00:00'),
  ('e4', 'p4', 'bed-gen-1', 'General Ward', '2026-11-03 23:30:00', NULL),
  -- a ward with no beds now
  ('e5', 'p5', 'bed-old-1', 'Old Wing', '2026-10-01 08:00:00', '2026-11-02 08:00:00'),
  -- wholly before and wholly after the period
  ('e6', 'p6', 'bed-icu-2', 'ICU', '2026-10-20 08:00:00', '2026-10-25 08:00:00'),
  ('e7', 'p7', 'bed-icu-2', 'ICU', '2026-11-04 00:00:00', NULL);
)SQL");
    {
        // Admitted at 19:00 UTC on 31 October, which is 00:30 on 1 November in Kolkata: the local date counts.
        ZoneGuard kolkata("Asia/Kolkata");
        // Clock and zone hold for this block alone. The census below is run after both guards have
        // ended, when the fixture's UTC applies again.
        clock::FixedClock at(1793473200000);
        ASSERT_TRUE(store().admit_patient("bed-icu-2", "p8").ok);
    }
    // Pins the stored text before the census relies on it. If the admission had been written in
    // UTC it would read 31 October, and the figures for 1 November would fail with a less obvious
    // cause.
    ASSERT_EQ(text("SELECT admitted_at FROM admissions WHERE patient_id = 'p8'"), "2026-11-01 00:30:00");
    // Occupancy is patients at midnight over beds: 1 of 2 gives 50, and a ward with no beds leaves
    // it blank instead of dividing by zero. A stay is counted in calendar nights, so e3, in for
    // one second across midnight, has 1 night and e2, in for eight hours of one day, has 0. The
    // average is blank where nobody was discharged.
    check("census",
          {
              {"three days",
               {"2026-11-01", "2026-11-03"},
               {
                   // day|ward|beds|at midnight|admissions|discharges|occupancy|average stay
                   "2026-11-01|General Ward|1|0|0|1|0|1.0",
                   "2026-11-01|ICU|2|2|1|0|100|",
                   "2026-11-01|Old Wing|0|1|0|0||",
                   "2026-11-02|General Ward|1|0|0|0|0|",
                   "2026-11-02|ICU|2|2|1|1|100|0.0",
                   "2026-11-02|Old Wing|0|0|0|1||32.0",
                   "2026-11-03|General Ward|1|1|1|0|100|",
                   "2026-11-03|ICU|2|2|0|0|100|",
                   "2026-11-03|Old Wing|0|0|0|0||",
               },
               // (1 + 0 + 32) nights over three discharges
               "Total||||3|3||11.0"},
              {"a day with nobody yet: the wards with beds, empty",
               {"2026-01-01", "2026-01-01"},
               {"2026-01-01|General Ward|1|0|0|0|0|", "2026-01-01|ICU|2|0|0|0|0|"},
               "Total||||0|0||"},
              {"one day, half a ward full", {"2026-10-29", "2026-10-29"},
               // e1 and e5 are in (Old Wing has no beds); e6 has left
               {"2026-10-29|General Ward|1|0|0|0|0|", "2026-10-29|ICU|2|1|0|0|50|", "2026-10-29|Old Wing|0|1|0|0||"},
               "Total||||0|0||"},
          });
}

// A stay is listed when its admission or its discharge falls in the period. e1 began before it and
// has not ended, so it is left out although the patient was in the ward throughout.
TEST_F(ReportsTest, AdmissionsListTheStaysThatBeganOrEndedInThePeriod) {
    // Some references are left dangling on purpose of the lookup: usr-gone has no user row and
    // bed-old-1 has no bed row. The report then shows the stored id in place of the name or
    // number, and a blank where the column is NULL.
    exec(R"SQL(
INSERT INTO beds (id, ward, number, type) VALUES ('bed-icu-1', 'ICU', 'ICU 1', ''), ('bed-gen-1', 'General Ward', 'GW 1', '');
INSERT INTO patients (id, mrn, name) VALUES ('p1', 'M-1', 'Asha'), ('p2', 'M-2', 'Ravi'), ('p3', 'M-3', 'Mira'),
  ('p4', 'M-4', 'Leela'), ('p5', 'M-5', 'Omar');
INSERT INTO users (id, username, password_hash, salt, full_name, role, created_at) VALUES
  ('usr-n', 'nina', '', '', 'Nina Das', 'NURSE', '2026-01-01');
INSERT INTO admissions (id, patient_id, bed_id, ward, admitted_at, discharged_at, admitted_by, discharged_by) VALUES
  ('e1', 'p1', 'bed-icu-1', 'ICU', '2026-10-28 10:00:00', NULL, 'usr-n', NULL),
  ('e2', 'p2', 'bed-icu-1', 'ICU', '2026-11-02 09:00:00', '2026-11-02 17:00:00', 'usr-n', 'usr-gone'),
  ('e3', 'p3', 'bed-gen-1', 'General Ward', '2026-10-31 23:59:59', '2026-11-01 00:00:00', NULL, 'usr-n'),
  ('e4', 'p4', 'bed-gen-1', 'General Ward', '2026-11-03 23:30:00', NULL, NULL, NULL),
  ('e5', 'p5', 'bed-old-1', 'Old Wing', '2026-10-01 08:00:00', '2026-11-02 08:00:00', NULL, NULL);
)SQL");
    // Rows follow the time of admission, so Omar, in since 1 October, comes first. The two totals
    // count different stays: e2 and e4 were admitted in the period, while e2, e3 and e5 were
    // discharged in it. Nights stay blank for Leela, who is still in.
    check("admissions",
          {
              {"three days",
               {"2026-11-01", "2026-11-03"},
               {
                   // patient|MRN|ward|bed|admitted|discharged|nights|by|by
                   "Omar|M-5|Old Wing|bed-old-1|2026-10-01 08:00:00|2026-11-02 08:00:00|32||",
                   "Mira|M-3|General Ward|GW 1|2026-10-31 23:59:59|2026-11-01 00:00:00|1||Nina Das",
                   "Ravi|M-2|ICU|ICU 1|2026-11-02 09:00:00|2026-11-02 17:00:00|0|Nina Das|usr-gone",
                   "Leela|M-4|General Ward|GW 1|2026-11-03 23:30:00||||",
               },
               "Total||||2 admitted|3 discharged|||"},
              {"an empty period", {"2026-12-01", "2026-12-31"}, {}, "Total||||0 admitted|0 discharged|||"},
          });
}

// "Not attended" is not a stored status. It is a booking still marked Booked on a day before
// today: a1 on 1 November moves there, while a5, on today's date, stays under booked. a4 is also
// in the past but was checked in, so it keeps its own column.
TEST_F(ReportsTest, OutpatientActivityCountsPassedBookingsAsNotAttended) {
    // The clock must stay fixed until check has run, since moving today past 3 November would turn
    // a5 into a missed booking.
    clock::FixedClock today(kNov3Noon);
    exec(R"SQL(
INSERT INTO appointments (id, patient_id, patient_name, doctor_id, doctor_name, date, time, status) VALUES
  ('a1', 'p', 'P', 'd1', 'Dr. Rao', '2026-11-01', '09:00', 'Booked'),
  ('a2', 'p', 'P', 'd1', 'Dr. Rao', '2026-11-01', '10:00', 'Completed'),
  ('a3', 'p', 'P', 'd1', 'Dr. Rao', '2026-11-01', '11:00', 'Cancelled'),
  ('a4', 'p', 'P', 'd2', 'Dr. Iyer', '2026-11-01', '09:00', 'Checked-in'),
  ('a5', 'p', 'P', 'd1', 'Dr. Rao', '2026-11-03', '09:00', 'Booked'),
  ('a6', 'p', 'P', 'd1', 'Dr. Rao', '2026-11-03', '10:00', 'In Consultation'),
  ('a7', 'p', 'P', 'd1', 'Dr. Rao', '2026-11-04', '09:00', 'Booked'),
  ('a8', 'p', 'P', 'd1', 'Dr. Rao', '2026-10-31', '09:00', 'Completed');
)SQL");
    // Days and doctors without appointments get no row, so 2 November is absent here, unlike in
    // the registrations report. The six appointments inside the period each fall in a different
    // column, which makes a swapped column show up; a7 and a8 lie one day outside either end.
    check("outpatient",
          {
              {"three days, today the last",
               {"2026-11-01", "2026-11-03"},
               {
                   // day|doctor|booked|checked-in|in consultation|completed|cancelled|not attended|total
                   "2026-11-01|Dr. Iyer|0|1|0|0|0|0|1",
                   "2026-11-01|Dr. Rao|0|0|0|1|1|1|3",
                   "2026-11-03|Dr. Rao|1|0|1|0|0|0|2",
               },
               "Total||1|1|1|1|1|1|6"},
              {"an empty period", {"2026-11-02", "2026-11-02"}, {}, "Total||0|0|0|0|0|0|0"},
          });
}

// Emergency is counted by its status and the remaining statuses fall under outpatient, including
// Admitted (p4) and NULL (p6), so the two columns add up to the day's total. Days without
// registrations are still given, with zeros. p1 and p2 sit on the first and last second of 1
// November.
TEST_F(ReportsTest, RegistrationsGiveEveryDayOutpatientAgainstEmergency) {
    exec(R"SQL(
INSERT INTO patients (id, mrn, name, status, registered_at) VALUES
  ('p1', 'M-1', 'A', 'Outpatient', '2026-11-01 00:00:00'),
  ('p2', 'M-2', 'B', 'Emergency', '2026-11-01 23:59:59'),
  ('p3', 'M-3', 'C', 'Outpatient', '2026-10-31 23:59:59'),
  ('p4', 'M-4', 'D', 'Admitted', '2026-11-03 10:00:00'),
  ('p5', 'M-5', 'E', 'Emergency', '2026-11-04 00:00:00'),
  ('p6', 'M-6', 'F', NULL, '2026-11-05 09:00:00');
)SQL");
    check("registrations",
          {
              {"three days", {"2026-11-01", "2026-11-03"},
               {"2026-11-01|1|1|2", "2026-11-02|0|0|0", "2026-11-03|1|0|1"}, "Total|2|1|3"},
              {"a day without registrations", {"2026-11-02", "2026-11-02"}, {"2026-11-02|0|0|0"}, "Total|0|0|0"},
              {"a record without a status", {"2026-11-05", "2026-11-05"}, {"2026-11-05|1|0|1"}, "Total|1|0|1"},
          });
}

// A counter sale can also have an invoice row. POS-00001 is in both tables, and its 10.50 must
// appear once, under takings: cash on 1 November is 100.10 + 20.05 = 120.15 in receipts, plus
// 10.50, which makes 130.65.
TEST_F(ReportsTest, RevenueAddsInvoiceReceiptsAndCounterSalesToTheCent) {
    // The amounts tell similar columns apart. inv-2 is paid in part, so 20.05 is received and not
    // 50.00, and it is not settled. pos-1 was tendered 20.00 for a total of 10.50, and the takings
    // use the total.
    exec(R"SQL(
INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, payment_method, items_json) VALUES
  ('inv-1', 'p1', 'A', 'M-1', '2026-11-01', 100.10, 100.10, 'Paid', 'Cash', '[]'),
  ('inv-2', 'p1', 'A', 'M-1', '2026-11-01', 50.00, 20.05, 'Pending', 'Cash', '[]'),
  ('inv-3', 'p2', 'B', 'M-2', '2026-11-01', 0.30, 0.30, 'Paid', 'Card', '[]'),
  ('POS-00001', 'WALKIN', 'Walk-in', 'POS-RECEIPT', '2026-11-01', 10.50, 10.50, 'Paid', 'Cash', '[]'),
  ('inv-4', 'p2', 'B', 'M-2', '2026-10-31', 9.99, 9.99, 'Paid', 'Cash', '[]');
INSERT INTO pos_sales (id, invoice_id, cashier_name, subtotal, tax, discount, total, tendered, payment_method, timestamp, items_json) VALUES
  ('pos-1', 'POS-00001', 'c', 10.00, 0.50, 0.00, 10.50, 20.00, 'Cash', '2026-11-01 10:00:00', '[]'),
  ('pos-2', 'POS-00002', 'c', 0.10, 0.01, 0.01, 0.10, 0.10, 'Card', '2026-11-02 23:59:59', '[]'),
  ('pos-3', 'POS-00003', 'c', 5.00, 0.25, 0.00, 5.25, 5.25, 'Cash', '2026-11-04 00:00:00', '[]');
)SQL");
    // Tax and discounts are shown for information and are already inside the takings, so the row
    // total is receipts plus takings: 120.45 + 10.60 = 131.05 overall. A method with sales alone
    // still gets a row, with zero invoices settled.
    check("revenue",
          {
              {"three days",
               {"2026-11-01", "2026-11-03"},
               {
                   // day|method|settled|invoice receipts|sales|takings|tax|discounts|total
                   "2026-11-01|Card|1|0.30|0|0.00|0.00|0.00|0.30",
                   "2026-11-01|Cash|1|120.15|1|10.50|0.50|0.00|130.65",
                   "2026-11-02|Card|0|0.00|1|0.10|0.01|0.01|0.10",
               },
               "Total||2|120.45|2|10.60|0.51|0.01|131.05"},
              {"an empty period", {"2026-11-03", "2026-11-03"}, {}, "Total||0|0.00|0|0.00|0.00|0.00|0.00"},
          });
}

// Age is counted from the invoice date to the last day of the period, not to today, so no clock is
// fixed here. The dates sit on the band edges: 31 October is 30 days old and stays in the first
// band, 30 October is 31 and moves to the second; 1 September is 90 and 31 August is 91.
TEST_F(ReportsTest, OutstandingInvoicesAreAgedAtThePeriodsEndInBands) {
    exec(R"SQL(
INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, payment_method, items_json) VALUES
  ('a', 'p', 'Asha', 'M-1', '2026-11-30', 10.00, 0, 'Unpaid', 'Cash', '[]'),
  ('b', 'p', 'Asha', 'M-1', '2026-10-31', 20.00, 5.00, 'Pending', 'Cash', '[]'),
  ('c', 'p', 'Asha', 'M-1', '2026-10-30', 30.00, 0, 'Unpaid', 'Cash', '[]'),
  ('d', 'p', 'Ravi', 'M-2', '2026-09-01', 40.00, 0.01, 'Pending', 'Cash', '[]'),
  ('e', 'p', 'Ravi', 'M-2', '2026-08-31', 50.00, 0, 'Unpaid', 'Cash', '[]'),
  ('f', 'p', 'Ravi', 'M-2', '2026-11-15', 60.00, 60.00, 'Paid', 'Cash', '[]'),
  ('g', 'p', 'Ravi', 'M-2', '2026-07-31', 5.00, 0, 'Unpaid', 'Cash', '[]'),
  ('h', 'p', 'Ravi', 'M-2', '2026-12-01', 5.00, 0, 'Unpaid', 'Cash', '[]');
)SQL");
    // The period also limits which invoices are listed, by their date: g is a day too early and h
    // a day too late, though both are unpaid, and f is left out as paid. The oldest comes first.
    // What is owed, such as 40.00 - 0.01 = 39.99, appears again in exactly one band, so the band
    // totals add up to 144.99.
    check("outstanding",
          {
              {"four months",
               {"2026-08-01", "2026-11-30"},
               {
                   // invoice|patient|MRN|date|total|paid|owed|days|0-30|31-60|61-90|90+
                   "e|Ravi|M-2|2026-08-31|50.00|0.00|50.00|91||||50.00",
                   "d|Ravi|M-2|2026-09-01|40.00|0.01|39.99|90|||39.99|",
                   "c|Asha|M-1|2026-10-30|30.00|0.00|30.00|31||30.00||",
                   "b|Asha|M-1|2026-10-31|20.00|5.00|15.00|30|15.00|||",
                   "a|Asha|M-1|2026-11-30|10.00|0.00|10.00|0|10.00|||",
               },
               "Total||||150.00|5.01|144.99||25.00|30.00|39.99|50.00"},
              {"an empty period", {"2026-06-01", "2026-06-30"}, {}, "Total||||0.00|0.00|0.00||0.00|0.00|0.00|0.00"},
          });
}

// Sales and dispenses count alike, so Paracetamol has 30 + 5 = 35. At the medicine's price that is
// 3.50, against 4 x 2.50 = 10.00 for Amoxicillin, so the two rankings come out in opposite order.
TEST_F(ReportsTest, MedicineMovementRanksWhatLeftAndListsWhatDidNot) {
    exec(R"SQL(
INSERT INTO medications (id, name, code, category, stock, price) VALUES
  ('m1', 'Amoxicillin', 'AMX', 'Antibiotic', 0, 2.50), ('m2', 'Paracetamol', 'PCM', 'Analgesic', 0, 0.10),
  ('m3', 'Cetirizine', 'CTZ', 'Antihistamine', 0, 1.00), ('m4', 'Zinc', 'ZNC', 'Supplement', 0, 5.00);
INSERT INTO lot_issues (at, lot_id, lot_number, expiry_date, med_id, med_name, qty, kind, record_id, door, staff) VALUES
  ('2026-11-01 10:00:00', 1, 'L1', '', 'm1', 'Amoxicillin', 4, 'sale', 'pos-1', 'desk', 's'),
  ('2026-11-02 10:00:00', 2, 'L2', '', 'm2', 'Paracetamol', 30, 'dispense', 'dsp-1', 'desk', 's'),
  ('2026-11-03 23:59:59', 2, 'L2', '', 'm2', 'Paracetamol', 5, 'sale', 'pos-2', 'desk', 's'),
  ('2026-10-31 23:59:59', 4, 'L4', '', 'm4', 'Zinc', 2, 'sale', 'pos-0', 'desk', 's'),
  ('2026-11-04 00:00:00', 1, 'L1', '', 'm1', 'Amoxicillin', 1, 'sale', 'pos-3', 'desk', 's');
)SQL");
    // Zinc last moved one second before the period and is therefore listed as not moved. Those
    // rows have no rank and run by name. The cases give no totals text, so check also holds the
    // report to having no totals row.
    check("movement",
          {
              {"three days",
               {"2026-11-01", "2026-11-03"},
               {
                   // list|rank|medicine|code|quantity|value
                   "Top by quantity|1|Paracetamol|PCM|35|3.50",
                   "Top by quantity|2|Amoxicillin|AMX|4|10.00",
                   "Top by value|1|Amoxicillin|AMX|4|10.00",
                   "Top by value|2|Paracetamol|PCM|35|3.50",
                   "No movement||Cetirizine|CTZ|0|0.00",
                   "No movement||Zinc|ZNC|0|0.00",
               }},
              {"an empty period",
               {"2026-12-01", "2026-12-01"},
               {"No movement||Amoxicillin|AMX|0|0.00", "No movement||Cetirizine|CTZ|0|0.00",
                "No movement||Paracetamol|PCM|0|0.00", "No movement||Zinc|ZNC|0|0.00"}},
          });
}

TEST_F(ReportsTest, StockValueIsAtUnitCostAndPriceWithExpiringAndExpiredApart) {
    // Fixes today at 3 November, which decides that L3 has expired and L5 has not.
    clock::FixedClock today(kNov3Noon);
    // With a warning of 30 days the last expiring date is 3 December, the date on L2. The stock
    // column of each medicine is 0 here while the lots hold quantities, so the expected figures
    // can come from the lots alone.
    exec(R"SQL(
INSERT INTO settings (key, value) VALUES ('expiry_warning_days', '30');
INSERT INTO medications (id, name, code, category, stock, price) VALUES
  ('m1', 'Amoxicillin', 'AMX', 'Antibiotic', 0, 2.50), ('m2', 'Paracetamol', 'PCM', 'Analgesic', 0, 0.10),
  ('m3', 'Cetirizine', 'CTZ', 'Antihistamine', 0, 1.00);
INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, unit_cost) VALUES
  ('m1', 'L1', '2027-06-30', 10, 1.25),
  ('m1', 'L2', '2026-12-03', 4, 1.10),   -- the last day of the warning
  ('m1', 'L3', '2026-11-02', 3, 1.00),   -- expired yesterday
  ('m2', 'L4', '', 100, NULL),           -- expiry and cost unknown
  ('m2', 'L5', '2026-11-03', 7, 0.03),   -- expires today: still sellable, expiring
  ('m3', 'L6', '2027-01-01', 0, 2.00);   -- none left
)SQL");
    // On hand leaves out expired lots but includes expiring ones: Amoxicillin has 10 + 4 = 14,
    // worth 12.50 + 4.40 = 16.90 at cost. A lot without a unit cost adds nothing to the cost and
    // its quantity is shown as uncosted, so Paracetamol is 7 x 0.03 = 0.21 with 100 uncosted.
    // Cetirizine has nothing left and gets no row.
    check("stock",
          {
              {"today",
               {"2026-11-03", "2026-11-03"},
               {
                   // medicine|code|on hand|at cost|at price|uncosted|expiring|its value|expired|its value
                   "Amoxicillin|AMX|14|16.90|35.00|0|4|4.40|3|3.00",
                   "Paracetamol|PCM|107|0.21|10.70|100|7|0.21|0|0.00",
               },
               "Total||121|17.11|45.70|100|11|4.61|3|3.00"},
          });
}

// One person gets a row for each door used, so Nina Das appears under desk and under LAN. Patients
// are counted once each and a blank patient id is not counted: her three desk actions concern one
// patient. Entries with no user are shown as Workstation.
TEST_F(ReportsTest, StaffActivityCountsTheTrailPerStaffMemberAndDoor) {
    exec(R"SQL(
INSERT INTO audit_log (at, user_id, username, user_name, role, door, address, action, entity, entity_id, patient_id, summary, hash) VALUES
  ('2026-11-01 08:00:00', 'u1', 'nina', 'Nina Das', 'NURSE', 'desk', '', 'update_vitals', 'patient', 'p1', '', '', 'x'),
  ('2026-11-02 12:00:00', 'u1', 'nina', 'Nina Das', 'NURSE', 'desk', '', 'open_chart', 'patient', 'p1', 'p1', '', 'x'),
  ('2026-11-03 23:59:59', 'u1', 'nina', 'Nina Das', 'NURSE', 'desk', '', 'open_chart', 'patient', 'p1', 'p1', '', 'x'),
  ('2026-11-02 13:00:00', 'u1', 'nina', 'Nina Das', 'NURSE', 'LAN', '10.0.0.7', 'admit', 'bed', 'b1', 'p2', '', 'x'),
  ('2026-11-01 00:00:00', 'u0', 'admin', 'Administrator', 'ADMIN', 'desk', '', 'sign_in', 'user', 'u0', '', '', 'x'),
  ('2026-11-02 02:00:00', '', '', '', '', 'desk', '', 'backup', 'backup', 'f', '', '', 'x'),
  ('2026-10-31 23:59:59', 'u1', 'nina', 'Nina Das', 'NURSE', 'desk', '', 'sign_in', 'user', 'u1', '', '', 'x'),
  ('2026-11-04 00:00:00', 'u1', 'nina', 'Nina Das', 'NURSE', 'desk', '', 'sign_in', 'user', 'u1', '', '', 'x');
)SQL");
    // The busiest row comes first and rows with equal counts follow by name. First and last are
    // taken inside the period, so the sign-ins a second before it and on the first second after it
    // change neither the times nor the counts.
    check("staff-activity",
          {
              {"three days",
               {"2026-11-01", "2026-11-03"},
               {
                   // staff|user name|role|door|actions|patients|first|last
                   "Nina Das|nina|NURSE|desk|3|1|2026-11-01 08:00:00|2026-11-03 23:59:59",
                   "Administrator|admin|ADMIN|desk|1|0|2026-11-01 00:00:00|2026-11-01 00:00:00",
                   "Nina Das|nina|NURSE|LAN|1|1|2026-11-02 13:00:00|2026-11-02 13:00:00",
                   "Workstation|||desk|1|0|2026-11-02 02:00:00|2026-11-02 02:00:00",
               },
               "Total||||6|||"},
              {"an empty period", {"2025-01-01", "2025-01-31"}, {}, "Total||||0|||"},
          });
}

// period_problem returns a text, empty when the period can be used. A single day is allowed. 29
// February 2026 is refused because 2026 is not a leap year, and 2026-11-1 because the day lacks
// its zero. The last pair is two real dates in order and is refused as well, so order and format
// are not the whole rule.
TEST_F(ReportsTest, APeriodMustBeTwoDatesInOrder) {
    struct {
        ReportPeriod p;
        bool ok;
    } cases[] = {
        {{"2026-11-01", "2026-11-30"}, true},   {{"2026-11-01", "2026-11-01"}, true},
        {{"2026-11-30", "2026-11-01"}, false},  {{"2026-02-29", "2026-03-01"}, false},
        {{"2026-11-1", "2026-11-30"}, false},   {{"", "2026-11-30"}, false},
        {{"1900-01-01", "2026-11-30"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(period_problem(c.p).empty(), c.ok) << c.p.from << " " << c.p.to;
}

// Writes the report as CSV and reads it back, so the checks see both the cells a reader gets and
// the raw text of the file.
TEST_F(ReportsTest, TheCsvHasAHeaderExactMoneyAndFormulaSafeCells) {
    exec(R"SQL(
INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, payment_method, items_json) VALUES
  ('inv-1', 'p1', '=HYPERLINK("x")', 'M-1', '2026-11-01', 1234.56, 0.01, 'Pending', 'Cash', '[]');
)SQL");
    const ReportResult r = run_report(store(), *find_report("outstanding"), {"2026-11-01", "2026-11-30"});
    const auto parsed = parse_csv(report_csv(r));
    // An ASSERT, because the lines below dereference the result. The three lines expected next are
    // the header, the one invoice and the totals.
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0][0], "Invoice");
    // The band headings use an en dash, not a hyphen.
    EXPECT_EQ((*parsed)[0][8], "0\u201330");
    EXPECT_EQ((*parsed)[1][1], "=HYPERLINK(\"x\")");  // read back as written
    EXPECT_EQ((*parsed)[1][6], "1234.55");             // no grouping, no symbol
    EXPECT_EQ((*parsed)[2][0], "Total");
    // Spreadsheet programs take a cell that starts with an equals sign as a formula; the
    // apostrophe in front keeps it text. The searched text stops before the inner quote marks, so
    // it does not depend on how those are escaped.
    EXPECT_NE(report_csv(r).find("'=HYPERLINK"), std::string::npos);  // the file holds it as text
}

}  // namespace

namespace {

// Adds nothing to the base; it gives the tests of make_report a suite name of their own while
// keeping the temporary store and UTC.
class DeskReportsTest : public ReportsTest {};

TEST_F(DeskReportsTest, EachRoleMakesItsOwnReportsAndEveryOneIsAudited) {
    // Builds the acting user from a row made up on the spot, so no user has to be inserted and the
    // role is the one thing that differs between cases.
    const auto account = [](const char* role) {
        return Actor::desk(Row::make({{"id", std::string("usr-x")}, {"username", std::string("x")},
                                      {"full_name", std::string("X")}, {"role", std::string(role)}}));
    };
    // Hides the Case of the outer namespace inside this test. The first entry must stay an allowed
    // one, since the audit text checked below is that of staff-activity.
    struct Case {
        const char* role;
        const char* report;
        bool ok;
    } cases[] = {
        {"ADMIN", "staff-activity", true},    {"ADMIN", "census", true},
        {"BILLING_CLERK", "revenue", true},   {"BILLING_CLERK", "outstanding", true},
        {"BILLING_CLERK", "stock", false},    {"BILLING_CLERK", "census", false},
        {"PHARMACIST", "movement", true},     {"PHARMACIST", "stock", true},
        {"PHARMACIST", "revenue", false},     {"NURSE", "census", false},
        {"DOCTOR", "admissions", false},
    };
    // Taken first so that the later checks compare growth and do not depend on the log starting
    // empty.
    const std::int64_t before = count("SELECT COUNT(*) FROM audit_log WHERE action = 'make_report'");
    int made = 0;
    for (const Case& c : cases) {
        CommandContext ctx(store(), account(c.role));
        const auto r = make_report(ctx, *find_report(c.report), {"2026-11-01", "2026-11-30"}, "screen");
        EXPECT_EQ(r.ok(), c.ok) << c.role << " " << c.report << ": " << r.message();
        // Adds 1 for an allowed report and 0 for a refused one. Six of the eleven cases are
        // allowed, so the log must grow by six: a refusal leaves no make_report entry.
        made += c.ok;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'make_report'") - before, made);
    // The lowest id is the earliest entry, which is the one from the first case. The word "screen"
    // at the end is the last argument given to make_report.
    EXPECT_EQ(text("SELECT username || '|' || entity_id || '|' || summary FROM audit_log WHERE action = 'make_report' "
                   "ORDER BY id LIMIT 1"),
              "x|staff-activity|Staff activity, 2026-11-01 to 2026-11-30, screen");

    // A reversed period is refused before anything is read or audited.
    CommandContext ctx(store(), account("ADMIN"));
    // ADMIN was allowed the census above, so the refusal here comes from the dates and not from
    // the role.
    EXPECT_FALSE(make_report(ctx, *find_report("census"), {"2026-11-30", "2026-11-01"}, "screen").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'make_report'") - before, made);
}

}  // namespace
