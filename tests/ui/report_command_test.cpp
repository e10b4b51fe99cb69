// The reports from the real program's command line: a PDF that pdftotext
// reads back with the figures, a CSV that reads back as the report's cells,
// refusals with status 1 and nothing written, and the audit row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QThread>
#include <algorithm>
#include <map>
#include <SQLiteCpp/SQLiteCpp.h>
#include <QProcess>
#include <QTemporaryDir>

#include "core/csv.h"
#include "db/backup.h"
#include "db/database.h"
#include "services/reports/report.h"
#include "support/receipt_capture.h"
#include "ui/components/report_pdf.h"
#include "support/test_programs.h"

namespace {

// What one run of the program left behind; exit_code is -1 when the run did not finish.
struct Ran {
    int exit_code;
    QString out, err;
};

// Runs the built program as a separate process on the given database and waits for it, so the
// tests see the same exit status and output streams as a shell would.
Ran run_report_program(const QString& db_path, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEDIVANE_DB", db_path);
    env.remove("DISPLAY");  // a nightly job has no screen
    p.setProcessEnvironment(env);
    p.start(medivane::testing::beside_test_program_q(MEDIVANE_BINARY), args);
    // Also false when the program could not be started. The -1 returned then cannot be taken for
    // the 0 or 1 that the tests expect.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        p.waitForFinished();
        return {-1, {}, "did not finish"};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Comes before the raw connection, which opens without the create flag and needs the file
        // and its tables to be there.
        medivane::Database store(db().toStdString(), std::string("pw"));
        SQLite::Database raw(db().toStdString(), SQLite::OPEN_READWRITE);
        // The rows sit on edges. inv-2 is still pending, so its 20.05 counts as received but not
        // as a settled invoice, and pos-2 falls in the last second of its day.
        raw.exec(R"SQL(
INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, payment_method, items_json) VALUES
  ('inv-1', 'p1', 'A', 'M-1', '2026-11-01', 100.10, 100.10, 'Paid', 'Cash', '[]'),
  ('inv-2', 'p1', 'A', 'M-1', '2026-11-01', 50.00, 20.05, 'Pending', 'Cash', '[]');
INSERT INTO pos_sales (id, invoice_id, cashier_name, subtotal, tax, discount, total, tendered, payment_method, timestamp, items_json) VALUES
  ('pos-1', 'POS-00001', 'c', 10.00, 0.50, 0.00, 10.50, 20.00, 'Cash', '2026-11-01 10:00:00', '[]'),
  ('pos-2', 'POS-00002', 'c', 0.10, 0.01, 0.01, 0.10, 0.10, 'Card', '2026-11-02 23:59:59', '[]');
)SQL");
    }
    QString db() const { return dir_.filePath("medivane.db"); }
    QString file(const char* name) const { return dir_.filePath(name); }
    // Counts only audit rows for the revenue report over November 2026, whatever follows the
    // period in the summary.
    std::int64_t audit_rows() const {
        SQLite::Database raw(db().toStdString(), SQLite::OPEN_READONLY);
        return raw.execAndGet("SELECT COUNT(*) FROM audit_log WHERE action = 'make_report' AND entity_id = 'revenue' "
                              "AND summary LIKE 'Revenue, 2026-11-01 to 2026-11-30, %'")
            .getInt64();
    }

private:
    QTemporaryDir dir_;
};

