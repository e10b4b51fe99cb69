#pragma once
// A FHIR search's query string read into its parameters and its paging. The
// parser knows the names a resource takes; what they mean is the resource's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace medivane::fhir {

// _count when none is given, and the most one page holds.
inline constexpr std::int64_t kDefaultCount = 50;
inline constexpr std::int64_t kLongestCount = 200;

enum class Prefix { Eq, Ge, Gt, Le, Lt };

// One parameter as given: name, its values (a comma is "or"), and for a
// date the comparison in front of each value.
struct SearchParam {
    std::string name;
    std::vector<std::string> values;
};

struct Search {
    std::vector<SearchParam> params;  // repeated names are "and"
    std::int64_t count = kDefaultCount;
    std::int64_t offset = 0;           // entries before this page
    std::int64_t until = 0;            // the bound of the search's first page (0: none yet)
    std::string sort;                  // "" or as given ("-date")
    bool format_json = true;           // _format named JSON, or nothing
    std::vector<std::string> ignored;  // unknown parameters passed over (lenient)
};

// Why a query cannot be searched: the HTTP status and OperationOutcome text.
struct SearchError {
    int status = 400;
    std::string text;
};

// known: the resource's parameter names; sorts: the _sort values it takes.
// An unknown parameter is passed over, or refused when strict.
std::variant<Search, SearchError> parse_search(std::string_view query, std::span<const std::string_view> known,
                                               std::span<const std::string_view> sorts, bool strict);

// A FHIR date or dateTime search value with its prefix, as the store's local
// moment texts ("YYYY-MM-DD HH:MM:SS") of the first and last moment it covers.
struct DateRange {
    Prefix prefix = Prefix::Eq;
    std::string first;
    std::string last;
};
std::optional<DateRange> parse_date(std::string_view value);

// The query string of a search as a Bundle's links repeat it: its parameters,
// its sort and its _count, each value escaped so that it reads back the same.
std::string canonical_query(const Search& search);

// A query-string part decoded ("+" is a blank, %XX a byte).
std::string query_decode(std::string_view s);
// A value made safe for a query string.
std::string query_encode(std::string_view s);

}  // namespace medivane::fhir
