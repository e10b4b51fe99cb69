#pragma once
// The paging strip under every list table. The view owns its list; the
// control knows only the record count and which page is shown.
#include <QWidget>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace medivane {

class PaginationWidget : public QWidget {
    Q_OBJECT
public:
    // No options means 10, 25, 50, 100; a page size outside the options is put in front of them.
    explicit PaginationWidget(int page_size = 10, std::vector<int> page_size_options = {},
                              QWidget* parent = nullptr);

    // Stores the count and keeps the page within range; emits nothing.
    void set_total(int count);
    // Back to the first page at the page size it was made with; emits nothing.
    void reset();
    // Back to the first page at the page size chosen now (a new filter); emits nothing.
    void first_page();

    // The current page's part of the list and the offset of its first record;
    // also makes the list's length the total.
    template <class T>
    std::pair<std::span<const T>, int> get_slice(const std::vector<T>& list) {
        set_total(static_cast<int>(list.size()));
        if (list.empty()) return {{}, 0};
        const int offset = (current_page_ - 1) * page_size_;
        const int count = std::min(page_size_, static_cast<int>(list.size()) - offset);
        return {std::span<const T>(list.data() + offset, count), offset};
    }
    // A slice of a temporary would dangle.
    template <class T>
    void get_slice(const std::vector<T>&&) = delete;

    // (offset, limit) of the current page.
    std::pair<int, int> get_offset_limit() const { return {(current_page_ - 1) * page_size_, page_size_}; }

    int page_size() const { return page_size_; }
    int current_page() const { return current_page_; }
    int total_records() const { return total_records_; }
    int total_pages() const { return total_pages_; }
    const std::vector<int>& page_size_options() const { return page_size_options_; }

signals:
    // Only for the user's own changes of page or page size.
    void page_changed(int page, int page_size);

private:
    void choose_page_size(int index);
    void go_to(int page);
    void recount_pages();
    void update_controls();

    int page_size_;
    int initial_page_size_;
    std::vector<int> page_size_options_;
    int current_page_ = 1;
    int total_records_ = 0;
    int total_pages_ = 1;
    // What the controls show now: (page, page size, total); a refresh that
    // changes none of them leaves the controls alone.
    std::tuple<int, int, int> shown_{-1, -1, -1};

    QLabel* summary_;
    QComboBox* size_box_;
    QPushButton* first_;
    QPushButton* previous_;
    QLabel* page_label_;
    QPushButton* next_;
    QPushButton* last_;
};

}  // namespace medivane
