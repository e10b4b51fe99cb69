// Numbers read and write the same under a locale that writes "12,50": the
// interface applies the environment's locale to the C library at start-up.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/json_text.h"
#include "core/money.h"
#include "core/row.h"
#include "core/text.h"

using namespace medivane;

// Runs each test under the first installed locale whose decimal point is a comma. setlocale
// changes the whole process, so TearDown goes back to "C" to keep later tests out of it.
class CommaDecimalLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // scripts/install-deps --test generates de_DE.UTF-8.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            // setlocale returns null for a locale that is not installed. The decimal point is read
            // back because the name alone does not prove a comma.
            if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
                active_ = true;
                return;
            }
        }
        // A candidate may have been set and then turned down for its decimal point, so the locale
        // is put back before the skip.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "No comma-decimal locale is installed: run scripts/install-deps --test to generate de_DE.UTF-8.";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    bool active_ = false;
};

TEST_F(CommaDecimalLocale, TextsReadAsNumbersWithAPoint) {
    ASSERT_TRUE(active_);
    struct Case { const char* text; std::optional<double> value; } cases[] = {
        {"12.50", 12.5}, {" -0.75 ", -0.75}, {"+3", 3.0}, {"1e3", 1000.0}, {".5", 0.5},
        {"12,50", std::nullopt}, {"1.234,5", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt},
        {"1e999", std::nullopt}, {"", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_real(c.text), c.value) << c.text;
    EXPECT_EQ(parse_int(" -42 "), -42);
    EXPECT_EQ(parse_int("+7"), 7);
    // The magnitude of INT64_MIN is one more than INT64_MAX, so reading the digits as a positive
    // number and negating it would refuse this text.
    EXPECT_EQ(parse_int("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_int("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_int("1.5"), std::nullopt);
    EXPECT_EQ(json_real(Json("7.25")), 7.25);

    Row r = Row::make({{"temp", std::string("98.6\u00b0F")}, {"qty", std::string(" 42 beds")},
                       {"none", std::string("n/a")}});
    // Row reads the number at the front of a text and ignores what follows, where parse_real
    // refuses "12,50" outright. A text with no number in front reads as 0.
    EXPECT_DOUBLE_EQ(r.real("temp"), 98.6);
    EXPECT_EQ(r.integer("qty"), 42);
    EXPECT_EQ(r.real("none"), 0.0);
}

TEST_F(CommaDecimalLocale, AmountsWriteWithAPoint) {
    ASSERT_TRUE(active_);
    EXPECT_EQ(fixed2(12.5), "12.50");
    // The double nearest to -0.005 lies slightly beyond it, so it is no tie and rounds away from
    // zero.
    EXPECT_EQ(fixed2(-0.005), "-0.01");
    EXPECT_EQ(format_money("\u20b9", 1234.5), "\u20b9 1234.50");
    EXPECT_EQ(round2(2.675), 2.67);  // the double is just below 2.675
    EXPECT_EQ(round2(12.345678), 12.35);
    EXPECT_EQ(round1(33.333), 33.3);
    EXPECT_EQ(format_real(98.5), "98.5");
    EXPECT_EQ(json_text(Json{{"total", 12.5}}), "{\"total\": 12.5}");
    EXPECT_EQ(Json::parse("{\"total\": 12.5}")["total"].get<double>(), 12.5);
}
