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
#include <QPushButton>
#include <QComboBox>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolTip>

#include "core/clock.h"
#include "support/records.h"
#include "support/temp_store.h"
#include "ui/components/pagination.h"
#include "ui/components/sidebar.h"
#include "ui/components/table_helpers.h"
#include "ui/components/tile_layout.h"
#include "ui/main_window.h"
#include "ui/view_table.h"
#include "ui/window_size.h"

using namespace medivane;
using medivane::testing::TempStore;

namespace {

const QString kLongName = "Dr. Anantharamakrishnan Venkatasubramanian-Chidambaram";
const std::string kLongMrn = "MRN-2026-0012345";

// As the event loop would: posted events, then the widgets a refill replaced
// (which only a DeferredDelete pass removes), then the rest.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// The width a line edit draws its text in: the style's contents rectangle
// less the text margins and the two pixels the field keeps on each side.
// The option is filled as the field fills it for painting.
int placeholder_room(const QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (field->isReadOnly()) option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins m = field->textMargins();
    return contents.width() - m.left() - m.right() - 4;
}

// What a user would call cut: a horizontal scroll bar, a label whose text
// needs more room than it has and is not elided with its text as tooltip, an
// entry field too short for its font, which cuts its text through the middle,
// a placeholder cut short, a table header cut without a tooltip, or a name
// column squeezed below room for a name.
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
    for (const QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->height() < button->minimumSizeHint().height())
            found << QString("button too short (%1 < %2): %3 \"%4\"")
                         .arg(button->height())
                         .arg(button->minimumSizeHint().height())
                         .arg(where(button), button->text().left(40));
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
    for (const QLineEdit* field : view->findChildren<QLineEdit*>()) {
        if (!field->isVisible() || !field->text().isEmpty() || field->placeholderText().isEmpty()) continue;
        if (placeholder_room(field) < field->fontMetrics().horizontalAdvance(field->placeholderText()) &&
            field->toolTip() != field->placeholderText())
            found << QString("placeholder cut (%1 < %2): %3 \"%4\"")
                         .arg(placeholder_room(field))
                         .arg(field->fontMetrics().horizontalAdvance(field->placeholderText()))
                         .arg(where(field), field->placeholderText());
    }
    for (QTableView* table : view->findChildren<QTableView*>()) {
        QHeaderView* header = table->horizontalHeader();
        if (!table->isVisible() || !header->isVisible()) continue;
        // A name column has room for a name (or the longest one shown), as
        // far as the other columns' headers leave room.
        int left_for_name = table->viewport()->width();
        for (int col = 0; col < header->count(); ++col)
            if (!header->isSectionHidden(col) && !table->model()->headerData(col, Qt::Horizontal).toString().endsWith("Name"))
                left_for_name -= std::max(header->sectionSizeHint(col),
                                          std::min(header->sectionSize(col),
                                                   static_cast<QAbstractItemView*>(table)->sizeHintForColumn(col)));
        const int name_width = std::min(left_for_name, table->fontMetrics().averageCharWidth() * kNameColumnChars);
        for (int col = 0; col < header->count(); ++col) {
            if (header->isSectionHidden(col)) continue;
            const QString text = table->model()->headerData(col, Qt::Horizontal).toString();
            if (text.endsWith("Name") &&
                header->sectionSize(col) < std::min(name_width, static_cast<QAbstractItemView*>(table)->sizeHintForColumn(col)))
                found << QString("name column squeezed (%1 < %2): %3 \"%4\"")
                             .arg(header->sectionSize(col))
                             .arg(name_width)
                             .arg(where(table), text);
            if (header->sectionSize(col) >= header->sectionSizeHint(col)) continue;
            // A header cut short shows its whole text on hovering.
            const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
            QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
            QApplication::sendEvent(header->viewport(), &help);
            if (QToolTip::text() != text)
                found << QString("header cut without tooltip (%1 < %2): %3 \"%4\"")
                             .arg(header->sectionSize(col))
                             .arg(header->sectionSizeHint(col))
                             .arg(where(table), text);
            QToolTip::hideText();
        }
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
    // The test screen (800×800) is smaller than every size below: the window
    // opens maximized and fits its frame to it. The sizes below are set by hand.
    window.setWindowState(Qt::WindowNoState);
    window.show();
    settle();
    window.setMinimumSize(kSmallestWindowSize);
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
                // The sidebar beside the view, whose module list must not squeeze its buttons.
                const QStringList cut = cut_things(view) + cut_things(window.findChild<Sidebar*>());
                // Every MRN in full, as the table draws it in the theme's font.
                if (i == kPatientRegistryView) {
                    auto* table = view->findChild<QTableWidget*>("PatientTable");
                    ASSERT_NE(table, nullptr);
                    EXPECT_GE(table->columnWidth(0), static_cast<QAbstractItemView*>(table)->sizeHintForColumn(0))
                        << (dark ? "dark " : "light ") << size.width() << "x" << size.height();
                }
                // Every code and price whole, a drug name with a name's room, and the
                // walk-in customer whole, from its first letter.
                if (i == kPOSView) {
                    auto* catalog = view->findChild<QTableWidget*>("pos_catalog");
                    auto* customer = view->findChild<QComboBox*>("pos_customer");
                    ASSERT_TRUE(catalog && customer && customer->lineEdit());
                    const auto* cells = static_cast<QAbstractItemView*>(catalog);
                    const std::string at = (dark ? "dark " : "light ") + std::to_string(size.width()) + "x" +
                                           std::to_string(size.height());
                    for (int col : {0, 4}) EXPECT_GE(catalog->columnWidth(col), cells->sizeHintForColumn(col)) << at;
                    EXPECT_GE(catalog->columnWidth(1), std::min(cells->sizeHintForColumn(1),
                                                                catalog->fontMetrics().averageCharWidth() * kNameColumnChars))
                        << at;
                    const QLineEdit* edit = customer->lineEdit();
                    EXPECT_GE(placeholder_room(edit), edit->fontMetrics().horizontalAdvance(edit->text()))
                        << at << " \"" << edit->text().toStdString() << "\"";
                    EXPECT_EQ(edit->cursorPosition(), 0) << at;
                }
                // The chosen module's button is in sight, even where the module list scrolls.
                const auto* chosen = window.findChild<QPushButton*>(QString("nav_button_%1").arg(i));
                ASSERT_NE(chosen, nullptr);
                EXPECT_EQ(chosen->visibleRegion().boundingRect().height(), chosen->height())
                    << (dark ? "dark " : "light ") << size.width() << "x" << size.height() << " "
                    << view_title(i).toStdString();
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

// Share columns keep their own widths while there is room; in a narrower
// table they give width up in proportion, so the table never scrolls
// sideways and the identifier stays whole. A column without a width of its
// own wants its contents' width, measured again after a fill.
TEST(ShareColumns, GiveUpWidthInProportionAndNeverScrollSideways) {
    QTableWidget table;
    setup_table(&table,
                {{"MRN", ColumnMode::Identifier},
                 {"Name", ColumnMode::Stretch},
                 {"Phone", ColumnMode::Share, 110},
                 {"Status", ColumnMode::Share, 85},
                 {"Date", ColumnMode::Share}},
                36);
    table.setRowCount(2);
    const QString texts[][5] = {{kLongMrn.c_str(), kLongName, "+91 98765 43210", "Outpatient", "2026-12-17"},
                                {"MRN-1", "A", "1", "Admitted", "2026-12-17 10:30"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c) set_text_cell(&table, r, c, texts[r][c]);
    fit_identifier_columns(&table);
    table.show();
    auto* view = static_cast<QAbstractItemView*>(&table);
    const int mrn = view->sizeHintForColumn(0);
    const int date = std::max(table.horizontalHeader()->sectionSizeHint(4), view->sizeHintForColumn(4));

    struct Case { int width; bool roomy; } cases[] = {{1200, true}, {440, false}, {380, false}, {900, true}};
    for (const auto& c : cases) {
        table.resize(c.width, 300);
        settle();
        int used = 0;
        for (int col = 0; col < 5; ++col) used += table.columnWidth(col);
        EXPECT_LE(used, table.viewport()->width()) << c.width;
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible()) << c.width;
        EXPECT_GE(table.columnWidth(0), mrn) << c.width;
        if (c.roomy) {
            EXPECT_EQ(table.columnWidth(2), 110) << c.width;
            EXPECT_EQ(table.columnWidth(3), 85) << c.width;
            EXPECT_EQ(table.columnWidth(4), date) << c.width;
        } else {
            EXPECT_LT(table.columnWidth(2), 110) << c.width;
            // Width goes first from beyond the headers: no header is cut
            // while another Share column keeps more than its header needs.
            bool header_cut = false, beyond_header = false;
            for (int col = 2; col < 5; ++col) {
                header_cut |= table.columnWidth(col) < table.horizontalHeader()->sectionSizeHint(col);
                beyond_header |= table.columnWidth(col) > table.horizontalHeader()->sectionSizeHint(col);
            }
            EXPECT_FALSE(header_cut && beyond_header) << c.width;
        }
    }

    // Too narrow for the headers: each cut header is elided and shows its whole text as tooltip.
    table.resize(mrn + 80, 300);
    settle();
    QHeaderView* header = table.horizontalHeader();
    int cut = 0;
    for (int col = 2; col < 5; ++col) {
        if (table.columnWidth(col) >= header->sectionSizeHint(col)) continue;
        ++cut;
        const QPoint at(header->sectionViewportPosition(col) + table.columnWidth(col) / 2, header->height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
        QApplication::sendEvent(header->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), table.horizontalHeaderItem(col)->text()) << col;
        QToolTip::hideText();
    }
    EXPECT_GT(cut, 0);
    table.resize(900, 300);
    settle();

    // A longer date widens its column after the fill.
    set_text_cell(&table, 0, 4, "2026-12-17 10:30:45 (rescheduled)");
    settle();
    EXPECT_GT(table.columnWidth(4), date);

    // Narrowed, a cut cell shows its whole text as tooltip.
    table.resize(380, 300);
    settle();
    const QRect cell = table.visualRect(table.model()->index(0, 2));
    QHelpEvent help(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "+91 98765 43210");
    QToolTip::hideText();
}

// Columns that may drop are hidden, the last first, only while the other
// Share columns' headers would not fit, and come back when there is room.
TEST(ShareColumns, DropTheLastOptionalColumnsFirstAndOnlyWhileNarrow) {
    QTableWidget table;
    setup_table(&table,
                {{"Code", ColumnMode::Identifier},
                 {"Name", ColumnMode::Name},
                 {"Category", ColumnMode::Share, 110, true},
                 {"Stock", ColumnMode::Share, 70},
                 {"Bed", ColumnMode::Share, 60, true}},
                36);
    table.setRowCount(1);
    set_text_cell(&table, 0, 0, kLongMrn.c_str());
    fit_identifier_columns(&table);
    table.show();
    QHeaderView* header = table.horizontalHeader();
    // The room the two fixed parts take, and what each Share header needs.
    auto frame = [&] { return table.width() - table.viewport()->width(); };
    table.resize(1000, 300);
    settle();
    const int fixed = table.columnWidth(0) + table.fontMetrics().averageCharWidth() * kNameColumnChars + frame();
    const int category = header->sectionSizeHint(2), stock = header->sectionSizeHint(3), bed = header->sectionSizeHint(4);

    struct Case { int width; bool category_shown, bed_shown; } cases[] = {
        {fixed + category + stock + bed + 40, true, true},
        {fixed + category + stock + bed / 2, true, false},
        {fixed + stock + 10, false, false},
        {fixed + category + stock + bed + 40, true, true},
    };
    for (const auto& c : cases) {
        table.resize(c.width, 300);
        settle();
        EXPECT_EQ(!header->isSectionHidden(2), c.category_shown) << c.width;
        EXPECT_EQ(!header->isSectionHidden(4), c.bed_shown) << c.width;
        EXPECT_FALSE(header->isSectionHidden(3)) << c.width;
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible()) << c.width;
    }
}

// The page strip keeps its three parts (summary, page size, page buttons) on
// one line where they fit and moves a part that does not fit onto a new line,
// down to one part a line; no label is ever narrower than its text.
TEST(PageStrip, WrapsItsPartsOntoMoreLinesRatherThanSqueezeTheirLabels) {
    PaginationWidget pager(10);
    pager.set_total(1234567);
    pager.show();
    settle();
    const auto* summary = pager.findChild<QLabel*>("page_summary");
    const auto* size_box = pager.findChild<QComboBox*>("page_size_box");
    const auto* page = pager.findChild<QLabel*>("page_label");
    ASSERT_TRUE(summary && size_box && page);
    const int one_line = pager.sizeHint().width();
    const int narrowest = pager.minimumSizeHint().width();
    ASSERT_LT(narrowest, one_line);

    struct Case { int width; int lines; } cases[] = {
        {one_line + 200, 1}, {one_line, 1}, {one_line - 1, 2}, {narrowest, 3}};
    int last_height = 0;
    for (const auto& c : cases) {
        pager.resize(c.width, pager.heightForWidth(c.width));
        settle();
        // Parts whose middles are more than a few pixels apart are on different lines.
        QList<int> middles;
        for (const QWidget* w : {static_cast<const QWidget*>(summary), static_cast<const QWidget*>(size_box),
                                 static_cast<const QWidget*>(page)})
            middles << w->mapTo(&pager, w->rect().center()).y();
        std::sort(middles.begin(), middles.end());
        int lines = 1;
        for (qsizetype i = 1; i < middles.size(); ++i) lines += middles[i] - middles[i - 1] > 4;
        EXPECT_EQ(lines, c.lines) << c.width;
        EXPECT_GE(pager.heightForWidth(c.width), last_height) << c.width;
        last_height = pager.heightForWidth(c.width);
        for (const QLabel* label : pager.findChildren<QLabel*>()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << c.width << " " << label->text().toStdString();
            EXPECT_TRUE(pager.rect().contains(QRect(label->mapTo(&pager, QPoint()), label->size())))
                << c.width << " " << label->text().toStdString();
        }
        // The page buttons stay to the right, in one group.
        const auto* last = pager.findChild<QPushButton*>("last_page");
        EXPECT_GT(last->mapTo(&pager, QPoint()).x(), page->mapTo(&pager, QPoint()).x()) << c.width;
    }

    // Right to left, the summary starts at the right edge and the page buttons run leftwards.
    pager.setLayoutDirection(Qt::RightToLeft);
    pager.resize(one_line + 200, pager.heightForWidth(one_line + 200));
    settle();
    const auto* last = pager.findChild<QPushButton*>("last_page");
    EXPECT_GT(summary->mapTo(&pager, QPoint()).x(), size_box->mapTo(&pager, QPoint()).x());
    EXPECT_LT(last->mapTo(&pager, QPoint()).x(), page->mapTo(&pager, QPoint()).x());
    EXPECT_EQ(summary->geometry().right(), pager.width() - 1 - pager.layout()->contentsMargins().right());
}
