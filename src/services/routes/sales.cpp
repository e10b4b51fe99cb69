#include "services/routes/sales.h"

#include "services/commands/sales.h"

namespace medivane::routes {

namespace {

// An amount field (checked by the route's Kind::Number) in cents; an absurd
// one stays out of bounds for the command to refuse.
std::optional<Cents> given_cents(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    return to_cents_clamped(*json_real(*it)).value_or(kMaxSaleAmount + 1);
}

}  // namespace

// The client says what is sold and how it is paid. Prices, tax, names and the
// receipt number come from the file; amounts the client computed are checked
// against the sale's own, and the reply gives the sale's own.
ApiResponse post_checkout(Context& ctx, const Call& call) {
    const Json& b = call.body;
    Sale sale;
    for (const Json& item : b.at("items"))
        sale.lines.push_back({item.at("med_id").get<std::string>(), item.at("qty").get<std::int64_t>()});
    sale.payment_method = given_text(b, "payment_method").value_or("");
    sale.discount = given_cents(b, "discount").value_or(0);
    sale.tendered = given_cents(b, "tendered").value_or(0);
    sale.patient_id = given_text(b, "patient_id").value_or("");
    if (auto it = b.find("tax_rate"); it != b.end() && !it->is_null()) sale.tax_rate = TaxRate::percent(*json_real(*it));
    sale.subtotal = given_cents(b, "subtotal");
    sale.tax = given_cents(b, "tax");
    sale.total = given_cents(b, "total");
    sale.change = given_cents(b, "change_amount");
    auto r = run_command(ctx, call, [&](CommandContext& cc) { return checkout(cc, sale); });
    if (!r) return refusal(r.refused());
    const CompletedSale& done = r.value();
    Json body = Json::object();
    body["success"] = true;
    body["sale_id"] = done.sale_id;
    body["receipt_number"] = done.receipt_number;
    put_sale_amounts(body, done.totals);
    return json_response(200, body);
}

}  // namespace medivane::routes
