/*
 * Drives the pharmacy inventory screen and its stock dialogs against a test store, then checks
 * what the widgets show, which message boxes appeared and what the database holds. A test seeds
 * rows, lets the lazily built view or a dialog load them, queues the answers for file and question
 * boxes in prompts(), acts, and reads the newest box through last(). Answers have to be queued
 * before the action, because the code under test asks for them while it runs. Refusal tests also
 * read stock or row counts, so a correct message over a half-done write still fails.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "core/file_io.h"
#include "rx_fixture.h"
#include "ui/components/pagination.h"
#include "ui/components/search_debouncer.h"
#include "ui/dialogs/stock_dialogs.h"
#include "ui/styles.h"
#include "ui/views/lot_recall_dialog.h"
#include "ui/views/pharmacy_view.h"

using namespace medivane;
using namespace medivane::testing;

// The directory is declared before view_, and C++ destroys members in reverse order, so the view
// is gone before its files are deleted.
class PharmacyViewTest : public RxFixture {
protected:
    QTemporaryDir files;
    QString file(const char* name) const { return files.filePath(name); }
    // ASSERT macros need a function returning void, and on failure they leave only this helper, so
    // the calling test goes on. The write returns a value that counts as false on success, hence
    // ASSERT_FALSE.
    void write(const char* name, const std::string& bytes) { ASSERT_FALSE(write_file_whole(file(name), bytes)); }

    // Builds the view on first use, so rows inserted before the first call are loaded by the
    // constructor and later ones need refresh_data(). Further calls return the same object, which
    // keeps selection, search text and filter between the steps of a test.
    PharmacyView& view() {
        if (!view_) view_ = std::make_unique<PharmacyView>(store());
        return *view_;
    }
    QTableWidget* table() { return view().findChild<QTableWidget*>("InventoryTable"); }
    void search(const QString& text) {
        auto* field = view().findChild<QLineEdit*>("MedicationSearch");
        field->clear();
        QTest::keyClicks(field, text);
        // Typing only starts the debounce delay; flushing runs the pending search at once, so the
        // table can be checked without waiting. For an empty text no key is sent, and clearing the
        // field is what brings the full list back.
        field->findChild<SearchDebouncer*>()->flush();
    }
    // Uploads a file through the view, answering the open-file dialog with it.
    void upload(const char* name, const std::string& bytes) {
        // The file has to exist and its path has to be queued before the upload starts, since the
        // view asks for the path and reads the file within that one call.
        write(name, bytes);
        prompts().files = {file(name)};
        view().upload_csv_bulk();
    }
    std::int64_t medications() { return count("SELECT COUNT(*) FROM medications"); }

    std::unique_ptr<PharmacyView> view_;
};

TEST_F(PharmacyViewTest, ShowsStockAlertsPricesAndSearchesNameCodeAndCategory) {
    medication("med-1", "Amoxicillin", "AMX", 50, 50, 14.5, "Antibiotic");  // equal counts as low
    // One unit above its threshold. Together with the row before, 50 against 50 and 51 against 50
    // pin the boundary of the low-stock state.
    medication("med-2", "Bisoprolol", "BSP", 51, 50, 100.0, "Cardiac");
    medication("med-3", "Cetirizine", "CTZ-1", 0, 10, 2.0, "Allergy");
    // This call builds the view, after the three inserts, so no refresh is needed here.
    EXPECT_EQ(column(table(), 1), (QStringList{"Amoxicillin", "Bisoprolol", "Cetirizine"}));
    EXPECT_EQ(column(table(), 3), (QStringList{"50", "51", "0"}));
    EXPECT_EQ(column(table(), 6), (QStringList{"\u20b9 14.50", "\u20b9 100.00", "\u20b9 2.00"}));
    EXPECT_EQ(column(table(), 7), (QStringList{"⚠️ LOW STOCK", "✓ Adequate", "⚠️ LOW STOCK"}));
    const bool dark = true;  // a view without a window is drawn dark
    EXPECT_EQ(table()->item(0, 3)->foreground().color(), QColor(get_status_colors("Low Stock", dark)));
    EXPECT_EQ(table()->item(1, 7)->foreground().color(), QColor(get_status_colors("Adequate", dark)));
    EXPECT_TRUE(table()->item(0, 7)->font().bold());

    // The searches cover blanks around a category, a code in lower case, a fragment from the
    // middle of a name in upper case, no match, and an empty text that restores the list.
    struct Case { const char* text; QStringList names; } cases[] = {
        {"  cardiac ", {"Bisoprolol"}}, {"ctz", {"Cetirizine"}}, {"OXI", {"Amoxicillin"}},
        {"nothing", {}}, {"", {"Amoxicillin", "Bisoprolol", "Cetirizine"}},
    };
    for (const auto& c : cases) {
        search(c.text);
        EXPECT_EQ(column(table(), 1), c.names) << c.text;
        // The pager has to count the filtered rows, not the whole stock, or it would offer pages
        // that the search has emptied.
        EXPECT_EQ(view().findChild<PaginationWidget*>("InventoryPager")->total_records(), static_cast<int>(c.names.size())) << c.text;
    }
}

TEST_F(PharmacyViewTest, ShowsTheSelectedMedicationsLotsAndFiltersExpiringOnes) {
    medication("med-1", "Amoxicillin", "AMX", 0, 5, 1.0);
    medication("med-2", "Bisoprolol", "BSP", 0, 5, 1.0);
    const std::string today = clock::date_text();
    // Writes lots straight into the table, so expired and undated ones can be set up without
    // passing through a restock. Dates are built relative to today, which keeps each lot in its
    // state whenever the test runs.
    const auto lot = [&](const char* med, const char* number, const std::string& expiry, int qty) {
        sql("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, received_at) VALUES ('" +
            std::string(med) + "', '" + number + "', '" + expiry + "', " + std::to_string(qty) + ", '2026-01-01')");
    };
    lot("med-1", "GONE", clock::date_text_after(-1), 3);
    lot("med-1", "SOON", clock::date_text_after(30), 4);
    lot("med-1", "FAR", clock::date_text_after(400), 5);
    lot("med-2", "FAR2", clock::date_text_after(400), 9);
    // A legacy lot with neither number nor expiry. It still counts as stock: 9 from FAR2 plus this
    // 1 gives the 10 expected for Bisoprolol.
    sql("INSERT INTO medication_lots (med_id, lot_number, expiry_date, quantity, legacy) VALUES ('med-2', '', '', 1, 1)");
    view().refresh_data();
    // Amoxicillin shows 4 + 5 = 9; the 3 units that expired yesterday are left out, although the
    // lot itself is still listed below.
    EXPECT_EQ(column(table(), 3), (QStringList{"9", "10"}));  // the expired lot does not count
    table()->selectRow(0);
    auto* lots = view().findChild<QTableWidget*>("LotsTable");
    EXPECT_EQ(column(lots, 0), (QStringList{"GONE", "SOON", "FAR"}));
    // With the default warning window, 30 days ahead is already a warning and 400 days is not.
    EXPECT_EQ(column(lots, 4), (QStringList{"Expired", "Expiring", "Sellable"}));
    EXPECT_EQ(lots->item(0, 4)->foreground().color(), QColor(get_status_colors("Expired", true)));
    table()->selectRow(1);
    // A missing expiry gets its own state instead of being read as expired or sellable. It does
    // not bring Bisoprolol into the expiring filter either, as the next check shows.
    EXPECT_EQ(column(lots, 4), (QStringList{"Sellable", "Expiry unknown"}));
    // The filter keeps medications with a lot expired or inside the warning window.
    view().findChild<QCheckBox*>("ExpiringFilter")->setChecked(true);
    EXPECT_EQ(column(table(), 1), (QStringList{"Amoxicillin"}));
    // Widening the window to 500 days takes in the lots 400 days ahead, so Bisoprolol now passes
    // the filter. The checkbox stays ticked, and the refresh has to read the setting again.
    store().set_setting("expiry_warning_days", "500");
    view().refresh_data();
    EXPECT_EQ(column(table(), 1), (QStringList{"Amoxicillin", "Bisoprolol"}));
}

TEST_F(PharmacyViewTest, ARefreshShowsWhatChangedAndKeepsTheSelectedMedication) {
    medication("med-1", "Amoxicillin", "AMX", 50, 50, 14.5);
    medication("med-2", "Bisoprolol", "BSP", 51, 50, 100.0);
    // Selects Bisoprolol at row 1. Aspirin will sort in ahead of it, so a selection remembered by
    // row number would end up on the wrong medication.
    table()->selectRow(1);
    // Elsewhere a sale lowers the selected stock and a new medication sorts in before it.
    sql("UPDATE medications SET stock = 49 WHERE id = 'med-2'");
    // Well above its threshold, and it takes over the row that Bisoprolol had. Colours left behind
    // from the old row would show up in the checks below.
    medication("med-3", "Aspirin", "ASP", 500, 50, 2.0);
    view().refresh_data();
    EXPECT_EQ(column(table(), 1), (QStringList{"Amoxicillin", "Aspirin", "Bisoprolol"}));
    EXPECT_EQ(column(table(), 3), (QStringList{"50", "500", "49"}));
    EXPECT_EQ(column(table(), 7), (QStringList{"⚠️ LOW STOCK", "✓ Adequate", "⚠️ LOW STOCK"}));
    const bool dark = true;
    EXPECT_EQ(table()->item(1, 3)->foreground().color(), QColor(get_status_colors("Adequate", dark)));
    EXPECT_EQ(table()->item(2, 3)->foreground().color(), QColor(get_status_colors("Low Stock", dark)));
    // The first column carries the medication id as user data, which identifies a row whatever its
    // position. It has to move along with the row's text.
    EXPECT_EQ(table()->item(1, 0)->data(Qt::UserRole).toString(), "med-3");
    const QModelIndexList selected = table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // Bisoprolol moved from row 1 to row 2 and the selection followed it.
    EXPECT_EQ(selected.first().row(), 2);

    // Nothing in the rows changed, but every price is drawn in the new currency.
    store().set_setting("currency", "$");
    view().refresh_data();
    // A refresh that redraws only rows whose data differ would keep the old symbol here, so the
    // currency has to count as a change too.
    EXPECT_EQ(column(table(), 6), (QStringList{"$ 14.50", "$ 2.00", "$ 100.00"}));
}

TEST_F(PharmacyViewTest, TemplateSavesImportsAndExportsRoundTrip) {
    // The fake prompt returns this path where a user would pick a place to save the file.
    prompts().files = {file("medications_template.csv")};
    view().download_csv_template();
    EXPECT_EQ(last()->title, "Template Saved");
    EXPECT_EQ(last()->text, "Sample template saved to:\n" + file("medications_template.csv"));
    const std::string bytes = read_file_whole(file("medications_template.csv")).bytes;
    // Pins the exact length of the template, so any edit to its text, including line endings,
    // shows up here.
    EXPECT_EQ(bytes.size(), 232u);

    prompts().files = {file("medications_template.csv")};
    // Answers are indexes into the offered options: 0 adds the file's stock as a delivery, 1
    // replaces the stock as a stock-take, and an empty optional cancels.
    prompts().choices = {0};  // a delivery
    view().upload_csv_bulk();
    ASSERT_GE(prompts().shown.size(), 2u);
    // The question comes second to last because the result box is shown after it.
    EXPECT_EQ(prompts().shown[prompts().shown.size() - 2].kind, "choice");
    EXPECT_EQ(prompts().shown[prompts().shown.size() - 2].title, "Bulk CSV Upload");
    EXPECT_EQ(last()->title, "Bulk Import Succeeded");
    EXPECT_EQ(last()->text, "Bulk import complete: 2 new medications added, 0 existing records updated.\n"
                            "Stock in the file was added to the stock on hand (a delivery).");
    EXPECT_EQ(column(table(), 0), (QStringList{"CIP-500", "IBU-400"}));

    // Narrows the table to one row before exporting; the message below still has to report 2
    // records.
    search("CIP");  // the export ignores the search
    prompts().files = {file("out.csv")};
    view().export_inventory_csv();
    EXPECT_EQ(last()->title, "Export Complete");
    EXPECT_EQ(last()->text, "Exported 2 medication records to:\n" + file("out.csv"));
    const std::string exported = read_file_whole(file("out.csv")).bytes;
    const auto lines = QString::fromStdString(exported).split("\r\n");
    EXPECT_EQ(lines[0], "id,code,name,category,stock,unit,min_threshold,price,batch_no,expiry_date");
    // Only the end of the line is compared, because the id in front is generated on import.
    EXPECT_TRUE(lines[1].endsWith(",CIP-500,Ciprofloxacin Tablets,Antibiotic,200,Tablets,50,14.5,BT-9901,2028-06-30"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",IBU-400,Ibuprofen Capsules,Analgesic,150,Capsules,40,9.2,BT-8812,2027-11-15"));

    // The export read back as a stock-take changes nothing; as a delivery it adds its counts again.
    const std::string before = json_text(store().get_medications());
    prompts().files = {file("out.csv")};
    prompts().choices = {1};
    view().upload_csv_bulk();
    EXPECT_EQ(last()->text, "Bulk import complete: 0 new medications added, 2 existing records updated.\n"
                            "Stock in the file replaced the stock on hand (a stock-take).");
    EXPECT_EQ(json_text(store().get_medications()), before);
    prompts().files = {file("out.csv")};
    prompts().choices = {0};
    view().upload_csv_bulk();
    // The template gave 200 and the delivery adds the exported 200 again, making 400.
    EXPECT_EQ(count("SELECT stock FROM medications WHERE code = 'CIP-500'"), 400);

    // Cancelling the question imports nothing.
    prompts().files = {file("out.csv")};
    // An empty answer means the question was dismissed. The newest box is then still the question
    // itself, as no result box follows, and the stock stays at 400.
    prompts().choices = {std::nullopt};
    view().upload_csv_bulk();
    EXPECT_EQ(last()->kind, "choice");
    EXPECT_EQ(count("SELECT stock FROM medications WHERE code = 'CIP-500'"), 400);
}

TEST_F(PharmacyViewTest, UploadRefusalsNameTheProblemAndStoreNothing) {
    medication("med-1", "Amoxicillin", "AMX", 50);
    const std::string header = "code,name,stock,min_threshold,price\r\n";
    // Several files put a valid NEW row ahead of the faulty one, so an import that stored rows as
    // it went would leave a second medication. A null text means the wording is not compared. For
    // bad.csv, the header takes 37 bytes, the good row 15 and "X," 2, which puts the first bad
    // byte at offset 54. Row numbers in import errors start at 1 after the header.
    struct Case { const char* name; std::string bytes; const char* kind; const char* title; const char* text; } cases[] = {
        {"bad.csv", header + "NEW,New,1,1,1\r\nX,\xFF\xFE,1,1,1\r\n", "critical", "Error Reading CSV",
         "The file is not UTF-8 text: an invalid byte sequence at byte offset 54 (line 3)."},
        {"open.csv", header + "NEW,\"New,1,1,1\r\n", "critical", "Error Reading CSV", nullptr},
        {"header.csv", header, "warning", "Empty File", "No medication records found in the selected CSV file."},
        {"empty.csv", "", "warning", "Empty File", "No medication records found in the selected CSV file."},
        {"negative.csv", header + "NEW,New,1,1,1\r\nAMX,Amoxicillin,-5,1,1\r\n", "critical", "Import Error",
         "Bulk import error: row 2: stock '-5' is negative."},
        {"nan.csv", header + "NEW,New,1,1,nan\r\n", "critical", "Import Error",
         "Bulk import error: row 1: price 'nan' is not a number."},
        {"fraction.csv", header + "NEW,New,12.5,1,1\r\n", "critical", "Import Error",
         "Bulk import error: row 1: stock '12.5' is not a whole number."},
        {"short.csv", header + "NEW,New\r\n", "critical", "Import Error",
         "Bulk import error: row 1: new medication NEW has no price."},
    };
    for (const auto& c : cases) {
        upload(c.name, c.bytes);
        ASSERT_NE(last(), nullptr) << c.name;
        EXPECT_EQ(last()->kind, c.kind) << c.name;
        EXPECT_EQ(last()->title, c.title) << c.name;
        if (c.text) {
            EXPECT_EQ(last()->text.toStdString(), c.text) << c.name;
        }
        // The cases share one store, so these two checks hold only if each earlier file also left
        // it untouched.
        EXPECT_EQ(medications(), 1) << c.name;
        EXPECT_EQ(stock("med-1"), 50) << c.name;
    }
    EXPECT_NE(last()->text.indexOf("Bulk import error"), -1);
}

TEST_F(PharmacyViewTest, ARowWithoutACodeIsRefusedAndEmptyRowsArePassedOver) {
    // The literal is split after the byte order mark because a hex escape takes in as many hex
    // digits as follow, and the c of "code" is one.
    const std::string header = "\xEF\xBB\xBF" "code,name,stock,price\r\n";
    // The first row is valid, yet the missing code in row 2 keeps both out, so the count stays at
    // 0.
    upload("nocode.csv", header + "A1,Aspirin,5,1.00\r\n,Nameless,1,1.00\r\n");
    EXPECT_EQ(last()->title, "Import Error");
    EXPECT_EQ(last()->text, "Bulk import error: row 2: code is missing.");
    EXPECT_EQ(medications(), 0);
    // A row of nothing but separators is skipped, unlike the row above, which has a name but no
    // code.
    upload("trailing.csv", header + "A1,Aspirin,5,1.00\r\n,,,\r\n");
    EXPECT_EQ(last()->title, "Bulk Import Succeeded");
    EXPECT_EQ(column(table(), 0), QStringList{"A1"});  // the BOM did not stick to "code"
}

TEST_F(PharmacyViewTest, AFileThatCannotBeWrittenIsReportedAndTheEarlierFileStays) {
    // The folder "missing" does not exist, so the file cannot be created there.
    prompts().files = {file("missing/inventory.csv")};
    view().export_inventory_csv();
    EXPECT_EQ(last()->kind, "critical");
    EXPECT_EQ(last()->title, "Export Failed");
    EXPECT_FALSE(QFile::exists(file("missing/inventory.csv")));
    prompts().files = {file("missing/template.csv")};
    view().download_csv_template();
    EXPECT_EQ(last()->title, "Save Failed");
    EXPECT_TRUE(last()->text.startsWith("The template could not be saved to:\n" + file("missing/template.csv")));
    // Neither the folder nor a partial file may be left behind by the two failed saves.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

// Seeds one patient with a penicillin allergy, one without allergies, and a medication whose name
// contains that allergen, so a test chooses by its pairing whether the allergy question comes up.
class StockDialogTest : public RxFixture {
protected:
    void SetUp() override {
        RxFixture::SetUp();
        asha_ = patient("Asha Rao", "MRN-2026-0001", "Penicillin");
        ben_ = patient("Ben Okafor", "MRN-2026-0002", "None");
        medication("med-1", "Amoxicillin Penicillin 500mg", "AMX-500", 30);
        medication("med-2", "Ibuprofen Capsules", "IBU-400", 20);
    }
    // Looks a widget up by type and object name. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value; a missing widget is therefore reported by name and comes back
    // as null.
    template <class T>
    static T* child(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    std::string asha_, ben_;
};

TEST_F(StockDialogTest, DispensesAndRefusesMoreThanTheStock) {
    DispenseDialog dialog(store());
    EXPECT_EQ(dialog.windowTitle(), "Dispense Medication to Patient");
    auto* meds = child<Picker>(dialog, "MedicationPicker");
    EXPECT_EQ(meds->itemText(0), "Amoxicillin Penicillin 500mg (AMX-500) - 30 Tablets left");
    auto* qty = child<QSpinBox>(dialog, "QuantityInput");
    EXPECT_EQ(qty->value(), 10);
    EXPECT_EQ(qty->minimum(), 1);
    EXPECT_EQ(qty->maximum(), 1000);
    choose(meds, "Ibuprofen");
    choose(child<Picker>(dialog, "PatientPicker"), "Ben Okafor (MRN-2026-0002)");

    // One more than the 20 in stock. The box allows up to 1000 whatever the stock, so the refusal
    // has to come from saving.
    qty->setValue(21);
    QTest::mouseClick(child<QPushButton>(dialog, "ConfirmButton"), Qt::LeftButton);
    EXPECT_EQ(last()->kind, "warning");
    EXPECT_EQ(last()->title, "Dispense Failed");
    EXPECT_EQ(last()->text, "Insufficient stock for Ibuprofen Capsules: 20 sellable.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stock("med-2"), 20);

    // The same dialog is used again after the refusal, now with exactly the stock, which is
    // allowed and leaves 0.
    qty->setValue(20);
    QTest::mouseClick(child<QPushButton>(dialog, "ConfirmButton"), Qt::LeftButton);
    EXPECT_EQ(last()->title, "Success");
    EXPECT_EQ(last()->text, "Dispensed 20 units of Ibuprofen Capsules");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stock("med-2"), 0);
    // The dispense id is generated, so it is removed before the payload is compared as a whole.
    EXPECT_EQ(text("SELECT json_remove(payload_json, '$.dispense_id') FROM sync_outbox WHERE action = 'DISPENSE'"),
              "{\"med_id\":\"med-2\",\"med_name\":\"Ibuprofen Capsules\",\"qty\":20,"
              "\"patient_name\":\"Ben Okafor\",\"allergy_override\":false,"
              "\"lots\":[{\"lot_number\":\"B1\",\"expiry_date\":\"2028-01-31\",\"qty\":20}]}");
}

TEST_F(StockDialogTest, DispensingToAnAllergicPatientAsksFirst) {
    DispenseDialog dialog(store());
    choose(child<Picker>(dialog, "MedicationPicker"), "Amoxicillin");
    choose(child<Picker>(dialog, "PatientPicker"), "Asha Rao");
    // Declining has to leave both the stock and the open dialog as they were; the second call then
    // repeats the same save with consent.
    prompts().questions = {false};
    dialog.save_dispense();
    EXPECT_EQ(last()->title, "Allergy Warning");
    EXPECT_EQ(last()->text,
              "Asha Rao has recorded allergies: Penicillin. Add Amoxicillin Penicillin 500mg anyway?");
    EXPECT_EQ(stock("med-1"), 30);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    prompts().questions = {true};
    dialog.save_dispense();
    EXPECT_EQ(last()->title, "Success");
    // The quantity was left at its default of 10, so 30 becomes 20.
    EXPECT_EQ(stock("med-1"), 20);
    // SQLite returns a JSON true as 1, so this confirms that the override was recorded with the
    // dispense.
    EXPECT_EQ(text("SELECT json_extract(payload_json, '$.allergy_override') FROM sync_outbox WHERE action = 'DISPENSE'"),
              "1");
}

TEST_F(StockDialogTest, RestocksWithinItsLimits) {
    RestockDialog dialog(store());
    EXPECT_EQ(dialog.windowTitle(), "Restock Inventory");
    auto* meds = child<Picker>(dialog, "MedicationPicker");
    EXPECT_EQ(meds->itemText(1), "Ibuprofen Capsules (IBU-400) - Current: 20");
    auto* units = child<QSpinBox>(dialog, "UnitsInput");
    EXPECT_EQ(units->value(), 100);
    EXPECT_EQ(units->minimum(), 1);  // any whole delivery
    EXPECT_EQ(units->maximum(), 1000000000);
    choose(meds, "Ibuprofen");
    // The lots it holds are offered with their expiry; a held number with another expiry is refused.
    auto* lot = child<QComboBox>(dialog, "LotInput");
    ASSERT_EQ(lot->count(), 1);
    EXPECT_EQ(lot->itemText(0), "B1 (exp 2028-01-31)");
    auto* expiry = child<QDateEdit>(dialog, "ExpiryInput");
    EXPECT_EQ(expiry->minimumDate(), QDate::currentDate());
    // Typed in, not picked from the list, so a lot that is already held has to be recognised by
    // its number alone.
    lot->setEditText("B1");
    expiry->setDate(QDate(2029, 1, 31));
    QTest::mouseClick(child<QPushButton>(dialog, "ConfirmButton"), Qt::LeftButton);
    EXPECT_EQ(last()->title, "Restock Failed");
    EXPECT_EQ(last()->text, "Lot B1 of Ibuprofen Capsules is recorded with expiry 2028-01-31, not 2029-01-31. "
                            "A delivery with another expiry needs its own lot number.");
    QTest::keyClicks(child<QLineEdit>(dialog, "UnitCostInput"), "0.45");
    // A new lot number resolves the conflict. The expiry of 2029-01-31 set earlier is still in the
    // dialog and is stored with this lot.
    lot->setEditText("N-7");
    units->setValue(250);
    QTest::mouseClick(child<QPushButton>(dialog, "ConfirmButton"), Qt::LeftButton);
    EXPECT_EQ(text("SELECT lot_number || ' ' || expiry_date || ' ' || quantity || ' ' || unit_cost FROM medication_lots "
                   "WHERE lot_number = 'N-7'"),
              "N-7 2029-01-31 250 0.45");
    EXPECT_EQ(last()->title, "Restocked");
    EXPECT_EQ(last()->text, "Added 250 units to Ibuprofen Capsules.");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // 20 + 250 = 270; had the refused attempt gone through, its default 100 units would be in here
    // as well.
    EXPECT_EQ(stock("med-2"), 270);
}

// Uses the base fixture directly because StockDialogTest would already have added patients and
// medications.
TEST_F(RxFixture, StockDialogsOnAnEmptyStoreRefuseAndSayWhatIsMissing) {
    DispenseDialog dispense(store());
    auto* confirm = dispense.findChild<QPushButton*>("ConfirmButton");
    EXPECT_FALSE(confirm->isEnabled());
    // Calls the save past the disabled button, since the method has to refuse on its own as well.
    dispense.save_dispense();
    EXPECT_EQ(last()->title, "Missing Data");
    EXPECT_NE(last()->text.indexOf("No medications"), -1);

    medication("med-1", "Zinc", "ZN", 5);
    DispenseDialog no_patients(store());
    // With a medication picked, the lack of patients is the remaining obstacle, and the tooltip
    // and message have to name that one.
    no_patients.findChild<Picker*>("MedicationPicker")->setCurrentIndex(0);
    EXPECT_FALSE(no_patients.findChild<QPushButton*>("ConfirmButton")->isEnabled());
    EXPECT_EQ(no_patients.findChild<QPushButton*>("ConfirmButton")->toolTip().left(11), "No patients");
    no_patients.save_dispense();
    EXPECT_NE(last()->text.indexOf("No patients"), -1);
    EXPECT_EQ(stock("med-1"), 5);

    sql("DELETE FROM medications");
    RestockDialog restock(store());
    EXPECT_FALSE(restock.findChild<QPushButton*>("ConfirmButton")->isEnabled());
    restock.save_restock();
    EXPECT_EQ(last()->title, "Missing Data");
    // None of the refused saves may have queued anything for synchronisation.
    EXPECT_EQ(outbox_rows(), 0);
}

TEST_F(StockDialogTest, WritesOffALotAndAnswersARecallWithAPrivateCsv) {
    // Ibuprofen's legacy lot B1 (20 units) goes to Ben, then part of it is written off as damaged.
    ASSERT_TRUE(store().dispense_medication({.med_id = "med-2", .qty = 4, .patient_id = ben_}).result.ok);
    // Read after the dispense, so the row carries the remaining 16 units, which become the upper
    // limit of the write-off.
    const Row lot = store().get_medication_lots("med-2").at(0);
    WriteOffDialog dialog(store(), lot, "Ibuprofen Capsules");
    EXPECT_EQ(child<QLabel>(dialog, "LotLabel")->text(), "B1 (exp 2028-01-31)");
    EXPECT_EQ(child<QComboBox>(dialog, "ReasonInput")->currentText(), "Damaged");
    auto* qty = child<QSpinBox>(dialog, "QuantityInput");
    EXPECT_EQ(qty->maximum(), 16);
    qty->setValue(6);
    QTest::mouseClick(child<QPushButton>(dialog, "ConfirmButton"), Qt::LeftButton);
    EXPECT_EQ(last()->title, "Written Off");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // 16 left after the dispense, less 6 written off, is 10.
    EXPECT_EQ(stock("med-2"), 10);
    EXPECT_EQ(text("SELECT reason || ' ' || qty FROM lot_write_offs"), "Damaged 6");

    LotRecallDialog recall(store());
    QTest::keyClicks(child<QLineEdit>(recall, "RecallLotInput"), "B1");
    QTest::mouseClick(child<QPushButton>(recall, "RecallSearchButton"), Qt::LeftButton);
    auto* table = recall.table();
    // One row: the recall lists the dispense to Ben, and the write-off of the same lot adds none.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "Ben Okafor");
    EXPECT_EQ(table->item(0, 2)->text(), "MRN-2026-0002");
    EXPECT_EQ(table->item(0, 4)->text(), "4");
    // Searching a recall shows patient data, so the search itself leaves one audit entry, before
    // any export.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'read_recall'"), 1);
    QTemporaryDir dir;
    prompts().files = {dir.filePath("recall.csv")};
    recall.export_csv();
    EXPECT_EQ(last()->title, "Export Complete");
    // The export holds patient names and record numbers, so group and other users must have
    // neither read nor write access to it.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(dir.filePath("recall.csv")) & others, QFile::Permissions());
    const FileBytes csv = read_file_whole(dir.filePath("recall.csv"));
    // Matches from one comma to another, which leaves the fields before and after open.
    EXPECT_NE(csv.bytes.find(",dispense,Ibuprofen Capsules,B1,2028-01-31,4,Ben Okafor,MRN-2026-0002,,desk,"),
              std::string::npos)
        << csv.bytes;
}
