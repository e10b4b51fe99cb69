// The billing list and the point of sale's scanner at hospital scale, each
// against the bare SQL that returns the same data from the same file:
//   billing refresh_data with 1 000 000 invoices vs one page's bare SQL (the
//   page and the kept count and receipts total), and the full count and sum
//   that a refresh used to run, for the record;
//   Enter on an exact code with 10 000 medications vs the widget work any scan
//   makes Qt do (a bare SELECT is no reference for widget work).
#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "db/database.h"
#include "db/schema.h"
#include "ui/components/prompts.h"
#include "ui/views/billing_view.h"
#include "ui/views/pos_view.h"

using namespace medivane;

namespace {

constexpr int kInvoices = 1000000;
constexpr int kMedications = 10000;

// Boxes would stop a benchmark; none is expected, and any would be counted here.
struct SilentPrompts : Prompts {
    void warning(QWidget*, const QString&, const QString&) override { ++shown; }
    void critical(QWidget*, const QString&, const QString&) override { ++shown; }
    void information(QWidget*, const QString&, const QString&) override { ++shown; }
    static inline int shown = 0;
};

std::string code_of(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "SKU-%05d", i);
    return code;
}

std::string generate() {
    const std::string path = bench::bench_dir() + "/sales_bench.db";
    std::filesystem::remove(path);
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode=OFF");
        db.exec("PRAGMA synchronous=OFF");
        db.exec(CREATE_TABLES_SQL);
        SQLite::Transaction t(db);
        SQLite::Statement inv(db, "INSERT INTO invoices VALUES (?, 'pat-1', ?, 'MRN-2026-0001', ?, ?, ?, ?, 'Cash', "
                                  "'[{\"item\": \"Consultation\", \"cost\": 500.0}]')");
        for (int i = 0; i < kInvoices; ++i) {
            char date[16];
            std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 20 + i / 200000, 1 + i / 20000 % 12, 1 + i / 700 % 28);
            const double total = 100.0 + i % 4900, paid = i % 4 ? total : 0.0;
            inv.bind(1, "inv-" + std::to_string(1700000000000LL + i));
            inv.bind(2, "Patient " + std::to_string(i % 5000));
            inv.bind(3, date);
            inv.bind(4, total);
            inv.bind(5, paid);
            inv.bind(6, paid > 0 ? "Paid" : "Pending");
            inv.exec();
            inv.reset();
        }
        SQLite::Statement med(db, "INSERT INTO medications VALUES (?, ?, ?, 'General', 1000000, 'Tablets', 50, 2.5, "
                                  "'BT-1', '2028-12-31')");
        for (int i = 0; i < kMedications; ++i) {
            med.bind(1, "med-" + std::to_string(i));
            med.bind(2, "Medicine " + std::to_string(i));
            med.bind(3, code_of(i));
            med.exec();
            med.reset();
        }
        t.commit();
        db.exec(CREATE_INDEXES_SQL);
        db.exec("ANALYZE");
    }
    return path;
}

std::string& db_path() {
    static std::string path = generate();
    return path;
}

Database& store() {
    static Database db(db_path());
    return db;
}

void BM_BillingRefresh(benchmark::State& state) {
    BillingView view(store());
    for (auto _ : state) view.refresh_data();
}

// The same data as a refresh, by bare SQL: the first page and the kept totals.
void BM_BareBillingSql(benchmark::State& state) {
    SQLite::Database db(db_path(), SQLite::OPEN_READONLY);
    SQLite::Statement totals(db, "SELECT n, paid_cents FROM invoices_total WHERE id = 1");
    SQLite::Statement page(db, "SELECT * FROM invoices ORDER BY date DESC, id DESC LIMIT 10 OFFSET 0");
    for (auto _ : state) {
        totals.executeStep();
        benchmark::DoNotOptimize(totals.getColumn(0).getInt64() + totals.getColumn(1).getInt64());
        totals.reset();
        while (page.executeStep())
            for (int c = 0; c < page.getColumnCount(); ++c) benchmark::DoNotOptimize(page.getColumn(c).getText());
        page.reset();
    }
}

// What each refresh ran before the totals were kept: a count and a sum over every invoice.
void BM_BareBillingCountAndSum(benchmark::State& state) {
    SQLite::Database db(db_path(), SQLite::OPEN_READONLY);
    SQLite::Statement count(db, "SELECT COUNT(*) FROM invoices");
    SQLite::Statement sum(db, "SELECT COALESCE(SUM(CAST(ROUND(paid_amount * 100) AS INTEGER)), 0) FROM invoices");
    for (auto _ : state) {
        count.executeStep();
        sum.executeStep();
        benchmark::DoNotOptimize(count.getColumn(0).getInt64() + sum.getColumn(0).getInt64());
        count.reset();
        sum.reset();
    }
}

