#pragma once
// Invoices: issuing one for a patient and settling it in full.
#include <string>
#include <vector>

#include "core/money.h"
#include "services/commands/command_context.h"

namespace medivane {

inline constexpr const char* kInvoicePaymentMethods[] = {"Cash", "Credit / Debit Card", "Insurance / Co-pay",
                                                         "Bank Transfer"};
// One charge is 1.00 to 50,000.00; a whole invoice stays far inside what the totals can add.
inline constexpr Cents kMinCharge = 100;
inline constexpr Cents kMaxCharge = 5000000;
inline constexpr Cents kMaxInvoiceTotal = 10000000000;  // 100,000,000.00

struct NewInvoice {
    std::string patient_id;
    std::vector<InvoiceCharge> items;  // descriptions are trimmed
    Cents paid = 0;                    // more than the total is taken as the total
    std::string payment_method;
};

struct IssuedInvoice {
    std::string id;
    Cents total = 0;
    Cents paid = 0;
    std::string status;  // "Paid", "Pending" or "Unpaid"
};

// What is paid of a total, held to 0 .. total.
Cents paid_within(Cents paid, Cents total);
// "Paid" once the total is covered, "Pending" while part of it is, "Unpaid" before any payment.
std::string invoice_status(Cents total, Cents paid);

// The patient's name and MRN come from the patient's record, the total from the charges.
Outcome<IssuedInvoice> issue_invoice(CommandContext& ctx, const NewInvoice& invoice);
// Settles the invoice in full: the paid amount becomes the stored total.
Outcome<Done> mark_paid(CommandContext& ctx, const std::string& invoice_id);

}  // namespace medivane
