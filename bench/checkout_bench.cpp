// The checkout command on a five-line sale, against the bare SQL of the same
// reads and writes on the same kind of file (WAL, synchronous=FULL), prepared
// once, in one transaction: the command's validation, pricing in cents,
// receipt numbering and outbox text must cost little next to the commit.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>

#include "bench_support.h"
#include "checkout_loop.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/schema.h"
#include "services/commands/sales.h"

using namespace medivane;

namespace {

// Taken from the loop that drives the command, so that both benchmarks sell from equally large
// stocks with equally many lines.
constexpr int kMedications = bench::kCheckoutMedications;
constexpr int kLines = bench::kCheckoutLines;

// Deletes any earlier file of that name, lets the store create the schema and close, then adds the
// medications over a bare connection. Each benchmark passes its own name, so neither meets the
// other's sales.
std::string make_file(const char* name) {
    const std::string path = bench::bench_dir() + "/" + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    { Database seed(path, std::string("bench")); }
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    // The insert names no columns, so its values depend on the table's own column order.
    SQLite::Statement med(db, "INSERT INTO medications VALUES (?, ?, ?, 'General', 100000000, 'Tablets', 50, ?, "
                              "'BT-1', '2028-12-31')");
    for (int i = 0; i < kMedications; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "SKU-%05d", i);
        med.bind(1, "med-" + std::to_string(i));
        med.bind(2, "Medicine " + std::to_string(i));
        med.bind(3, code);
        // Runs from 1.25 to 400.25 in steps of one and starts over after 400 rows: row 401 gets
        // 2.25 again.
        med.bind(4, 1.25 + i % 400);
        med.exec();
        med.reset();
    }
    t.commit();
    return path;
}

std::string med_id(int sale, int line) { return bench::checkout_med_id(sale, line); }

// The file is built while the arguments are evaluated, before the timed loop starts.
void BM_Checkout5Lines(benchmark::State& state) { bench::run_checkouts(state, make_file("checkout_command.db")); }

