#pragma once
// The point of sale's cart as a table: item, price, quantity and line total.
// It draws a Cart and reports quantity edits; it holds no cart of its own.
// Redraws touch only the texts that changed, and the money columns fit their
// longest text, measured once per style: a scan must stay well inside a frame.
#include <QString>
#include <QTableWidget>
#include <string>

#include "core/cart.h"

namespace medivane {

class CartTable : public QTableWidget {
    Q_OBJECT
public:
    explicit CartTable(QWidget* parent = nullptr);

    // One row per line of the cart; an empty cart empties the table.
    void draw(const Cart& cart, const std::string& symbol);
    // Draws only the line at index, after it changed or was added at the end
    // of the cart; the whole cart when anything else differs from what was
    // last drawn (lines added or removed elsewhere, another currency symbol).
    void draw_line(const Cart& cart, int index, const std::string& symbol);
    // Selects a line and brings it into view; edit opens its quantity box with
    // the text selected, so typed digits replace the quantity.
    void focus_line(int index, bool edit);
    // The first selected line; -1 when none is.
    int selected_line() const;

signals:
    // The quantity box of a line was changed by the user.
    void quantity_edited(int index, int value);

protected:
    // A new style or font measures the money columns afresh.
    void changeEvent(QEvent* event) override;

private:
    void fill_line(const Cart& cart, int index, const std::string& symbol);
    void fit_money_columns();

    // What the header and a cell add around a money text, measured once per style.
    int header_width_[2] = {-1, -1};
    int cell_padding_ = -1;
    // The money columns' longest texts as last measured, and their widths (-1: measure again).
    QString measured_text_[2];
    int measured_width_[2] = {-1, -1};
    // The symbol the amounts on screen were drawn with.
    std::string drawn_symbol_;
};

}  // namespace medivane
