#include <gtest/gtest.h>

#include "core/json_text.h"

using namespace medivane;

TEST(JsonText, WritesTheOneLineForm) {
    Json payload = Json::object();
    payload["name"] = "Asha";
    payload["temp"] = "98.6\u00b0F";
    payload["age"] = 42;
    payload["fee"] = 120.0;
    payload["bp"] = 98.5;
    payload["active"] = false;
    payload["bed"] = nullptr;
    payload["items"] = Json::array({Json{{"qty", 2}}, "x"});
    EXPECT_EQ(json_text(payload),
              "{\"name\": \"Asha\", \"temp\": \"98.6\\u00b0F\", \"age\": 42, \"fee\": 120.0, \"bp\": 98.5, "
              "\"active\": false, \"bed\": null, \"items\": [{\"qty\": 2}, \"x\"]}");
}

TEST(JsonText, AddedKeysKeepTheirPlace) {
    Json m = Json::parse(R"({"id": "old", "name": "A"})");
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

TEST(JsonText, RealsInShortestFormWithAPoint) {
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
