// No store error ends the program: the main action of every view meets a
// database that another program holds locked, or a file that fails under
// reads, and answers with a box while the user's input stays; views that
// cannot load say so in place; work on other threads hands its errors back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <thread>

#include "rx_fixture.h"
#include "support/receipt_capture.h"
#include "support/records.h"
#include "support/widgets.h"
#include "ui/components/beside_interface.h"
#include "ui/components/chunked_table_model.h"
#include "ui/components/guarded.h"
#include "ui/dialogs/add_bed_dialog.h"
#include "ui/dialogs/add_patient_dialog.h"
#include "ui/dialogs/staff_dialogs.h"
#include "ui/dialogs/stock_dialogs.h"
#include "ui/main_window.h"
#include "ui/views/appointments_view.h"
#include "ui/views/bed_management_view.h"
#include "ui/views/billing_view.h"
#include "ui/views/ehr_view.h"
#include "ui/views/patient_registry_view.h"
#include "ui/views/pharmacy_view.h"
#include "ui/views/pos_view.h"
#include "ui/views/settings_view.h"

using namespace medivane;
using namespace medivane::testing;
using medivane::testing::session_user;

namespace {

void click(QWidget& parent, const char* name) {
    auto* button = field<QPushButton>(&parent, name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void type(QWidget& parent, const char* name, const QString& text) {
    auto* edit = field<QLineEdit>(&parent, name);
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, text);
}

QString line(QWidget& parent, const char* name) {
    auto* edit = field<QLineEdit>(&parent, name);
    return edit ? edit->text() : QString();
}

}  // namespace

class SafetyNetTest : public RxFixture {
protected:
    void SetUp() override {
        RxFixture::SetUp();
        // A write meets another program's lock within a moment instead of five seconds.
        store().set_busy_timeout(50);
        asha_ = patient("Asha Rao", "MRN-2026-0001");
        doctor("doc-1", "Dr. Mehta", "Cardiology");
        medication("med-1", "Ibuprofen Capsules", "IBU-400", 100);
        ASSERT_TRUE(store().add_bed(::medivane::testing::bed_record({{"ward", "ICU"}, {"number", "ICU-1"}})).ok);
    }

    // Another program's write transaction on the file, as the sqlite3 shell
    // holding BEGIN EXCLUSIVE would have; readers still read (WAL).
    class OtherWriter {
    public:
        explicit OtherWriter(const std::string& path) : db_(path, SQLite::OPEN_READWRITE) {
            db_.exec("BEGIN EXCLUSIVE");
        }
        void release() {
            if (held_) db_.exec("ROLLBACK");
            held_ = false;
        }
        ~OtherWriter() { release(); }

    private:
        SQLite::Database db_;
        bool held_ = true;
    };

    // A point of sale with one Ibuprofen in the cart.
    std::unique_ptr<QWidget> pos_with_cart() {
        auto v = std::make_unique<POSView>(store());
        type(*v, "pos_search", "IBU-400");
        QTest::keyClick(field<QLineEdit>(v.get(), "pos_search"), Qt::Key_Return);
        return v;
    }
    // No record is chosen for the user: the test picks the first each picker offers.
    static void choose_first_records(QWidget& w) {
        for (Picker* picker : w.findChildren<Picker*>())
            if (picker->count() > 0) picker->setCurrentIndex(0);
    }
    // A new invoice for the first patient with one charge on it.
    std::unique_ptr<QWidget> invoice_with_charge() {
        auto d = std::make_unique<CreateInvoiceDialog>(store());
        choose_first_records(*d);
        type(*d, "charge_description", "Lab Panel");
        click(*d, "btn_add_charge");
        return d;
    }
    static bool invoice_kept(QWidget& w) {
        return w.isVisible() && static_cast<CreateInvoiceDialog&>(w).items().size() == 1;
    }

    // The SQL answer as text, whatever its type.
    std::string probe(const std::string& sql) { return text("SELECT CAST((" + sql + ") AS TEXT)"); }

