#pragma once
// What the store's writes take: plain records whose every field is what the
// caller decided. The store adds nothing but IDs, numbers and moments.
#include <optional>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/money.h"
#include "core/row.h"

namespace medivane {

// A patient as registered. Nullable columns are Values (null = not recorded).
struct PatientRecord {
    std::string name;
    std::string mrn;  // "" = the store picks a free one
    Value age;
    std::string gender;
    std::string phone;
    std::string email;
    std::string blood_group;
    std::string allergies;
    std::string chronic_conditions;
    std::string emergency_contact;
    std::string status;
    Value bp, pulse, spo2, temp, rr;
    std::string notes;
};

// The latest vital signs of a patient. A field left empty keeps the stored
// value; a null Value records "not measured".
struct VitalsRecord {
    std::optional<Value> bp, pulse, spo2, temp, rr;
    std::string notes;
};

// ---- point of sale ----

// A sale as the checkout hands it to the store: which medications and how
// many; the store prices them from the catalogue inside its write.
struct SaleRecord {
    struct Line {
        std::string med_id;
        std::int64_t qty = 0;
    };
    std::vector<Line> lines;
    std::string patient_id;  // "" = a walk-in customer
    std::string cashier_name;
    std::string payment_method;
    Cents discount = 0;
    Cents tendered = 0;
    std::optional<TaxRate> tax_rate;  // nothing = the tax_rate setting
};

// A sale priced inside the write, from the catalogue and the settings as
// they stand at that moment.
struct PricedSale {
    std::vector<CartItem> items;  // each item's stock is the stock on hand before the sale
    std::string patient_name;
    std::optional<TaxRate> setting_rate;  // the tax_rate setting; nothing when it holds no rate
    TaxRate rate;                         // the rate applied
    SaleTotals totals;
    std::string currency;
};

struct RecordedSale {
    OpResult result;  // ok with the sale ID, or the refusal (nothing written)
    PricedSale sale;
    std::string receipt_number;  // "POS-00042": the receipt's, the sale's and its invoice row's number
    std::string timestamp;
};

}  // namespace medivane
