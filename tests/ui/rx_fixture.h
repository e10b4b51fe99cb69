#pragma once
// A store with a few patients, doctors and medications for the EHR and
// pharmacy view tests, and the fake prompts installed.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QComboBox>
#include <QTableWidget>

#include "services/desk_session.h"
#include "support/fake_prompts.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "ui/components/picker.h"

namespace medivane::testing {

class RxFixture : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        auto fake = std::make_unique<FakePrompts>();
        // The plain pointer is taken before ownership moves to Prompts. It serves prompts() and
        // last() until TearDown installs null.
        fake_ = fake.get();
        Prompts::install(std::move(fake));
    }
    void TearDown() override {
        // Session and prompts are shared by the whole process, so both are reset before the store
        // goes.
        DeskSession::sign_out();
        Prompts::install(nullptr);
        TempStore::TearDown();
    }
    FakePrompts& prompts() { return *fake_; }

    void sql(const std::string& text) {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        db.exec(text);
    }
    std::string patient(const std::string& name, const std::string& mrn, const std::string& allergies = "None") {
        auto r = store().add_patient(::medivane::testing::patient_record({{"name", name}, {"mrn", mrn}, {"allergies", allergies}}));
        EXPECT_TRUE(r.ok) << r.text;
        // On success the text is the new patient's ID. A failed add marks the test as failed but
        // does not stop it.
        return r.text;
    }
    // Leaves the room unset; a test that tells doctors apart by room inserts its own rows with
    // sql().
    void doctor(const std::string& id, const std::string& name, const std::string& specialty) {
        sql("INSERT INTO doctors (id, name, specialty, department) VALUES ('" + id + "', '" + name + "', '" +
            specialty + "', 'OPD')");
    }
    void medication(const std::string& id, const std::string& name, const std::string& code, int stock,
                    int threshold = 50, double price = 14.5, const std::string& category = "Antibiotic") {
        SQLite::Database db(path(), SQLite::OPEN_READWRITE);
        SQLite::Statement q(db, "INSERT INTO medications (id, name, code, category, stock, unit, min_threshold, price, "
                                "batch_no, expiry_date) VALUES (?, ?, ?, ?, ?, 'Tablets', ?, ?, 'B1', '2028-01-31')");
        q.bind(1, id);
        q.bind(2, name);
        q.bind(3, code);
        q.bind(4, category);
        q.bind(5, stock);
        q.bind(6, threshold);
        q.bind(7, price);
        q.exec();
    }
    std::int64_t stock(const std::string& id) {
        return count("SELECT stock FROM medications WHERE id = '" + id + "'");
    }

    // Chooses the picker's item whose text contains the given part.
    static void choose(Picker* picker, const QString& part) {
        // Takes the first match and ignores case, so a part that fits several items does not say
        // which one is chosen.
        const int at = picker->findText(part, Qt::MatchContains);
        // Ends only this helper; the calling test runs on with the failure recorded.
        ASSERT_GE(at, 0) << part.toStdString();
        picker->setCurrentIndex(at);
    }
    static QStringList column(QTableWidget* table, int col) {
        QStringList out;
        // A cell that was never given an item has a null pointer and is read as empty text.
        for (int r = 0; r < table->rowCount(); ++r) out << (table->item(r, col) ? table->item(r, col)->text() : "");
        return out;
    }

    const FakePrompts::Shown* last() { return prompts().last(); }

private:
    FakePrompts* fake_ = nullptr;
};

}  // namespace medivane::testing
