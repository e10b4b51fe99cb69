// Every view at the window's smallest size and at common screen sizes: no
// horizontal scroll bar and no label cut short, with long names, long
// identifiers and a seven-figure revenue in the store.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolTip>

#include "core/clock.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "ui/components/table_helpers.h"
#include "ui/components/tile_layout.h"
#include "ui/main_window.h"
#include "ui/view_table.h"

using namespace medivane;
using medivane::testing::TempStore;

namespace {

const QString kLongName = "Dr. Anantharamakrishnan Venkatasubramanian-Chidambaram";
const std::string kLongMrn = "MRN-2026-0012345";

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString where(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) path.prepend(p->objectName());
        if (p->isWindow()) break;
    }
    return path.join('/') + " (" + w->metaObject()->className() + ")";
}

// What a user would call cut: a horizontal scroll bar, a label whose text
// needs more room than it has and is not elided with its text as tooltip, or
// an entry field too short for its font, which cuts its text through the middle.
QStringList cut_things(const QWidget* view) {
    QStringList found;
    for (const QAbstractScrollArea* area : view->findChildren<QAbstractScrollArea*>()) {
        if (area->isVisible() && area->horizontalScrollBar()->isVisible())
            found << "horizontal scroll bar: " + where(area);
    }
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
        area && area->horizontalScrollBar()->isVisible())
        found << "horizontal scroll bar: " + where(view);
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        if (!label->toolTip().isEmpty() && label->text().contains(QChar(0x2026))) continue;  // elided
        const QString text = label->text().left(40);
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                found << QString("wrapped label too short (%1 < %2): %3 \"%4\"")
                             .arg(label->height())
                             .arg(label->heightForWidth(label->width()))
                             .arg(where(label), text);
        } else if (label->sizeHint().width() > label->width()) {
            found << QString("label too narrow (%1 < %2): %3 \"%4\"")
                         .arg(label->width())
                         .arg(label->sizeHint().width())
                         .arg(where(label), text);
        }
        // Cut by a parent: part of the label's width lies outside what is drawn.
        const QRect shown = label->visibleRegion().boundingRect();
        if (!shown.isEmpty() && shown.width() < label->width())
            found << QString("label cut at the side (%1 of %2 shown): %3 \"%4\"")
                         .arg(shown.width())
                         .arg(label->width())
                         .arg(where(label), text);
    }
    for (const QLineEdit* field : view->findChildren<QLineEdit*>()) {
        // A combo box's own editor sits inside the box's frame.
        if (!field->isVisible() || qobject_cast<const QComboBox*>(field->parentWidget())) continue;
        if (field->height() < field->minimumSizeHint().height())
            found << QString("field too short (%1 < %2): %3")
                         .arg(field->height())
                         .arg(field->minimumSizeHint().height())
                         .arg(where(field));
    }
    return found;
}

}  // namespace

