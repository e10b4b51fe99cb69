#include "ui/components/pagination.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "ui/components/keyed_text.h"

namespace medivane {

namespace {

// The strip's three pieces (summary, page size, page buttons) on one line when
// they fit: the summary on the left, the rest packed to the right. A narrow
// panel moves a part that does not fit onto a new line, so each part keeps the
// width its text needs rather than being squeezed until its labels are cut.
class PagerLayout : public QLayout {
public:
    explicit PagerLayout(QWidget* parent) : QLayout(parent) {}
    ~PagerLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    // A part of several widgets that stay together on a line.
    void add_part(QLayout* part) {
        addChildLayout(part);
        addItem(part);
    }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // One line; narrower than that, the pieces wrap, down to the widest piece alone.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        int width = 0, height = 0;
        for (const QLayoutItem* item : shown()) {
            width += (width ? spacing() : 0) + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }
    QSize minimumSize() const override {
        const QMargins m = contentsMargins();
        int width = 0, height = 0;
        for (const QLayoutItem* item : shown()) {
            width = std::max(width, item->minimumSize().width());
            height = std::max(height, item->sizeHint().height());
        }
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static constexpr int kLineSpacing = 6;

    Qt::LayoutDirection direction() const {
        return parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();
    }

    QList<QLayoutItem*> shown() const {
        QList<QLayoutItem*> items;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) items.append(item);
        return items;
    }

