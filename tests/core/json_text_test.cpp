/*
 * Pins the exact text that json_text and format_real produce for JSON trees, single rows and lists
 * of rows. The cases begin with spacing and key order, go on to escapes and refused UTF-8 bytes,
 * then to number forms, and end with rows written directly against the same rows turned into a
 * tree by to_json first. Nearly all expectations are whole strings, so one changed space or escape
 * fails a test.
 */
#include <gtest/gtest.h>

#include "core/json_text.h"

using namespace medivane;

TEST(JsonText, WritesTheOneLineForm) {
    Json payload = Json::object();
    payload["name"] = "Asha";
    payload["temp"] = "98.6\u00b0F";
    payload["age"] = 42;
    // A real with no fraction keeps its ".0", which is how a reader of the text tells it from an
    // integer such as 42.
    payload["fee"] = 120.0;
    payload["bp"] = 98.5;
    payload["active"] = false;
    payload["bed"] = nullptr;
    // The inner braces hold one pair that starts with a string, so they build an object;
    // Json::array keeps the outer list an array although it mixes kinds.
    payload["items"] = Json::array({Json{{"qty", 2}}, "x"});
    EXPECT_EQ(json_text(payload),
              "{\"name\": \"Asha\", \"temp\": \"98.6\\u00b0F\", \"age\": 42, \"fee\": 120.0, \"bp\": 98.5, "
              "\"active\": false, \"bed\": null, \"items\": [{\"qty\": 2}, \"x\"]}");
}

TEST(JsonText, AddedKeysKeepTheirPlace) {
    Json m = Json::parse(R"({"id": "old", "name": "A"})");
    // Assigning to a present key changes the value where it stands, and a new key goes to the end.
    m["id"] = "pat-1";
    m["mrn"] = "MRN-2026-0001";
    EXPECT_EQ(json_text(m), R"({"id": "pat-1", "name": "A", "mrn": "MRN-2026-0001"})");
}

TEST(JsonText, EscapesControlAndNonAscii) {
    struct Case { std::string in; std::string out; } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nnext\ttab", R"("line\nnext\ttab")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {"\u20b9 5", R"("\u20b9 5")"},
        {"\U0001F600", R"("\ud83d\ude00")"},
        {"\xff", R"("\ufffd")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(Json(c.in)), c.out) << c.in;
}

TEST(JsonText, IllFormedUtf8BecomesReplacementCharacters) {
    // Each refused byte is one U+FFFD; what follows is read afresh.
    struct Case { std::string in; std::string out; } cases[] = {
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                  // overlong "/"
        {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},          // overlong "/" in three bytes
        {"\xf0\x82\x82\xac", R"("\ufffd\ufffd\ufffd\ufffd")"},  // overlong euro sign
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},          // U+D800 encoded in UTF-8
        {"a\xed\xbf\xbf" "b", R"("a\ufffd\ufffd\ufffdb")"},      // U+DFFF
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // U+110000
        {"\xf7\xbf\xbf\xbf", R"("\ufffd\ufffd\ufffd\ufffd")"},  // U+1FFFFF
        {"\xe2\x82", R"("\ufffd\ufffd")"},                  // cut short
        // The edges that are allowed stay as they are.
        {"\xc2\x80", R"("\u0080")"},
        {"\xe0\xa0\x80", R"("\u0800")"},
        {"\xed\x9f\xbf", R"("\ud7ff")"},
        {"\xee\x80\x80", R"("\ue000")"},
        {"\xf0\x90\x80\x80", R"("\ud800\udc00")"},
        {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
    };
    for (const auto& c : cases) {
        const std::string text = json_text(Json(c.in));
        EXPECT_EQ(text, c.out);
        // A strict reader takes the whole text.
        EXPECT_NO_THROW(Json::parse(text)) << text;
    }
}

TEST(JsonText, RealsInShortestFormWithAPoint) {
    // The cases sit on both sides of the switch to exponent form: 0.0001 is written out but
    // 0.00001 is not, and the exponent has at least two digits.
    struct Case { double in; const char* out; } cases[] = {
        {120.0, "120.0"}, {98.5, "98.5"}, {0.1, "0.1"}, {33.3, "33.3"}, {-2.0, "-2.0"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1e16, "1e+16"}, {123456789012345.0, "123456789012345.0"},
        {1.5e300, "1.5e+300"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.in), c.out) << c.out;
}

TEST(JsonText, WritesRowsInColumnOrder) {
    Row r = Row::make({{"id", std::string("bed-1")}, {"rate", 150.0}, {"vent", std::int64_t{0}}, {"pid", Value{}}});
    EXPECT_EQ(json_text(r), R"({"id": "bed-1", "rate": 150.0, "vent": 0, "pid": null})");
    EXPECT_EQ(json_text(Rows{r, r}).front(), '[');
}

TEST(JsonText, RowsWrittenStraightReadAsTheirTree) {
    struct Case { const char* what; Row row; } cases[] = {
        {"every kind", Row::make({{"name", std::string("Zo\u00eb \U0001F3E5 \"q\"\n")}, {"age", std::int64_t{-42}},
                                  {"fee", 99.95}, {"big", 1e16}, {"none", Value{}}, {"bad", std::string("\xff")}})},
        {"no columns", Row()},
        // A join's "SELECT *" can name a column twice: one member, where it first stood, with its last value.
        {"a repeated name", Row::make({{"id", std::string("bed-1")}, {"ward", std::string("ICU")},
                                       {"id", std::string("pat-1")}, {"n", std::int64_t{3}}})},
    };
    for (const auto& c : cases) {
        // The direct writer and the tree writer must agree byte for byte, so callers may use
        // either.
        EXPECT_EQ(json_text(c.row), json_text(to_json(c.row))) << c.what;
        // Two rows are needed for the separator between them to be compared as well.
        EXPECT_EQ(json_text(Rows{c.row, c.row}), json_text(to_json(Rows{c.row, c.row}))) << c.what;
    }
    // The comparisons above would pass if both writers were wrong alike, so the repeated name is
    // also held to a literal. The index 2 depends on the order of the table.
    EXPECT_EQ(json_text(cases[2].row), R"({"id": "pat-1", "ward": "ICU", "n": 3})");
}
