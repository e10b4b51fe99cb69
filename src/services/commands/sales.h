#pragma once
// Selling at the counter: the one checkout that the terminal and the LAN's
// POST /api/pos/checkout both call. The caller says what is sold and how it
// is paid; prices, tax, names and the receipt number come from the file.
#include <optional>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/money.h"
#include "services/commands/command_context.h"

namespace medivane {

// The ways a sale may be paid, as the terminal offers them.
const std::vector<std::string>& payment_methods();

struct SaleLine {
    std::string med_id;
    std::int64_t qty = 0;
};

struct Sale {
    std::vector<SaleLine> lines;  // one per medication
    std::string payment_method;   // one of payment_methods()
    Cents discount = 0;           // held within subtotal + tax
    Cents tendered = 0;
    std::string patient_id;  // "" = a walk-in customer
    // A rate for this sale alone; only an administrator may give one that is
    // not the tax_rate setting.
    std::optional<TaxRate> tax_rate;
    // The amounts the caller showed the customer (or a LAN client computed);
    // each one given may differ from the sale's own by a cent at most
    // (rounding), or the sale is refused.
    std::optional<Cents> subtotal, tax, total, change;
};

struct CompletedSale {
    std::string sale_id;
    std::string receipt_number;
    std::string timestamp;
    std::string patient_name;
    std::string cashier_name;
    std::string payment_method;
    std::vector<CartItem> items;
    TaxRate rate;
    SaleTotals totals;
};

Outcome<CompletedSale> checkout(CommandContext& ctx, const Sale& sale);

}  // namespace medivane
