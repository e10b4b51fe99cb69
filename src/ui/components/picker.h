#pragma once
// Choosing one record (a patient, a doctor, a medication) from a table that
// may hold 100 000 rows: an editable combo whose list and completer hold only
// the store's first matches of what the user typed, asked for as they type.
#include <QComboBox>
#include <QString>
#include <functional>
#include <unordered_map>
#include <vector>

class QStringListModel;
class QTimer;

namespace medivane {

struct PickerItem {
    QString id;    // the record's ID
    QString text;  // what the list shows; unique enough to tell records apart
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

    // Re-reads the list from the store, keeping the record that is chosen.
    void reload();
    // Forgets the choice and the typed text without reading the store; the
    // next reload offers the first records again, as a new picker does.
    void reset();
    // The chosen record's ID: the one whose text the field holds; empty when none.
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
    void remember(const std::vector<PickerItem>& items);
    void note_selection();

    Source source_;
    QTimer* timer_;
    QStringListModel* matches_;
    // Text to ID for every record offered since the last reload.
    std::unordered_map<QString, QString> ids_;
    QString last_id_;
};

}  // namespace medivane
