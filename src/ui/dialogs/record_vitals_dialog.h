#pragma once
// Records one set of vital signs for an admitted patient, from the bed card.
#include <QDialog>
#include <string>

namespace medivane {

class Database;
class VitalsForm;

class RecordVitalsDialog : public QDialog {
    Q_OBJECT
public:
    RecordVitalsDialog(Database& db, const std::string& patient_id, const std::string& patient_name,
                       QWidget* parent = nullptr);
    VitalsForm* form() const { return form_; }
    // Records the form through the command; the dialog closes only when it was recorded.
    void save();

private:
    Database& db_;
    std::string patient_id_;
    VitalsForm* form_;
};

}  // namespace medivane
