/*
 * Holds the NEWS2 scoring to fixed tables: one reading for each band edge, totals with their
 * response bands, incomplete sets, Fahrenheit input and the texts for the age of a reading. A case
 * is a row of plain values; reading_of turns it into a News2Reading, and news2 gives back the
 * score, the band and the list of missing parameters. Score and band have a value only for a
 * complete set, so the table tests assert complete() before they read them. Tests of special input
 * start from an all-normal reading and change just the field they are about.
 */
#include <gtest/gtest.h>

#include "core/news2.h"

using namespace medivane;

namespace {

// One full set of observations; the expected scores below are read off the
// RCP 2017 chart for each band, not worked out from the code.
struct News2Case {
    // Goes into the failure message, since many rows differ in a single number.
    const char* what;
    int rr, spo2;
    // scale2 chooses the table that SpO2 is scored on. oxygen adds 2 points on either scale, and
    // on scale 2 it also changes the points for 93 and above.
    bool scale2, oxygen;
    int systolic, pulse;
    // One of A, C, V, P or U; all but A score 3.
    char acvpu;
    double temp_c;
    // The expected total, which reading_of does not pass on to the code under test.
    int score;
};

// Fills in every field, so the result is complete as long as the letter is a known one. Tests for
// missing values clear fields afterwards.
News2Reading reading_of(const News2Case& c) {
    News2Reading r;
    r.rr = c.rr;
    r.spo2 = c.spo2;
    r.spo2_scale2 = c.scale2;
    r.oxygen = c.oxygen;
    r.systolic = c.systolic;
    r.pulse = c.pulse;
    r.consciousness = c.acvpu;
    r.temperature_c = c.temp_c;
    return r;
}

// Every parameter in its 0 band except the one the case moves: the score is that band's points.
const News2Case kBandEdges[] = {
    {"all normal", 16, 97, false, false, 120, 70, 'A', 37.0, 0},
    // respiration rate: <=8 3, 9-11 1, 12-20 0, 21-24 2, >=25 3
    {"RR 8", 8, 97, false, false, 120, 70, 'A', 37.0, 3},
    {"RR 9", 9, 97, false, false, 120, 70, 'A', 37.0, 1},
    {"RR 11", 11, 97, false, false, 120, 70, 'A', 37.0, 1},
    {"RR 12", 12, 97, false, false, 120, 70, 'A', 37.0, 0},
    {"RR 20", 20, 97, false, false, 120, 70, 'A', 37.0, 0},
    {"RR 21", 21, 97, false, false, 120, 70, 'A', 37.0, 2},
    {"RR 24", 24, 97, false, false, 120, 70, 'A', 37.0, 2},
    {"RR 25", 25, 97, false, false, 120, 70, 'A', 37.0, 3},
    // SpO2 scale 1: <=91 3, 92-93 2, 94-95 1, >=96 0
    {"scale 1 SpO2 91", 16, 91, false, false, 120, 70, 'A', 37.0, 3},
    {"scale 1 SpO2 92", 16, 92, false, false, 120, 70, 'A', 37.0, 2},
    {"scale 1 SpO2 93", 16, 93, false, false, 120, 70, 'A', 37.0, 2},
    {"scale 1 SpO2 94", 16, 94, false, false, 120, 70, 'A', 37.0, 1},
    {"scale 1 SpO2 95", 16, 95, false, false, 120, 70, 'A', 37.0, 1},
    {"scale 1 SpO2 96", 16, 96, false, false, 120, 70, 'A', 37.0, 0},
    // air 0, oxygen 2 (scale 1 does not look at oxygen otherwise)
    {"scale 1 SpO2 96 on oxygen", 16, 96, false, true, 120, 70, 'A', 37.0, 2},
    {"scale 1 SpO2 100 on oxygen", 16, 100, false, true, 120, 70, 'A', 37.0, 2},
    // SpO2 scale 2: <=83 3, 84-85 2, 86-87 1, 88-92 0, >=93 on air 0,
    // on oxygen 93-94 1, 95-96 2, >=97 3 (plus 2 for the oxygen itself)
    {"scale 2 SpO2 83 on air", 16, 83, true, false, 120, 70, 'A', 37.0, 3},
    {"scale 2 SpO2 84 on air", 16, 84, true, false, 120, 70, 'A', 37.0, 2},
    {"scale 2 SpO2 85 on air", 16, 85, true, false, 120, 70, 'A', 37.0, 2},
    {"scale 2 SpO2 86 on air", 16, 86, true, false, 120, 70, 'A', 37.0, 1},
    {"scale 2 SpO2 87 on air", 16, 87, true, false, 120, 70, 'A', 37.0, 1},
    {"scale 2 SpO2 88 on air", 16, 88, true, false, 120, 70, 'A', 37.0, 0},
    {"scale 2 SpO2 92 on air", 16, 92, true, false, 120, 70, 'A', 37.0, 0},
    {"scale 2 SpO2 93 on air", 16, 93, true, false, 120, 70, 'A', 37.0, 0},
    {"scale 2 SpO2 100 on air", 16, 100, true, false, 120, 70, 'A', 37.0, 0},
    {"scale 2 SpO2 83 on oxygen", 16, 83, true, true, 120, 70, 'A', 37.0, 5},
    {"scale 2 SpO2 88 on oxygen", 16, 88, true, true, 120, 70, 'A', 37.0, 2},
    {"scale 2 SpO2 92 on oxygen", 16, 92, true, true, 120, 70, 'A', 37.0, 2},
    {"scale 2 SpO2 93 on oxygen", 16, 93, true, true, 120, 70, 'A', 37.0, 3},
    {"scale 2 SpO2 94 on oxygen", 16, 94, true, true, 120, 70, 'A', 37.0, 3},
    {"scale 2 SpO2 95 on oxygen", 16, 95, true, true, 120, 70, 'A', 37.0, 4},
    {"scale 2 SpO2 96 on oxygen", 16, 96, true, true, 120, 70, 'A', 37.0, 4},
    {"scale 2 SpO2 97 on oxygen", 16, 97, true, true, 120, 70, 'A', 37.0, 5},
    // systolic: <=90 3, 91-100 2, 101-110 1, 111-219 0, >=220 3
    {"systolic 90", 16, 97, false, false, 90, 70, 'A', 37.0, 3},
    {"systolic 91", 16, 97, false, false, 91, 70, 'A', 37.0, 2},
    {"systolic 100", 16, 97, false, false, 100, 70, 'A', 37.0, 2},
    {"systolic 101", 16, 97, false, false, 101, 70, 'A', 37.0, 1},
    {"systolic 110", 16, 97, false, false, 110, 70, 'A', 37.0, 1},
    {"systolic 111", 16, 97, false, false, 111, 70, 'A', 37.0, 0},
    {"systolic 219", 16, 97, false, false, 219, 70, 'A', 37.0, 0},
    {"systolic 220", 16, 97, false, false, 220, 70, 'A', 37.0, 3},
    // pulse: <=40 3, 41-50 1, 51-90 0, 91-110 1, 111-130 2, >=131 3
    {"pulse 40", 16, 97, false, false, 120, 40, 'A', 37.0, 3},
    {"pulse 41", 16, 97, false, false, 120, 41, 'A', 37.0, 1},
    {"pulse 50", 16, 97, false, false, 120, 50, 'A', 37.0, 1},
    {"pulse 51", 16, 97, false, false, 120, 51, 'A', 37.0, 0},
    {"pulse 90", 16, 97, false, false, 120, 90, 'A', 37.0, 0},
    {"pulse 91", 16, 97, false, false, 120, 91, 'A', 37.0, 1},
    {"pulse 110", 16, 97, false, false, 120, 110, 'A', 37.0, 1},
    {"pulse 111", 16, 97, false, false, 120, 111, 'A', 37.0, 2},
    {"pulse 130", 16, 97, false, false, 120, 130, 'A', 37.0, 2},
    {"pulse 131", 16, 97, false, false, 120, 131, 'A', 37.0, 3},
    // consciousness: A 0; new confusion, voice, pain, unresponsive 3
    {"confused", 16, 97, false, false, 120, 70, 'C', 37.0, 3},
    {"responds to voice", 16, 97, false, false, 120, 70, 'V', 37.0, 3},
    {"responds to pain", 16, 97, false, false, 120, 70, 'P', 37.0, 3},
    {"unresponsive", 16, 97, false, false, 120, 70, 'U', 37.0, 3},
    // temperature: <=35.0 3, 35.1-36.0 1, 36.1-38.0 0, 38.1-39.0 1, >=39.1 2
    {"temperature 35.0", 16, 97, false, false, 120, 70, 'A', 35.0, 3},
    {"temperature 35.1", 16, 97, false, false, 120, 70, 'A', 35.1, 1},
    {"temperature 36.0", 16, 97, false, false, 120, 70, 'A', 36.0, 1},
    {"temperature 36.1", 16, 97, false, false, 120, 70, 'A', 36.1, 0},
    {"temperature 38.0", 16, 97, false, false, 120, 70, 'A', 38.0, 0},
    {"temperature 38.1", 16, 97, false, false, 120, 70, 'A', 38.1, 1},
    {"temperature 39.0", 16, 97, false, false, 120, 70, 'A', 39.0, 1},
    {"temperature 39.1", 16, 97, false, false, 120, 70, 'A', 39.1, 2},
};

}  // namespace

