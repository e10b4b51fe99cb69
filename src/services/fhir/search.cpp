/*
 * Reads a FHIR search's raw query string into a Search and writes one back as a query string.
 * parse_search cuts the string into pairs, decodes each, then sorts them by name into paging,
 * format, sort, the resource's own filters and the names passed over. Filter values stay text
 * there; parse_date separately turns one date value into the local moments it covers.
 * canonical_query undoes the decoding and unescaping in reverse order, so its output parses to the
 * same filters. Nothing is shared between calls.
 */
#include "services/fhir/search.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "services/routes/route_kit.h"

namespace medivane::fhir {

namespace {

// A whole number of at most 9 digits, nothing else.
std::optional<std::int64_t> paging_number(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars stops at the first character that is no digit and accepts a minus sign, so "12x"
    // is caught by the end check and "-5" by n < 0.
    if (error != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

// False when the text is too short, so parse_date can probe a position before knowing that it
// exists.
bool date_digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Checks nothing itself: date_digits must have accepted the same range first.
int date_number(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string moment_of(int y, int mo, int d, int h, int mi, int s) {
    return std::to_string(y) + "-" + two_digits(mo) + "-" + two_digits(d) + " " + two_digits(h) + ":" + two_digits(mi) +
           ":" + two_digits(s);
}

// m must be 1 to 12, since it indexes the table; parse_date refuses other months before calling.
// 2000 is a leap year, 1900 is not.
int month_days(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// A moment given in UTC, as local time text.
std::string utc_to_local(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC, whereas mktime would read them as local time; localtime_r
    // then applies the machine's zone and writes to our own buffer, not a shared one.
    const std::time_t at = timegm(&t);
    std::tm local{};
    localtime_r(&at, &local);
    return moment_of(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

// The JSON API's own query-string coding.
std::string query_decode(std::string_view s) { return routes::form_decode(s, true); }

std::string query_encode(std::string_view s) { return routes::form_encode(s); }

// Both ends start at their widest and narrow with each part read. "ge2024-02" gives Ge, first
// 2024-02-01 00:00:00 and last 2024-02-29 23:59:59.
std::optional<DateRange> parse_date(std::string_view value) {
    DateRange r;
    static constexpr std::pair<std::string_view, Prefix> kPrefixes[] = {
        {"eq", Prefix::Eq}, {"ge", Prefix::Ge}, {"gt", Prefix::Gt}, {"le", Prefix::Le}, {"lt", Prefix::Lt}};
    if (value.size() > 2 && std::isalpha(static_cast<unsigned char>(value[0]))) {
        const auto it = std::find_if(std::begin(kPrefixes), std::end(kPrefixes),
                                     [&](const auto& p) { return value.starts_with(p.first); });
        // Two letters that are no listed prefix refuse the whole value, so "ne2024" is never read
        // as an equality.
        if (it == std::end(kPrefixes)) return std::nullopt;
        r.prefix = it->second;
        value.remove_prefix(2);
    }
    // YYYY, YYYY-MM, YYYY-MM-DD, or that with Thh:mm[:ss[.fff]] and a zone.
    if (!date_digits(value, 0, 4)) return std::nullopt;
    const int y = date_number(value, 0, 4);
    if (y < 1) return std::nullopt;
    int mo = 1, d = 1, h = 0, mi = 0, s = 0;
    int last_mo = 12, last_d = 31, last_h = 23, last_mi = 59, last_s = 59;
    std::size_t at = 4;
    if (at < value.size()) {
        if (value[at] != '-' || !date_digits(value, at + 1, 2)) return std::nullopt;
        mo = last_mo = date_number(value, at + 1, 2);
        if (mo < 1 || mo > 12) return std::nullopt;
        at += 3;
    }
    // Needs the month settled: a bare year ends on 31 December, a year and month on that month's
    // own last day.
    last_d = month_days(y, last_mo);
    if (at < value.size()) {
        if (value[at] != '-' || !date_digits(value, at + 1, 2)) return std::nullopt;
        d = last_d = date_number(value, at + 1, 2);
        if (d < 1 || d > month_days(y, mo)) return std::nullopt;
        at += 3;
    }
    // A date without a time names local calendar days, so no zone conversion takes place.
    if (at == value.size()) {
        r.first = moment_of(y, mo, d, 0, 0, 0);
        r.last = moment_of(y, last_mo, last_d, 23, 59, 59);
        return r;
    }
    // A time needs the day, and says its zone.
    if (at != 10 || value[at] != 'T' || !date_digits(value, at + 1, 2) || value.size() < at + 6 ||
        value[at + 3] != ':' || !date_digits(value, at + 4, 2))
        return std::nullopt;
    h = last_h = date_number(value, at + 1, 2);
    mi = last_mi = date_number(value, at + 4, 2);
    at += 6;
    if (at < value.size() && value[at] == ':') {
        if (!date_digits(value, at + 1, 2)) return std::nullopt;
        s = last_s = date_number(value, at + 1, 2);
        at += 3;
        if (at < value.size() && value[at] == '.') {
            ++at;
            // Fraction digits are checked but dropped: 10:00:00.999 covers the whole second
            // 10:00:00.
            const std::size_t from = at;
            while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) ++at;
            if (at == from) return std::nullopt;
        }
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    int offset_minutes = 0;
    if (at < value.size() && value[at] == 'Z') {
        ++at;
    } else if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        if (!date_digits(value, at + 1, 2) || value.size() < at + 6 || value[at + 3] != ':' ||
            !date_digits(value, at + 4, 2))
            return std::nullopt;
        const int oh = date_number(value, at + 1, 2), om = date_number(value, at + 4, 2);
        if (oh > 14 || om > 59) return std::nullopt;
        // The sign is read before the position moves on. "+05:30" gives 330, "-05:30" gives -330.
        offset_minutes = (value[at] == '-' ? -1 : 1) * (oh * 60 + om);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != value.size()) return std::nullopt;
    const auto to_local = [&](int hh, int mm, int ss) {
        // Local time is UTC plus the offset, so the offset is subtracted. 2024-01-01T02:00+05:30
        // gives 120 - 330 = -210 minutes, which is 20:30 UTC on 31 December.
        const int total = hh * 60 + mm - offset_minutes;
        // timegm normalises minutes and days out of range.
        return utc_to_local(y, mo, d, 0, total, ss);
    };
    r.first = to_local(h, mi, s);
    // Without seconds in the value last_s is still 59, so 10:15Z covers 10:15:00 to 10:15:59.
    r.last = to_local(last_h, last_mi, last_s);
    return r;
}

std::variant<Search, SearchError> parse_search(std::string_view query, std::span<const std::string_view> known,
                                               std::span<const std::string_view> sorts, bool strict) {
    Search search;
    const auto refuse = [](std::string text) { return SearchError{400, std::move(text)}; };
    while (!query.empty()) {
        // Split before decoding, so an escaped & (%26) stays inside its value.
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        const std::string name = query_decode(part.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? "" : query_decode(part.substr(eq + 1));
        if (name == "_count" || name == "_offset" || name == "_until") {
            const auto n = paging_number(value);
            // Refused even when lenient, and an empty value is refused too. A _count above the cap
            // is lowered instead: 500 becomes 200.
            if (!n) return refuse("Parameter " + name + " must be a whole number from 0.");
            if (name == "_count")
                search.count = std::min(*n, kLongestCount);
            else if (name == "_offset")
                search.offset = *n;
            else
                search.until = *n;
        } else if (name == "_format") {
            static constexpr std::string_view kJson[] = {"json", "application/json", "application/fhir+json"};
            const std::string media = value.substr(0, value.find(';'));
            // Another format is only noted here, not refused; anything after a semicolon is cut
            // off before comparing.
            search.format_json = std::find(std::begin(kJson), std::end(kJson), media) != std::end(kJson);
        } else if (name == "_sort") {
            // The whole value must equal a listed one. When lenient, a sort that is not listed
            // leaves any earlier _sort in force.
            if (std::find(sorts.begin(), sorts.end(), value) == sorts.end()) {
                if (strict) return refuse("Sorting by " + value + " is not supported.");
                search.ignored.push_back(name);
                continue;
            }
            search.sort = value;
        } else if (std::find(known.begin(), known.end(), name) != known.end()) {
            if (value.empty()) continue;  // an empty value does not filter
            SearchParam p{name, {}};
            // Commas are "or"; an escaped one (\,) belongs to the value, as
            // does an escaped backslash (\\).
            std::string current;
            // a\,b,c gives the values "a,b" and "c". A backslash before any other character is
            // kept as it stands.
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == ',' || value[i + 1] == '\\')) {
                    current += value[i + 1];
                    ++i;
                } else if (value[i] == ',') {
                    p.values.push_back(current);
                    current.clear();
                } else {
                    current += value[i];
                }
            }
            // A comma closes only the value before it, so the last one is added here; "a," gives
            // "a" and an empty value.
            p.values.push_back(current);
            search.params.push_back(std::move(p));
        } else {
            if (strict) return refuse("Unknown search parameter " + name + ".");
            search.ignored.push_back(name);
        }
    }
    return search;
}

// Offset, until, format and the ignored names are not written. _count comes last and is always
// present, so no & is left trailing.
std::string canonical_query(const Search& search) {
    std::string query;
    for (const SearchParam& p : search.params) {
        std::string values;
        for (std::size_t i = 0; i < p.values.size(); ++i) {
            if (i > 0) values += ',';
            for (char c : p.values[i]) {
                // Commas and backslashes are escaped before the query coding, because parse_search
                // decodes first and splits at commas second. Without this, one value "a,b" would
                // come back as two.
                if (c == ',' || c == '\\') values += '\\';
                values += c;
            }
        }
        query += query_encode(p.name) + "=" + query_encode(values) + "&";
    }
    if (!search.sort.empty()) query += "_sort=" + query_encode(search.sort) + "&";
    return query + "_count=" + std::to_string(search.count);
}

}  // namespace medivane::fhir
