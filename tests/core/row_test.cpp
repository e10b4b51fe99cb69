/*
 * Covers reading a Row by column name, ids and time texts made from the clock, rounding, and the
 * parsing and escaping of text. The clock tests create a FixedClock, and make_id and the clock
 * functions then use its time without being handed it. The time zone is process state too, so the
 * test that writes local times sets it through a guard that restores it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/money.h"
#include "core/row.h"
#include "core/text.h"

using namespace medivane;

TEST(Row, ReadsValuesByNameWithTheirKinds) {
    Row r = Row::make({{"name", std::string("Asha")}, {"age", std::int64_t{42}}, {"fee", 99.5}, {"bed", Value{}}});
    EXPECT_EQ(r.text("name"), "Asha");
    EXPECT_EQ(r.integer("age"), 42);
    EXPECT_EQ(r.real("fee"), 99.5);
    EXPECT_TRUE(r.is_null("bed"));
    // is_null is true both for a null value and for a column that is not there; has() tells that a
    // column is absent.
    EXPECT_TRUE(r.is_null("missing"));
    EXPECT_FALSE(r.has("missing"));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(r.get("age")));
    EXPECT_EQ(r.name_at(2), "fee");
    // with() returns a changed copy, and the original keeps its own value.
    Row copy = r.with("name", std::string("Bina"));
    EXPECT_EQ(copy.text("name"), "Bina");
    EXPECT_EQ(r.text("name"), "Asha");
}

TEST(Row, LargeValuesUseWideOffsets) {
    // 70000 bytes pass 65535, the largest 16-bit offset. The column after the long text is the one
    // that a cut-off offset would misplace.
    std::string big(70000, 'x');
    Row r = Row::make({{"a", std::string("s")}, {"notes", big}, {"n", std::int64_t{7}}});
    EXPECT_EQ(r.text("notes"), big);
    EXPECT_EQ(r.integer("n"), 7);
    EXPECT_EQ(r.text("a"), "s");
}

TEST(Clock, IdsStrictlyIncreaseWithinOneMillisecond) {
    clock::FixedClock fixed(1790847000000);
    // The clock stands still, so the increase has to come from make_id itself, and it carries on
    // across different prefixes.
    std::string a = make_id("pat-"), b = make_id("pat-"), c = make_id("apt-");
    // substr(4) drops the prefix so that the rest compares as a number.
    EXPECT_LT(std::stoll(a.substr(4)), std::stoll(b.substr(4)));
    EXPECT_LT(std::stoll(b.substr(4)), std::stoll(c.substr(4)));
    // Ten seconds are far more than the few ids taken, so the next id is the clock's own
    // milliseconds again.
    fixed.advance(10000);
    EXPECT_EQ(make_id("rx-"), "rx-1790847010000");
}

// Sets TZ for one test and puts back what the process had, so later tests
// see the machine's own zone.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        // Copied into a string before setenv runs, because that call may invalidate the pointer
        // getenv returned.
        if (const char* before = std::getenv("TZ")) before_ = before;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again.
        tzset();
    }
    ~ZoneForTest() {
        // An empty optional means that TZ was not set at all, so it is removed again rather than
        // set to an empty text.
        if (before_) setenv("TZ", before_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> before_;
};

TEST(Clock, TimeTextsAreZeroPadded) {
    ZoneForTest utc("UTC");
    clock::FixedClock fixed(1790847009000);  // 2026-10-01 09:30:09 UTC
    EXPECT_EQ(clock::moment_text(), "2026-10-01 09:30:09");
    EXPECT_EQ(clock::minute_text(), "2026-10-01 09:30");
    EXPECT_EQ(clock::date_text(), "2026-10-01");
}

TEST(Money, RoundsTheExactDoubleHalfToEven) {
    // 2.675 and 1.005 are stored slightly below their written values and so round down. 0.125 is
    // stored exactly, a true tie, and goes to the even digit: 0.12.
    struct Case { double in; double two; double one; } cases[] = {
        {2.675, 2.67, 2.7}, {1.005, 1.0, 1.0}, {0.125, 0.12, 0.1}, {33.333333, 33.33, 33.3}, {66.666666, 66.67, 66.7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round2(c.in), c.two) << c.in;
        EXPECT_EQ(round1(c.in), c.one) << c.in;
    }
    EXPECT_EQ(format_money("$", 12.5), "$ 12.50");
}

TEST(Text, ParsesWholeAndRealNumbers) {
    // parse_int refuses "12.0" and "1e3" although their values are whole, since it accepts only a
    // sign and digits between optional spaces.
    struct Case { const char* in; std::optional<std::int64_t> whole; std::optional<double> real; } cases[] = {
        {"12", 12, 12.0}, {" -3 ", -3, -3.0}, {"+4", 4, 4.0}, {"12.5", std::nullopt, 12.5},
        {"12.0", std::nullopt, 12.0}, {"", std::nullopt, std::nullopt}, {"1e3", std::nullopt, 1000.0},
        {"abc", std::nullopt, std::nullopt}, {"0x10", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_int(c.in), c.whole) << c.in;
        EXPECT_EQ(parse_real(c.in), c.real) << c.in;
    }
    EXPECT_EQ(trim("  a b \t"), "a b");
    // The ampersands that the escapes bring in must not be escaped a second time.
    EXPECT_EQ(html_escape("<b>\"A&B\"</b>"), "&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;");
}
