// Point-of-sale sales: priced, numbered and written in one transaction.
#include <cstdio>

#include "core/clock.h"
#include "core/text.h"
#include "db/connection.h"
#include "db/hospital_settings.h"

namespace medivane {

namespace {

constexpr const char* kWalkInCustomer = "Walk-in OTC Customer";

std::string receipt_text(std::int64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "POS-%05lld", static_cast<long long>(n));
    return text;
}

// The next receipt number: one past the highest "POS-" number any sale holds,
// five digits at least and as many as it takes past 99999. The highest is
// found at the end of an index ordered by length, then text, so it costs the
// same at a million sales as at ten.
std::string next_receipt_number(Connection& c) {
    std::int64_t n = 1;
    if (OptRow last = c.one("SELECT invoice_id FROM pos_sales WHERE invoice_id GLOB 'POS-[0-9]*' "
                            "AND substr(invoice_id, 5) NOT GLOB '*[^0-9]*' AND length(invoice_id) <= 22 "
                            "ORDER BY length(invoice_id) DESC, invoice_id DESC LIMIT 1")) {
        if (auto last_n = parse_int(last->text("invoice_id").substr(4))) n = *last_n + 1;
    }
    // Sales or invoice rows from before this numbering may already hold the next numbers.
    for (;; ++n) {
        const std::string number = receipt_text(n);
        if (!c.one("SELECT 1 FROM pos_sales WHERE invoice_id = ?1 UNION ALL SELECT 1 FROM invoices WHERE id = ?1",
                   number))
            return number;
    }
}

std::string setting(Connection& c, const char* key, const char* fallback) {
    OptRow row = c.one("SELECT value FROM settings WHERE key = ?", std::string(key));
    return row ? row->text("value") : fallback;
}

Json items_json(const std::vector<CartItem>& items) {
    Json list = Json::array();
    for (const CartItem& item : items)
        list.push_back(Json{{"med_id", item.med_id},
                            {"code", item.code},
                            {"name", item.name},
                            {"price", from_cents(item.price)},
                            {"stock", item.stock},
                            {"qty", item.qty},
                            {"lots", lots_json(item.lots)}});
    return list;
}

}  // namespace

RecordedSale Database::record_pos_sale(const SaleRecord& sale, const SaleCheck& check) {
    RecordedSale out;
    const std::string sale_id = make_id("pos-");
    out.result = write([&](Connection& c) -> OpResult {
        PricedSale& priced = out.sale;
        for (const SaleRecord::Line& line : sale.lines) {
            OptRow med = c.one("SELECT id, code, name, price, stock FROM medications WHERE id = ?", line.med_id);
            if (!med) return {false, "Medication not found: " + line.med_id + ".", Refusal::NotFound};
            priced.items.push_back({med->text("id"), med->text("code"), med->text("name"), to_cents(med->real("price")),
                                    med->integer("stock"), line.qty});
        }
        priced.patient_name = kWalkInCustomer;
        std::string mrn;
        if (!sale.patient_id.empty()) {
            OptRow patient = c.one("SELECT name, mrn FROM patients WHERE id = ?", sale.patient_id);
            if (!patient) return {false, "Patient not found.", Refusal::NotFound};
            priced.patient_name = patient->text("name");
            mrn = patient->text("mrn");
        }
        priced.setting_rate = parse_tax_rate(setting(c, "tax_rate", setting_default::kTaxRate));
        priced.rate = sale.tax_rate.value_or(priced.setting_rate.value_or(TaxRate{}));
        priced.currency = setting(c, "currency", setting_default::kCurrency);
        std::vector<CartLine> lines;
        for (const CartItem& item : priced.items) lines.push_back({item.price, item.qty});
        priced.totals = sale_totals(lines, priced.rate, sale.discount, sale.tendered);
        if (OpResult verdict = check(priced); !verdict.ok) return verdict;

        out.receipt_number = next_receipt_number(c);
        out.timestamp = clock::moment_text();
        // Each line comes off its lots, first expiry first out, as they stand in
        // this write (an item that expired at midnight in an open cart no longer
        // sells); one short line refuses the whole sale and write() rolls back.
        const LotIssue issue{"sale", sale_id, out.receipt_number, sale.patient_id,
                             priced.patient_name, mrn, out.timestamp, {sale.door, sale.cashier_name}};
        for (CartItem& item : priced.items)
            if (OpResult taken = take_from_lots(c, item.med_id, item.name, item.qty, issue, item.lots); !taken.ok)
                return taken;
        const Json items = items_json(priced.items);
        const std::string items_text = json_text(items);
        const SaleTotals& t = priced.totals;
        c.exec("INSERT INTO pos_sales (id, invoice_id, patient_name, cashier_name, subtotal, tax, discount, total, "
               "tendered, change_amount, payment_method, timestamp, items_json) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               sale_id, out.receipt_number, priced.patient_name, sale.cashier_name, from_cents(t.subtotal),
               from_cents(t.tax), from_cents(t.discount), from_cents(t.total), from_cents(t.tendered),
               from_cents(t.change), sale.payment_method, out.timestamp, items_text);
        // The billing list shows the sale under its receipt number.
        c.exec("INSERT INTO invoices (id, patient_id, patient_name, mrn, date, total_amount, paid_amount, status, "
               "payment_method, items_json) VALUES (?, 'WALKIN', ?, 'POS-RECEIPT', ?, ?, ?, 'Paid', ?, ?)",
               out.receipt_number, priced.patient_name, out.timestamp.substr(0, out.timestamp.find(' ')),
               from_cents(t.total), from_cents(t.total), sale.payment_method, items_text);
        Json payload = Json::object();
        payload["invoice_id"] = out.receipt_number;
        payload["patient_name"] = priced.patient_name;
        payload["cashier_name"] = sale.cashier_name;
        put_sale_amounts(payload, t);
        payload["payment_method"] = sale.payment_method;
        payload["items"] = items;
        payload["id"] = sale_id;
        record_outbox(c, "pos_sale", sale_id, "CREATE", payload);
        return {true, sale_id};
    });
    return out;
}

Rows Database::get_pos_sales(int limit) const {
    return read([&](Connection& c) { return c.all("SELECT * FROM pos_sales ORDER BY timestamp DESC LIMIT ?", limit); });
}

}  // namespace medivane
