#pragma once
// Search as you type without a query per keystroke: the search runs once the
// user has paused for a moment.
#include <QObject>
#include <QString>

class QLineEdit;
class QTimer;

namespace medivane {

class SearchDebouncer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 200;

    // Watches the field's edits; the debouncer belongs to the field.
    explicit SearchDebouncer(QLineEdit* field, int delay_ms = kDelayMs);

    // The field's text without surrounding blanks, as the last search saw it.
    const QString& text() const { return text_; }
    bool pending() const;
    // Runs a waiting search now (Enter in the field, tests).
    void flush();
    // Empties the field and forgets the search without running one.
    void reset();

signals:
    // The trimmed text changed; a changed search starts again on page 1.
    void search_changed(const QString& text);

private:
    void fire();

    QLineEdit* field_;
    QTimer* timer_;
    QString text_;
};

}  // namespace medivane
