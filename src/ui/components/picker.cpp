#include "ui/components/picker.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>

#include "ui/components/guarded.h"
#include "ui/components/typing_field_names.h"

namespace medivane {

Picker::Picker(Source source, QWidget* parent, FirstLoad first) : QComboBox(parent), source_(std::move(source)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(15);
    // The width follows the layout, not the longest of the records offered, so
    // the fields beside a picker keep room to type.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    // With a placeholder, a combo that gains its first items leaves them
    // unchosen instead of taking the first one.
    setPlaceholderText("Type to search…");
    lineEdit()->setPlaceholderText(placeholderText());

    matches_ = new QStandardItemModel(this);
    auto* completer = new QCompleter(matches_, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    setCompleter(completer);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kDelayMs);
    connect(timer_, &QTimer::timeout, this, &Picker::look_up);
    connect(lineEdit(), &QLineEdit::textEdited, timer_, qOverload<>(&QTimer::start));
    // The list (mouse, arrow keys, Enter on an item's exact text) and the
    // completer's matches are the ways a record is chosen; both carry its ID.
    connect(this, &QComboBox::currentIndexChanged, this, &Picker::choose_at);
    connect(this, &QComboBox::activated, this, &Picker::choose_at);
    connect(completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, &Picker::choose_match);
    connect(this, &QComboBox::currentTextChanged, this, &Picker::follow_text);

    if (first == FirstLoad::kNow) reload();
}

void Picker::showEvent(QShowEvent* event) {
    QComboBox::showEvent(event);
    // The labels are in place once the picker is shown.
    name_typing_field(this);
}

void Picker::offer(const std::vector<PickerItem>& items) {
    matches_->clear();
    for (const PickerItem& item : items) {
        auto* row = new QStandardItem(item.text);
        row->setData(item.id, Qt::UserRole);
        row->setEditable(false);
        matches_->appendRow(row);
    }
}

void Picker::reload() {
    const QString keep_id = selected_id();
    const QString keep_text = currentText();
    const std::vector<PickerItem> items = source_ ? source_(QString(), kLimit) : std::vector<PickerItem>{};

    {
        const QSignalBlocker block(this);
        clear();
        for (const PickerItem& item : items) addItem(item.text, item.id);
        offer(items);
        setCurrentIndex(-1);
        setEditText(keep_text);
    }
    if (!keep_id.isEmpty()) select(keep_id, keep_text);
    note_selection();
}

QString Picker::selected_id() const { return currentText() == chosen_text_ ? chosen_id_ : QString(); }

QString Picker::selected_text() const { return selected_id().isEmpty() ? QString() : currentText(); }

void Picker::choose(const QString& id, const QString& text) {
    chosen_id_ = id;
    chosen_text_ = text;
    note_selection();
}

void Picker::choose_at(int index) {
    if (index >= 0) choose(itemData(index, Qt::UserRole).toString(), itemText(index));
}

void Picker::choose_match(const QModelIndex& index) {
    if (index.isValid()) choose(index.data(Qt::UserRole).toString(), index.data(Qt::DisplayRole).toString());
}

// Editing the text lets go of the chosen record. Typing an offered record's
// whole text names it, unless two offered records show that same text: then
// only the list tells them apart.
void Picker::follow_text(const QString& text) {
    if (text != chosen_text_) {
        chosen_id_.clear();
        chosen_text_.clear();
        QStringList ids;
        for (int i = 0; i < count(); ++i)
            if (itemText(i) == text && !ids.contains(itemData(i, Qt::UserRole).toString()))
                ids << itemData(i, Qt::UserRole).toString();
        for (int i = 0; i < matches_->rowCount(); ++i) {
            const QStandardItem* match = matches_->item(i);
            if (match->text() == text && !ids.contains(match->data(Qt::UserRole).toString()))
                ids << match->data(Qt::UserRole).toString();
        }
        if (ids.size() == 1) {
            chosen_id_ = ids.front();
            chosen_text_ = text;
        }
    }
    note_selection();
}

void Picker::select(const QString& id, const QString& text) {
    const int at = findData(id, Qt::UserRole, Qt::MatchExactly);
    if (at >= 0) {
        const QSignalBlocker block(this);
        setCurrentIndex(at);
        chosen_id_ = id;
        chosen_text_ = itemText(at);
    } else {
        const QSignalBlocker block(this);
        setCurrentIndex(-1);
        setEditText(text);
        chosen_id_ = id;
        chosen_text_ = text;
    }
    // A chosen text longer than the field shows its beginning, not its end.
    if (lineEdit()) lineEdit()->setCursorPosition(0);
    note_selection();
}

void Picker::reset() {
    timer_->stop();
    {
        const QSignalBlocker block(this);
        clear();
        matches_->clear();
        setEditText(QString());
        chosen_id_.clear();
        chosen_text_.clear();
    }
    note_selection();
}

void Picker::flush() {
    if (!timer_->isActive()) return;
    timer_->stop();
    look_up();
}

void Picker::look_up() {
    if (!source_) return;
    std::vector<PickerItem> items;
    // Typing is an action of its own: a failed look-up is reported, the list stays.
    if (!guarded(this, [&] { items = source_(currentText().trimmed(), kLimit); })) return;
    offer(items);
    if (lineEdit()->hasFocus()) completer()->complete();
    note_selection();
}

void Picker::note_selection() {
    const QString now = selected_id();
    if (now == last_id_) return;
    last_id_ = now;
    emit selection_changed(now);
}

}  // namespace medivane