// A cashier's scans: three codes to a cart, then the next customer.
void BM_ScanToCart(benchmark::State& state) {
    POSView view(store());
    auto* field = view.findChild<QLineEdit*>("pos_search");
    int i = 0;
    for (auto _ : state) {
        field->setText(QString::fromStdString(code_of(i * 7919 % kMedications)));
        view.on_barcode_or_search_enter();
        if (++i % 3 == 0) view.clear_cart();
    }
    if (SilentPrompts::shown) state.SkipWithError("a box was shown");
}

// The same scans timed from the Enter only: the scanner's typing into the
// field and the next customer's empty cart are left out of the clock.
void BM_EnterOnScannedCode(benchmark::State& state) {
    POSView view(store());
    auto* field = view.findChild<QLineEdit*>("pos_search");
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (i % 3 == 0) view.clear_cart();
        field->setText(QString::fromStdString(code_of(i * 7919 % kMedications)));
        ++i;
        state.ResumeTiming();
        view.on_barcode_or_search_enter();
    }
    if (SilentPrompts::shown) state.SkipWithError("a box was shown");
}

// What any scan must make Qt do, with no store and no view around it: the
// scanner's text typed and cleared from a line edit, a row of four cells added
// to a table and brought into view, three totals written and the tendered box
// raised. A floor under the view's figure, not a target for it.
void BM_ScanWidgetsAlone(benchmark::State& state) {
    QWidget window;
    QLineEdit field(&window);
    QTableWidget cart(0, 4, &window);
    QLabel subtotal(&window), tax(&window), total(&window);
    QDoubleSpinBox tendered(&window);
    tendered.setRange(0.0, 1e9);
    int i = 0;
    for (auto _ : state) {
        field.setText(QString::fromStdString(code_of(i * 7919 % kMedications)));
        if (i % 3 == 0) cart.setRowCount(0);
        const int row = cart.rowCount();
        cart.setRowCount(row + 1);
        for (int col = 0; col < 4; ++col) cart.setItem(row, col, new QTableWidgetItem(QString::number(i + col)));
        cart.selectRow(row);
        cart.scrollToItem(cart.item(row, 0));
        subtotal.setText(QString::number(i));
        tax.setText(QString::number(i + 1));
        total.setText(QString::number(i + 2));
        tendered.setValue(i % 1000);
        field.clear();
        ++i;
    }
}

void BM_BareSelectByCode(benchmark::State& state) {
    SQLite::Database db(db_path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT * FROM medications WHERE code = ? COLLATE NOCASE");
    int i = 0;
    for (auto _ : state) {
        q.bind(1, code_of(i++ * 7919 % kMedications));
        while (q.executeStep())
            for (int c = 0; c < q.getColumnCount(); ++c) benchmark::DoNotOptimize(q.getColumn(c).getText());
        q.reset();
    }
}

}  // namespace

BENCHMARK(BM_BillingRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBillingSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBillingCountAndSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanToCart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnterOnScannedCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanWidgetsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSelectByCode)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Prompts::install(std::make_unique<SilentPrompts>());
    benchmark::Initialize(&argc, argv);
    db_path();
    bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("billing refresh_data, 1,000,000 invoices, vs one page's bare SQL with the kept totals",
                   "BM_BillingRefresh", "BM_BareBillingSql", 1.5);
    reporter.ratio("billing refresh_data, 1,000,000 invoices, vs the full count + sum it used to run",
                   "BM_BillingRefresh", "BM_BareBillingCountAndSum", 1.0);
    // A scan is widget work around one indexed read: its floor is the widgets' own cost.
    reporter.ratio("scan to cart, 10,000 medications, vs a scan's widget work alone (and under 16 ms)",
                   "BM_ScanToCart", "BM_ScanWidgetsAlone", 1.5);
    reporter.ratio("Enter on a scanned code (typing and next customer untimed) vs a scan's widget work alone",
                   "BM_EnterOnScannedCode", "BM_ScanWidgetsAlone", 1.5);
    reporter.ratio("a scan's widget work alone (no store, no view) vs bare indexed SELECT by code",
                   "BM_ScanWidgetsAlone", "BM_BareSelectByCode", 3.0);
    benchmark::Shutdown();
    return 0;
}
