/*
 * Checks the audit log view against a table whose rows follow from their ids by simple arithmetic,
 * so the expected rows are found by walking ids instead of by a second query. People are added
 * through the store first, because the generated rows name their ids; the rows are then written by
 * plain SQL, and the view is driven through its widgets. One fixture shares a file of a million
 * rows among tests that only read it. The other gives each test a store of its own for the export,
 * the chain check and reopening.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "core/csv.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "support/widgets.h"
#include "ui/components/pagination.h"
#include "ui/components/picker.h"
#include "ui/views/audit_log_view.h"

using namespace medivane;
using medivane::testing::FakePrompts;
using medivane::testing::field;
using medivane::testing::TempStore;

namespace {

// An empty role marks a name without an account; add_people passes over it.
struct Account {
    const char* username;
    const char* name;
    const char* role;
};
// The order is part of the expected results, since a row takes entry id % 4. Row 1,000,000 gives 0
// and is nina's, row 999,999 gives 3 and is mallory's.
const Account kAccounts[] = {{"nina", "Nina Nurse", "NURSE"},
                             {"dev", "Dev Rao", "DOCTOR"},
                             {"phil", "Phil Pharma", "PHARMACIST"},
                             {"mallory", "", ""}};  // a failed sign-in: only the name typed

struct Kind {
    const char* action;
    const char* entity;
};
// Chosen by id % 3. Two of the three share the entity "patient", so a filter by entity and one by
// action pick different rows. As 3 and 4 have no common factor, each account meets each kind.
const Kind kKinds[] = {{"register_patient", "patient"}, {"dispense", "medication"}, {"open_chart", "patient"}};

// The patients that exist in the registry; every other row names a patient id only.
struct Patients {
    // Ids the store gave out when the patients were added, so they are known at run time only.
    std::string asha, ravi;
};

std::string moment(std::int64_t id) {
    // One row every 30 s from 2024-01-01 00:00:00.
    const std::int64_t s = (id - 1) * 30;
    // Whole days go into the date and the remainder into the time. For id 1,000,000, s is
    // 29,999,970: 347 days, which gives 2024-12-13, and 19,170 seconds, which is 05:19:30.
    const QDate day = QDate(2024, 1, 1).addDays(s / 86400);
    const int t = static_cast<int>(s % 86400);
    return day.toString("yyyy-MM-dd").toStdString() +
           QString::asprintf(" %02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60).toStdString();
}

// The audit row with this id, as the fixture writes it: every filter's
// expected rows are found by walking these.
struct Generated {
    std::int64_t id;
    // Not owned; the Patients must outlive this object.
    const Patients* people;

    const Account& account() const { return kAccounts[id % 4]; }
    // Compares the characters; comparing two const char* directly would compare addresses.
    bool by(std::string_view username) const { return account().username == username; }
    bool lan() const { return id % 5 == 0; }
    const Kind& kind() const { return kKinds[id % 3]; }
    std::string patient_id() const {
        // Of every 1000 ids, the one ending in 007 is Asha's and the one ending in 008 is Ravi's.
        // Id 1007 is Asha's, while 1507 gives "pat-x7", an id no patient in the registry has.
        return id % 1000 == 7 ? people->asha : id % 1000 == 8 ? people->ravi : "pat-x" + std::to_string(id % 500);
    }
    // Whether the row's moment falls on one of the days from..to.
    bool on_days(QDate from, QDate to) const {
        // Both ends count. At 2,880 rows a day, 1 to 2 March 2024 are days 60 and 61, that is rows
        // 172,801 to 178,560.
        const std::int64_t day = (id - 1) * 30 / 86400;
        const QDate first(2024, 1, 1);
        return day >= first.daysTo(from) && day <= first.daysTo(to);
    }
    std::string summary() const {
        // Now and then a summary a spreadsheet would run as a formula.
        return id % 4096 == 0 ? "=HYPERLINK(\"http://x.test/?" + std::to_string(id) + "\")"
                              : "status: Booked \u2192 Completed; note " + std::to_string(id);
    }
};

// Writes rows 1..n behind the store's back: one transaction, one prepared
// insert, the table's triggers left in place. The hashes are stand-ins.
void fill_audit(const std::string& path, std::int64_t n, const Patients& p) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    // A test file need not survive power loss; a large cache keeps the
    // indexes' pages in memory while they fill.
    db.exec("PRAGMA synchronous = OFF; PRAGMA cache_size = -262144");
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT INTO audit_log (id, at, user_id, username, user_name, role, door, address, "
                             "action, entity, entity_id, patient_id, summary, hash) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Ids are given explicitly and start at 1, so the log must still be empty when this runs. The
    // rest of a row is computed from its id.
    for (std::int64_t id = 1; id <= n; ++id) {
        const Generated g{id, &p};
        const Account& a = g.account();
        insert.bind(1, id);
        // bind copies the text, so a temporary string may be gone by the time exec runs.
        insert.bind(2, moment(id));
        insert.bind(3, std::string("usr-") + a.username);
        insert.bind(4, a.username);
        insert.bind(5, a.name);
        insert.bind(6, a.role);
        insert.bind(7, g.lan() ? "LAN" : "desk");
        insert.bind(8, g.lan() ? "10.0.0.7" : "");
        insert.bind(9, g.kind().action);
        insert.bind(10, g.kind().entity);
        insert.bind(11, "rec-" + std::to_string(id));
        insert.bind(12, g.patient_id());
        insert.bind(13, g.summary());
        insert.bind(14, "hash-" + std::to_string(id));
        insert.exec();
        // A statement that has run must be reset before it takes new values. Reset keeps the old
        // bindings, which does no harm here because all 14 are bound again for the next row.
        insert.reset();
    }
    // Without the commit the transaction's destructor would undo the whole fill.
    tx.commit();
}

// Accounts and patients the filters can choose; the generated rows name them.
Patients add_people(Database& db) {
    for (const Account& a : kAccounts) {
        // Leaves out mallory, who appears in the log but must not exist as a user.
        if (!*a.role) continue;
        EXPECT_TRUE(db.create_user(::medivane::testing::staff_record(
                                       {{"username", a.username}, {"full_name", a.name}, {"role", a.role}}))
                        .ok);
    }
    Patients p;
    // On success the result's text is the new patient's id. Name and number together form the
    // label "Asha Rao (MRN-2026-0001)" that the tests choose and expect.
    p.asha = db.add_patient(::medivane::testing::patient_record({{"name", "Asha Rao"}, {"mrn", "MRN-2026-0001"}})).text;
    p.ravi = db.add_patient(::medivane::testing::patient_record({{"name", "Ravi Kumar"}, {"mrn", "MRN-2026-0002"}})).text;
    return p;
}

// Ids of rows 1..n that pass, newest first.
std::vector<std::int64_t> expected(std::int64_t n, const Patients& p, const std::function<bool(const Generated&)>& pass) {
    std::vector<std::int64_t> ids;
    // Counting down gives newest first, because the moments rise with the ids.
    for (std::int64_t id = n; id >= 1; --id)
        if (pass(Generated{id, &p})) ids.push_back(id);
    return ids;
}

std::vector<std::int64_t> slice(const std::vector<std::int64_t>& ids, std::size_t from, std::size_t count) {
    // A start at or past the end gives an empty page, and returning here keeps the iterators below
    // within the list. With 25 ids, from 20 and count 10, the last 5 come back.
    if (from >= ids.size()) return {};
    return {ids.begin() + static_cast<std::ptrdiff_t>(from),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + count))};
}

// The ids the table shows, top to bottom.
std::vector<std::int64_t> shown_ids(AuditLogView& view) {
    auto* table = view.findChild<QTableWidget*>("audit_table");
    std::vector<std::int64_t> ids;
    // The id is read from the data stored on the first cell, as no column shows it.
    for (int r = 0; r < table->rowCount(); ++r) ids.push_back(table->item(r, 0)->data(Qt::UserRole).toLongLong());
    return ids;
}

QString cell(AuditLogView& view, int row, int col) {
    auto* item = view.findChild<QTableWidget*>("audit_table")->item(row, col);
    return item ? item->text() : QString("<none>");
}

void choose_user(AuditLogView& view, const char* username) {
    auto* box = field<QComboBox>(&view, "audit_user_filter");
    const int at = box->findData(QString(username));
    // findData gives -1 for a name the box does not offer. Stopping here keeps that from clearing
    // the selection and showing up later as wrong rows.
    ASSERT_GE(at, 0) << username;
    box->setCurrentIndex(at);
}

void choose_patient(AuditLogView& view, const std::string& id, const QString& text) {
    field<Picker>(&view, "audit_patient_filter")->select(QString::fromStdString(id), text);
}

void choose_entity(AuditLogView& view, const char* entity) {
    auto* box = field<QComboBox>(&view, "audit_entity_filter");
    box->setCurrentIndex(box->findData(QString(entity)));
}

// Typed into the action field, as a user would, then left to settle.
void type_action(AuditLogView& view, const char* action) {
    auto* box = field<QComboBox>(&view, "audit_action_filter");
    // With the old text selected, the first key replaces it instead of adding to it.
    box->lineEdit()->selectAll();
    // The wait that follows keeps the event loop running, so the field's pause can elapse. It ends
    // once the newest row has the typed action. At full scale the newest row is a "dispense", so
    // "open_chart" cannot match before the filter has been applied.
    QTest::keyClicks(box->lineEdit(), action);
    // The field waits for a pause in the typing before it reads the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.page().empty() && view.page().front().text("action") == action; }, 10000));
}

void choose_dates(AuditLogView& view, QDate from, QDate to) {
    field<QCheckBox>(&view, "audit_any_date")->setChecked(false);
    field<QDateEdit>(&view, "audit_from_date")->setDate(from);
    field<QDateEdit>(&view, "audit_to_date")->setDate(to);
}

void click(AuditLogView& view, const char* name) {
    QTest::mouseClick(field<QPushButton>(&view, name), Qt::LeftButton);
}

void next_page(AuditLogView& view) {
    QTest::mouseClick(view.findChild<PaginationWidget*>("audit_pagination")->findChild<QPushButton*>("next_page"),
                      Qt::LeftButton);
}

}  // namespace

// One file of 1,000,000 audit rows, written once for the tests that only read it.
class AuditLogAtScale : public ::testing::Test {
protected:
    // The last of these rows falls on 2024-12-13, which is why June 2025 can serve as a range with
    // nothing in it.
    static constexpr std::int64_t kRows = 1'000'000;

    // Runs once for the suite, and the order matters: the store creates the tables and the people,
    // the indexes are dropped, the rows go in, and opening the file again restores the indexes.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        {
            // The inner block closes the store before another connection changes the table's
            // indexes.
            Database db(path(), std::string(::medivane::testing::kAdminPassword));
            people_ = add_people(db);
        }
        // Through the audit indexes the fill takes a minute; without them a
        // few seconds, and the store builds them again when it opens the file.
        std::vector<std::string> indexes;
        {
            SQLite::Database db(path(), SQLite::OPEN_READWRITE);
            // Indexes that SQLite makes itself for keys and unique columns have no SQL text and
            // cannot be dropped, so they are left out.
            SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'audit_log' "
                                    "AND sql IS NOT NULL");
            while (q.executeStep()) indexes.push_back(q.getColumn(0).getString());
            // The names are collected first and dropped afterwards, because SQLite refuses to drop
            // an index while a query on the same connection is still being read.
            for (const std::string& name : indexes) db.exec("DROP INDEX " + name);
        }
        // With an empty list the comparison at the end would be 0 against 0 and prove nothing.
        ASSERT_FALSE(indexes.empty());
        fill_audit(path(), kRows, people_);
        // Opening the store here rebuilds the indexes once, before the first test, and the count
        // below confirms that as many are back as were dropped.
        Database reopened(path());
        SQLite::Database db(path(), SQLite::OPEN_READONLY);
        ASSERT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'audit_log' "
                                "AND sql IS NOT NULL").getInt64(),
                  static_cast<std::int64_t>(indexes.size()));
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the folder and the database in it.
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path() { return dir_->filePath("medivane.db").toStdString(); }

    void SetUp() override {
        db_ = std::make_unique<Database>(path());
        host_ = std::make_unique<QWidget>();
        host_->setProperty("is_dark", true);
    }
    // The host owns the view as its Qt parent, so callers need not delete the reference they get.
    AuditLogView& view() { return *new AuditLogView(*db_, host_.get()); }
    std::vector<std::int64_t> ids_where(const std::function<bool(const Generated&)>& pass) const {
        return expected(kRows, people_, pass);
    }

    // Static because googletest makes a new fixture object for each test, while the file and the
    // ids in it are shared by the whole suite.
    static QTemporaryDir* dir_;
    static Patients people_;
    // Declared before host_ on purpose: members are destroyed in reverse order, so the views go
    // with their host while the store they refer to is still open.
    std::unique_ptr<Database> db_;
    std::unique_ptr<QWidget> host_;
};

QTemporaryDir* AuditLogAtScale::dir_ = nullptr;
Patients AuditLogAtScale::people_;

TEST_F(AuditLogAtScale, EachFilterCountsItsRowsAndPagesThemNewestFirst) {
    const Patients& p = people_;
    // A case states one filter twice: choose sets it through the widgets, pass says which
    // generated rows it lets through.
    struct Case {
        const char* name;
        std::function<void(AuditLogView&)> choose;
        std::function<bool(const Generated&)> pass;
    } cases[] = {
        {"no filter", [](AuditLogView&) {}, [](const Generated&) { return true; }},
        {"user", [](AuditLogView& v) { choose_user(v, "phil"); },
         [](const Generated& g) { return g.by("phil"); }},
        {"patient", [&](AuditLogView& v) { choose_patient(v, p.asha, "Asha Rao (MRN-2026-0001)"); },
         [&](const Generated& g) { return g.patient_id() == p.asha; }},
        {"entity", [](AuditLogView& v) { choose_entity(v, "medication"); },
         [](const Generated& g) { return g.kind().entity == std::string_view("medication"); }},
        {"action typed", [](AuditLogView& v) { type_action(v, "open_chart"); },
         [](const Generated& g) { return g.kind().action == std::string_view("open_chart"); }},
        // Both ends are whole days: the last moment of the 2nd is in, the 3rd is not.
        {"date range", [](AuditLogView& v) { choose_dates(v, QDate(2024, 3, 1), QDate(2024, 3, 2)); },
         [](const Generated& g) { return g.on_days(QDate(2024, 3, 1), QDate(2024, 3, 2)); }},
        {"user, patient, entity and dates together",
         [&](AuditLogView& v) {
             choose_user(v, "dev");
             choose_patient(v, p.ravi, "Ravi Kumar (MRN-2026-0002)");
             choose_entity(v, "patient");
             choose_dates(v, QDate(2024, 2, 1), QDate(2024, 11, 30));
         },
         [&](const Generated& g) {
             return g.by("dev") && g.patient_id() == p.ravi && g.kind().entity == std::string_view("patient") &&
                    g.on_days(QDate(2024, 2, 1), QDate(2024, 11, 30));
         }},
        {"dates with nothing in them", [](AuditLogView& v) { choose_dates(v, QDate(2025, 6, 1), QDate(2025, 6, 30)); },
         [](const Generated&) { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so no filter is carried over from the one before.
        AuditLogView& v = view();
        c.choose(v);
        const std::vector<std::int64_t> want = ids_where(c.pass);
        auto* pager = v.findChild<PaginationWidget*>("audit_pagination");
        EXPECT_EQ(pager->total_records(), static_cast<int>(want.size()));
        // The total, the first page and the second page are compared. "phil", for example, has the
        // ids with remainder 2 by 4, which makes 250,000 rows. Where nothing passes, both slices
        // are empty.
        EXPECT_EQ(shown_ids(v), slice(want, 0, AuditLogView::kPageSize));
        next_page(v);
        EXPECT_EQ(shown_ids(v), slice(want, AuditLogView::kPageSize, AuditLogView::kPageSize));
        // Deleting a child takes it off its parent's list, so the host does not delete it a second
        // time.
        delete &v;
    }

    // A new filter starts again on its first page; the page size stays.
    AuditLogView& v = view();
    auto* pager = v.findChild<PaginationWidget*>("audit_pagination");
    next_page(v);
    next_page(v);
    ASSERT_EQ(pager->current_page(), 3);
    choose_user(v, "phil");
    EXPECT_EQ(pager->current_page(), 1);
    EXPECT_EQ(pager->page_size(), AuditLogView::kPageSize);
    EXPECT_EQ(shown_ids(v), slice(ids_where([](const Generated& g) { return g.by("phil"); }),
                                  0, AuditLogView::kPageSize));
}

TEST_F(AuditLogAtScale, RowsShowWhoThroughWhichDoorAndTheDetailShowsEverything) {
    AuditLogView& v = view();
    auto* table = field<QTableWidget>(&v, "audit_table");
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Time", "User", "Role", "Door", "Action", "Entity", "Record", "Patient", "Summary"}));

    // Newest first: row 1,000,000 (nina over the LAN), 999,999 (mallory, a name
    // typed at a failed sign-in) and 999,996 (nina at the desk).
    struct Case { int row; const char* time; const char* user; const char* role; const char* door; const char* action; } cases[] = {
        {0, "2024-12-13 05:19:30", "Nina Nurse (nina)", "NURSE", "LAN 10.0.0.7", "dispense"},
        {1, "2024-12-13 05:19:00", "mallory", "", "desk", "register_patient"},
        {4, "2024-12-13 05:17:30", "Nina Nurse (nina)", "NURSE", "desk", "register_patient"},
    };
    // Row r shows id 1,000,000 - r. Row 4 is therefore 999,996, four steps of 30 s before
    // 05:19:30, and its time is 05:17:30.
    for (const auto& c : cases) {
        EXPECT_EQ(cell(v, c.row, 0), c.time) << c.row;
        EXPECT_EQ(cell(v, c.row, 1), c.user) << c.row;
        EXPECT_EQ(cell(v, c.row, 2), c.role) << c.row;
        EXPECT_EQ(cell(v, c.row, 3), c.door) << c.row;
        EXPECT_EQ(cell(v, c.row, 4), c.action) << c.row;
    }

    // A row of Asha's: the detail names her and gives the whole summary and hash.
    choose_patient(v, people_.asha, "Asha Rao (MRN-2026-0001)");
    ASSERT_FALSE(v.page().empty());
    EXPECT_EQ(cell(v, 0, 7), "Asha Rao (MRN-2026-0001)");
    // Read from the page instead of being written out: Asha's newest row is 999,007, the highest
    // id that ends in 007.
    const std::int64_t id = v.page().front().integer("id");
    table->selectRow(0);
    EXPECT_EQ(v.selected_id(), id);
    EXPECT_EQ(field<QLabel>(&v, "audit_detail_patient")->text(),
              QString::fromStdString("Asha Rao (MRN-2026-0001) \u2014 " + people_.asha));
    EXPECT_EQ(field<QLabel>(&v, "audit_detail_entity_id")->text(), QString("rec-%1").arg(id));
    EXPECT_EQ(field<QPlainTextEdit>(&v, "audit_detail_summary")->toPlainText(),
              QString::fromStdString(Generated{id, &people_}.summary()));
    EXPECT_EQ(field<QLabel>(&v, "audit_detail_hash")->text(), QString("hash-%1").arg(id));

    // A refresh keeps the chosen row chosen.
    v.refresh_data();
    EXPECT_EQ(v.selected_id(), id);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 0);
}

TEST_F(AuditLogAtScale, APatientTextThatNamesNoPatientShowsNoRowsUntilCleared) {
    AuditLogView& v = view();
    auto* picker = field<Picker>(&v, "audit_patient_filter");
    auto* pager = v.findChild<PaginationWidget*>("audit_pagination");
    picker->setEditText("Nobody by this name");
    // No filter at all is different from an empty one, which would let the whole log through.
    EXPECT_FALSE(v.filter().has_value());
    EXPECT_TRUE(shown_ids(v).empty());
    EXPECT_EQ(pager->total_records(), 0);
    // isHidden tells whether the note itself was hidden. isVisible would be false in any case,
    // because this test does not show the host window.
    EXPECT_FALSE(field<QLabel>(&v, "audit_filter_note")->isHidden());
    EXPECT_FALSE(field<QPushButton>(&v, "audit_export_button")->isEnabled());

    picker->setEditText("");
    EXPECT_EQ(pager->total_records(), kRows);
    EXPECT_TRUE(field<QLabel>(&v, "audit_filter_note")->isHidden());
    EXPECT_TRUE(field<QPushButton>(&v, "audit_export_button")->isEnabled());
}

TEST_F(AuditLogAtScale, ReadingTheTrailAddsNothingToIt) {
    // An empty filter counts the whole log, so a note written by choosing, selecting, paging or
    // refreshing would show in the total.
    const std::int64_t before = db_->count_audit({});
    AuditLogView& v = view();
    choose_patient(v, people_.asha, "Asha Rao (MRN-2026-0001)");
    field<QTableWidget>(&v, "audit_table")->selectRow(0);
    next_page(v);
    v.refresh_data();
    EXPECT_EQ(db_->count_audit({}), before);
}

// Export and the chain check on files of their own.
class AuditLogViewTest : public TempStore {
protected:
    void SetUp() override {
        // The base sets up first, because add_people needs the open store.
        TempStore::SetUp();
        people_ = add_people(store());
        host_ = std::make_unique<QWidget>();
    }
    AuditLogView& view() { return *new AuditLogView(store(), host_.get()); }
    // Only makes a path in the database's own folder; no file is created.
    QString file(const char* name) const { return QFileInfo(QString::fromStdString(path())).dir().filePath(name); }

    Patients people_;
    std::unique_ptr<QWidget> host_;
};

TEST_F(AuditLogViewTest, ExportWritesEveryRowOfTheFilterWholeAndFormulaSafe) {
    // More rows than one step of the export reads, so the steps must join up.
    const std::int64_t n = 3 * AuditLogView::kExportChunk + 17;
    fill_audit(path(), n, people_);
    auto prompts = FakePrompts::install();
    AuditLogView& v = view();
    choose_entity(v, "patient");
    const std::vector<std::int64_t> want =
        expected(n, people_, [](const Generated& g) { return g.kind().entity == std::string_view("patient"); });
    // Two thirds of the rows pass. If they fitted into one step, the joins between steps would go
    // untested.
    ASSERT_GT(want.size(), static_cast<std::size_t>(AuditLogView::kExportChunk));

    const QString out = file("audit.csv");
    // The answer to the save dialog has to be queued before the click that opens it.
    prompts.fake->files.push_back(out);
    click(v, "audit_export_button");
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->kind, "information") << prompts.fake->last()->text.toStdString();

    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string text = f.readAll().toStdString();
    const auto rows = parse_csv(text);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), want.size() + 1);
    EXPECT_EQ(rows->front(), (std::vector<std::string>{"id", "at", "user_id", "username", "user_name", "role", "door",
                                                       "address", "action", "entity", "entity_id", "patient_id",
                                                       "summary", "hash"}));
    std::vector<std::int64_t> ids;
    for (std::size_t i = 1; i < rows->size(); ++i) ids.push_back(std::stoll((*rows)[i][0]));
    // Equal lists show that no row was lost, repeated or moved where one step ends and the next
    // begins.
    EXPECT_EQ(ids, want);
    // Formula-looking summaries leave with a ' in front, and read back as written.
    const std::string formula = Generated{3 * 4096, &people_}.summary();
    // Row 12,288 is used because the export is filtered: it is divisible by 3, so its entity is
    // "patient". Row 4096 has a formula too, but it is a "dispense" and is left out.
    ASSERT_EQ(formula.front(), '=');
    // The ten characters "=HYPERLINK" stop short of the quotes in the summary, which CSV writes
    // doubled, so the raw text can be searched for them.
    EXPECT_NE(text.find(",\"'" + formula.substr(0, 10)), std::string::npos);
    EXPECT_EQ(text.find(",\"" + formula.substr(0, 10)), std::string::npos);
    bool read_back = false;
    // Column 12, counted from 0, is the summary. The heading row is walked too but cannot match.
    for (const auto& r : *rows) read_back = read_back || r[12] == formula;
    EXPECT_TRUE(read_back);

    // The export itself is noted in the trail.
    AuditFilter exports;
    exports.action = "export_audit";
    const Rows noted = store().get_audit_page(exports, 0, 10);
    // None of the generated rows has this action, so the one found comes from the export. Its
    // summary counts the data rows without the heading line.
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted.front().text("summary"), std::to_string(want.size()) + " rows to " + out.toStdString());
}

TEST_F(AuditLogViewTest, AnExportThatCannotBeWrittenLeavesNoFileAndNoNote) {
    fill_audit(path(), 20, people_);
    auto prompts = FakePrompts::install();
    AuditLogView& v = view();
    struct Case { const char* name; QString answer; const char* box; } cases[] = {
        {"cancelled", QString(), "save"},
        {"missing folder", file("no-such-folder/audit.csv"), "critical"},
        {"the database itself", QString::fromStdString(path()), "critical"},
    };
    // For a cancelled dialog the last prompt is still the save dialog itself, so no message
    // followed. The other two answers must end in an error box, and the database may not be
    // overwritten by its own export.
    for (const auto& c : cases) {
        prompts.fake->files.push_back(c.answer);
        click(v, "audit_export_button");
        ASSERT_NE(prompts.fake->last(), nullptr) << c.name;
        EXPECT_EQ(prompts.fake->last()->kind, c.box) << c.name;
    }
    EXPECT_FALSE(QFile::exists(file("no-such-folder/audit.csv")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'export_audit'"), 0);
    // Just the 20 filled rows remain, which also shows that the database file can still be read
    // after being named as the target.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 20);
}

TEST_F(AuditLogViewTest, VerifyChainShowsWhatTheCommandLineShows) {
    for (int i = 0; i < 5; ++i) {
        AuditRecord r;
        r.username = "nina";
        r.action = "open_chart";
        r.entity = "patient";
        r.patient_id = people_.asha;
        // Written through the store because the chain check needs real hashes, which fill_audit
        // does not write.
        store().record_audit(r);
    }
    auto prompts = FakePrompts::install();
    AuditLogView& v = view();
    const std::int64_t rows = count("SELECT COUNT(*) FROM audit_log");

    click(v, "audit_verify_button");
    ASSERT_NE(prompts.fake->last(), nullptr);
    EXPECT_EQ(prompts.fake->last()->kind, "information");
    EXPECT_EQ(prompts.fake->last()->text, QString::fromStdString(Database::verify_audit_chain(path()).text()));
    EXPECT_EQ(prompts.fake->last()->text, QString("%1 audit rows\naudit chain intact").arg(rows));

    // Tampering needs the triggers gone; the walk names the row edited.
    const std::int64_t edited = count("SELECT MIN(id) FROM audit_log WHERE action = 'open_chart'") + 2;
    // The row edited is the third of the five, so there are untouched rows before and after it.
    // The trigger has to go first, as it would refuse the update.
    exec("DROP TRIGGER audit_log_no_update; UPDATE audit_log SET summary = 'nothing here' WHERE id = " +
         std::to_string(edited));
    click(v, "audit_verify_button");
    EXPECT_EQ(prompts.fake->last()->kind, "critical");
    EXPECT_EQ(prompts.fake->last()->text, QString::fromStdString(Database::verify_audit_chain(path()).text()));
    // The colon ends the number, so "row 3:" is not found in a message about row 30.
    EXPECT_TRUE(prompts.fake->last()->text.contains(QString("row %1:").arg(edited))) << prompts.fake->last()->text.toStdString();
}


TEST_F(AuditLogViewTest, ReopeningOffersAccountsAddedMeanwhileAndKeepsTheChoice) {
    AuditLogView& v = view();
    host_->show();
    choose_user(v, "phil");
    ASSERT_TRUE(store()
                    .create_user(::medivane::testing::staff_record(
                        {{"username", "zoe"}, {"full_name", "Zoe Admin"}, {"role", "ADMIN"}}))
                    .ok);
    // Hiding and showing the host makes the view go through its own hide and show again, like a
    // user who leaves the page and comes back.
    host_->hide();
    host_->show();
    v.refresh_data();
    auto* users = field<QComboBox>(&v, "audit_user_filter");
    EXPECT_GE(users->findData(QString("zoe")), 0);
    EXPECT_EQ(users->itemText(users->findData(QString("zoe"))), "Zoe Admin (zoe)");
    // The choice is compared by its data, not its index, because a new entry may shift the
    // positions in the list.
    EXPECT_EQ(users->currentData().toString(), "phil");
    EXPECT_EQ(users->itemText(0), "All users");
}

