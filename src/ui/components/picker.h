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

    explicit Picker(Source source, QWidget* parent = nullptr);

    // Re-reads the list from the store, keeping the record that is chosen.
    void reload();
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
