/*
 * Exercises the store's beds, dashboard figures, patients, appointments and prescriptions against
 * a database file on disk. A test writes through store() and reads back through the store's
 * getters, while count(), exec() and connections of its own look at the file or change it from
 * outside. last_outbox() shows what a write journaled, so the stored row and its journal entry are
 * checked separately. Where a result depends on time, a FixedClock is set before the write, and
 * several expected dates are computed with the same clock functions.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <ctime>

#include "support/temp_store.h"
#include "support/records.h"
#include "support/time_zone.h"

using namespace medivane;
using medivane::testing::kFixedMs;
using medivane::testing::TempStore;
using medivane::testing::texts;
using medivane::testing::ZoneGuard;

namespace {

// One sync_outbox row as text. last_outbox() fills the members by position, so their order must
// match the columns of its SELECT.
struct OutboxRow {
    std::string entity, entity_id, action, payload;
};

}  // namespace

class ClinicalTest : public TempStore {
protected:
    // Reads through a read-only connection of its own, so it sees what the store has committed to
    // the file. The highest id is the newest row. With an empty outbox it returns four empty
    // strings, and a comparison with an expected payload then fails instead of crashing.
    OutboxRow last_outbox() {
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db,
                            "SELECT entity, entity_id, action, payload_json FROM sync_outbox ORDER BY id DESC LIMIT 1");
        if (!q.executeStep()) return {};
        return {q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                q.getColumn(3).getString()};
    }
    // extra carries further fields such as mrn or phone. The text returned is the patient's ID,
    // which the tests pass on to admit_patient and get_patient_by_id.
    std::string patient(const std::string& name, Json extra = Json::object()) {
        return ::medivane::testing::added_patient(store(), name, std::move(extra));
    }
    std::string bed(const std::string& ward, const std::string& number) {
        return ::medivane::testing::added_bed(store(), ward, number);
    }
    // Bookings name the patient pat-1 (Asha, MRN-T-1) and the doctors doc-1
    // (Dr. Rao) and doc-2 (Dr. Sen), written on first use.
    Json appointment(const std::string& date, const std::string& time, const std::string& doctor_id = "doc-1") {
        // These people are inserted with plain SQL, past the store, so they journal nothing;
        // IncompleteAppointmentFailsWithoutTrace relies on that when it counts zero outbox rows.
        // The check on doctors keeps a second call in the same test from inserting the same IDs
        // again.
        if (count("SELECT COUNT(*) FROM doctors") == 0)
            exec("INSERT INTO patients (id, mrn, name, registered_at) VALUES ('pat-1', 'MRN-T-1', 'Asha', '2026-01-01');"
                 "INSERT INTO doctors (id, name, specialty, department) VALUES "
                 "('doc-1', 'Dr. Rao', 'Cardiology', 'Cardiology'), ('doc-2', 'Dr. Sen', 'Neurology', 'Neurology')");
        return {{"patient_id", "pat-1"}, {"doctor_id", doctor_id}, {"date", date}, {"time", time},
                {"type", "Consultation"}, {"status", "Booked"}};
    }
    std::string book(const Json& appointment) {
        auto r = store().add_appointment(::medivane::testing::appointment_record(appointment));
        // A refusal is reported with its message and the test goes on, because the ASSERT_ macros
        // cannot be used in a function that returns a value. The text returned is then the refusal
        // and not an ID.
        EXPECT_TRUE(r.ok) << r.text;
        return r.text;
    }
};

// ---- beds ----

TEST_F(ClinicalTest, BedIdsComeFromWardAndNumberAndClashesAreRefused) {
    // In these cases the ID is "bed-", the first three letters of the ward in lower case, and the
    // number with each space turned into a hyphen: "General Ward" with "GW 201" gives
    // bed-gen-GW-201, and the two spaces of "M  1" give two hyphens. The cases run in order
    // against one store, so both refusals depend on the first bed being there already.
    struct Case { const char* ward; const char* number; const char* result; } cases[] = {
        {"General Ward", "GW 201", "bed-gen-GW-201"},
        {"General Ward", "GW-201", "Bed number 'GW-201' already exists."},  // same ID as GW 201
        {"ICU", "GW 201", "Bed number 'GW 201' already exists."},          // number taken in another ward
        {"ICU", "ICU 104", "bed-icu-ICU-104"},
        {"Maternity", "M  1", "bed-mat-M--1"},
    };
    for (const auto& c : cases) {
        auto r = store().add_bed(::medivane::testing::bed_record({{"ward", c.ward}, {"number", c.number}}));
        EXPECT_EQ(r.text, c.result) << c.number;
        // rfind with position 0 is a test for a prefix. The refusals begin with a capital "Bed",
        // so only IDs match.
        EXPECT_EQ(r.ok, std::string(c.result).rfind("bed-", 0) == 0) << c.number;
    }
    // Five attempts with two refusals leave three beds and three outbox rows: a refused bed is
    // neither stored nor journaled.
    EXPECT_EQ(count("SELECT COUNT(*) FROM beds"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 3);
}

TEST_F(ClinicalTest, NewBedIsFreeAndJournalsItsRecord) {
    auto r = store().add_bed(::medivane::testing::bed_record(
        {{"ward", "General"}, {"number", "B 2"}, {"type", "Standard"}, {"daily_rate", 150.0}, {"ventilator", true}}));
    ASSERT_TRUE(r.ok);
    Row row = store().get_beds("General").at(0);
    EXPECT_EQ(row.text("type"), "Standard");
    EXPECT_EQ(row.text("status"), "Available");
    // The row holds the flags as 1 and 0, while the payload below writes them as true and false.
    // The caller left oxygen out, and it still appears in both places as not present.
    EXPECT_EQ(row.integer("ventilator"), 1);
    EXPECT_EQ(row.integer("oxygen"), 0);
    EXPECT_EQ(row.get("daily_rate"), Value(150.0));
    EXPECT_TRUE(row.is_null("patient_id"));
    auto out = last_outbox();
    EXPECT_EQ(out.entity_id, r.text);
    // Compared as whole text, so the order of the keys and the form of the numbers count too: the
    // rate must stay 150.0 and not become 150.
    EXPECT_EQ(out.payload, "{\"ward\": \"General\", \"number\": \"B 2\", \"type\": \"Standard\", "
                           "\"daily_rate\": 150.0, \"oxygen\": false, \"ventilator\": true}");
}

TEST_F(ClinicalTest, BedsAreListedInTextOrder) {
    // Added out of order, so that a list in order of insertion would not pass.
    for (const char* n : {"ICU-2", "ICU-10", "ICU-1"}) bed("ICU", n);
    bed("General Ward", "GW-1");
    // Numbers compare as text, character by character: ICU-10 comes before ICU-2 because 1 sorts
    // before 2. "All" lifts the ward filter. The ward must match in upper and lower case, so "icu"
    // finds nothing.
    struct Case { const char* filter; std::vector<std::string> numbers; } cases[] = {
        {"ICU", {"ICU-1", "ICU-10", "ICU-2"}},
        {"All", {"GW-1", "ICU-1", "ICU-10", "ICU-2"}},
        {"", {"GW-1", "ICU-1", "ICU-10", "ICU-2"}},
        {"icu", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(store().get_beds(c.filter), "number"), c.numbers) << c.filter;
}

TEST_F(ClinicalTest, AdmissionAndDischargeChangeBothSides) {
    clock::FixedClock fixed(kFixedMs);
    const std::string b = bed("ICU", "ICU-1");
    const std::string p = patient("Asha");
    ASSERT_TRUE(store().admit_patient(b, p).ok);
    // Kept from before the clock moves on, because the discharge an hour later must leave
    // admitted_at at this minute. The patient row records the admission to the minute, the bed row
    // only its date.
    const std::string minute = clock::minute_text();
    Row admitted = *store().get_patient_by_id(p);
    EXPECT_EQ(admitted.text("status"), "Admitted");
    EXPECT_EQ(admitted.text("bed_id"), b);
    EXPECT_EQ(admitted.text("admitted_at"), minute);
    Row occupied = store().get_beds().at(0);
    EXPECT_EQ(occupied.text("status"), "Occupied");
    EXPECT_EQ(occupied.text("patient_name"), "Asha");
    EXPECT_EQ(occupied.text("admitted_date"), clock::date_text());
    EXPECT_EQ(last_outbox().payload, "{\"bed_id\": \"" + b + "\", \"patient_id\": \"" + p +
                                         "\", \"patient_name\": \"Asha\", \"date\": \"" + clock::date_text() + "\"}");

    // With an hour in between, a discharge that rewrote admitted_at would show up as a different
    // minute.
    fixed.advance(3600 * 1000);
    ASSERT_TRUE(store().discharge_bed(b).ok);
    Row discharged = *store().get_patient_by_id(p);
    EXPECT_EQ(discharged.text("status"), "Outpatient");
    EXPECT_TRUE(discharged.is_null("bed_id"));
    EXPECT_EQ(discharged.text("admitted_at"), minute);
    Row freed = store().get_beds().at(0);
    EXPECT_EQ(freed.text("status"), "Available");
    EXPECT_TRUE(freed.is_null("patient_id") && freed.is_null("patient_name") && freed.is_null("admitted_date"));
    // The payload still names the patient although the bed row has lost its patient_id by now, so
    // the discharge has to read that ID before it clears the bed.
    EXPECT_EQ(last_outbox().payload, "{\"bed_id\": \"" + b + "\", \"patient_id\": \"" + p + "\"}");

    // A bed without a patient is reset and touches no patient row.
    ASSERT_TRUE(store().discharge_bed(b).ok);
    EXPECT_EQ(last_outbox().payload, "{\"bed_id\": \"" + b + "\", \"patient_id\": null}");
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients WHERE status = 'Outpatient'"), 1);
}

TEST_F(ClinicalTest, AdmissionAndDischargeRefusalsWriteNothing) {
    const std::string b1 = bed("ICU", "ICU-1");
    const std::string b2 = bed("ICU", "ICU-2");
    const std::string asha = patient("Asha");
    const std::string ravi = patient("Ravi");
    ASSERT_TRUE(store().admit_patient(b1, asha).ok);
    // Counted after the one valid admission, so the comparison at the end measures the refusals
    // alone.
    const auto before = count("SELECT COUNT(*) FROM sync_outbox");
    // The last case uses the free bed b2, so only the patient's own admission can be the cause of
    // the refusal. The message for an occupied bed gives the bed's number, while the one for an
    // admitted patient gives the bed's ID.
    struct Case { std::string bed, patient, message; } cases[] = {
        {"bed-none", ravi, "Bed not found."},
        {b2, "pat-none", "Patient not found."},
        {b1, ravi, "Bed ICU-1 is already occupied."},
        {b2, asha, "Asha is already admitted to bed " + b1 + "."},
    };
    for (const auto& c : cases) {
        auto r = store().admit_patient(c.bed, c.patient);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.message);
    }
    auto r = store().discharge_bed("bed-none");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Bed not found.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM beds WHERE status = 'Occupied'"), 1);
    // Ravi was named in two of the refused admissions and must not have been changed by either.
    EXPECT_EQ(store().get_patient_by_id(ravi)->text("status"), "Outpatient");
}

// ---- dashboard ----

TEST_F(ClinicalTest, DashboardHasEightCountersWithTheirNumberKinds) {
    // Without beds the rate is 0 and not the result of a division by zero. The comparison is on
    // the JSON text, so it also requires plain integers here: 0 and not 0.0.
    Json empty = store().get_dashboard_metrics();
    EXPECT_EQ(json_text(empty),
              "{\"total_patients\": 0, \"occupied_beds\": 0, \"total_beds\": 0, \"occupancy_rate\": 0, "
              "\"today_appointments\": 0, \"low_stock_count\": 0, \"total_revenue\": 0, \"pending_sync\": 0}");

    const std::string p = patient("Asha");
    const std::string p2 = patient("Ravi");
    std::vector<std::string> beds = {bed("ICU", "ICU-1"), bed("ICU", "ICU-2"), bed("ICU", "ICU-3")};
    // One occupied bed of three is 33.3 percent and two are 66.7, rounded to one decimal. Each
    // round adds an admission to those before it, so the order of the cases matters.
    struct Case { std::string bed, patient; const char* rate; } cases[] = {
        {beds[0], p, "33.3"}, {beds[1], p2, "66.7"},
    };
    for (const auto& c : cases) {
        store().admit_patient(c.bed, c.patient);
        EXPECT_EQ(json_text(store().get_dashboard_metrics()["occupancy_rate"]), c.rate);
    }
    // Stock equal to the threshold already counts as low: m1 with 50 against 50 is counted, m2
    // with 51 against 50 is not, which gives 1 below.
    exec("INSERT INTO medications (id, name, code, category, stock, min_threshold) VALUES "
         "('m1', 'A', 'A', 'G', 50, 50), ('m2', 'B', 'B', 'G', 51, 50)");
    // Revenue adds up what was paid and not what was billed: 7.5 + 5.0 = 12.5, where the invoice
    // totals would give 15.0.
    exec("INSERT INTO invoices (id, patient_id, patient_name, date, total_amount, paid_amount, items_json) VALUES "
         "('i1', 'p', 'P', '2026-01-01', 10.0, 7.5, '[]'), ('i2', 'p', 'P', '2026-01-01', 5.0, 5.0, '[]')");
    Json m = store().get_dashboard_metrics();
    EXPECT_EQ(m["total_patients"], 2);
    EXPECT_EQ(m["occupied_beds"], 2);
    EXPECT_EQ(m["total_beds"], 3);
    EXPECT_EQ(m["low_stock_count"], 1);
    EXPECT_EQ(json_text(m["total_revenue"]), "12.5");
    // Ten payments of 0.10 are 1.00 to the cent, where a floating sum gives 0.9999999999999999.
    for (int i = 0; i < 10; ++i)
        exec("INSERT INTO invoices (id, patient_id, patient_name, date, total_amount, paid_amount, items_json) VALUES "
             "('d" + std::to_string(i) + "', 'p', 'P', '2026-01-01', 0.1, 0.1, '[]')");
    // The ten payments add 1.00 to the 12.5 from before. Comparing the printed number makes an
    // error in the last digits visible, which a comparison with a tolerance would hide.
    EXPECT_EQ(json_text(store().get_dashboard_metrics()["total_revenue"]), "13.5");
    // m was read before the ten invoices were added, but plain SQL inserts into invoices journal
    // nothing, so the outbox still has the size that m reported.
    EXPECT_EQ(m["pending_sync"], count("SELECT COUNT(*) FROM sync_outbox"));
}

TEST_F(ClinicalTest, TodaysAppointmentsFollowTheLocalDate) {
    // 2026-10-01 20:00 UTC is already 2026-10-02 in a zone five and a half hours ahead.
    ZoneGuard zone("IST-5:30");
    clock::FixedClock fixed(kFixedMs + 10LL * 3600 * 1000 + 30LL * 60 * 1000);
    // Checks the setup first. If the zone did not take effect, the count below would be about
    // another day.
    ASSERT_EQ(clock::date_text(), "2026-10-02");
    // Dates are matched as exact text. The last one ends in a space and is not counted, so two of
    // the five bookings are today's.
    for (const char* date : {"2026-10-02", "2026-10-02", "2026-10-01", "2026-09-17", "2026-10-02 "})
        book(appointment(date, "09:00 AM"));
    EXPECT_EQ(store().get_dashboard_metrics()["today_appointments"], 2);
}

// ---- patients ----

TEST_F(ClinicalTest, PatientSearchUsesLikeOnFourColumnsNewestFirst) {
    // The clock moves one second between registrations, so the three patients have different times
    // and newest first allows a single order.
    clock::FixedClock fixed(kFixedMs);
    patient("Asha Rao", {{"phone", "98450"}, {"mrn", "MRN-A"}});
    fixed.advance(1000);
    const std::string ravi = patient("Ravi", {{"phone", "12345"}});
    store().admit_patient(bed("ICU", "ICU-1"), ravi);
    fixed.advance(1000);
    patient("Meera_K", {{"status", "Discharged"}});
    // The search text works as a LIKE pattern with its wildcards active, so "%" lists all three
    // patients. It may match any part of a column, as 2345 does within 12345.
    struct Case { const char* search; std::vector<std::string> names; } cases[] = {
        {"", {"Meera_K", "Ravi", "Asha Rao"}},
        {"%", {"Meera_K", "Ravi", "Asha Rao"}},
        {"adm", {"Ravi"}},          // status Admitted
        {"ASHA", {"Asha Rao"}},     // ASCII letters ignore case
        {"mrn-a", {"Asha Rao"}},
        {"2345", {"Ravi"}},         // phone
        {"a_k", {"Meera_K"}},       // _ matches any one character
        {"disch", {"Meera_K"}},
        {"nobody", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(store().get_patients(c.search), "name"), c.names) << c.search;
    EXPECT_FALSE(store().get_patient_by_id("pat-none"));
}

TEST_F(ClinicalTest, NewPatientIsStoredAsGivenAndJournalsTheMrnUsed) {
    clock::FixedClock fixed(kFixedMs);  // 1790847000 s: generated MRNs start at 7000
    auto r = store().add_patient(::medivane::testing::patient_record({{"name", "Asha"}, {"mrn", ""}, {"age", 30}}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text.rfind("pat-", 0), 0u);
    Row p = *store().get_patient_by_id(r.text);
    EXPECT_EQ(p.text("mrn"), "MRN-2026-7000");
    EXPECT_EQ(p.text("registered_at"), clock::moment_text());
    // The store adds nothing the caller did not give: not measured stays null.
    struct Case { const char* column; Value value; } stored[] = {
        {"gender", ""}, {"blood_group", ""}, {"status", "Outpatient"}, {"bed_id", {}}, {"bp", {}},
        {"pulse", {}}, {"temp", {}}, {"age", 30},
    };
    for (const auto& c : stored) EXPECT_EQ(p.get(c.column), c.value) << c.column;
    // The payload must carry the generated MRN and the new ID and not just the request as it came
    // in, since the caller knew neither of them.
    const Json payload = Json::parse(last_outbox().payload);
    EXPECT_EQ(payload.at("mrn"), "MRN-2026-7000");
    EXPECT_EQ(payload.at("id"), r.text);
    EXPECT_EQ(payload.at("age"), 30);
    EXPECT_TRUE(payload.at("pulse").is_null());

    auto given = store().add_patient(::medivane::testing::patient_record({{"name", "Ravi"}, {"mrn", "MRN-X-1"}, {"temp", "99.1\u00b0F"}}));
    ASSERT_TRUE(given.ok);
    EXPECT_EQ(store().get_patient_by_id(given.text)->text("mrn"), "MRN-X-1");
    EXPECT_EQ(Json::parse(last_outbox().payload).at("temp"), "99.1\u00b0F");
}

TEST_F(ClinicalTest, TakenMrnPassedByTheCallerIsRefused) {
    patient("Asha", {{"mrn", "MRN-2026-0001"}});
    const auto before = count("SELECT COUNT(*) FROM sync_outbox");
    // A clash on an MRN chosen by the caller is refused; the store does not move on to a free
    // number here, as it does for the MRNs it generates itself.
    auto r = store().add_patient(::medivane::testing::patient_record({{"name", "Ravi"}, {"mrn", "MRN-2026-0001"}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "MRN MRN-2026-0001 is already assigned to another patient.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), before);
}

TEST_F(ClinicalTest, GeneratedMrnMovesOnToTheNextFreeNumber) {
    // Works on its own connection and in one transaction, since one case inserts ten thousand rows
    // and a commit for each would be slow. Without the commit() at the end, the transaction would
    // roll the rows back when it goes out of scope.
    auto fill = [&](int from, int to) {  // four-digit MRNs from..to taken
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        SQLite::Transaction t(db);
        SQLite::Statement q(db, "INSERT INTO patients (id, mrn, name) VALUES (?, ?, 'x')");
        for (int n = from; n <= to; ++n) {
            char mrn[32];
            std::snprintf(mrn, sizeof mrn, "MRN-2026-%04d", n);
            q.bind(1, std::string("fill-") + mrn);
            q.bind(2, mrn);
            q.exec();
            // A statement that has run must be reset before new values can be bound to it.
            q.reset();
        }
        t.commit();
    };
    clock::FixedClock fixed(0);
    // The search starts at the clock's seconds modulo 10000. 1790847000 gives 7000, and with 7000
    // and 7001 taken the next free number is 7002. 1790849998 gives 9998, and with 9998 and 9999
    // taken the search goes on at 0000. In the last case all ten thousand four-digit numbers are
    // gone, so it continues with five digits at 10000.
    struct Case { std::int64_t second; int fill_from, fill_to; std::vector<std::string> mrns; } cases[] = {
        {1790847000, 7000, 7001, {"MRN-2026-7002", "MRN-2026-7003"}},
        {1790849998, 9998, 9999, {"MRN-2026-0000", "MRN-2026-0001"}},  // wraps at 10000
        {1790840005, 0, 9999, {"MRN-2026-10000", "MRN-2026-10001"}},   // four digits used up
    };
    for (const auto& c : cases) {
        // Opening the store again drops the number it had reached in the case before. The table is
        // emptied and filled before the new store generates its first MRN.
        open();
        exec("DELETE FROM patients");
        fill(c.fill_from, c.fill_to);
        fixed.set(c.second * 1000);
        std::vector<std::string> got;
        // The clock stands still between these patients, so the second number can only come from
        // moving past the first.
        for (std::size_t i = 0; i < c.mrns.size(); ++i)
            got.push_back(store().get_patient_by_id(patient("P"))->text("mrn"));
        EXPECT_EQ(got, c.mrns) << c.second;
    }
}

TEST_F(ClinicalTest, PastFourDigitsTheNextMrnFollowsTheHighestAndIsCheckedAgainstTheFile) {
    // Inserts past the store, which is not told about these numbers and can learn of them only
    // from the file.
    auto take = [&](const std::vector<std::string>& mrns) {  // as another workstation would have
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        SQLite::Transaction t(db);
        SQLite::Statement q(db, "INSERT INTO patients (id, mrn, name) VALUES (?, ?, 'x')");
        for (const std::string& mrn : mrns) {
            q.bind(1, "fill-" + mrn);
            q.bind(2, mrn);
            q.exec();
            q.reset();
        }
        t.commit();
    };
    // The whole four-digit range is taken once for both cases, because the DELETE in the loop
    // spares it.
    std::vector<std::string> four;
    for (int n = 0; n <= 9999; ++n) {
        char mrn[32];
        std::snprintf(mrn, sizeof mrn, "MRN-2026-%04d", n);
        four.push_back(mrn);
    }
    take(four);
    clock::FixedClock fixed(kFixedMs);
    // The first case continues after 10007. MRN-2026-100000 has six digits and MRN-X-99999 has
    // another prefix, so neither moves the count, and the gap from 10002 to 10006 stays open.
    struct Case { std::vector<std::string> taken; std::vector<std::string> mrns; } cases[] = {
        {{"MRN-2026-10000", "MRN-2026-10001", "MRN-2026-10007", "MRN-2026-100000", "MRN-X-99999"},
         {"MRN-2026-10008", "MRN-2026-10009"}},
        // The top of five digits taken: the gaps below it are filled first.
        {{"MRN-2026-10000", "MRN-2026-10002", "MRN-2026-99999"}, {"MRN-2026-10001", "MRN-2026-10003"}},
    };
    for (const Case& c : cases) {
        // GLOB has to match the whole value, so only MRNs with exactly four digits stay. The
        // numbers taken for the case before go, and so do the patients added in it.
        exec("DELETE FROM patients WHERE mrn NOT GLOB 'MRN-2026-[0-9][0-9][0-9][0-9]'");
        take(c.taken);
        open();  // a new start of the program: nothing kept yet
        std::vector<std::string> got;
        for (std::size_t i = 0; i < c.mrns.size(); ++i) got.push_back(store().get_patient_by_id(patient("P"))->text("mrn"));
        EXPECT_EQ(got, c.mrns);
    }
    // A number taken in the file after the count moved on is passed over.
    take({"MRN-2026-10004", "MRN-2026-10005"});
    // The store gave out 10003 last and would continue with 10004. Both 10004 and 10005 are in the
    // file by now, so it has to look there and arrives at 10006.
    EXPECT_EQ(store().get_patient_by_id(patient("P"))->text("mrn"), "MRN-2026-10006");
}

TEST_F(ClinicalTest, VitalsUpdateWritesTheGivenValuesKeepsTheOthersAndJournalsTheResult) {
    const std::string p = patient("Asha");
    VitalsRecord vitals;
    vitals.bp = Value("130/85");
    vitals.pulse = Value(std::int64_t{88});
    vitals.spo2 = Value(std::int64_t{95});
    vitals.temp = Value("99.5\u00b0F");
    vitals.rr = Value(std::int64_t{18});
    ASSERT_TRUE(store().update_patient_vitals(p, vitals).ok);
    // Only pulse and notes are set. The fields left unset must keep what the first update wrote
    // and must not be cleared.
    VitalsRecord pulse_only;
    pulse_only.pulse = Value(std::int64_t{90});
    pulse_only.notes = "rechecked";
    ASSERT_TRUE(store().update_patient_vitals(p, pulse_only).ok);
    Row row = *store().get_patient_by_id(p);
    EXPECT_EQ(row.text("bp"), "130/85");
    EXPECT_EQ(row.integer("pulse"), 90);
    EXPECT_EQ(row.integer("rr"), 18);
    EXPECT_EQ(row.text("notes"), "rechecked");
    auto out = last_outbox();
    EXPECT_EQ(out.action, "UPDATE_VITALS");
    EXPECT_EQ(out.payload, "{\"bp\": \"130/85\", \"pulse\": 90, \"spo2\": 95, \"temp\": \"99.5\\u00b0F\", "
                           "\"rr\": 18, \"notes\": \"rechecked\"}");
}

// ---- appointments ----

TEST_F(ClinicalTest, AppointmentsCopyTheirRecordsNamesAndAreOrderedByTimeOfDay) {
    // The names late and early follow the order as text, where "02:00 PM" sorts before "09:00 AM".
    // The list must go by the time of day, so it reads first, late, early.
    const std::string late = book(appointment("2026-10-01", "09:00 AM"));
    const std::string early = book(appointment("2026-10-01", "02:00 PM", "doc-2"));
    const std::string first = book(appointment("2026-09-30", "11:00 AM"));
    Row a = store().get_appointments().at(1);
    EXPECT_EQ(a.text("id"), late);  // "09:00 AM" before "02:00 PM"
    // Tokens count within a date and across doctors: on 2026-10-01 the booking with doc-1 gets
    // A-01 and the one with doc-2 gets A-02. The booking for 2026-09-30 starts again at A-01
    // although it was made last.
    EXPECT_EQ(a.text("token_number"), "A-01");
    EXPECT_EQ(store().get_appointments().at(2).text("token_number"), "A-02");
    EXPECT_EQ(a.text("patient_name"), "Asha");
    EXPECT_EQ(a.text("mrn"), "MRN-T-1");
    EXPECT_EQ(a.text("doctor_name"), "Dr. Rao");
    EXPECT_EQ(store().get_appointments().at(2).text("specialty"), "Neurology");
    // The booking named the patient and the doctor by ID only. Their names, the MRN and the
    // specialty were looked up in the stored records and copied into the appointment.
    EXPECT_EQ(last_outbox().payload,
              "{\"patient_id\": \"pat-1\", \"patient_name\": \"Asha\", \"mrn\": \"MRN-T-1\", \"doctor_id\": \"doc-1\", "
              "\"doctor_name\": \"Dr. Rao\", \"specialty\": \"Cardiology\", \"date\": \"2026-09-30\", \"time\": "
              "\"11:00 AM\", \"token_number\": \"A-01\", \"type\": \"Consultation\", \"status\": \"Booked\", "
              "\"notes\": \"\", \"id\": \"" + first + "\"}");

    // The second argument is the status the appointment has now, the third is the new one. Only
    // the new status goes into the payload.
    ASSERT_TRUE(store().change_appointment_status(late, "Booked", "Completed").ok);
    EXPECT_EQ(last_outbox().payload, "{\"status\": \"Completed\"}");
    // "All Doctors" and "All" lift their filters, and two given filters must both match. After the
    // change above, Dr. Rao has one Completed and one Booked appointment and Dr. Sen one Booked.
    struct Case { const char* doctor; const char* status; std::size_t n; } cases[] = {
        {"", "", 3}, {"All Doctors", "All", 3}, {"Dr. Rao", "", 2}, {"Dr. Rao", "Completed", 1},
        {"", "Booked", 2}, {"Dr. Sen", "Completed", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store().get_appointments(c.doctor, c.status).size(), c.n) << c.doctor << "/" << c.status;
}

TEST_F(ClinicalTest, IncompleteAppointmentFailsWithoutTrace) {
    struct Case { const char* key; const char* id; const char* message; } cases[] = {
        {"patient_id", "pat-none", "Patient not found."}, {"doctor_id", "doc-none", "Doctor not found."},
        {"patient_id", "", "Patient not found."},
    };
    for (const Case& c : cases) {
        Json a = appointment("2026-10-01", "09:00 AM");
        // One ID of an otherwise valid booking is overwritten, so the refusal can only come from
        // that field.
        a[c.key] = c.id;
        const OpResult r = store().add_appointment(::medivane::testing::appointment_record(a));
        EXPECT_FALSE(r.ok) << c.key;
        EXPECT_EQ(r.text, c.message);
        EXPECT_EQ(r.refusal, Refusal::NotFound);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM appointments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
}

// ---- prescriptions ----

TEST_F(ClinicalTest, PrescriptionKeepsItsItemsAsAListInTheRowAndThePayload) {
    clock::FixedClock fixed(kFixedMs);
    // The test writes no patient or doctor row: the prescription is stored with the names the
    // record gives, without the lookup that a booking goes through.
    PrescriptionRecord rx{.patient_id = "pat-1", .patient_name = "Asha", .doctor_id = "doc-1",
                          .doctor_name = "Dr. Rao", .diagnosis = "Fever", .instructions = "",
                          .items = {{"Paracetamol", "PCM", "500mg", "BID", "7 days"}}};
    const std::string id = store().add_prescription(rx);
    EXPECT_EQ(id.rfind("rx-", 0), 0u);
    const std::string date = clock::date_text();
    // The same text is expected in the row and in the payload. In the payload it stands as a JSON
    // list and not as a quoted string, so a reader does not have to parse it a second time.
    const std::string items =
        "[{\"name\": \"Paracetamol\", \"code\": \"PCM\", \"dosage\": \"500mg\", \"freq\": \"BID\", "
        "\"duration\": \"7 days\"}]";
    EXPECT_EQ(last_outbox().payload,
              "{\"patient_id\": \"pat-1\", \"patient_name\": \"Asha\", \"doctor_id\": \"doc-1\", \"doctor_name\": "
              "\"Dr. Rao\", \"diagnosis\": \"Fever\", \"instructions\": \"\", \"items\": " + items + ", \"id\": \"" +
                  id + "\", \"date\": \"" + date + "\", \"entered_by\": null}");
    const Row stored = *store().get_prescription(id);
    EXPECT_EQ(stored.text("items_json"), items);
    EXPECT_EQ(stored.text("date"), date);
    EXPECT_EQ(stored.text("doctor_name"), "Dr. Rao");
    EXPECT_TRUE(stored.is_null("entered_by"));
}

TEST_F(ClinicalTest, AFileFromBeforeWhoEnteredPrescriptionsGainsTheColumnAndKeepsItsRows) {
    const std::string old_rx = store().add_prescription(
        {.patient_id = "pat-1", .patient_name = "Asha", .doctor_id = "doc-1", .doctor_name = "Dr. Rao",
         .diagnosis = "Fever", .instructions = "Rest", .items = {{"Paracetamol", "PCM", "500mg", "BID", "7 days"}}});
    close();
    // Dropping the column gives the table its earlier shape. The store is closed for this, so that
    // the next open() meets a file without entered_by and has to add it.
    exec("ALTER TABLE prescriptions DROP COLUMN entered_by");
    open();
    const Row kept = *store().get_prescription(old_rx);
    EXPECT_EQ(kept.text("diagnosis"), "Fever");
    EXPECT_EQ(kept.text("instructions"), "Rest");
    EXPECT_TRUE(kept.is_null("entered_by"));
    const std::string new_rx = store().add_prescription(
        {.patient_id = "pat-1", .patient_name = "Asha", .doctor_id = "doc-1", .doctor_name = "Dr. Rao",
         .diagnosis = "Cough", .instructions = "", .items = {{"Paracetamol", "PCM", "500mg", "BID", "5 days"}},
         .entered_by = "usr-adm"});
    EXPECT_EQ(store().get_prescription(new_rx)->text("entered_by"), "usr-adm");
    EXPECT_EQ(store().count_prescriptions(), 2);
}