TEST(News2Score, EveryBandEdgeOfTheChart) {
    // The table has both sides of each edge, such as RR 20 for 0 points and RR 21 for 2, so an
    // edge moved by one fails at least one row. Where two parameters count, the points add up: 97
    // on oxygen under scale 2 is 3 + 2 = 5.
    for (const auto& c : kBandEdges) {
        const News2 n = news2(reading_of(c));
        // An assertion rather than an expectation, because reading an empty optional on the next
        // line would be undefined.
        ASSERT_TRUE(n.complete()) << c.what;
        EXPECT_EQ(*n.score, c.score) << c.what;
        EXPECT_TRUE(n.missing.empty()) << c.what;
    }
}

TEST(News2Score, ClinicalResponseBands) {
    // The band does not follow from the total alone. A 4 made of 2 + 1 + 1 is low, but a 4 made of
    // 3 + 1 is low-medium, because one parameter reached 3. From 5 upwards the total decides: 8
    // breaths give a 3 in the "6 with a 3" row, and it is still medium.
    const struct {
        News2Case reading;
        const char* band;
    } cases[] = {
        {{"0", 16, 97, false, false, 120, 70, 'A', 37.0, 0}, "low"},
        {{"4 without a 3", 21, 95, false, false, 105, 70, 'A', 37.0, 4}, "low"},
        {{"a single 3 only", 16, 97, false, false, 120, 70, 'V', 37.0, 3}, "low-medium"},
        {{"4 with a single 3", 16, 97, false, false, 120, 41, 'A', 35.0, 4}, "low-medium"},
        {{"5", 21, 93, false, false, 105, 70, 'A', 37.0, 5}, "medium"},
        {{"6 with a 3", 8, 94, false, false, 120, 91, 'A', 35.5, 6}, "medium"},
        {{"7", 21, 93, false, true, 120, 91, 'A', 37.0, 7}, "high"},
        {{"worst of everything", 30, 80, false, true, 80, 140, 'U', 34.0, 20}, "high"},
    };
    for (const auto& c : cases) {
        const News2 n = news2(reading_of(c.reading));
        ASSERT_TRUE(n.complete()) << c.reading.what;
        // Checks that the row really adds up to its total before the band is judged. For "7" that
        // is 2 for breathing, 2 for SpO2, 2 for oxygen and 1 for pulse.
        EXPECT_EQ(*n.score, c.reading.score) << c.reading.what;
        // Compares the characters, since the band name is a C string and == would compare
        // pointers.
        EXPECT_STREQ(news2_band_name(*n.band), c.band) << c.reading.what;
    }
}

