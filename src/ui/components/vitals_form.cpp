/*
 * Builds the entry form for one set of vital signs and turns its fields into a VitalSigns value.
 * recording() reads the widgets afresh on each call and keeps no copy, so an empty field becomes
 * an absent value rather than a zero. The oxygen flow field depends on the breathing choice: it is
 * enabled only for "Oxygen" and emptied on any other choice.
 */
#include "ui/components/vitals_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace medivane {

namespace {

QLineEdit* reading_input(QWidget* parent, const char* object_name, const QString& placeholder,
                         const char* pattern = nullptr) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(object_name);
    field->setPlaceholderText(placeholder);
    // The validator is a child of the field and is deleted with it.
    if (pattern) field->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), field));
    return field;
}

std::optional<std::string> entered_text(const QLineEdit* field) {
    const QString t = field->text().trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

// The empty check comes first because toLongLong() gives 0 for empty text, which would read as a
// measured zero.
std::optional<std::int64_t> entered_count(const QLineEdit* field) {
    if (field->text().isEmpty()) return std::nullopt;
    return field->text().toLongLong();
}

// Index 0 of both lists is "not recorded".
const char* const kConsciousness[] = {"", "A", "C", "V", "P", "U"};

}  // namespace

VitalsForm::VitalsForm(QWidget* parent) : QWidget(parent) {
    setObjectName("VitalsForm");
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    bp_ = reading_input(this, "BpInput", "e.g. 120/80");
    // Counts take digits only.
    pulse_ = reading_input(this, "PulseInput", "20 - 300", "\\d{0,3}");
    spo2_ = reading_input(this, "Spo2Input", "0 - 100", "\\d{0,3}");
    temp_ = reading_input(this, "TempInput", "e.g. 37.2°C");
    rr_ = reading_input(this, "RrInput", "4 - 80", "\\d{0,3}");
    oxygen_ = new QComboBox(this);
    oxygen_->setObjectName("OxygenInput");
    oxygen_->addItems({"Not recorded", "Air", "Oxygen"});
    o2_flow_ = reading_input(this, "O2FlowInput", "0 - 15", "\\d{0,2}([.,]\\d{0,2})?");
    // addItems() has already selected index 0, before the handler below is connected, so the
    // starting state is set by hand.
    o2_flow_->setEnabled(false);
    connect(oxygen_, &QComboBox::currentIndexChanged, this, [this](int index) {
        o2_flow_->setEnabled(index == 2);
        if (index != 2) o2_flow_->clear();
    });
    consciousness_ = new QComboBox(this);
    consciousness_->setObjectName("ConsciousnessInput");
    // The order must match kConsciousness, which recording() reads by the same index: entry 2 here
    // is "C" there.
    consciousness_->addItems({"Not recorded", "A - Alert", "C - New confusion", "V - Responds to voice",
                              "P - Responds to pain", "U - Unresponsive"});
    form->addRow("BP (mmHg):", bp_);
    form->addRow("Pulse (bpm):", pulse_);
    form->addRow("SpO2 (%):", spo2_);
    form->addRow("Temp:", temp_);
    form->addRow("RR (/min):", rr_);
    form->addRow("Breathing:", oxygen_);
    form->addRow("O2 flow (L/min):", o2_flow_);
    form->addRow("Consciousness:", consciousness_);
}

VitalSigns VitalsForm::recording() const {
    VitalSigns r;
    r.vitals = Vitals{entered_text(bp_), entered_count(pulse_), entered_count(spo2_), entered_text(temp_),
                      entered_count(rr_)};
    // Three states: index 0 leaves oxygen unset, 1 stores false for air and 2 stores true.
    if (oxygen_->currentIndex() > 0) r.oxygen = oxygen_->currentIndex() == 2;
    if (r.oxygen.value_or(false) && !o2_flow_->text().isEmpty())
        r.o2_flow = QString(o2_flow_->text()).replace(',', '.').toDouble();
    if (const int c = consciousness_->currentIndex(); c > 0) r.consciousness = kConsciousness[c];
    return r;
}

void VitalsForm::clear() {
    for (QLineEdit* field : {bp_, pulse_, spo2_, temp_, rr_, o2_flow_}) field->clear();
    // Leaving "Oxygen" also runs the handler from the constructor, which disables the flow field
    // again.
    oxygen_->setCurrentIndex(0);
    consciousness_->setCurrentIndex(0);
}

}  // namespace medivane
