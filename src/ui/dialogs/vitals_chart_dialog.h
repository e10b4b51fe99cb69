#pragma once
// A patient's vital signs over time: pulse and blood pressure, SpO2,
// temperature and RR, each in a panel of its own, with the NEWS2 score as a
// stepped line under them; the same recordings as a table one click away;
// and both printable to PDF. One drawing routine serves the screen and the
// page, so what prints is what was seen.
#include <QColor>
#include <QDialog>
#include <QPointF>
#include <QString>
#include <vector>

#include "core/row.h"

class QComboBox;
class QLabel;
class QPainter;
class QPrinter;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace medivane {

class Database;

// What one panel draws: values against time (x in ms since the epoch).
struct ChartSeries {
    QString name;
    QColor colour;
    std::vector<QPointF> points;
};
struct ChartPanel {
    QString title;
    double low = 0, high = 1;  // the value axis; widened to hold every point
    bool stepped = false;      // each value holds until the next (a score, not a reading)
    std::vector<ChartSeries> series;
};
struct VitalsChartData {
    double from_ms = 0, to_ms = 1;
    std::vector<ChartPanel> panels;
    std::size_t recordings = 0;
};

// The panels of the recordings (vital_signs rows, oldest first) between the two moments.
VitalsChartData vitals_chart_data(const Rows& recordings, double from_ms, double to_ms);
// Draws the panels into area (in the painter's logical pixels) in the given text colour.
void paint_vitals_chart(QPainter& painter, const QRectF& area, const VitalsChartData& data, const QColor& text);

class VitalsChart : public QWidget {
    Q_OBJECT
public:
    explicit VitalsChart(QWidget* parent = nullptr);
    void set_data(VitalsChartData data);
    const VitalsChartData& data() const { return data_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VitalsChartData data_;
};

class VitalsChartDialog : public QDialog {
    Q_OBJECT
public:
    // The periods offered, in hours; 0 is every recording.
    static constexpr int kPeriodHours[] = {24, 72, 24 * 7, 0};

    VitalsChartDialog(Database& db, const Row& patient, QWidget* parent = nullptr);

    // Reads the chosen period's recordings and shows them.
    void load();
    void set_period(int index);
    void show_table(bool table);
    void save_pdf();
    // Prints the chart and the table under a header naming the patient and
    // the period on every page; "" or why it failed.
    QString print(QPrinter& printer) const;

    VitalsChart* chart() const { return chart_; }
    QTableWidget* table() const { return table_; }
    QString period_text() const;

private:
    void fill_table();

    Database& db_;
    Row patient_;
    Rows recordings_;  // oldest first
    QComboBox* period_;
    QLabel* summary_;
    QPushButton* table_button_;
    QStackedWidget* stack_;
    VitalsChart* chart_;
    QTableWidget* table_;
    bool table_filled_ = false;
};

}  // namespace medivane