class ScreenFitTest : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        Database& db = store();
        const std::string patient =
            db.add_patient(medivane::testing::patient_record({{"name", kLongName.toStdString()},
                                                    {"mrn", kLongMrn},
                                                    {"age", 67},
                                                    {"gender", "Female"},
                                                    {"phone", "+91 98765 43210"},
                                                    {"blood_group", "AB+"},
                                                    {"allergies", "Penicillin, Sulfonamides, Latex, Shellfish"},
                                                    {"bp", "128/84"},
                                                    {"pulse", 112},
                                                    {"spo2", 97},
                                                    {"temp", "38.4°C"},
                                                    {"rr", 22},
                                                    {"status", "Admitted"}}))
                .text;
        ASSERT_FALSE(patient.empty());
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(db.add_patient(medivane::testing::patient_record({{"name", "Patient Number " + std::to_string(i)},
                                                                {"mrn", "MRN-2026-00000" + std::to_string(100 + i)},
                                                                {"age", 30 + i},
                                                                {"gender", i % 2 ? "Male" : "Female"}}))
                            .ok);
        exec("INSERT INTO doctors (id, name, specialty, department) VALUES ('doc-long', '" + kLongName.toStdString() +
             "', 'Cardiothoracic and Vascular Surgery', 'Cardiothoracic and Vascular Surgery')");
        const OpResult booked = db.add_appointment(medivane::testing::appointment_record({{"patient_id", patient},
                                                                   {"doctor_id", "doc-long"},
                                                                   {"date", clock::date_text()},
                                                                   {"time", "10:30"},
                                                                   {"token_number", "T-042"},
                                                                   {"type", "Consultation"},
                                                                   {"status", "Scheduled"}}));
        ASSERT_TRUE(booked.ok) << booked.text;
        const OpResult bed = db.add_bed(medivane::testing::bed_record(
            {{"ward", "Intensive Care Unit"}, {"number", "ICU-12"}, {"type", "Ventilator"}, {"oxygen", true},
             {"ventilator", true}}));
        ASSERT_TRUE(bed.ok);
        ASSERT_TRUE(db.add_bed(medivane::testing::bed_record({{"ward", "General Ward"}, {"number", "GW-1"}})).ok);
        ASSERT_TRUE(db.admit_patient(bed.text, patient).ok);
        ASSERT_TRUE(db.add_invoice(medivane::testing::invoice_record(patient, 1234567.89, 1234567.89)).ok);
        ImportCounts counts;
        MedicationImport med;
        med.row = 1;
        med.code = "MED-AMOX-500-CAP-2026";
        med.name = "Amoxicillin and Clavulanate Potassium Extended-Release Tablets";
        med.category = "Antibiotics";
        med.unit = "Tablets";
        med.stock = 1200;
        med.min_threshold = 50;
        med.price = 1234.5;
        ASSERT_TRUE(db.import_medications({med}, ImportMode::Add, counts).ok);
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        TempStore::TearDown();
    }
};

TEST_F(ScreenFitTest, NoViewShowsAHorizontalScrollBarOrACutLabelAtCommonSizes) {
    const QSize sizes[] = {{1080, 720}, {1366, 768}, {1600, 1000}, {1920, 1080}};
    MainWindow window(store(), Row::make({{"id", std::string("usr-adm")},
                                          {"username", std::string("admin")},
                                          {"full_name", std::string("Hospital Administrator")},
                                          {"role", std::string("ADMIN")}}));
    window.show();
    // The application's sheet is set by a theme change; two of them leave the dark sheet on.
    window.toggle_theme();
    window.toggle_theme();
    for (const bool dark : {true, false}) {
        if (window.is_dark() != dark) window.toggle_theme();
        for (const QSize& size : sizes) {
            window.resize(size);
            settle();
            ASSERT_EQ(window.size(), size);
            for (int i = 0; i < MainWindow::kViewCount; ++i) {
                window.navigate_to_view(i, view_title(i));
                settle();
                QWidget* view = window.stack()->currentWidget();
                ASSERT_EQ(view, window.view(i));
                // SCREEN_FIT_SHOTS=folder saves what each case looked like, to look at by eye.
                if (const QString shots = qEnvironmentVariable("SCREEN_FIT_SHOTS"); !shots.isEmpty())
                    window.grab().save(QString("%1/%2-%3x%4-%5.png")
                                           .arg(shots, dark ? "dark" : "light")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(i, 2, 10, QChar('0')));
                const QStringList cut = cut_things(view);
                // Every MRN in full, as the table draws it in the theme's font.
                if (i == kPatientRegistryView) {
                    auto* table = view->findChild<QTableWidget*>("PatientTable");
                    ASSERT_NE(table, nullptr);
                    EXPECT_GE(table->columnWidth(0), static_cast<QAbstractItemView*>(table)->sizeHintForColumn(0))
                        << (dark ? "dark " : "light ") << size.width() << "x" << size.height();
                }
                EXPECT_TRUE(cut.isEmpty()) << (dark ? "dark " : "light ") << size.width() << "x" << size.height()
                                           << " " << view_title(i).toStdString() << ":\n  "
                                           << cut.join("\n  ").toStdString();
            }
        }
    }
}

