#pragma once
// The point of sale's cart: one line per medication, in the order first
// added, each held within the stock seen when it was added, and the sale's
// amounts in whole cents. No widgets and no store: the terminal draws it and
// the checkout command prices the same lines again from the catalogue.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/lots.h"
#include "core/money.h"

namespace medivane {

// One line as a sale's item list keeps it (keys med_id, code, name, price,
// stock, qty, lots, in that order).
struct CartItem {
    std::string med_id;
    std::string code;
    std::string name;
    Cents price = 0;         // unit price when first added
    std::int64_t stock = 0;  // stock on hand when last added; the most qty may be
    std::int64_t qty = 1;
    // The lots a recorded sale took the units from (empty in an open cart).
    std::vector<LotTake> lots;
};

class Cart {
public:
    enum class Added {
        New,         // a new line with one unit
        Raised,      // one more unit on its line
        OutOfStock,  // nothing on hand: nothing changed
        AtStock,     // the line already holds the whole stock: nothing changed
    };
    // One unit of the medication as the catalogue holds it now (its qty is
    // ignored). A line already in the cart keeps the price it was added with
    // and takes the stock on hand now as its limit.
    Added add(const CartItem& medication);

    enum class Stepped {
        Changed,
        Removed,    // the step took the line to 0
        OverStock,  // above the line's stock: nothing changed
        NoLine,
    };
    Stepped step(std::size_t index, int step);
    // Sets a line's quantity, held within 1 and its stock; the quantity kept.
    std::int64_t set_quantity(std::size_t index, std::int64_t qty);
    void remove(std::size_t index);
    void clear() { items_.clear(); }

    const std::vector<CartItem>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    // The line of this medication code, if the cart has one.
    std::optional<std::size_t> find(const std::string& code) const;

    // price x qty of one line; nothing when it passes kMaxSaleAmount.
    std::optional<Cents> line_total(std::size_t index) const;
    std::vector<CartLine> lines() const;
    SaleTotals totals(TaxRate rate, Cents discount, Cents tendered) const;

private:
    std::vector<CartItem> items_;
};

// Adds a sale's six amounts to a map under the keys its records and replies
// use, in this order: subtotal, tax, discount, total, tendered, change_amount.
void put_sale_amounts(Json& map, const SaleTotals& totals);

}  // namespace medivane
