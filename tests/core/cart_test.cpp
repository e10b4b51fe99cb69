#include <gtest/gtest.h>

#include "core/cart.h"

using namespace medivane;

namespace {

CartItem med(const char* code, Cents price, std::int64_t stock) {
    return {std::string("med-") + code, code, std::string("Drug ") + code, price, stock, 0};
}

}  // namespace

// Adding: one line per code in the order first added, one unit per add, held
// within the stock on hand when the add is made.
TEST(Cart, AddsOneLinePerCodeWithinTheStock) {
    Cart cart;
    struct Case { CartItem med; Cart::Added result; std::size_t lines; std::int64_t qty_of_line; } cases[] = {
        {med("PCM", 1450, 2), Cart::Added::New, 1, 1},
        {med("AMX", 225, 5), Cart::Added::New, 2, 1},
        {med("PCM", 9999, 2), Cart::Added::Raised, 2, 2},  // the line keeps its first price
        {med("PCM", 1450, 2), Cart::Added::AtStock, 2, 2},
        {med("PCM", 1450, 3), Cart::Added::Raised, 2, 3},  // restocked meanwhile
        {med("ORS", 50, 0), Cart::Added::OutOfStock, 2, 0},
        {med("AMX", 225, 1), Cart::Added::AtStock, 2, 1},  // sold elsewhere down to what the cart holds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cart.add(c.med), c.result) << c.med.code;
        EXPECT_EQ(cart.size(), c.lines) << c.med.code;
        if (auto i = cart.find(c.med.code)) {
            EXPECT_EQ(cart.items()[*i].qty, c.qty_of_line) << c.med.code;
        }
    }
    EXPECT_EQ(cart.items()[0].code, "PCM");
    EXPECT_EQ(cart.items()[0].price, 1450);
    EXPECT_EQ(cart.items()[0].stock, 3);
    EXPECT_EQ(cart.items()[1].stock, 1);
}

TEST(Cart, StepsQuantitiesAndRemovesLinesAtZero) {
    Cart cart;
    cart.add(med("PCM", 1450, 3));
    cart.add(med("AMX", 225, 5));
    EXPECT_EQ(cart.step(0, +1), Cart::Stepped::Changed);
    EXPECT_EQ(cart.step(0, +1), Cart::Stepped::Changed);
    EXPECT_EQ(cart.step(0, +1), Cart::Stepped::OverStock);
    EXPECT_EQ(cart.items()[0].qty, 3);
    EXPECT_EQ(cart.step(5, +1), Cart::Stepped::NoLine);
    EXPECT_EQ(cart.set_quantity(1, 99), 5);  // held within the stock
    EXPECT_EQ(cart.set_quantity(1, 0), 1);   // and at least one
    EXPECT_EQ(cart.step(1, -1), Cart::Stepped::Removed);
    ASSERT_EQ(cart.size(), 1u);
    EXPECT_EQ(cart.items()[0].code, "PCM");
    cart.remove(0);
    EXPECT_TRUE(cart.empty());
}

TEST(Cart, TotalsAreTheSalesInCents) {
    Cart cart;
    cart.add(med("PCM", 1450, 40));
    // The worked example: 14.50 at 5 % is 0.725 tax, rounded half away from zero.
    SaleTotals t = cart.totals(TaxRate::percent(5.0), 0, 0);
    EXPECT_EQ(t.subtotal, 1450);
    EXPECT_EQ(t.tax, 73);
    EXPECT_EQ(t.total, 1523);
    cart.add(med("PCM", 1450, 40));
    cart.add(med("IBU", 110, 10));
    EXPECT_EQ(cart.line_total(0), 2900);
    t = cart.totals(TaxRate::percent(4.1), 500, 5000);
    EXPECT_EQ(t.subtotal, 3010);
    EXPECT_EQ(t.tax, 123);  // 123.41
    EXPECT_EQ(t.total, 2633);
    EXPECT_EQ(t.change, 2367);

    Cart big;
    big.add(med("MRI", kMaxSaleAmount, 2));
    EXPECT_FALSE(big.totals(TaxRate{}, 0, 0).too_large);
    big.add(med("MRI", kMaxSaleAmount, 2));
    EXPECT_EQ(big.line_total(0), std::nullopt);
    EXPECT_TRUE(big.totals(TaxRate{}, 0, 0).too_large);
}