// An identifier column is as wide as its longest text in the font the table
// has now, keeps a width the user chose until a longer text comes, and shows
// the whole text as a tooltip.
TEST(IdentifierColumn, FitsItsLongestTextInTheCurrentFontAndShowsItAsTooltip) {
    QTableWidget table;
    setup_table(&table, {{"MRN", ColumnMode::Identifier}, {"Patient Name", ColumnMode::Stretch}}, 36);
    table.resize(600, 300);
    table.show();
    const QStringList mrns = {"MRN-1", kLongMrn.c_str(), "MRN-2026-77"};
    table.setRowCount(static_cast<int>(mrns.size()));
    for (int r = 0; r < mrns.size(); ++r) set_text_cell(&table, r, 0, mrns[r]);
    auto needed = [&] { return table.fontMetrics().horizontalAdvance(mrns[1]); };

    struct Case { const char* step; int point_size; } cases[] = {{"first fill", 10}, {"larger font", 16}};
    for (const auto& c : cases) {
        QFont font = table.font();
        font.setPointSize(c.point_size);
        table.setFont(font);
        fit_identifier_columns(&table);
        EXPECT_GE(table.columnWidth(0), needed()) << c.step;
        EXPECT_GE(table.columnWidth(0), table.horizontalHeader()->sectionSizeHint(0)) << c.step;
    }
    const int fitted = table.columnWidth(0);

    // The user narrows it: a refill with the same texts leaves it; a longer text widens it again.
    table.horizontalHeader()->resizeSection(0, 60);
    fit_identifier_columns(&table);
    EXPECT_EQ(table.columnWidth(0), 60);
    set_text_cell(&table, 2, 0, QString::fromStdString(kLongMrn) + "-B");
    fit_identifier_columns(&table);
    EXPECT_GT(table.columnWidth(0), fitted);

    // Narrowed, the cell is elided; its tooltip and accessible text are the whole MRN.
    table.horizontalHeader()->resizeSection(0, 60);
    const QRect cell = table.visualRect(table.model()->index(1, 0));
    QHelpEvent help(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(kLongMrn));
    QToolTip::hideText();
    EXPECT_EQ(table.model()->index(1, 0).data(Qt::DisplayRole).toString(), QString::fromStdString(kLongMrn));
}

// Tiles wrap onto more rows as the width shrinks, never narrower than the
// widest tile needs; with uniform height a short tile is as tall as the
// tallest, and no tile grows with the room below it.
TEST(TileLayout, WrapsToTheWidthAndKeepsTilesTheirOwnHeight) {
    QWidget host;
    auto* tiles = new TileLayout({.min_tile_width = 100, .max_columns = 3, .uniform_height = true}, &host);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    QList<QWidget*> items;
    for (int i = 0; i < 5; ++i) {
        auto* w = new QWidget;
        w->setMinimumSize(i == 4 ? 150 : 80, i == 2 ? 90 : 40);
        tiles->addWidget(w);
        items << w;
    }
    struct Case { int width; int columns; } cases[] = {
        {100, 1},   // narrower than one tile: still one column
        {320, 2},   // two tiles of 150 and a gap
        {480, 3},   // three tiles of 150
        {2000, 3},  // never more than three
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tiles->columns_for(c.width), c.columns) << c.width;
        tiles->setGeometry(QRect(0, 0, c.width, 5000));
        for (QWidget* w : items) {
            EXPECT_GE(w->width(), 150) << c.width;
            EXPECT_EQ(w->height(), 90) << c.width;  // the tallest tile's, not the 5000 offered
        }
        const int rows = (5 + c.columns - 1) / c.columns;
        EXPECT_EQ(tiles->heightForWidth(c.width), rows * 90 + (rows - 1) * 10) << c.width;
        EXPECT_EQ(items[4]->y(), (4 / c.columns) * 100) << c.width;
    }
    // A hidden tile takes no place.
    items[0]->hide();
    EXPECT_EQ(tiles->heightForWidth(480), 2 * 90 + 10);
}
