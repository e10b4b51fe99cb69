/*
 * Turns the field's edits into search_changed signals: an edit restarts a single-shot timer, and
 * its timeout or Enter leads to fire(), which compares the trimmed text with the last one
 * announced.
 */
#include "ui/components/search_debouncer.h"

#include <QLineEdit>
#include <QTimer>

namespace medivane {

SearchDebouncer::SearchDebouncer(QLineEdit* field, int delay_ms) : QObject(field), field_(field) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(delay_ms);
    connect(timer_, &QTimer::timeout, this, &SearchDebouncer::fire);
    connect(field_, &QLineEdit::textChanged, timer_, qOverload<>(&QTimer::start));
    connect(field_, &QLineEdit::returnPressed, this, &SearchDebouncer::flush);
    // Text already in the field counts as searched, so it is not announced.
    text_ = field_->text().trimmed();
}

bool SearchDebouncer::pending() const { return timer_->isActive(); }

void SearchDebouncer::flush() {
    timer_->stop();
    fire();
}

void SearchDebouncer::reset() {
    {
        const QSignalBlocker block(field_);
        field_->clear();
    }
    timer_->stop();
    // Matches the emptied field, so a later flush() emits nothing.
    text_.clear();
}

void SearchDebouncer::fire() {
    const QString now = field_->text().trimmed();
    if (now == text_) return;  // blanks added or removed around the text change nothing
    text_ = now;
    emit search_changed(text_);
}

}  // namespace medivane
