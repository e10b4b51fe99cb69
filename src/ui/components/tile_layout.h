#pragma once
// Cards of equal width in rows that wrap: as many columns as fit the width,
// each at least as wide as the widest card needs, so a narrow window gets
// fewer columns instead of cut cards or a horizontal scroll bar.
#include <QLayout>
#include <QList>

namespace medivane {

class TileLayout : public QLayout {
public:
    struct Options {
        // The narrowest a tile may become, whatever its contents need.
        int min_tile_width = 0;
        // Never more columns than this (0: as many as fit).
        int max_columns = 0;
        // Every tile as tall as the tallest one needs, whatever the row and
        // whatever room the parent offers; otherwise each row as tall as its
        // tallest tile.
        bool uniform_height = false;
        // With fewer tiles than columns, the tiles share the whole row;
        // otherwise they keep the width a full row would give them.
        bool fill_row = false;
    };

    explicit TileLayout(QWidget* parent = nullptr);
    TileLayout(Options options, QWidget* parent = nullptr);
    ~TileLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // Columns the tiles take at this width of the layout's contents.
    int columns_for(int width) const;

private:
    QList<QLayoutItem*> shown() const;
    int tile_min_width(const QList<QLayoutItem*>& items) const;
    // Lays the tiles out in rect (or only measures when apply is false);
    // gives the height used.
    int arrange(const QRect& rect, bool apply) const;

    Options options_;
    QList<QLayoutItem*> items_;
};

}  // namespace medivane