TEST(News2Score, IncompleteSetsNameWhatIsMissingAndGiveNoScore) {
    News2Reading r = reading_of({"normal", 16, 97, false, false, 120, 70, 'A', 37.0, 0});
    // An empty optional means not measured, which is different from any value, even one that
    // scores 0.
    r.rr.reset();
    r.consciousness.reset();
    News2 n = news2(r);
    EXPECT_FALSE(n.complete());
    EXPECT_FALSE(n.band.has_value());
    // Missing parameters are named in a fixed order, and the text carries no partial score.
    EXPECT_EQ(n.text(), "NEWS2: incomplete (no RR, no consciousness)");
    // The size is asserted first because the next lines index into the list.
    ASSERT_EQ(n.missing.size(), 2u);
    // The field name is a separate, lower-case key: the text above says "RR" where this gives
    // "rr".
    EXPECT_STREQ(news2_parameter_field(n.missing[0]), "rr");
    EXPECT_STREQ(news2_parameter_field(n.missing[1]), "consciousness");

    // Air or oxygen unknown: even a scale 1 SpO2 that would score 0 leaves the set incomplete.
    r = reading_of({"normal", 16, 97, false, false, 120, 70, 'A', 37.0, 0});
    // Unknown is not the same as false: false means breathing air and scores 0, while an empty
    // value leaves the set without a score.
    r.oxygen.reset();
    EXPECT_EQ(news2(r).text(), "NEWS2: incomplete (no air or oxygen)");

    // A letter outside ACVPU is no consciousness level.
    r = reading_of({"normal", 16, 97, false, false, 120, 70, 'A', 37.0, 0});
    // The letter is present but unknown, and it counts as missing instead of scoring 3 like the
    // other letters that are not A.
    r.consciousness = 'X';
    EXPECT_EQ(news2(r).text(), "NEWS2: incomplete (no consciousness)");

    // The seven are respiration rate, SpO2, air or oxygen, systolic pressure, pulse, consciousness
    // and temperature. The choice of SpO2 scale is not counted as something missing.
    EXPECT_EQ(news2(News2Reading{}).missing.size(), 7u);
    EXPECT_EQ(news2(reading_of({"7", 21, 93, false, true, 120, 91, 'A', 37.0, 7})).text(), "NEWS2: 7 (high)");
}

