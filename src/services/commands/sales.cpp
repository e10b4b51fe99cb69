/*
 * Turns a counter sale into a recorded, numbered receipt. Faults visible in the request alone are
 * refused before the write opens. The store then prices the lines and hands the result back
 * through a callback, where tax rights, the ceiling, the caller's shown amounts and the tendered
 * money are judged. A refusal at either stage ends the checkout, and the audit entry is filled in
 * once the store has accepted the sale.
 */
#include "services/commands/sales.h"

#include <algorithm>
#include <set>

#include "core/text.h"

namespace medivane {

namespace {

std::string amount_text(Cents c) { return cents_text(c, true); }

std::string bound_text() { return "between 0.00 and " + amount_text(kMaxSaleAmount); }

// Returns nothing when the request may go on; otherwise the first fault found, in the order tested
// here. Whether the money tendered is enough cannot be told yet, as no prices are known.
std::optional<Refused> check_request(const Sale& sale) {
    if (sale.lines.empty()) return invalid("Please add at least one medication or service to the cart.");
    std::set<std::string> seen;
    for (const SaleLine& line : sale.lines) {
        if (trim(line.med_id).empty()) return invalid("Every line of a sale needs a medication.");
        if (line.qty < 1) return invalid("Quantity of " + line.med_id + " must be a whole number of at least 1.");
        // insert reports false for an ID already in the set, so lines for M1, M2, M1 are refused
        // at the third.
        if (!seen.insert(line.med_id).second) return invalid("Medication " + line.med_id + " is on more than one line.");
    }
    const auto& methods = payment_methods();
    if (std::find(methods.begin(), methods.end(), sale.payment_method) == methods.end()) {
        std::string list;
        for (const std::string& m : methods) list += (list.empty() ? "" : ", ") + m;
        return invalid("Payment method must be one of: " + list + ".");
    }
    if (sale.discount < 0 || sale.discount > kMaxSaleAmount) return invalid("Discount must be " + bound_text() + ".");
    if (sale.tendered < 0 || sale.tendered > kMaxSaleAmount) return invalid("Tendered must be " + bound_text() + ".");
    if (sale.tax_rate && (sale.tax_rate->hundredths < 0 || sale.tax_rate->hundredths > kMaxTaxRate.hundredths))
        return invalid("Tax rate must be between 0 and " + rate_text(kMaxTaxRate) + " %.");
    return std::nullopt;
}

// The rules that need the sale as the file prices it; run inside its write.
OpResult check_priced(const Sale& sale, const Actor& actor, const PricedSale& priced) {
    const auto refuse = [](std::string message) { return OpResult{false, std::move(message), Refusal::Invalid}; };
    // An empty setting_rate differs from any given rate, so without a usable setting a rate from
    // anyone but an administrator is refused too.
    if (sale.tax_rate && sale.tax_rate != priced.setting_rate && !actor.is_admin())
        return refuse("Only an administrator may change the tax rate.");
    if (!sale.tax_rate && !priced.setting_rate)
        return refuse("The tax rate setting is not a rate between 0 and " + rate_text(kMaxTaxRate) + " %.");
    const SaleTotals& t = priced.totals;
    // The ceiling applies before the discount: a large discount cannot bring an oversized sale
    // under it.
    if (t.too_large || t.subtotal + t.tax > kMaxSaleAmount)
        return refuse("The sale comes to more than " + amount_text(kMaxSaleAmount) + ".");
    struct Shown {
        const char* name;
        const char* of_the_sale;  // how the message names the sale's own amount; null for the total
        const std::optional<Cents>& given;
        Cents own;
    } shown[] = {
        {"Subtotal", "subtotal", sale.subtotal, t.subtotal},
        {"Tax", "tax", sale.tax, t.tax},
        {"Total", nullptr, sale.total, t.total},
        {"Change", "change", sale.change, t.change},
    };
    // Amounts the caller left out are skipped. With an own amount of 1250 cents, 1249 to 1251 pass
    // and 1252 is refused.
    for (const Shown& s : shown) {
        // A cent either way is rounding; more is another sale.
        if (!s.given || (*s.given >= s.own - 1 && *s.given <= s.own + 1)) continue;
        std::string message = std::string(s.name) + " does not match: the sale comes to " + amount_text(t.total);
        // The message already opens with the total, so the Total entry carries null here to keep
        // it from being repeated.
        if (s.of_the_sale) message += ", " + std::string(s.of_the_sale) + " " + amount_text(s.own);
        return refuse(message + ".");
    }
    if (t.tendered < t.total)
        return refuse("Amount tendered (" + money_text(priced.currency, t.tendered, false) +
                      ") is less than grand total (" + money_text(priced.currency, t.total, false) + ").");
    return {true, ""};
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for callers.
const std::vector<std::string>& payment_methods() {
    static const std::vector<std::string> methods = {"Cash", "Credit / Debit Card", "Insurance Co-pay",
                                                     "UPI / QR Code Scan"};
    return methods;
}

Outcome<CompletedSale> checkout(CommandContext& ctx, const Sale& sale) {
    if (auto refused = check_request(sale)) return *refused;
    SaleRecord record;
    // Just the ID and quantity are passed on; the caller has no way to supply a price.
    for (const SaleLine& line : sale.lines) record.lines.push_back({line.med_id, line.qty});
    record.patient_id = sale.patient_id;
    const Actor& actor = ctx.actor();
    record.cashier_name = actor.staff_name();
    record.payment_method = sale.payment_method;
    record.discount = sale.discount;
    record.tendered = sale.tendered;
    record.tax_rate = sale.tax_rate;
    record.door = actor.door_text();
    // The entity ID starts empty because the receipt number does not exist until the sale is
    // recorded.
    return ctx.write(audit_of("checkout", "pos_sale", "", record.patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<CompletedSale> {
        // check_priced's refusal comes back in r.result like the store's own, so one test covers
        // both.
        RecordedSale r = db.record_pos_sale(
            record, [&](const PricedSale& priced) { return check_priced(sale, actor, priced); });
        if (!r.result.ok) return refused_by_store(r.result);
        audit.entity_id = r.receipt_number;
        audit.summary = std::to_string(r.sale.items.size()) + " line(s), " + record.payment_method;
        // Must run before the return below, which moves the items out of r.
        for (const CartItem& item : r.sale.items)
            audit.summary += "; " + std::to_string(item.qty) + " of " + item.name + " (" + lots_summary(item.lots) + ")";
        return CompletedSale{r.result.text,       r.receipt_number,       r.timestamp,       r.sale.patient_name,
                             record.cashier_name, record.payment_method, std::move(r.sale.items), r.sale.rate,
                             r.sale.totals};
    });
}

}  // namespace medivane