    // Places the pieces line by line in rect (or only measures); gives the height used.
    int arrange(const QRect& rect, bool apply) const {
        const QRect area = rect.marginsRemoved(contentsMargins());
        const QList<QLayoutItem*> items = shown();
        int top = area.top();
        for (qsizetype first = 0; first < items.size();) {
            // As many pieces as fit on this line; at least one.
            qsizetype end = first + 1;
            int used = std::min(area.width(), items[first]->sizeHint().width());
            while (end < items.size() && used + spacing() + items[end]->sizeHint().width() <= area.width())
                used += spacing() + items[end++]->sizeHint().width();
            int height = 0;
            for (qsizetype i = first; i < end; ++i) height = std::max(height, items[i]->sizeHint().height());
            if (apply) {
                // The summary keeps the left edge; everything after it is packed to the right.
                int right = area.right() + 1;
                for (qsizetype i = end - 1; i >= first; --i) {
                    const QSize hint = items[i]->sizeHint();
                    const int w = std::min(area.width(), hint.width());
                    const int x = i == 0 ? area.left() : right - w;
                    // Mirrored in a right-to-left window, as a box layout would be.
                    const QRect place(x, top + (height - hint.height()) / 2, w, hint.height());
                    items[i]->setGeometry(QStyle::visualRect(direction(), area, place));
                    right = x - spacing();
                }
            }
            top += height + kLineSpacing;
            first = end;
        }
        return top - kLineSpacing - area.top() + contentsMargins().top() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> items_;
};

QPushButton* page_button(const QString& text, const QString& tip, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setProperty("class", "pagination-btn");
    b->setFixedWidth(36);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

PaginationWidget::PaginationWidget(int page_size, std::vector<int> page_size_options, QWidget* parent)
    // A page size below 1 would divide by zero when counting pages.
    : QWidget(parent),
      page_size_(std::max(1, page_size)),
      initial_page_size_(page_size_),
      page_size_options_(std::move(page_size_options)) {
    if (page_size_options_.empty()) page_size_options_ = {10, 25, 50, 100};
    if (std::find(page_size_options_.begin(), page_size_options_.end(), page_size_) == page_size_options_.end())
        page_size_options_.insert(page_size_options_.begin(), page_size_);

    auto* layout = new PagerLayout(this);
    layout->setContentsMargins(4, 8, 4, 4);
    layout->setSpacing(10);
    // The page size and the page buttons each stay together on a line.
    auto* size_line = new QHBoxLayout;
    auto* page_line = new QHBoxLayout;
    for (QHBoxLayout* line : {size_line, page_line}) {
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
    }

    summary_ = new QLabel(this);
    summary_->setObjectName("page_summary");
    summary_->setTextFormat(Qt::RichText);
    summary_->setProperty("class", "pagination-info");

    auto* rows_label = new QLabel("Rows per page:", this);
    rows_label->setProperty("class", "pagination-label");

    size_box_ = new QComboBox(this);
    size_box_->setObjectName("page_size_box");
    size_box_->setFixedWidth(70);
    for (int n : page_size_options_) size_box_->addItem(QString::number(n), n);
    size_box_->setCurrentIndex(size_box_->findData(page_size_));

    first_ = page_button({}, "First Page", "first_page", this);
    previous_ = page_button({}, "Previous Page", "previous_page", this);
    page_label_ = new QLabel(this);
    page_label_->setObjectName("page_label");
    page_label_->setProperty("class", "pagination-page-label");
    next_ = page_button({}, "Next Page", "next_page", this);
    last_ = page_button({}, "Last Page", "last_page", this);
    // A right-to-left layout swaps the buttons' places; the signs turn round
    // with it, so "first" and "previous" point towards where reading starts.
    set_pointed_text(first_, QString::fromUtf8("⏮"));
    set_pointed_text(previous_, QString::fromUtf8("◀"));
    set_pointed_text(next_, QString::fromUtf8("▶"));
    set_pointed_text(last_, QString::fromUtf8("⏭"));

    size_line->addWidget(rows_label);
    size_line->addWidget(size_box_);
    page_line->addWidget(first_);
    page_line->addWidget(previous_);
    page_line->addWidget(page_label_);
    page_line->addWidget(next_);
    page_line->addWidget(last_);
    layout->addWidget(summary_);
    layout->add_part(size_line);
    layout->add_part(page_line);

    connect(size_box_, &QComboBox::currentIndexChanged, this, &PaginationWidget::choose_page_size);
    connect(first_, &QPushButton::clicked, this, [this] { go_to(1); });
    connect(previous_, &QPushButton::clicked, this, [this] { go_to(current_page_ - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { go_to(current_page_ + 1); });
    connect(last_, &QPushButton::clicked, this, [this] { go_to(total_pages_); });

    update_controls();
}

void PaginationWidget::set_total(int count) {
    total_records_ = std::max(0, count);
    recount_pages();
    current_page_ = std::clamp(current_page_, 1, total_pages_);
    update_controls();
}

void PaginationWidget::reset() {
    page_size_ = initial_page_size_;
    current_page_ = 1;
    {
        const QSignalBlocker block(size_box_);
        size_box_->setCurrentIndex(size_box_->findData(page_size_));
    }
    recount_pages();
    update_controls();
}

void PaginationWidget::first_page() {
    current_page_ = 1;
    update_controls();
}

void PaginationWidget::recount_pages() {
    total_pages_ = std::max(1, (total_records_ + page_size_ - 1) / page_size_);
}

void PaginationWidget::choose_page_size(int index) {
    const int size = size_box_->itemData(index).toInt();
    if (index < 0 || size == page_size_) return;
    page_size_ = size;
    current_page_ = 1;
    recount_pages();
    update_controls();
    emit page_changed(current_page_, page_size_);
}

void PaginationWidget::go_to(int page) {
    if (page < 1 || page > total_pages_ || page == current_page_) return;
    current_page_ = page;
    update_controls();
    emit page_changed(current_page_, page_size_);
}

void PaginationWidget::update_controls() {
    const std::tuple<int, int, int> now{current_page_, page_size_, total_records_};
    if (now == shown_) return;
    shown_ = now;
    const int start = total_records_ == 0 ? 0 : (current_page_ - 1) * page_size_ + 1;
    const int end = total_records_ == 0 ? 0 : std::min(current_page_ * page_size_, total_records_);
    summary_->setText(QString("Showing <b>%1</b> - <b>%2</b> of <b>%3</b> records")
                          .arg(start)
                          .arg(end)
                          .arg(total_records_));
    page_label_->setText(QString("Page %1 of %2").arg(current_page_).arg(total_pages_));
    first_->setEnabled(current_page_ > 1);
    previous_->setEnabled(current_page_ > 1);
    next_->setEnabled(current_page_ < total_pages_);
    last_->setEnabled(current_page_ < total_pages_);
}

}  // namespace medivane
