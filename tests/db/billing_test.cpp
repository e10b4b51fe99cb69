// Invoices as the store keeps them: the patient's name and MRN read from the
// patient, settling in full, and the billing list's count and receipts total
// kept by triggers.
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "support/records.h"
#include "support/temp_store.h"

using namespace medivane;
using medivane::testing::invoice_record;
using medivane::testing::kFixedMs;
using medivane::testing::patient_record;
using medivane::testing::TempStore;

namespace {

class BillingTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        patient = store().add_patient(patient_record({{"name", "Asha <Rao>"}, {"mrn", "MRN-2026-0007"}})).text;
    }
    // What the triggers keep against what the table holds now.
    void expect_kept(const char* when) {
        EXPECT_EQ(store().count_invoices(), count("SELECT COUNT(*) FROM invoices")) << when;
        EXPECT_EQ(store().get_total_receipts_cents(),
                  count("SELECT COALESCE(SUM(CAST(ROUND(paid_amount * 100) AS INTEGER)), 0) FROM invoices"))
            << when;
    }
    void raw_invoice(const std::string& id, const char* paid) {
        exec("INSERT INTO invoices (id, patient_id, patient_name, date, total_amount, paid_amount, items_json) "
             "VALUES ('" + id + "', 'WALKIN', 'Walk-in', '2026-01-01', 99.99, " + paid + ", '[]')");
    }
    std::string patient;
};

TEST_F(BillingTest, AnInvoiceTakesThePatientFromItsRecordAndSettlesInFull) {
    clock::FixedClock fixed(kFixedMs);
    InvoiceRecord r = invoice_record(patient, 0, 0);
    r.items = {{"ICU Stay", 125000}, {"Lab <Panel> & Co", 5}};
    r.total = 125005;
    r.paid = 25000;
    r.status = "Pending";
    r.payment_method = "Insurance / Co-pay";
    const OpResult made = store().add_invoice(r);
    ASSERT_TRUE(made.ok) << made.text;
    const Row inv = store().get_invoices().at(0);
    EXPECT_EQ(inv.text("id"), made.text);
    EXPECT_EQ(inv.text("patient_name"), "Asha <Rao>");
    EXPECT_EQ(inv.text("mrn"), "MRN-2026-0007");
    EXPECT_EQ(inv.get("total_amount"), Value(1250.05));
    EXPECT_EQ(inv.get("paid_amount"), Value(250.0));
    EXPECT_EQ(inv.text("items_json"), "[{\"item\": \"ICU Stay\", \"cost\": 1250.0}, {\"item\": \"Lab <Panel> & Co\", \"cost\": 0.05}]");
    // The journal keeps the keys peers read, in their order.
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox WHERE entity = 'invoice'"),
              "{\"patient_id\": \"" + patient + "\", \"patient_name\": \"Asha <Rao>\", \"mrn\": \"MRN-2026-0007\", "
              "\"total_amount\": 1250.05, \"paid_amount\": 250.0, \"status\": \"Pending\", "
              "\"payment_method\": \"Insurance / Co-pay\", \"items\": " + inv.text("items_json") +
              ", \"id\": \"" + made.text + "\", \"date\": \"" + clock::date_text() + "\"}");

    ASSERT_TRUE(store().mark_invoice_paid(made.text).ok);
    const Row paid = store().get_invoices().at(0);
    EXPECT_EQ(paid.text("status"), "Paid");
    EXPECT_EQ(paid.get("paid_amount"), Value(1250.05));
    EXPECT_EQ(text("SELECT payload_json FROM sync_outbox ORDER BY id DESC LIMIT 1"),
              "{\"paid_amount\": 1250.05, \"status\": \"Paid\"}");
}

TEST_F(BillingTest, RefusedInvoiceWritesChangeNothing) {
    const std::string settled = store().add_invoice(invoice_record(patient, 10.0, 10.0)).text;
    const std::int64_t outbox = outbox_rows();
    struct Case { const char* what; OpResult result; Refusal kind; const char* message; } cases[] = {
        {"an unknown patient", store().add_invoice(invoice_record("pat-none", 10.0, 0.0)), Refusal::NotFound,
         "Patient not found."},
        {"an unknown invoice", store().mark_invoice_paid("inv-none"), Refusal::NotFound, "Invoice not found."},
        {"an invoice already paid", store().mark_invoice_paid(settled), Refusal::Conflict, ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.ok) << c.what;
        EXPECT_EQ(c.result.refusal, c.kind) << c.what;
        if (*c.message) EXPECT_EQ(c.result.text, c.message) << c.what;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(outbox_rows(), outbox);
}

TEST_F(BillingTest, TheKeptCountAndReceiptsFollowEveryChange) {
    expect_kept("a new file");
    const std::string a = store().add_invoice(invoice_record(patient, 300.0, 0.0)).text;
    const std::string b = store().add_invoice(invoice_record(patient, 30.30, 10.10)).text;
    expect_kept("after two invoices");
    raw_invoice("inv-sale", "99.99");  // a point-of-sale sale's invoice is written by other code
    expect_kept("after a sale's invoice");
    ASSERT_TRUE(store().mark_invoice_paid(a).ok);
    ASSERT_TRUE(store().mark_invoice_paid(b).ok);
    expect_kept("after settling");
    EXPECT_EQ(store().get_total_receipts_cents(), 30000 + 3030 + 9999);
    exec("UPDATE invoices SET paid_amount = NULL WHERE id = 'inv-sale'");
    exec("UPDATE invoices SET status = 'Pending' WHERE id = '" + a + "'");  // not the paid amount: no change
    expect_kept("after edits behind the store's back");
    exec("DELETE FROM invoices WHERE id = '" + b + "'");
    expect_kept("after a deletion");
    EXPECT_EQ(store().count_invoices(), 2);
    EXPECT_EQ(store().get_total_receipts_cents(), 30000);
}

// A file from before the kept totals is counted once on its next start and
// kept by the triggers from then on.
TEST_F(BillingTest, AnOlderFileIsCountedOnceOnItsNextStart) {
    store().add_invoice(invoice_record(patient, 12.0, 12.0));
    close();
    exec("DROP TRIGGER invoices_counted_in; DROP TRIGGER invoices_counted_out; DROP TRIGGER invoices_summed_again;"
         "DROP TABLE invoices_total;");
    raw_invoice("inv-old", "0.5");
    open();
    EXPECT_EQ(store().count_invoices(), 2);
    EXPECT_EQ(store().get_total_receipts_cents(), 1250);
    raw_invoice("inv-new", "1.25");
    open();  // counted once only: the trigger counted the last one
    EXPECT_EQ(store().count_invoices(), 3);
    EXPECT_EQ(store().get_total_receipts_cents(), 1375);
    expect_kept("after the next start");
}

// An absurd amount written by an older version (a LAN sale's total near 1e17)
// must not stop the store from opening or the billing list from reading.
TEST_F(BillingTest, AnAbsurdPaidAmountInAnOlderFileStillOpens) {
    close();
    exec("DROP TRIGGER invoices_counted_in; DROP TRIGGER invoices_counted_out; DROP TRIGGER invoices_summed_again;"
         "DROP TABLE invoices_total;");
    raw_invoice("inv-a", "1e17");
    raw_invoice("inv-b", "1e17");
    ASSERT_NO_THROW(open());
    EXPECT_EQ(store().count_invoices(), 2);
    EXPECT_GT(store().get_total_receipts_cents(), std::int64_t{1} << 62);
}

}  // namespace