TEST(News2Score, FahrenheitTemperaturesScoreOnTheCelsiusBands) {
    // The values come in pairs around the Celsius edges: 96.8 F is 36.0 C and scores 1, while 97.0
    // F is about 36.11 C and scores 0. A converted value can be off by a tiny binary fraction, and
    // an exact edge such as 100.4 F = 38.0 C must still fall in the lower band.
    const struct {
        double f;
        int score;
    } cases[] = {{95.0, 3}, {95.2, 1}, {96.8, 1}, {97.0, 0}, {100.4, 0}, {100.6, 1}, {102.2, 1}, {102.4, 2}};
    for (const auto& c : cases) {
        News2Reading r = reading_of({"normal", 16, 97, false, false, 120, 70, 'A', 37.0, 0});
        // Replaces the normal 37.0, so the whole score comes from the temperature.
        r.temperature_c = celsius_from_fahrenheit(c.f);
        EXPECT_EQ(*news2(r).score, c.score) << c.f << " F";
    }
}

TEST(News2Score, AgesReadAsAChartShowsThem) {
    // Units are cut, not rounded: 3599 seconds are 59 minutes and 7300 are 2 hours. Hours run on
    // to 47, and days begin only at 48 hours. A negative age, from a time ahead of the clock,
    // reads as "just now".
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{-5, "just now"},   {59, "just now"},     {60, "1 min ago"},   {3599, "59 min ago"},
                 {3600, "1 h ago"},  {7300, "2 h ago"},    {48 * 3600 - 1, "47 h ago"}, {48 * 3600, "2 d ago"}};
    for (const auto& c : cases) EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
}
