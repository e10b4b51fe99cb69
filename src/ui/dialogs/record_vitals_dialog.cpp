/*
 * Shows the vitals form under the patient's name and sends what it holds to the record_vital_signs
 * command. The constructor lays out the dialog and ties the record button to save(), which runs
 * the command as the desk account and reports the outcome. A refusal leaves the form open with its
 * values; success shows the score and accepts the dialog.
 */
#include "ui/dialogs/record_vitals_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/commands/registry.h"
#include "services/desk_session.h"
#include "ui/components/dialog_buttons.h"
#include "ui/components/guarded.h"
#include "ui/components/prompts.h"
#include "ui/components/qt_text.h"
#include "ui/components/vitals_form.h"

namespace medivane {

RecordVitalsDialog::RecordVitalsDialog(Database& db, const std::string& patient_id, const std::string& patient_name,
                                       QWidget* parent)
    : QDialog(parent), db_(db), patient_id_(patient_id) {
    setObjectName("RecordVitalsDialog");
    setWindowTitle(qs("Record Vitals - " + patient_name));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(qs(patient_name));
    // Plain text, because a QLabel otherwise guesses the format and could read a name with angle
    // brackets as markup.
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet("font-size: 15px; font-weight: bold;");
    layout->addWidget(heading);
    form_ = new VitalsForm(this);
    layout->addWidget(form_);
    QPushButton* record = add_dialog_buttons(this, layout, "Record Vitals");
    connect(record, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
}

void RecordVitalsDialog::save() {
    CommandContext ctx = desk_context(db_);
    const auto r = record_vital_signs(ctx, patient_id_, form_->recording());
    if (!r) {
        Prompts::get().warning(this, "Vitals Not Recorded", qs(r.message()));
        return;
    }
    QString text = "Vitals recorded.";
    // An incomplete score adds no NEWS2 line. The escalation line dereferences the band, so it
    // relies on escalated being set only when there is one.
    if (r.value().news2.complete()) text += "\n" + qs(r.value().news2.text());
    if (r.value().escalated) text += "\n\nThe patient moved into the " + qs(news2_band_name(*r.value().news2.band)) +
                              " band: escalate as the ward's protocol says.";
    Prompts::get().information(this, "Vitals Recorded", text);
    accept();
}

}  // namespace medivane