TEST_F(ReportCommand, WritesAPdfWithTheFiguresOwnerOnly) {
    // The child process inherits this mask. Under 022 an ordinary new file would come out as 0644,
    // so finding 0600 shows that the program narrows the mode itself. The mask belongs to the
    // whole process, hence the restore right after the run.
    const mode_t umask_before = ::umask(022);
    const Ran ran = run_report_program(
        db(), {"--report", "revenue", "--from", "2026-11-01", "--to", "2026-11-30", "--format", "pdf", "--out", file("rev.pdf")});
    ::umask(umask_before);
    ASSERT_EQ(ran.exit_code, 0) << ran.err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(file("rev.pdf").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString text = medivane::testing::pdf_text(file("rev.pdf"));
    // Placed after the exit status and file mode checks, so those still count without pdftotext;
    // the checks below are skipped with it.
    if (text.isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    // 130.65 is the first day, 120.15 + 10.50, and 130.75 adds the 0.10 of the second day. The tax
    // is 0.50 + 0.01 = 0.51.
    for (const char* expected : {"Sarovan Hospital", "Revenue", "Period: 2026-11-01 to 2026-11-30", "Page 1 of 1",
                                 "by command line", "Invoice receipts",
                                 // 100.10 + 20.05 on the invoices, and the counter's 10.50 + 0.10
                                 "120.15", "130.65", "130.75", "0.51"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    // A4 across (nine columns), body text of 9 pt at least.
    const medivane::testing::PdfWords words = medivane::testing::pdf_words(file("rev.pdf"));
    // Millimetres turned into points, 72 to the inch of 25.4 mm: 297 mm is about 841.9 points and
    // 210 mm about 595.3, each allowed to be one point off.
    EXPECT_NEAR(words.page_width, 297 * 72 / 25.4, 1);
    EXPECT_NEAR(words.page_height, 210 * 72 / 25.4, 1);
    EXPECT_GE(words.median_height(), 9.0);
    EXPECT_EQ(audit_rows(), 1);
}

TEST_F(ReportCommand, WritesACsvThatReadsBackAsTheReport) {
    // Beside a running workstation, which holds its database open.
    medivane::WorkstationStore running(db().toStdString());
    running.open();
    const Ran ran = run_report_program(
        db(), {"--report", "revenue", "--from", "2026-11-01", "--to", "2026-11-30", "--format", "csv", "--out", file("rev.csv")});
    ASSERT_EQ(ran.exit_code, 0) << ran.err.toStdString();
    QFile f(file("rev.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto rows = medivane::parse_csv(f.readAll().toStdString());
    // Has to hold before the rows are dereferenced below.
    ASSERT_TRUE(rows);
    const std::vector<std::vector<std::string>> expected = {
        {"Day", "Payment method", "Invoices settled", "Invoice receipts", "Counter sales", "Counter takings", "Tax",
         "Discounts", "Total received"},
        {"2026-11-01", "Cash", "1", "120.15", "1", "10.50", "0.50", "0.00", "130.65"},
        {"2026-11-02", "Card", "0", "0.00", "1", "0.10", "0.01", "0.01", "0.10"},
        {"Total", "", "1", "120.15", "2", "10.60", "0.51", "0.01", "130.75"},
    };
    EXPECT_EQ(*rows, expected);
    EXPECT_EQ(audit_rows(), 1);
}

// Each case breaks one thing in an otherwise valid command, and its message must name that thing
// on the error stream.
TEST_F(ReportCommand, RefusesWithStatusOneAndWritesNothing) {
    struct Case {
        const char* what;
        QStringList args;
        const char* says;
    } cases[] = {
        {"a reversed period", {"--report", "revenue", "--from", "2026-11-30", "--to", "2026-11-01", "--format", "csv"},
         "before it starts"},
        {"an unknown report", {"--report", "takings", "--from", "2026-11-01", "--to", "2026-11-30", "--format", "csv"},
         "There is no report 'takings'"},
        {"a date that is none", {"--report", "revenue", "--from", "2026-02-30", "--to", "2026-11-30", "--format", "csv"},
         "is not a date"},
        {"another format", {"--report", "revenue", "--from", "2026-11-01", "--to", "2026-11-30", "--format", "xlsx"},
         "pdf or csv"},
        {"an option missing", {"--report", "revenue", "--from", "2026-11-01", "--format", "csv"}, "Usage:"},
    };
    for (const Case& c : cases) {
        QStringList args = c.args;
        // A full set of four options with their values is 8 strings and gets an output path. The
        // case with the missing option has 6, so it runs without "--out" as well and must answer
        // with the usage text.
        if (args.size() == 8) args << "--out" << file("out.csv");
        const Ran ran = run_report_program(db(), args);
        EXPECT_EQ(ran.exit_code, 1) << c.what;
        EXPECT_TRUE(ran.err.contains(c.says)) << c.what << ": " << ran.err.toStdString();
        EXPECT_FALSE(QFile::exists(file("out.csv"))) << c.what;
    }
    EXPECT_EQ(audit_rows(), 0);
}

TEST_F(ReportCommand, ListsTheReports) {
    const Ran ran = run_report_program(db(), {"--report", "list"});
    ASSERT_EQ(ran.exit_code, 0) << ran.err.toStdString();
    // The space after the name marks its end, so a longer name that starts with the same letters
    // cannot stand in for it.
    for (const medivane::ReportDef* r : medivane::all_reports())
        EXPECT_TRUE(ran.out.contains(QString(r->name) + " ")) << r->name;
}

// Through the receipts' print path: the report printed on a queue of a
// throwaway print server (started by scripts/test), which writes the job as a PDF.
TEST_F(ReportCommand, PrintsThroughAPrintQueue) {
    const QString queue = qEnvironmentVariable("MEDIVANE_TEST_PRINTER");
    const QString out = qEnvironmentVariable("MEDIVANE_TEST_PRINTER_OUT");
    if (queue.isEmpty() || out.isEmpty())
        GTEST_SKIP() << "No print queue: scripts/test starts one when it runs as root with CUPS installed.";
    // Maps each PDF in the output folder to its time of change. One reading from before the job is
    // compared with later ones, since the folder may already hold PDFs.
    const auto pdfs = [&out] {
        std::map<QString, QDateTime> found;
        for (const QFileInfo& f : QDir(out).entryInfoList({"*.pdf"}, QDir::Files)) found[f.absoluteFilePath()] = f.lastModified();
        return found;
    };
    const std::map<QString, QDateTime> before = pdfs();
    // Declared outside the block so that the result outlives the store, which is closed before
    // printing starts.
    medivane::ReportResult r;
    {
        medivane::Database store(db().toStdString());
        r = medivane::run_report(store, *medivane::find_report("revenue"), {"2026-11-01", "2026-11-30"});
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    // An empty string is success; anything else is the text of an error and ends the test.
    ASSERT_EQ(medivane::print_report(printer, r, {"Sarovan Hospital", "Old busstand", "+91 9000000000", "Test"}), "");
    QString file;
    // The queue works in its own time, so the folder is read every 200 ms for at most two minutes.
    QDeadlineTimer patience(120000);
    while (file.isEmpty() && !patience.hasExpired()) {
        for (const auto& [path, modified] : pdfs()) {
            const auto old = before.find(path);
            // A file is the job's if its path is new or its time of change differs from the first
            // reading. It is taken only once a page can be read from it, because a file can appear
            // in the folder before it is completely written.
            if ((old == before.end() || old->second != modified) && medivane::testing::pdf_words(path).pages > 0) file = path;
        }
        if (file.isEmpty()) QThread::msleep(200);
    }
    ASSERT_FALSE(file.isEmpty()) << "no PDF for the job in " << out.toStdString();
    const medivane::testing::PdfWords words = medivane::testing::pdf_words(file);
    EXPECT_EQ(words.pages, 1);
    // A4; the queue may hand the page back turned upright.
    EXPECT_NEAR(std::min(words.page_width, words.page_height), 210 * 72 / 25.4, 2);
    EXPECT_NEAR(std::max(words.page_width, words.page_height), 297 * 72 / 25.4, 2);
    // Page count and size would also fit a blank sheet, so some of the page must carry ink.
    EXPECT_GT(medivane::testing::inked_share(file), 0.005);
}

}  // namespace
