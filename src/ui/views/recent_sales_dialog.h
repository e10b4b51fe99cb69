#pragma once
// The last sales at the counter, any of whose receipts can be reopened, and
// the receipt data of a sale, just made or read back from the file. A sale is
// known everywhere by its receipt number.
#include <QDialog>

#include "core/json_text.h"
#include "core/row.h"
#include "db/hospital_settings.h"
#include "services/commands/sales.h"

class QTableWidget;

namespace medivane {

class Database;
enum class ReceiptPaper;

// The data generate_pos_receipt_html prints, for a sale just completed...
Json sale_receipt(const CompletedSale& sale, const HospitalIdentity& hospital);
// ...and for a stored pos_sales row (one from before receipt numbers prints its sale ID).
Json sale_receipt(const Row& stored, const HospitalIdentity& hospital);
// Previews such a receipt, titled with its number, until the user closes it;
// it prints on the paper given.
void show_sale_receipt(const Json& receipt, ReceiptPaper paper, QWidget* parent);

// The last 50 sales, newest first; "Open Receipt" (or a double click) reopens one.
class RecentSalesDialog : public QDialog {
    Q_OBJECT
public:
    RecentSalesDialog(Database& db, QWidget* parent = nullptr);
    void open_receipt(int row);
    QTableWidget* table() const { return table_; }

private:
    Database& db_;
    Rows sales_;
    QTableWidget* table_;
};

}  // namespace medivane
