#pragma once
// Table filling shared by the list views, so each view does not repeat the
// same header set-up and cell styling.
#include <QString>
#include <string>
#include <vector>

#include "core/row.h"

class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace medivane {

// How a column takes its width.
enum class ColumnMode {
    Contents,     // fits its contents
    Stretch,      // takes the width left over
    Fixed,        // width pixels, not resizable
    Interactive,  // starts at width pixels, the user may resize it
    // A record's identifier (MRN, token, invoice or receipt number, code):
    // as wide as its longest text in the table's font, measured by
    // fit_identifier_columns; the user may narrow it, and a text wider than
    // the column is elided in the middle with the whole text as its tooltip.
    Identifier,
    // Starts at width pixels; when the table is narrower than its columns,
    // the Share columns give up width in proportion to their widths, so the
    // table never scrolls sideways. A cut text is elided with the whole text
    // as its tooltip. Without a width, a Share column wants its contents' width.
    Share,
    // A name: takes the width left over, as Stretch does, and Share columns
    // give way before it is narrower than about kNameColumnChars characters.
    Name,
};

// The fewest average characters a Name column is given while Share columns
// can still give up width.
inline constexpr int kNameColumnChars = 18;

struct TableColumn {
    QString header;
    ColumnMode mode = ColumnMode::Contents;
    int width = 0;  // Fixed, Interactive and Share only
    // Share only: the column is hidden while the table is too narrow for
    // the headers of its Share columns, so the others stay readable. The
    // last such column goes first.
    bool drops_when_narrow = false;
};

// Headers and column modes; no row header, whole-row selection, and rows of
// row_height pixels when it is given. A header text wider than its column is
// elided, with the whole text as its tooltip.
void setup_table(QTableWidget* table, const std::vector<TableColumn>& columns, int row_height = 0);

// Makes a column of a table or model view an identifier column (see
// ColumnMode::Identifier); setup_table does this for its own columns.
void set_identifier_column(QTableView* view, int col);
// Widens each identifier column of view to its longest text, header
// included, as the table draws it now (font, bold cells, item padding).
// A column the user narrowed stays narrowed until a longer text arrives.
// Call after every fill.
void fit_identifier_columns(QTableView* view);

// Plain text cell; gives the item for further styling. An item already in the
// cell is kept and given the new text, so callers style a column the same way
// on every fill rather than only now and then.
QTableWidgetItem* set_text_cell(QTableWidget* table, int row, int col, const QString& text);
// Bold cell in the status colour of its text for the given theme.
QTableWidgetItem* set_status_cell(QTableWidget* table, int row, int col, const QString& text, bool is_dark);

// The records a paged table shows, row by row, so that refilling it with the
// same page rewrites only the rows whose record changed. The look (anything
// every row is drawn with, such as the theme or the currency) is part of it:
// a new look redraws every row.
class ShownRows {
public:
    // Starts a fill of count rows in the given look.
    void begin(std::size_t count, const std::string& look);
    // Whether row i must be drawn to show record; from now on it counts as shown.
    bool needs_drawing(std::size_t i, const Row& record);

private:
    std::string look_;
    std::vector<Row> rows_;
};

// The theme of the window a widget sits in; a window that does not say is dark.
bool window_is_dark(const QWidget* widget);

}  // namespace medivane