// What the command makes SQLite do, and nothing else: read the five
// medications and two settings, find the next receipt number, read each
// medication's lots and take the quantity from the first (the triggers keep
// the stock), record what left the lot, insert the sale, its invoice row and
// its outbox row, commit. Texts are made
// the simplest way; amounts are fixed.
void BM_BareCheckoutSql(benchmark::State& state) {
    const std::string path = make_file("checkout_bare.db");
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    // WAL mode is stored in the file, but synchronous and busy_timeout hold only for this
    // connection and must be set on it. With FULL, each commit waits for the log to be flushed to
    // disk.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    db.exec("PRAGMA busy_timeout=5000");
    SQLite::Statement med(db, "SELECT id, code, name, price, stock FROM medications WHERE id = ?");
    SQLite::Statement setting(db, "SELECT value FROM settings WHERE key = ?");
    SQLite::Statement lots(db, "SELECT id, lot_number, expiry_date, received_at, quantity FROM medication_lots "
                               "WHERE med_id = ? AND quantity > 0");
    // The quantity condition keeps a lot from going below zero: taking 5 from a lot of 3 changes
    // no row.
    SQLite::Statement take(db, "UPDATE medication_lots SET quantity = quantity - ?1 WHERE id = ?2 AND quantity >= ?1");
    SQLite::Statement issue(db, "INSERT INTO lot_issues (at, lot_id, lot_number, expiry_date, med_id, med_name, qty, "
                                "kind, record_id, receipt_number, door, staff) "
                                "VALUES (?, ?, 'BT-1', '2028-12-31', ?, 'Medicine', ?, 'sale', ?, ?, 'desk', 'admin')");
    // Finds the highest number among ids that are POS- followed by digits only. Sorting by length
    // first puts POS-100000 above POS-99999, which plain text order would not. The limit of 22
    // characters leaves at most 18 digits, which fit a 64-bit integer.
    SQLite::Statement last(db, "SELECT invoice_id FROM pos_sales WHERE invoice_id GLOB 'POS-[0-9]*' "
                               "AND substr(invoice_id, 5) NOT GLOB '*[^0-9]*' AND length(invoice_id) <= 22 "
                               "ORDER BY length(invoice_id) DESC, invoice_id DESC LIMIT 1");
    // Looks in both tables because the receipt number also serves as the invoice's id.
    SQLite::Statement taken(db, "SELECT 1 FROM pos_sales WHERE invoice_id = ?1 UNION ALL "
                                "SELECT 1 FROM invoices WHERE id = ?1");
    SQLite::Statement sale(db, "INSERT INTO pos_sales (id, invoice_id, patient_name, cashier_name, subtotal, tax, "
                               "discount, total, tendered, change_amount, payment_method, timestamp, items_json) "
                               "VALUES (?, ?, 'Walk-in OTC Customer', 'admin', 10, 0.5, 0, 10.5, 20, 9.5, 'Cash', ?, ?)");
    SQLite::Statement invoice(db, "INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, "
                                  "paid_amount, status, payment_method, items_json) VALUES (?, 'WALKIN', "
                                  "'Walk-in OTC Customer', 'POS-RECEIPT', ?, 10.5, 10.5, 'Paid', 'Cash', ?)");
    SQLite::Statement outbox(db, "INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, "
                                 "status) VALUES ('pos_sale', ?, 'CREATE', ?, ?, 'Pending')");
    // Counts from 0 at each call of this function, which the library may make several times to
    // settle the iterations. The numbers do not collide because make_file starts from an empty
    // file each time.
    int n = 0;
    for (auto _ : state) {
        // Takes the write lock before the first read, so no other writer can change the stock or
        // use the number between the reads and the inserts.
        db.exec("BEGIN IMMEDIATE");
        std::string items = "[";
        for (int line = 0; line < kLines; ++line) {
            med.bind(1, med_id(n, line));
            med.executeStep();
            items += std::string(line ? ", " : "") + "{\"med_id\": \"" + med.getColumn(0).getString() + "\"}";
            med.reset();
        }
        items += "]";
        for (const char* key : {"tax_rate", "currency"}) {
            setting.bind(1, key);
            setting.executeStep();
            setting.reset();
        }
        // Run for its cost alone: the number used below comes from n, so the first sale is
        // POS-00001.
        last.executeStep();
        last.reset();
        char number[32];
        std::snprintf(number, sizeof number, "POS-%05d", n + 1);
        taken.bind(1, number);
        taken.executeStep();
        taken.reset();
        const std::string id = "pos-" + std::to_string(n), moment = clock::moment_text();
        for (int line = 0; line < kLines; ++line) {
            lots.bind(1, med_id(n, line));
            lots.executeStep();
            // Read before the reset, after which the row is no longer available.
            const std::int64_t lot_id = lots.getColumn(0).getInt64();
            lots.reset();
            take.bind(1, 1 + line);
            take.bind(2, lot_id);
            take.exec();
            take.reset();
            issue.bind(1, moment);
            issue.bind(2, lot_id);
            issue.bind(3, med_id(n, line));
            issue.bind(4, 1 + line);
            issue.bind(5, id);
            issue.bind(6, number);
            issue.exec();
            issue.reset();
        }
        sale.bind(1, id);
        sale.bind(2, number);
        sale.bind(3, moment);
        sale.bind(4, items);
        sale.exec();
        sale.reset();
        invoice.bind(1, number);
        // The first ten characters are the date without the time.
        invoice.bind(2, moment.substr(0, 10));
        invoice.bind(3, items);
        invoice.exec();
        invoice.reset();
        outbox.bind(1, id);
        // items is already a JSON array, so it goes in without quotes.
        outbox.bind(2, "{\"invoice_id\": \"" + std::string(number) + "\", \"items\": " + items + "}");
        outbox.bind(3, moment);
        outbox.exec();
        outbox.reset();
        // Inside the timed loop on purpose: the flush it waits for is the cost that the command's
        // own work is weighed against.
        db.exec("COMMIT");
        ++n;
    }
}

}  // namespace

BENCHMARK(BM_Checkout5Lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCheckoutSql)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // At 1.3 the command may take 1300 us where the bare SQL takes 1000. If a filter leaves out
    // either benchmark, the figure reads "not measured".
    reporter.ratio("checkout of a 5-line sale vs the bare SQL of the same writes", "BM_Checkout5Lines",
                   "BM_BareCheckoutSql", 1.3);
    benchmark::Shutdown();
    return 0;
}
