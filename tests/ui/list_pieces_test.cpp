#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "ui/components/chunked_table_model.h"
#include "ui/components/picker.h"
#include "ui/components/search_debouncer.h"
#include "ui/components/typing_field_names.h"

using namespace medivane;

TEST(SearchDebouncer, SearchesOnceAfterThePauseWithTheTrimmedText) {
    QLineEdit field;
    auto* debouncer = new SearchDebouncer(&field, 20);
    std::vector<QString> searches;
    QObject::connect(debouncer, &SearchDebouncer::search_changed, [&](const QString& t) { searches.push_back(t); });
    QTest::keyClicks(&field, "  ann");
    EXPECT_TRUE(searches.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !searches.empty(); }, 2000));
    EXPECT_EQ(searches, std::vector<QString>{"ann"});
    QTest::keyClicks(&field, " ");  // only a blank more: nothing to search again
    debouncer->flush();
    EXPECT_EQ(searches.size(), 1u);
}

TEST(Picker, OffersTheStoresMatchesAndKeepsTheChoiceAcrossAReload) {
    std::vector<PickerItem> records = {{"pat-1", "Asha Rao (MRN-1)"}, {"pat-2", "Ben Okafor (MRN-2)"}};
    std::vector<QString> asked;
    Picker picker([&](const QString& typed, int limit) {
        asked.push_back(typed);
        EXPECT_EQ(limit, Picker::kLimit);
        std::vector<PickerItem> out;
        for (const auto& r : records)
            if (r.text.contains(typed, Qt::CaseInsensitive)) out.push_back(r);
        return out;
    });
    EXPECT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.selected_id(), "");  // the user chooses; the first record is not chosen for them
    EXPECT_EQ(picker.currentText(), "");

    picker.lineEdit()->clear();
    QTest::keyClicks(picker.lineEdit(), "ben");
    picker.flush();
    EXPECT_EQ(asked.back(), "ben");
    EXPECT_EQ(picker.selected_id(), "");  // "ben" names no record yet
    picker.select("pat-2", "Ben Okafor (MRN-2)");
    EXPECT_EQ(picker.selected_id(), "pat-2");

    // A record added after the picker was built is found, and a reload keeps the choice.
    records.push_back({"pat-3", "Chen Li (MRN-3)"});
    picker.reload();
    EXPECT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.selected_id(), "pat-2");
}

// Records that read alike are still two choices: the ID travels with the item,
// and typing the shared text names neither.
TEST(Picker, LikeNamedRecordsKeepTheirOwnIds) {
    Picker picker([](const QString&, int) {
        return std::vector<PickerItem>{{"med-1", "Paracetamol"}, {"med-2", "Paracetamol"}, {"med-3", "Zinc"}};
    });
    std::vector<QString> changes;
    QObject::connect(&picker, &Picker::selection_changed, [&](const QString& id) { changes.push_back(id); });
    picker.setCurrentIndex(1);
    EXPECT_EQ(picker.selected_id(), "med-2");
    picker.setCurrentIndex(0);
    EXPECT_EQ(picker.selected_id(), "med-1");
    picker.lineEdit()->clear();
    QTest::keyClicks(picker.lineEdit(), "Paracetamol");
    EXPECT_EQ(picker.selected_id(), "");  // which one? only the list can say
    picker.lineEdit()->clear();
    QTest::keyClicks(picker.lineEdit(), "Zinc");
    EXPECT_EQ(picker.selected_id(), "med-3");  // a whole, unique text names its record
    EXPECT_EQ(changes, (std::vector<QString>{"med-2", "med-1", "", "med-3"}));
}

TEST(Picker, AnEmptyStoreLeavesNothingChosen) {
    Picker picker([](const QString&, int) { return std::vector<PickerItem>{}; });
    EXPECT_TRUE(picker.is_empty());
    EXPECT_EQ(picker.selected_id(), "");
}

// A screen reader lands in the typing field of an editable combo: it is named
// after the combo's label, or the combo's own accessible name when it has one.
TEST(TypingFieldNames, FollowTheLabelOrTheAccessibleName) {
    QWidget form;
    auto* layout = new QFormLayout(&form);
    auto* labelled = new Picker({});
    auto* named = new Picker({});
    named->setAccessibleName("Medication");
    auto* ward = new QComboBox;
    ward->setEditable(true);
    layout->addRow("Patient *:", labelled);
    layout->addRow("Drug:", named);
    layout->addRow("Ward / Unit *:", ward);
    name_typing_fields(&form);
    EXPECT_EQ(ward->lineEdit()->accessibleName(), "Ward / Unit");
    form.show();  // pickers name theirs when shown
    EXPECT_EQ(labelled->lineEdit()->accessibleName(), "Patient");
    EXPECT_EQ(named->lineEdit()->accessibleName(), "Medication");
}

TEST(ChunkedTableModel, ReadsChunksOnlyAsTheViewScrolls) {
    const std::int64_t total = 450;
    std::vector<std::pair<std::int64_t, int>> fetches;
    ChunkedTableModel model(
        {"N"}, [&] { return total; },
        [&](std::int64_t offset, int limit) {
            fetches.emplace_back(offset, limit);
            Rows rows;
            for (int i = 0; i < limit; ++i) rows.push_back(Row::make({{"n", offset + i}}));
            return rows;
        },
        [](const Row& r, int, int role) { return role == Qt::DisplayRole ? QVariant(qlonglong(r.integer("n"))) : QVariant(); });
    model.reload();
    EXPECT_EQ(model.rowCount(), ChunkedTableModel::kChunk);
    while (model.canFetchMore({})) model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 450);
    EXPECT_EQ(model.data(model.index(449, 0)).toLongLong(), 449);
    EXPECT_EQ(fetches, (std::vector<std::pair<std::int64_t, int>>{{0, 200}, {200, 200}, {400, 50}}));
    // A reload reads back what was loaded, so a view scrolled to the end stays there.
    model.reload();
    EXPECT_EQ(model.rowCount(), 450);
    EXPECT_EQ(fetches.back(), (std::pair<std::int64_t, int>{0, 450}));
}