    std::string asha_;
};

TEST_F(SafetyNetTest, EveryMainActionMeetsALockedDatabaseWithABoxAndKeepsTheInput) {
    ReceiptCapture receipts;
    using Fields = std::vector<std::pair<const char*, QString>>;
    struct Case {
        const char* action;
        std::function<std::unique_ptr<QWidget>()> open;
        // What the user types before pressing submit; it must still be there after the failure.
        Fields typed;
        const char* submit;
        const char* title;
        // Changes only when the work reaches the file.
        std::string probe;
        // Input that is not typed text: a cart, a regimen, a chosen record.
        std::function<bool(QWidget&)> also_kept = [](QWidget&) { return true; };
    };
    const auto chosen = [](const char* picker) {
        return [picker](QWidget& w) { return !w.findChild<Picker*>(picker)->selected_id().isEmpty(); };
    };
    const Case cases[] = {
        {"register a patient", [this] { return std::make_unique<AddPatientDialog>(store()); },
         {{"FullNameInput", "Nora Vale"}, {"PhoneInput", "555-0199"}}, "SavePatientButton", "Registration Failed",
         "SELECT COUNT(*) FROM patients WHERE name = 'Nora Vale'"},
        {"book an appointment", [this] { return std::make_unique<BookAppointmentDialog>(store()); },
         {{"complaint", "Chest pain"}}, "confirmButton", "Booking Failed", "SELECT COUNT(*) FROM appointments",
         chosen("patientPicker")},
        {"admit to a bed",
         [this] { return std::make_unique<AdmitPatientDialog>(store(), store().get_beds().front()); }, {},
         "confirmButton", "Action Failed", "SELECT COUNT(*) FROM beds WHERE status = 'Occupied'",
         [](QWidget& w) {
             return !static_cast<AdmitPatientDialog&>(w).refused() &&
                    !w.findChild<Picker*>("patientPicker")->selected_id().isEmpty();
         }},
        {"add a bed", [this] { return std::make_unique<AddBedDialog>(store()); }, {{"numberInput", "ICU-9"}},
         "confirmButton", "Error", "SELECT COUNT(*) FROM beds"},
        {"update vitals",
         [this] {
             auto v = std::make_unique<PatientRegistryView>(store());
             v->table()->selectRow(0);
             return v;
         },
         {{"BpInput", "130/85"}}, "UpdateVitalsButton", "Update Failed",
         "SELECT COUNT(*) FROM patients WHERE bp = '130/85'",
         [](QWidget& w) { return !static_cast<PatientRegistryView&>(w).selected_patient_id().empty(); }},
        {"sign a prescription",
         [this] {
             DeskSession::sign_in(*store().get_active_account("admin"));
             auto v = std::make_unique<EHRView>(store());
             choose_first_records(*v);
             type(*v, "DosageInput", "400mg");
             type(*v, "FreqInput", "TID");
             type(*v, "DurationInput", "5");
             click(*v, "AddItemButton");
             return v;
         },
         {{"DiagnosisInput", "Migraine"}}, "SignButton", "Prescription Failed", "SELECT COUNT(*) FROM prescriptions",
         [](QWidget& w) { return w.findChild<QTableWidget*>("ItemsTable")->rowCount() == 1; }},
        {"dispense", [this] { return std::make_unique<DispenseDialog>(store()); }, {}, "ConfirmButton",
         "Dispense Failed", "SELECT stock FROM medications WHERE id = 'med-1'", chosen("MedicationPicker")},
        {"restock", [this] { return std::make_unique<RestockDialog>(store()); }, {{"LotNumberInput", "L-9"}}, "ConfirmButton",
         "Restock Failed", "SELECT stock FROM medications WHERE id = 'med-1'", chosen("MedicationPicker")},
        {"check out a cart", [this] { return pos_with_cart(); }, {}, "btn_checkout", "Checkout Failed",
         "SELECT COUNT(*) FROM pos_sales", [](QWidget& w) { return static_cast<POSView&>(w).cart().size() == 1; }},
        {"issue an invoice", [this] { return invoice_with_charge(); }, {}, "btn_issue_invoice", "Invoice Failed",
         "SELECT COUNT(*) FROM invoices", invoice_kept},
        {"add a staff member", [this] { return std::make_unique<CreateStaffDialog>(store()); },
         {{"name_input", "Nora Vale"}, {"username_input", "nora"}, {"password_input", "pw-nora"}}, "confirmButton",
         "Failed", "SELECT COUNT(*) FROM users WHERE username = 'nora'"},
        {"save the settings", [this] { return std::make_unique<SettingsView>(store()); },
         {{"hospital_name_input", "Lakeside General"}}, "save_settings_button", "Save Failed",
         "SELECT COUNT(*) FROM settings WHERE key = 'hospital_name' AND value = 'Lakeside General'"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        prompts().shown.clear();
        std::unique_ptr<QWidget> w = c.open();
        choose_first_records(*w);
        w->show();
        for (const auto& [name, text] : c.typed) type(*w, name, text);
        ASSERT_TRUE(prompts().shown.empty()) << prompts().last()->title.toStdString();
        const std::string before = probe(c.probe);

        OtherWriter other(path());
        click(*w, c.submit);
        ASSERT_NE(prompts().last(), nullptr);
        EXPECT_EQ(prompts().last()->kind, "critical");
        EXPECT_EQ(prompts().last()->title, c.title);
        EXPECT_TRUE(prompts().last()->text.contains("database is locked")) << prompts().last()->text.toStdString();
        EXPECT_TRUE(w->isVisible());  // a dialog stays open
        for (const auto& [name, text] : c.typed) EXPECT_EQ(line(*w, name), text) << name;
        EXPECT_TRUE(c.also_kept(*w));
        EXPECT_EQ(probe(c.probe), before);

        // Once the other program lets go, the same input goes through.
        other.release();
        prompts().shown.clear();
        click(*w, c.submit);
        EXPECT_NE(probe(c.probe), before);
        for (const auto& shown : prompts().shown) EXPECT_NE(shown.kind, "critical") << shown.text.toStdString();
    }
}

TEST_F(SafetyNetTest, ActionsWhoseReadsFailSayActionFailedAndChangeNothing) {
    ReceiptCapture receipts;
    ASSERT_TRUE(store().add_invoice(invoice_record(asha_, 10.0, 10.0)).ok);
    struct Case {
        const char* action;
        const char* table;  // the table that is gone when the action reads it
        std::function<std::unique_ptr<QWidget>()> open;
        std::function<void(QWidget&)> act;
        std::function<bool(QWidget&)> kept;
        // A read inside a command's write fails as the write does, under the action's own title.
        const char* title = "Action Failed";
    };
    const Case cases[] = {
        {"scan a code", "medications",
         [this] {
             auto v = pos_with_cart();
             type(*v, "pos_search", "IBU-400");
             return v;
         },
         [](QWidget& w) { QTest::keyClick(field<QLineEdit>(&w, "pos_search"), Qt::Key_Return); },
         [](QWidget& w) {
             // The code stays to scan again; the cart is as it was.
             return line(w, "pos_search") == "IBU-400" && static_cast<POSView&>(w).cart().front().qty == 1;
         }},
        {"check out a cart", "settings", [this] { return pos_with_cart(); },
         [](QWidget& w) { click(w, "btn_checkout"); },
         [this](QWidget& w) {
             return static_cast<POSView&>(w).cart().size() == 1 && count("SELECT COUNT(*) FROM pos_sales") == 0;
         }},
        {"open the recent sales", "pos_sales", [this] { return std::make_unique<POSView>(store()); },
         [](QWidget& w) { click(w, "btn_recent_sales"); },
         [](QWidget&) { return QApplication::activeModalWidget() == nullptr; }},
        {"issue an invoice", "patients", [this] { return invoice_with_charge(); },
         [](QWidget& w) { click(w, "btn_issue_invoice"); }, invoice_kept, "Invoice Failed"},
        {"reopen a paid invoice's receipt", "settings", [this] { return std::make_unique<BillingView>(store()); },
         [](QWidget& w) { click(w, "btn_receipt"); }, [&receipts](QWidget&) { return receipts.shown.empty(); }},
        {"open the dispense dialog", "medications", [this] { return std::make_unique<PharmacyView>(store()); },
         [](QWidget& w) { click(w, "DispenseButton"); },
         [](QWidget&) { return QApplication::activeModalWidget() == nullptr; }},
        {"open the booking dialog", "doctors", [this] { return std::make_unique<AppointmentsView>(store()); },
         [](QWidget& w) { click(w, "scheduleButton"); },
         [](QWidget&) { return QApplication::activeModalWidget() == nullptr; }},
        {"type in a picker", "patients",
         [this] { return std::make_unique<CreateInvoiceDialog>(store()); },
         [](QWidget& w) {
             auto* picker = w.findChild<Picker*>("invoice_patient");
             picker->setEditText(QString());
             QTest::keyClicks(picker->lineEdit(), "Ash");
             picker->flush();
         },
         [](QWidget& w) { return w.findChild<Picker*>("invoice_patient")->currentText() == "Ash"; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        prompts().shown.clear();
        std::unique_ptr<QWidget> w = c.open();
        w->show();
        ASSERT_TRUE(prompts().shown.empty()) << prompts().last()->title.toStdString();
        sql(std::string("ALTER TABLE ") + c.table + " RENAME TO gone");
        c.act(*w);
        sql(std::string("ALTER TABLE gone RENAME TO ") + c.table);
        ASSERT_EQ(prompts().shown.size(), 1u);
        EXPECT_EQ(prompts().last()->kind, "critical");
        EXPECT_EQ(prompts().last()->title, c.title);
        EXPECT_TRUE(prompts().last()->text.contains(QString("no such table: ") + c.table))
            << prompts().last()->text.toStdString();
        EXPECT_TRUE(c.kept(*w));
    }
}

TEST_F(SafetyNetTest, AViewThatCannotLoadSaysSoInPlaceAndTheWindowWorks) {
    // The kept receipts total cannot be read: billing's first refresh fails
    // inside its constructor, on every start.
    ASSERT_TRUE(store().add_invoice(invoice_record(asha_, 2.0, 2.0)).ok);
    sql("ALTER TABLE invoices_total RENAME TO gone");
    {
        BillingView billing(store());
        QLabel* notice = load_error_notice(&billing);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->textFormat(), Qt::PlainText);
        EXPECT_TRUE(notice->text().contains("no such table")) << notice->text().toStdString();
    }

    MainWindow w(store(), session_user("ADMIN"));
    w.show();
    w.navigate_to_view(kBillingView, "Billing");
    EXPECT_EQ(w.stack()->currentIndex(), kBillingView);
    EXPECT_NE(load_error_notice(w.view(kBillingView)), nullptr);
    // Every other module loads and works.
    w.navigate_to_view(kPatientRegistryView, "Patients");
    auto* registry = qobject_cast<PatientRegistryView*>(w.view(kPatientRegistryView));
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(load_error_notice(registry), nullptr);
    EXPECT_EQ(registry->table()->rowCount(), 1);
    EXPECT_TRUE(prompts().shown.empty());  // no box, which the live-update timer would raise again and again

    // Once the file is mended the next load clears the notice.
    sql("ALTER TABLE gone RENAME TO invoices_total");
    w.navigate_to_view(kBillingView, "Billing");
    EXPECT_EQ(load_error_notice(w.view(kBillingView)), nullptr);
    EXPECT_EQ(field<QLabel>(w.view(kBillingView), "billing_summary")->text(),
              QString::fromUtf8("\U0001F4B0 Total Hospital Receipts: \u20b9 2.00"));
}

TEST_F(SafetyNetTest, ListsThatFailWhileScrollingOrPagingShowItInPlace) {
    // A chunked table asked for more rows while Qt lays it out: nothing may be thrown there.
    bool fail = false;
    ChunkedTableModel model(
        {"A"}, [] { return std::int64_t{500}; },
        [&fail](std::int64_t offset, int limit) {
            if (fail) throw StoreError("disk I/O error", 10);
            Rows rows;
            for (int i = 0; i < limit; ++i) rows.push_back(Row::make({{"n", offset + i}}));
            return rows;
        },
        [](const Row& r, int, int role) -> QVariant { return role == Qt::DisplayRole ? QVariant(QString::fromStdString(r.text("n"))) : QVariant(); });
    QSignalSpy failed(&model, &ChunkedTableModel::fetch_failed);
    model.reload();
    fail = true;
    EXPECT_NO_THROW(model.fetchMore({}));
    EXPECT_FALSE(model.canFetchMore({}));  // no retry on every scroll step
    EXPECT_EQ(model.rowCount(), ChunkedTableModel::kChunk);
    ASSERT_TRUE(failed.wait(1000));
    EXPECT_EQ(failed.front().front().toString(), "disk I/O error");
    EXPECT_THROW(model.reload(), StoreError);
    EXPECT_EQ(model.rowCount(), ChunkedTableModel::kChunk);  // a failed reload leaves the rows shown
    fail = false;
    model.reload();
    EXPECT_TRUE(model.canFetchMore({}));

    // A page of the inventory that cannot be read: the view says so and keeps its rows.
    for (int i = 0; i < 12; ++i) medication("m" + std::to_string(i), "Drug " + std::to_string(i), "D-" + std::to_string(i), 5);
    PharmacyView pharmacy(store());
    auto* table = pharmacy.findChild<QTableWidget*>("InventoryTable");
    ASSERT_EQ(table->rowCount(), 10);
    sql("ALTER TABLE medications RENAME TO gone");
    click(pharmacy, "next_page");
    sql("ALTER TABLE gone RENAME TO medications");
    ASSERT_NE(load_error_notice(&pharmacy), nullptr);
    EXPECT_TRUE(load_error_notice(&pharmacy)->text().contains("no such table: medications"));
    EXPECT_EQ(table->rowCount(), 10);
    EXPECT_TRUE(prompts().shown.empty());
    click(pharmacy, "first_page");
    EXPECT_EQ(load_error_notice(&pharmacy), nullptr);
}

TEST_F(SafetyNetTest, WorkOnAnotherThreadHandsItsErrorBackToTheInterface) {
    QWidget busy;
    std::thread::id worker;
    bool reported = guarded(&busy, [&] {
        run_beside_interface(&busy, "Bulk CSV Upload", "Importing medications...", 0, [&] {
            worker = std::this_thread::get_id();
            throw std::runtime_error("No space left on device");
        });
    });
    EXPECT_FALSE(reported);
    EXPECT_NE(worker, std::this_thread::get_id());
    ASSERT_EQ(prompts().shown.size(), 1u);
    EXPECT_EQ(prompts().last()->kind, "critical");
    EXPECT_EQ(prompts().last()->title, "Action Failed");
    EXPECT_EQ(prompts().last()->text, "No space left on device");
    EXPECT_TRUE(busy.isEnabled());
    for (QWidget* top : QApplication::topLevelWidgets())  // the box is gone before the error is shown
        EXPECT_FALSE(top->objectName() == "ImportProgress" && top->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Something that is not even an exception class is caught too.
    EXPECT_FALSE(guarded(&busy, [] { throw 7; }));
    EXPECT_EQ(prompts().last()->title, "Action Failed");
    EXPECT_EQ(prompts().shown.size(), 2u);
}
