#include "ui/components/picker.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>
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

    matches_ = new QStringListModel(this);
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
    connect(this, &QComboBox::currentTextChanged, this, &Picker::note_selection);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, &Picker::note_selection);

    if (first == FirstLoad::kNow) reload();
}

void Picker::showEvent(QShowEvent* event) {
    QComboBox::showEvent(event);
    // The labels are in place once the picker is shown.
    name_typing_field(this);
}

void Picker::remember(const std::vector<PickerItem>& items) {
    for (const PickerItem& item : items) ids_[item.text] = item.id;
}

void Picker::reload() {
    const QString keep_id = selected_id();
    const QString keep_text = currentText();
    const std::vector<PickerItem> items = source_ ? source_(QString(), kLimit) : std::vector<PickerItem>{};

    const QSignalBlocker block(this);
    ids_.clear();
    clear();
    for (const PickerItem& item : items) addItem(item.text, item.id);
    remember(items);
    QStringList texts;
    for (const PickerItem& item : items) texts << item.text;
    matches_->setStringList(texts);

    if (!keep_id.isEmpty()) {
        select(keep_id, keep_text);
    } else if (items.empty()) {
        setEditText(QString());
    } else {
        setCurrentIndex(0);
    }
    const QString now = selected_id();
    if (now != last_id_) {
        last_id_ = now;
        emit selection_changed(now);
    }
}

QString Picker::selected_id() const {
    const auto it = ids_.find(currentText());
    return it == ids_.end() ? QString() : it->second;
}

QString Picker::selected_text() const { return selected_id().isEmpty() ? QString() : currentText(); }

void Picker::select(const QString& id, const QString& text) {
    ids_[text] = id;
    const int at = findData(id);
    if (at >= 0)
        setCurrentIndex(at);
    else
        setEditText(text);
    note_selection();
}

void Picker::reset() {
    timer_->stop();
    {
        const QSignalBlocker block(this);
        ids_.clear();
        clear();
        matches_->setStringList({});
        setEditText(QString());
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
    remember(items);
    QStringList texts;
    for (const PickerItem& item : items) texts << item.text;
    matches_->setStringList(texts);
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
