#pragma once
// The overview page: banner, six metric cards, module shortcuts, today's
// appointments, and one occupancy bar per ward. It writes nothing.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "ui/styles.h"
#include "ui/views/refreshable.h"

class QDialog;
class QFrame;
class QLayout;
class QLabel;
class QTableView;
class QVBoxLayout;

namespace medivane {

class ChunkedTableModel;
class Database;

class DashboardView : public QWidget, public Refreshable, public SessionView {
    Q_OBJECT
public:
    DashboardView(Database& db, QWidget* parent = nullptr);

    void refresh_data() override;
    void reset_session() override;

    QFrame* create_metric_card(const QString& title, const QString& value, const QString& subtext,
                               Tone value_tone);
    void add_action_btn(QLayout* layout, const QString& text, int index, const QString& title);

    QTableView* appointments_table() const { return table_; }
    ChunkedTableModel* appointments_model() const { return appointments_; }

    // The bar colour for an occupancy percentage.
    static QString ward_bar_colour(int pct);

signals:
    void navigate_to_signal(int index, const QString& title);

private:
    struct Card {
        QLabel* value;
        QLabel* subtext;
    };
    void reload_appointments();
    void fill_wards();

public:
    // The admitted patients at risk by NEWS2, in a list of their own.
    void show_patients_at_risk();
    std::unique_ptr<QDialog> patients_at_risk_dialog();

private:

    Database& db_;
    std::array<Card, 6> cards_{};
    int cards_made_ = 0;
    ChunkedTableModel* appointments_;
    QTableView* table_;
    QVBoxLayout* wards_;
    // The theme at the last refresh; status cells are coloured for it.
    bool dark_ = true;
    std::string today_;  // YYYY-MM-DD of the last refresh: the day the table lists
};

}  // namespace medivane
