#include "ui/components/pagination.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace medivane {

namespace {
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

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 4);
    layout->setSpacing(10);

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

    first_ = page_button(QString::fromUtf8("⏮"), "First Page", "first_page", this);
    previous_ = page_button(QString::fromUtf8("◀"), "Previous Page", "previous_page", this);
    page_label_ = new QLabel(this);
    page_label_->setObjectName("page_label");
    page_label_->setProperty("class", "pagination-page-label");
    next_ = page_button(QString::fromUtf8("▶"), "Next Page", "next_page", this);
    last_ = page_button(QString::fromUtf8("⏭"), "Last Page", "last_page", this);

    layout->addWidget(summary_);
    layout->addStretch(1);
    layout->addWidget(rows_label);
    layout->addWidget(size_box_);
    layout->addWidget(first_);
    layout->addWidget(previous_);
    layout->addWidget(page_label_);
    layout->addWidget(next_);
    layout->addWidget(last_);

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
