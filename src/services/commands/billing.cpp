/*
 * Validates an invoice, works out its total and status, and stores it with an audit row; it also
 * settles stored invoices. All amounts are whole cents. issue_invoice finishes its checks and sums
 * before opening the write, so a bad charge never reaches the store.
 */
#include "services/commands/billing.h"

#include <algorithm>
#include <iterator>

#include "core/text.h"

namespace medivane {

// A negative total is raised to 0 first, because std::clamp needs its upper bound not to be below
// the lower. Paying 12000 on a total of 10000 gives 10000.
Cents paid_within(Cents paid, Cents total) { return std::clamp<Cents>(paid, 0, std::max<Cents>(total, 0)); }

std::string invoice_status(Cents total, Cents paid) {
    // Tested first, so a total of 0 counts as "Paid" even with nothing paid.
    if (paid >= total) return "Paid";
    return paid > 0 ? "Pending" : "Unpaid";
}

Outcome<IssuedInvoice> issue_invoice(CommandContext& ctx, const NewInvoice& invoice) {
    if (invoice.items.empty()) return invalid("Please add at least one line item charge.");
    const auto& methods = kInvoicePaymentMethods;
    if (std::find(std::begin(methods), std::end(methods), invoice.payment_method) == std::end(methods))
        return invalid("Unknown payment method '" + invoice.payment_method + "'.");
    if (invoice.paid < 0) return invalid("The amount paid cannot be negative.");
    InvoiceRecord r;
    r.patient_id = invoice.patient_id;
    r.payment_method = invoice.payment_method;
    for (const InvoiceCharge& charge : invoice.items) {
        InvoiceCharge c{trim(charge.item), charge.cost};
        if (c.item.empty()) return invalid("Every charge needs a description.");
        if (c.cost < kMinCharge || c.cost > kMaxCharge)
            return invalid("A charge must be between " + cents_text(kMinCharge) + " and " +
                           cents_text(kMaxCharge, true) + ".");
        r.total += c.cost;
        // Checked after each charge, not once at the end: with every charge already bounded, the
        // running sum can never come near overflow.
        if (r.total > kMaxInvoiceTotal) return invalid("The invoice total is too large.");
        r.items.push_back(std::move(c));
    }
    r.paid = paid_within(invoice.paid, r.total);
    r.status = invoice_status(r.total, r.paid);
    return ctx.write(audit_of("issue_invoice", "invoice", "", r.patient_id),
                     [&](Database& db, AuditRecord& audit) -> Outcome<IssuedInvoice> {
        const OpResult done = db.add_invoice(r);
        if (!done.ok) return refused_by_store(done);
        audit.entity_id = done.text;
        audit.summary = "total " + cents_text(r.total) + ", paid " + cents_text(r.paid) + ", " + r.status + " (" +
                        r.payment_method + ")";
        return IssuedInvoice{done.text, r.total, r.paid, r.status};
    });
}

Outcome<Done> mark_paid(CommandContext& ctx, const std::string& invoice_id) {
    return ctx.write(audit_of("mark_paid", "invoice", invoice_id), [&](Database& db, AuditRecord& audit) {
        if (const OptRow invoice = db.get_invoice_by_id(invoice_id)) {
            // The old status has to be read before mark_invoice_paid changes it.
            audit.patient_id = invoice->text("patient_id");
            audit.summary = changes({{"status", invoice->text("status"), "Paid"}});
        }
        return done_or_refused(db.mark_invoice_paid(invoice_id));
    });
}

}  // namespace medivane
