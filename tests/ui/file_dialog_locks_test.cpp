#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "services/lan_fixture.h"
#include "support/file_locks.h"
#include "support/temp_store.h"
#include "support/widgets.h"
#include "ui/components/prompts.h"
#include "ui/components/receipt_dialog.h"
#include "ui/views/pharmacy_view.h"
#include "ui/views/settings_view.h"

using namespace medivane;
using namespace medivane::testing;
namespace fs = std::filesystem;

namespace {

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Cancels the file dialog that opens next, once its model has listed the
// folder (directoryLoaded, or the folder's rows there) and a few more event
// loop turns have passed for whatever the listing sets off.
class CancelAfterListing : public QObject {
public:
    explicit CancelAfterListing(const QString& folder) : folder_(canonical(folder)) {
        connect(&timer_, &QTimer::timeout, this, &CancelAfterListing::tick);
        timer_.start(10);
    }
    // The dialog showed the folder's contents before it was cancelled.
    bool listed() const { return listed_; }
    bool cancelled() const { return cancelled_; }

private:
    void tick() {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) return;
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (model && model != watched_) {
            watched_ = model;
            connect(model, &QFileSystemModel::directoryLoaded, this, [this](const QString& p) {
                if (canonical(p) == folder_) loaded_ = true;
            });
        }
        if (model && !listed_ && canonical(model->rootPath()) == folder_ &&
            (loaded_ || model->rowCount(model->index(model->rootPath())) > 0))
            listed_ = true;
        if ((listed_ && ++settled_ > 20) || ++turns_ > 1000) {
            timer_.stop();
            cancelled_ = true;
            dialog->reject();
        }
    }

    QString folder_;
    QTimer timer_;
    QFileSystemModel* watched_ = nullptr;
    bool loaded_ = false, listed_ = false, cancelled_ = false;
    int settled_ = 0, turns_ = 0;
};

// The database in a folder of its own, with a subfolder so that even a folder
// chooser has a row to show; the real Prompts.
class FileDialogLocks : public LanStore {
protected:
    void SetUp() override {
        LanStore::SetUp();
        Prompts::install(nullptr);
        fs::create_directory(fs::path(path()).parent_path() / "sub");
        locks_ = own_locks(path());
        ASSERT_EQ(locks_.size(), 2u);  // SQLite's shared lock on the database and the one on the -shm
    }
    QString folder() const { return QString::fromStdString(fs::path(path()).parent_path().string()); }

    // Runs something that opens one file dialog, cancels it once it listed the
    // database's folder, and checks that the store's locks are still there.
    void cancel_at_the_database(const char* what, const std::function<void()>& open_dialog) {
        CancelAfterListing canceller(folder());
        open_dialog();
        EXPECT_TRUE(canceller.cancelled()) << what << ": no file dialog opened";
        EXPECT_TRUE(canceller.listed()) << what << ": the dialog did not list the database's folder";
        EXPECT_EQ(own_locks(path()), locks_) << what;
    }

    std::vector<std::string> locks_;
};

// Relative suggestions ("medications_template.csv") open in the working
// folder: an installed program's is often the database's.
struct WorkingFolder {
    explicit WorkingFolder(const QString& folder) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(before); }
    QString before = QDir::currentPath();
};

}  // namespace

TEST_F(FileDialogLocks, EveryPromptsFileDialogListsTheFolderAndLeavesTheLocks) {
    const QString db = QString::fromStdString(path());
    struct Case { const char* what; std::function<QString()> open; } cases[] = {
        {"choose_folder", [&] { return Prompts::get().choose_folder(nullptr, "Backup Folder", folder()); }},
        {"save_file, a new name there",
         [&] { return Prompts::get().save_file(nullptr, "Back Up Database", folder() + "/copy.db", "Database files (*.db)"); }},
        {"save_file, the database's own name", [&] { return Prompts::get().save_file(nullptr, "Save", db, "All files (*)"); }},
        // Opens where the last dialog was.
        {"open_file", [&] { return Prompts::get().open_file(nullptr, "Open", "All files (*)"); }},
    };
    for (const Case& c : cases)
        cancel_at_the_database(c.what, [&] { EXPECT_EQ(c.open(), QString()) << c.what; });
}

TEST_F(FileDialogLocks, EveryButtonThatBrowsesLeavesTheLocks) {
    WorkingFolder here(folder());
    PharmacyView pharmacy(store());
    SettingsView settings(store());
    ReceiptDialog receipt("Receipt - inv-1", "<p>Receipt</p>");
    struct Case { const char* what; QPushButton* button; } cases[] = {
        {"pharmacy template", field<QPushButton>(&pharmacy, "TemplateButton")},
        {"pharmacy export", field<QPushButton>(&pharmacy, "ExportCsvButton")},
        {"pharmacy import", field<QPushButton>(&pharmacy, "UploadCsvButton")},
        {"back up now", field<QPushButton>(&settings, "backup_now_button")},
        {"backup folder", field<QPushButton>(&settings, "choose_folder_button")},
        {"receipt as PDF", field<QPushButton>(&receipt, "btn_save_pdf")},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.button, nullptr) << c.what;
        cancel_at_the_database(c.what, [&] { c.button->click(); });
    }
}

// Its own "Print to File" would browse with a stock file dialog and open the
// chosen file to test it; a receipt reaches a file through "Save as PDF".
TEST_F(FileDialogLocks, ThePrintDialogOffersNoFileOfItsOwn) {
    ReceiptDialog receipt("Receipt - inv-1", "<p>Receipt</p>");
    QStringList choices;
    bool shown = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QPrintDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            shown = true;
            for (auto* box : dialog->findChildren<QComboBox*>())
                for (int i = 0; i < box->count(); ++i) choices << box->itemText(i);
            dialog->reject();
        }
    });
    look.start(10);
    receipt.handle_print();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(choices.join("|").contains("File", Qt::CaseInsensitive)) << choices.join("|").toStdString();
}

TEST_F(FileDialogLocks, AfterADialogAnOutsideOpenAndCloseLosesNoLanWrite) {
    cancel_at_the_database("save_file", [&] {
        Prompts::get().save_file(nullptr, "Export", folder() + "/export.csv", "CSV files (*.csv)");
    });
    ASSERT_EQ(outside_open_and_close(path()), 0);
    EXPECT_TRUE(fs::exists(path() + "-wal"));

    RevisionCounter revision;
    HospitalAPIHandler api(store(), revision, "127.0.0.1", 8080);
    const std::string body = json_text(Json{{"name", "Asha Verma"}});
    const ApiResponse r = api.handle({"POST", "/api/patients", basic("nina"), std::to_string(body.size()), body, "", "application/json"});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(fs::exists(path() + "-wal"));
    EXPECT_TRUE(store().files_intact());

    close();  // the program ends; a fresh connection reads what reached the file
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients WHERE name = 'Asha Verma'"), 1);
}
