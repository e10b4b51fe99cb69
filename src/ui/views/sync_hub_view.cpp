#include "ui/views/sync_hub_view.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/database.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/table_helpers.h"
#include "ui/styles.h"
#include "ui/components/qt_text.h"

namespace medivane {

namespace {

QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A card of the splitter: its section label, a table and the table's pager.
QFrame* table_card(const QString& title, QTableWidget* table, PaginationWidget* pager, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("class", "content-card");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* header = new QLabel(title, card);
    header->setProperty("class", "section-header");
    layout->addWidget(header);
    table->setParent(card);
    // A ledger to read, not to edit.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table);
    pager->setParent(card);
    layout->addWidget(pager);
    return card;
}

}  // namespace

SyncHubView::SyncHubView(Database& db, QWidget* parent) : QWidget(parent), db_(db) {
    setObjectName("SyncHubView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(16);

    // The banner keeps its own colours in both themes.
    auto* banner = new QFrame(this);
    banner->setObjectName("SyncBanner");
    banner->setStyleSheet("QFrame#SyncBanner { background-color: #131d2e; border: 1px solid #1e293b; "
                          "border-radius: 12px; }");
    auto* banner_row = new QHBoxLayout(banner);
    banner_row->setContentsMargins(20, 16, 20, 16);
    auto* texts = new QVBoxLayout;
    texts->addWidget(styled_label("Offline-First Replication & Outbox Ledger",
                                  "font-size: 16px; font-weight: bold; color: #38bdf8;", banner));
    texts->addWidget(styled_label("All local write operations are committed instantaneously to local SQLite and "
                                  "queued in the Outbox for background cloud synchronization.",
                                  "font-size: 12px; color: #94a3b8;", banner));
    banner_row->addLayout(texts);
    banner_row->addStretch();
    sync_button_ = new QPushButton(QString::fromUtf8("⚡ Synchronize Cloud Now"), banner);
    sync_button_->setObjectName("sync_now_button");
    sync_button_->setProperty("class", "primary-button");
    sync_button_->setCursor(Qt::PointingHandCursor);
    connect(sync_button_, &QPushButton::clicked, this, &SyncHubView::trigger_sync_signal);
    banner_row->addWidget(sync_button_);
    layout->addWidget(banner);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("sync_splitter");

    outbox_table_ = new QTableWidget;
    outbox_table_->setAccessibleName("Pending and recent outbox mutations");
    outbox_table_->setObjectName("outbox_table");
    setup_table(outbox_table_, {{"ID"}, {"Timestamp"}, {"Entity"}, {"Entity ID"}, {"Action"}, {"Sync Status"}});
    outbox_pager_ = new PaginationWidget(10);
    outbox_pager_->setObjectName("outbox_pagination");
    splitter->addWidget(table_card("PENDING & RECENT OUTBOX MUTATIONS", outbox_table_, outbox_pager_, splitter));

    log_table_ = new QTableWidget;
    log_table_->setAccessibleName("Synchronization audit logs");
    log_table_->setObjectName("log_table");
    setup_table(log_table_, {{"Timestamp"}, {"Event"}, {"Status"}, {"Details", ColumnMode::Stretch}});
    log_pager_ = new PaginationWidget(10);
    log_pager_->setObjectName("log_pagination");
    splitter->addWidget(table_card("SYNCHRONIZATION AUDIT LOGS", log_table_, log_pager_, splitter));

    splitter->setSizes({300, 250});
    layout->addWidget(splitter);

    connect(outbox_pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_outbox(); }); });
    connect(log_pager_, &PaginationWidget::page_changed, this, [this] { populate_logs(); });

    loaded(this, [this] { refresh_data(); });
}

void SyncHubView::reset_session() {
    outbox_pager_->reset();
    log_pager_->reset();
}

void SyncHubView::refresh_data() {
    // The outbox is never trimmed: only its count and the page on screen are read.
    outbox_pager_->set_total(static_cast<int>(db_.count_outbox_items()));
    logs_ = db_.get_sync_logs();
    populate_outbox();
    populate_logs();
}

void SyncHubView::populate_outbox() {
    const auto [offset, limit] = outbox_pager_->get_offset_limit();
    const Rows page = db_.get_outbox_page(offset, limit);
    const bool dark = window_is_dark(this);
    outbox_table_->setRowCount(static_cast<int>(page.size()));
    for (int i = 0; i < static_cast<int>(page.size()); ++i) {
        const Row& r = page[static_cast<std::size_t>(i)];
        set_text_cell(outbox_table_, i, 0, qs(r.text("id")));
        set_text_cell(outbox_table_, i, 1, qs(r.text("created_at")));
        set_text_cell(outbox_table_, i, 2, qs(r.text("entity")).toUpper());
        set_text_cell(outbox_table_, i, 3, qs(r.text("entity_id")));
        set_text_cell(outbox_table_, i, 4, qs(r.text("action")));
        set_status_cell(outbox_table_, i, 5, qs(r.text("status")), dark);
    }
}

void SyncHubView::populate_logs() {
    const auto [page, offset] = log_pager_->get_slice(logs_);
    const bool dark = window_is_dark(this);
    log_table_->setRowCount(static_cast<int>(page.size()));
    for (int i = 0; i < static_cast<int>(page.size()); ++i) {
        const Row& r = page[static_cast<std::size_t>(i)];
        const QString status = qs(r.text("status"));
        set_text_cell(log_table_, i, 0, qs(r.text("timestamp")));
        set_text_cell(log_table_, i, 1, qs(r.text("event")));
        // A pass either succeeded or did not: coloured as "Active" or as "Error".
        set_status_cell(log_table_, i, 2, status, dark)
            ->setForeground(QColor(get_status_colors(status == "SUCCESS" ? "Active" : "Error", dark)));
        set_text_cell(log_table_, i, 3, qs(r.text("details")));
    }
}

}  // namespace medivane
