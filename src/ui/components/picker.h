#pragma once
// Choosing one record (a patient, a doctor, a medication) from a table that
// may hold 100 000 rows: an editable combo whose list and completer hold only
// the store's first matches of what the user typed, asked for as they type.
// A picker starts with no record chosen: the user names the record, the
// picker never guesses it. Each offered item carries its record's ID, so two
// records shown alike are still two choices.
#include <QComboBox>
#include <QString>
#include <functional>
#include <vector>

class QModelIndex;
class QStandardItemModel;
class QTimer;

namespace medivane {

struct PickerItem {
    QString id;    // the record's ID
    QString text;  // what the list shows: enough to tell like-named records apart
};

class Picker : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kLimit = 50;
    static constexpr int kDelayMs = 150;

    // The first `limit` records matching the typed text (all records for an empty text).
    using Source = std::function<std::vector<PickerItem>(const QString& typed, int limit)>;

    // kNow reads the first records at once (a dialog's pickers: a failure
    // stops the dialog from opening); kWithItsView leaves the picker empty
    // until its view's first load reloads it, so building the view reads nothing.
    enum class FirstLoad { kNow, kWithItsView };

    explicit Picker(Source source, QWidget* parent = nullptr, FirstLoad first = FirstLoad::kNow);

    // Re-reads the list from the store, keeping the record that is chosen (or
    // the text being typed when none is).
    void reload();
    // Forgets the choice and the typed text without reading the store; the
    // next reload offers the first records again, as a new picker does.
    void reset();
    // The ID of the record the user chose, while the field still shows it;
    // empty when none is chosen or the text has been edited since.
    QString selected_id() const;
    QString selected_text() const;
    // Chooses a record by ID (for example the one a refresh should keep).
    void select(const QString& id, const QString& text);
    // True when the store offered no record at all at the last reload.
    bool is_empty() const { return count() == 0; }
    // Runs a waiting look-up now (tests).
    void flush();

protected:
    // Names the typing field for screen readers once the labels are in place.
    void showEvent(QShowEvent* event) override;

signals:
    // The chosen record changed (empty when the text no longer names one).
    void selection_changed(const QString& id);

private:
    void look_up();
    void offer(const std::vector<PickerItem>& items);
    void choose(const QString& id, const QString& text);
    void choose_at(int index);
    void choose_match(const QModelIndex& index);
    void follow_text(const QString& text);
    void note_selection();

    Source source_;
    QTimer* timer_;
    QStandardItemModel* matches_;  // the completer's list; each item's UserRole is its record's ID
    // The record the user chose and the text it was chosen by.
    QString chosen_id_;
    QString chosen_text_;
    QString last_id_;
};

}  // namespace medivane
