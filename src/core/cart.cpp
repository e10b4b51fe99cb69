/*
 * Keeps the cart's lines in a vector and answers changes with what became of the line. Adding
 * looks a line up by medication code, while stepping, setting and removing take its position,
 * which moves down by one when an earlier line is removed. Totals are worked out from the current
 * prices and quantities on each call, so no stored sum can fall behind the lines.
 */
#include "core/cart.h"

#include <algorithm>

namespace medivane {

Cart::Added Cart::add(const CartItem& medication) {
    if (medication.stock <= 0) return Added::OutOfStock;
    if (const auto index = find(medication.code)) {
        CartItem& line = items_[*index];
        // Held against the stock on hand now, which is fresher than when the line was added.
        line.stock = medication.stock;
        // Tested with >= because the refreshed stock may already be below the quantity, for
        // example 5 in the cart and 3 now on hand.
        if (line.qty >= line.stock) return Added::AtStock;
        ++line.qty;
        return Added::Raised;
    }
    CartItem line = medication;
    line.qty = 1;
    items_.push_back(std::move(line));
    return Added::New;
}

Cart::Stepped Cart::step(std::size_t index, int step) {
    if (index >= items_.size()) return Stepped::NoLine;
    CartItem& line = items_[index];
    const std::int64_t qty = line.qty + step;
    if (qty > line.stock) return Stepped::OverStock;
    if (qty <= 0) {
        // This erases the element that line refers to, so line must not be used afterwards.
        remove(index);
        return Stepped::Removed;
    }
    line.qty = qty;
    return Stepped::Changed;
}

std::int64_t Cart::set_quantity(std::size_t index, std::int64_t qty) {
    if (index >= items_.size()) return 0;
    CartItem& line = items_[index];
    // The upper bound is at least 1 because std::clamp needs its low bound not to exceed its high
    // one. With a stock of 3, asking for 10 keeps 3 and asking for 0 keeps 1.
    line.qty = std::clamp<std::int64_t>(qty, 1, std::max<std::int64_t>(1, line.stock));
    return line.qty;
}

void Cart::remove(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<std::size_t> Cart::find(const std::string& code) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].code == code) return i;
    return std::nullopt;
}

std::optional<Cents> Cart::line_total(std::size_t index) const {
    if (index >= items_.size()) return std::nullopt;
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return medivane::line_total({items_[index].price, items_[index].qty});
}

std::vector<CartLine> Cart::lines() const {
    std::vector<CartLine> lines;
    lines.reserve(items_.size());
    for (const CartItem& item : items_) lines.push_back({item.price, item.qty});
    return lines;
}

SaleTotals Cart::totals(TaxRate rate, Cents discount, Cents tendered) const {
    return sale_totals(lines(), rate, discount, tendered);
}

void put_sale_amounts(Json& map, const SaleTotals& t) {
    map["subtotal"] = from_cents(t.subtotal);
    map["tax"] = from_cents(t.tax);
    map["discount"] = from_cents(t.discount);
    map["total"] = from_cents(t.total);
    map["tendered"] = from_cents(t.tendered);
    map["change_amount"] = from_cents(t.change);
}

}  // namespace medivane
