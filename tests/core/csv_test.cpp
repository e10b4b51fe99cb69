/*
 * Pins down CSV reading and writing in both directions. parse_csv() turns text into rows,
 * read_csv_records() keys the cells by the header row, and append_csv_row() must write what
 * parse_csv() reads back unchanged. Reading can end early in two ways that callers must tell
 * apart: broken text throws CsvError with its place, while a progress callback that returns false
 * leads to a result without a value.
 */
#include <gtest/gtest.h>

#include "core/csv.h"

using namespace medivane;

using CsvRows = std::vector<std::vector<std::string>>;

// An empty line gives no row, but a line holding just a pair of quotes gives a row with one empty
// field. Quotes have a meaning only at the start of a field; later in a bare field they are
// ordinary text.
TEST(Csv, ParsesQuotingLineEndsAndEmptyLines) {
    struct Case { const char* name; std::string text; CsvRows rows; } cases[] = {
        {"bare fields", "a,b,c\r\n1,2,3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"LF and lone CR end lines", "a,b\n1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"no final line break", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"comma in quotes", "\"x,y\",z\r\n", {{"x,y", "z"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\r\n", {{"say \"hi\"", ""}}},
        {"line breaks in quotes", "\"one\r\ntwo\nthree\",x\r\n", {{"one\r\ntwo\nthree", "x"}}},
        {"quote inside a bare field is text", "5\" tube,x\r\n", {{"5\" tube", "x"}}},
        {"fields kept verbatim", " a , b \r\n", {{" a ", " b "}}},
        {"empty lines skipped", "\r\na,b\r\n\r\n\n1,2\r\n\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a quoted empty line is a row", "a\r\n\"\"\r\n", {{"a"}, {""}}},
        {"trailing comma gives an empty field", "a,\r\nb,", {{"a", ""}, {"b", ""}}},
        {"one leading BOM skipped", "\xEF\xBB\xBF" "code,name\r\n", {{"code", "name"}}},
        {"a second BOM is text", "\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\n", {{"\xEF\xBB\xBF" "a"}}},
        {"UTF-8 text", "Ibuprofène,₹ 9.20\r\n", {{"Ibuprofène", "₹ 9.20"}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        auto rows = parse_csv(c.text);
        // Must hold before the result is dereferenced below. It also shows that empty text is a
        // success with no rows, not a failure.
        ASSERT_TRUE(rows) << c.name;
        EXPECT_EQ(*rows, c.rows) << c.name;
    }
}

TEST(Csv, RefusesBrokenTextNamingWhere) {
    struct Case { const char* name; std::string text; std::size_t offset; std::size_t line; } cases[] = {
        {"invalid byte", "a,b\r\n1,\xFF\r\n", 7, 2},
        {"truncated sequence at the end", "a\nb\xC3", 3, 2},
        {"overlong form", "a\n\n\xC0\xAF", 3, 3},
        {"surrogate", "\xED\xA0\x80", 0, 1},
        {"above U+10FFFF", "x\xF4\x90\x80\x80", 1, 1},
        {"BOM counts in the offset", "\xEF\xBB\xBF" "a\xFE", 4, 1},
        {"quote never closed", "a,b\r\n1,\"open\r\nmore", 7, 2},
        {"text after a closing quote", "\"a\"b,c", 3, 1},
    };
    for (const auto& c : cases) {
        try {
            parse_csv(c.text);
            // Reached only when the parser accepts the broken text; without this line such a case
            // would pass unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CsvError& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.name;
            EXPECT_EQ(e.line(), c.line) << c.name;
            const std::string what = e.what();
            EXPECT_NE(what.find("byte offset " + std::to_string(c.offset)), std::string::npos) << what;
            EXPECT_NE(what.find("(line " + std::to_string(c.line) + ")"), std::string::npos) << what;
        }
    }
}

TEST(Csv, RecordsKeyCellsByHeaderWithNullsForShortRows) {
    auto records = read_csv_records("\xEF\xBB\xBF" "code,name,stock\r\n"
                                    "A1,Aspirin,10,extra,more\r\n"
                                    "\r\n"
                                    "B2\r\n"
                                    "C3,,\r\n");
    ASSERT_TRUE(records);
    // The blank line between A1 and B2 makes no record.
    ASSERT_EQ(records->size(), 3u);
    const CsvRecord& a = (*records)[0];
    EXPECT_EQ(a.size(), 3u);  // fields beyond the header are dropped
    EXPECT_EQ(a.at("code"), "A1");
    EXPECT_EQ(a.at("stock"), "10");
    const CsvRecord& b = (*records)[1];
    EXPECT_EQ(b.at("code"), "B2");
    // A short row still has the header's remaining keys, each without a value, so at() finds them.
    EXPECT_FALSE(b.at("name").has_value());
    EXPECT_FALSE(b.at("stock").has_value());
    EXPECT_EQ((*records)[2].at("name"), "");  // an empty cell is empty text, not null

    // A header alone and an empty text both succeed with no records.
    ASSERT_TRUE(read_csv_records("code,name\r\n"));
    EXPECT_TRUE(read_csv_records("code,name\r\n")->empty());
    EXPECT_TRUE(read_csv_records("")->empty());
}

TEST(Csv, ProgressCanStopALongParse) {
    // The text is made larger than 2 MiB so that the parser has reason to report progress several
    // times.
    std::string text = "code,name\r\n";
    while (text.size() < 2 * 1024 * 1024) text += "A-1,Some medication name\r\n";
    std::size_t reports = 0;
    auto whole = read_csv_records(text, [&](std::size_t done, std::size_t total) {
        EXPECT_LE(done, total);
        ++reports;
        return true;
    });
    ASSERT_TRUE(whole);
    EXPECT_GT(reports, 3u);
    // Stopping at the first report yields no records at all, not the ones parsed so far.
    EXPECT_FALSE(read_csv_records(text, [](std::size_t, std::size_t) { return false; }));
}

TEST(Csv, WritesQuotedFieldsAndCrLfAndReadsThemBack) {
    const std::vector<std::vector<std::string>> rows = {
        {"id", "name", "note"},
        {"1", "Plain", ""},
        {"2", "Comma, inside", "say \"hi\""},
        {"3", "Line\nbreak", "CR\rhere"},
        {"4", "Ünïcode ₹", " spaced "},
    };
    std::string out;
    // Rows are appended to the same string, so the header and four rows build one complete text.
    // Quotes appear only around fields with a comma, a quote or a line break; outer blanks and
    // non-ASCII text stay bare.
    for (const auto& r : rows) append_csv_row(out, r);
    EXPECT_EQ(out,
              "id,name,note\r\n1,Plain,\r\n2,\"Comma, inside\",\"say \"\"hi\"\"\"\r\n"
              "3,\"Line\nbreak\",\"CR\rhere\"\r\n4,Ünïcode ₹, spaced \r\n");
    EXPECT_EQ(*parse_csv(out), rows);
}

// Spreadsheets may run a cell that starts with a sign such as = as a formula, so the writer puts a
// single quote in front and the reader takes one off. A cell that already has a quote before the
// sign gets another: left as it is, "'=1" would come back as "=1".
TEST(Csv, FormulaCellsAreWrittenAsTextAndReadBackExactly) {
    struct Case { std::string cell; std::string written; } cases[] = {
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+91 98200", "'+91 98200"},
        {"-5", "'-5"},  // numbers too: the reader gives "-5" back
        {"@cmd", "'@cmd"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=A1,B1", "\"'=A1,B1\""},
        {"'=1", "''=1"},  // a quote already in front of a sign keeps it
        {"'plain", "'plain"},  // a quote before anything else is left alone
        {"a=b", "a=b"},
        {"'", "'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        // The second field keeps the line from being empty: an empty cell on its own could become
        // a blank line, which the parser skips.
        append_csv_row(out, {c.cell, "x"});
        EXPECT_EQ(out, c.written + ",x\r\n") << c.cell;
        const auto back = parse_csv(out);
        ASSERT_TRUE(back) << c.cell;
        EXPECT_EQ(*back, (CsvRows{{c.cell, "x"}})) << c.cell;
    }
    // A file written elsewhere reads the same way: one quote comes off a formula cell only.
    EXPECT_EQ(*parse_csv("'-5,'x,''@y\r\n"), (CsvRows{{"-5", "'x", "'@y"}}));
}
