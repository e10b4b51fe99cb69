#pragma once
// The administrator's window on the audit trail: who did what to which
// record, and who opened which chart. Filters by user, patient, entity,
// action and dates; one page at a time from the store, newest first; the
// chosen row in full beside the table. Exports every row of the filter and
// walks the hash chain off the interface thread. Reading the trail adds
// nothing to it.
#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/row.h"
#include "db/database.h"
#include "ui/components/table_helpers.h"
#include "ui/views/refreshable.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace medivane {

class PaginationWidget;
class Picker;

class AuditLogView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr int kProgressAfterMs = 500;
    // Rows read from the store per step of an export.
    static constexpr int kExportChunk = 5000;

    AuditLogView(Database& db, QWidget* parent = nullptr);

    // Reloads the user list, the count and the current page for the current filter.
    void refresh_data() override;
    // Every filter open, the first page, no row chosen.
    void reset_session() override;
    // Reads and draws the current page.
    void populate_table();
    // Writes every row of the current filter to a CSV file the user names.
    void export_csv();
    // Walks the hash chain of the whole file and shows what it found.
    void verify_chain();

    // The filter the controls describe; nothing while the patient field holds
    // a text that names no patient (the table then shows no rows).
    std::optional<AuditFilter> filter() const;
    const Rows& page() const { return page_; }
    // The id of the row shown in the detail pane; 0 when none.
    std::int64_t selected_id() const { return selected_id_; }

protected:
    // Opening the view reads the user and patient lists again at its next refresh.
    void showEvent(QShowEvent* event) override;

private:
    // A control changed: a new filter starts again on the first page.
    void filters_changed();
    void reload_users();
    void on_row_selected();
    void show_detail(const Row* row);

    Database& db_;
    Rows page_;
    ShownRows shown_;
    std::int64_t selected_id_ = 0;
    // The filter the table was last drawn for, to tell a new one from a redraw.
    std::optional<AuditFilter> shown_filter_;
    bool shown_any_ = false;
    bool lists_stale_ = true;

    QComboBox* user_;
    Picker* patient_;
    QComboBox* entity_;
    QComboBox* action_;
    QCheckBox* any_date_;
    QDateEdit* from_;
    QDateEdit* to_;
    QLabel* note_;
    QPushButton* export_button_;
    QPushButton* verify_button_;
    QTableWidget* table_;
    PaginationWidget* pager_;
    QLabel* detail_heading_;
    // The detail pane's value labels by field (the row's column, or "user",
    // "door" and "patient" for the texts made from several).
    std::vector<std::pair<std::string, QLabel*>> detail_fields_;
    QPlainTextEdit* detail_summary_;
    QLabel* detail_hash_;
};

}  // namespace medivane
