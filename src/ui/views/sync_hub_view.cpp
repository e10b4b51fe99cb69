/*
 * Lays out a banner above a splitter with two paged tables and keeps them filled. The two lists
 * page differently: the outbox goes back to the store for the rows of the page shown, while the
 * log rows are read by refresh_data() into logs_ and sliced from memory. The banner's upstream
 * line is rebuilt by refresh_upstream() from the store and last_pass_, on a refresh, on timer
 * ticks while visible and after a pass while visible. The worker's state comes in through
 * show_sync_status(), which only touches a label.
 */
#include "ui/components/cards.h"
#include "ui/views/sync_hub_view.h"

#include <QAbstractItemView>
#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QDateTime>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/text.h"
#include "db/database.h"
#include "services/pg_sender.h"
#include "ui/components/guarded.h"
#include "ui/components/pagination.h"
#include "ui/components/table_helpers.h"
#include "ui/styles.h"
#include "ui/components/qt_text.h"

namespace medivane {

namespace {

// Plain text is set explicitly because some of these labels later show exception messages and
// worker messages. By default QLabel guesses the format and would render text that looks like
// markup as rich text.
QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A card of the splitter: its section label, a table and the table's pager.
QFrame* table_card(const QString& title, QTableWidget* table, PaginationWidget* pager, QWidget* parent) {
    auto* card = content_card(parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* header = new QLabel(title, card);
    header->setProperty("class", "section-header");
    layout->addWidget(header);
    // The caller creates the table and the pager without a parent. From here on the card owns both
    // and deletes them with itself.
    table->setParent(card);
    // A ledger to read, not to edit.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table);
    pager->setParent(card);
    layout->addWidget(pager);
    return card;
}

// The banner's description while an upstream is set. refresh_upstream() swaps it with the text
// below whenever the setting is blank.
const char* const kQueuedText =
    "All local write operations are committed instantaneously to local SQLite and queued in the Outbox for "
    "background cloud synchronization.";
const char* const kLocalOnlyText =
    "No regional database is configured: every change is kept on this computer only. An administrator can name "
    "one in Settings, Local Area Server (LAN), Regional Database.";

// How long ago a moment text was, in the largest two units that say it.
QString age_text(const std::string& moment) {
    // The text must have exactly this form; anything else, an empty text included, gives an
    // invalid time and so "unknown". It names no zone, so Qt reads it as local time.
    const QDateTime then = QDateTime::fromString(QString::fromStdString(moment), "yyyy-MM-dd HH:mm:ss");
    if (!then.isValid()) return "unknown";
    // A moment ahead of the clock counts as 0 s, so the age is never negative.
    const qint64 s = std::max<qint64>(0, (clock::now_ms() - then.toMSecsSinceEpoch()) / 1000);
    if (s < 60) return QString("%1 s").arg(s);
    if (s < 3600) return QString("%1 min %2 s").arg(s / 60).arg(s % 60);
    // The remainder below the second unit is dropped: 3725 s gives 3725 / 3600 = 1 h and 125 / 60
    // = 2 min, and the last 5 s are not shown.
    if (s < 86400) return QString("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
    // For 93784 s this is 1 d, with 7384 s left over, which make 2 h.
    return QString("%1 d %2 h").arg(s / 86400).arg(s % 86400 / 3600);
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
    // The rule names the object because QLabel is itself a QFrame: a bare QFrame selector would
    // draw the border and background on the labels inside as well.
    banner->setStyleSheet("QFrame#SyncBanner { background-color: #131d2e; border: 1px solid #1e293b; "
                          "border-radius: 12px; }");
    auto* banner_row = new QHBoxLayout(banner);
    banner_row->setContentsMargins(20, 16, 20, 16);
    auto* texts = new QVBoxLayout;
    texts->addWidget(styled_label("Offline-First Replication & Outbox Ledger",
                                  "font-size: 16px; font-weight: bold; color: #38bdf8;", banner));
    description_ = styled_label(kQueuedText, "font-size: 12px; color: #94a3b8;", banner);
    description_->setObjectName("sync_description");
    description_->setWordWrap(true);
    texts->addWidget(description_);
    upstream_label_ = styled_label("", "font-size: 12px; color: #cbd5e1;", banner);
    upstream_label_->setObjectName("sync_upstream");
    upstream_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(upstream_label_);
    state_label_ = styled_label("", "font-size: 12px; color: #cbd5e1;", banner);
    state_label_->setObjectName("sync_state");
    state_label_->setWordWrap(true);
    state_label_->hide();  // until the worker reports
    texts->addWidget(state_label_);
    banner_row->addLayout(texts, 1);
    banner_row->addStretch();
    sync_button_ = new QPushButton(QString::fromUtf8("⚡ Synchronize Cloud Now"), banner);
    sync_button_->setObjectName("sync_now_button");
    sync_button_->setProperty("class", "primary-button");
    sync_button_->setCursor(Qt::PointingHandCursor);
    // Wired signal to signal: a click only emits, and the view starts no pass of its own.
    connect(sync_button_, &QPushButton::clicked, this, &SyncHubView::trigger_sync_signal);
    banner_row->addWidget(sync_button_);
    layout->addWidget(banner);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("sync_splitter");

    outbox_table_ = new QTableWidget;
    outbox_table_->setAccessibleName("Pending and recent outbox mutations");
    outbox_table_->setObjectName("outbox_table");
    setup_table(outbox_table_, {{"ID", ColumnMode::Identifier},
                                {"Timestamp"},
                                {"Entity"},
                                {"Entity ID", ColumnMode::Identifier},
                                {"Action"},
                                {"Sync Status"}});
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

    // These are weights more than heights: QSplitter shares out the room it really has in about
    // this ratio, so 1100 pixels would split into roughly 600 and 500.
    splitter->setSizes({300, 250});
    layout->addWidget(splitter);

    // Turning an outbox page reads the store and therefore runs inside loaded(). Turning a log
    // page only slices rows already held, so it is called directly.
    connect(outbox_pager_, &PaginationWidget::page_changed, this, [this] { loaded(this, [this] { populate_outbox(); }); });
    connect(log_pager_, &PaginationWidget::page_changed, this, [this] { populate_logs(); });

    // The lag grows while nothing is sent (offline, or a retry minutes away).
    lag_timer_ = new QTimer(this);
    // The timer runs as long as the view exists, but a tick while the hub is hidden does nothing
    // and costs no store read.
    lag_timer_->setInterval(5000);
    connect(lag_timer_, &QTimer::timeout, this, [this] {
        if (isVisible()) refresh_upstream();
    });
    lag_timer_->start();

    // This has to come last: the refresh writes to the labels, pagers and tables created above,
    // and those pointers hold nothing usable before that.
    loaded(this, [this] { refresh_data(); });
}

// Only the pagers are touched. The log rows held in logs_ stay until the next refresh_data()
// replaces them.
void SyncHubView::reset_session() {
    outbox_pager_->reset();
    log_pager_->reset();
}

// Catches store errors itself because the timer and show_pass() call it outside loaded(), and an
// exception must not escape from a slot into Qt's event loop. On failure the line shows the error,
// and the next tick on screen tries again.
void SyncHubView::refresh_upstream() {
    try {
        // Trimmed first, so a setting that holds only blanks counts as no upstream.
        const std::string url = trim(db_.get_setting("upstream_url", ""));
        if (url.empty()) {
            description_->setText(kLocalOnlyText);
            upstream_label_->setText("Upstream: none  |  Pending changes stay in the outbox below");
            return;
        }
        description_->setText(kQueuedText);
        // An id of 0 stands for an outbox with nothing pending; created_at is used only when there
        // is a real row.
        const OldestPending oldest = db_.get_oldest_pending_outbox();
        const QString lag = oldest.id == 0 ? QString("none (nothing pending)")
                                           : age_text(oldest.created_at) + " (oldest pending change from " +
                                                 QString::fromStdString(oldest.created_at) + ")";
        // The URL can contain a password and this label can be selected and copied, so the URL
        // must go through mask_password() before it is shown.
        upstream_label_->setText("Upstream: " + QString::fromStdString(mask_password(url)) + "  |  Lag: " + lag +
                                 "  |  Rows sent per pass: " + (last_pass_.isEmpty() ? QString("none yet") : last_pass_));
    } catch (const std::exception& e) {
        upstream_label_->setText("Upstream: unknown (" + QString::fromStdString(e.what()) + ")");
    }
}

void SyncHubView::show_sync_status(const QString& status, const QString& message) {
    // No store read here: a status can come while a long store operation
    // holds the store, and the window must not wait for it.
    state_label_->setVisible(status != "Local");
    // Only "Conflict" is reworded; any other status appears exactly as it was passed in.
    state_label_->setText("Status: " + (status == "Conflict" ? QString::fromUtf8("● Sync Conflict") : status) + "  |  " +
                          message);
}

void SyncHubView::show_pass(int sent, qint64 acknowledged_id) {
    // Kept as finished text because refresh_upstream() rebuilds the whole line on later ticks and
    // needs the figures again. With 12 rows sent up to ID 340 it reads "12 (last pass,
    // acknowledged up to outbox ID 340)".
    last_pass_ = QString("%1 (last pass, acknowledged up to outbox ID %2)").arg(sent).arg(acknowledged_id);
    // Off screen the line is read again when the hub is next shown.
    if (isVisible()) refresh_upstream();
}

// The order matters: the pager needs the new total before populate_outbox() asks it for an offset,
// and logs_ must be replaced before populate_logs() slices it. Store errors from the count or the
// lists are not caught here and reach the caller.
void SyncHubView::refresh_data() {
    refresh_upstream();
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
    // Follows the rows actually read, not the limit: the last page may be shorter, and an empty
    // outbox leaves no rows on screen.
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
    fit_identifier_columns(outbox_table_);
}

void SyncHubView::populate_logs() {
    // No store read: the pager cuts the current page out of the whole list in logs_.
    const auto [page, offset] = log_pager_->get_slice(logs_);
    const bool dark = window_is_dark(this);
    log_table_->setRowCount(static_cast<int>(page.size()));
    for (int i = 0; i < static_cast<int>(page.size()); ++i) {
        const Row& r = page[static_cast<std::size_t>(i)];
        // The cell shows this text as stored. Only the exact value "SUCCESS" gets the good colour
        // below; anything else, an empty status included, gets the error colour.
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
