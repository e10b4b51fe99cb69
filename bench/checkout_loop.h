#pragma once
// The checkout benchmarks' loop: five-line sales through the checkout
// command, each line a different medication of the 10,000 in the file.
#include <benchmark/benchmark.h>

#include <string>

#include "db/database.h"
#include "services/commands/sales.h"

namespace medivane::bench {

inline constexpr int kCheckoutMedications = 10000;
inline constexpr int kCheckoutLines = 5;

// The medication of one line of one sale: spread over the file, never twice in a sale.
inline std::string checkout_med_id(int sale, int line) {
    return "med-" + std::to_string((sale * 7919 + line * 104729) % kCheckoutMedications);
}

inline void run_checkouts(benchmark::State& state, const std::string& path) {
    Database db(path);
    const Actor cashier = Actor::desk(*db.get_active_account("admin"));
    int n = 0;
    for (auto _ : state) {
        Sale sale;
        for (int line = 0; line < kCheckoutLines; ++line) sale.lines.push_back({checkout_med_id(n, line), 1 + line});
        sale.payment_method = "Cash";
        sale.tendered = kMaxSaleAmount;
        ++n;
        CommandContext ctx(db, cashier);
        auto done = checkout(ctx, sale);
        if (!done) state.SkipWithError(done.message().c_str());
    }
}

}  // namespace medivane::bench
