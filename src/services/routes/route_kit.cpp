/*
 * Turns results into JSON answers and reads query strings and body fields for the LAN's routes. A
 * paged list starts in page_of, which gives a Page or nothing; the route then reads its rows and
 * calls page_response, which builds the body through list_response and adds the total and next
 * link. Refusals from the store and from commands share status_of, so the same kind gets the same
 * HTTP status. The given_ readers expect fields whose kinds were already checked.
 */
#include "services/routes/route_kit.h"

#include <cctype>
#include <limits>
#include <utility>

namespace medivane::routes {

namespace {

int status_of(Refusal kind) {
    switch (kind) {
        case Refusal::NotFound: return 404;
        case Refusal::Invalid: return 400;
        // Conflict leaves the switch for the 409 below, which also gives the function a result for
        // a value outside the listed kinds.
        case Refusal::Conflict: break;
    }
    return 409;
}

// Gives -1 for anything but a hex digit; form_decode relies on that to spot a malformed escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ApiResponse json_response(int status, const Json& body) { return json_text_response(status, json_text(body)); }

ApiResponse json_text_response(int status, std::string body) {
    ApiResponse r;
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = std::move(body);
    return r;
}

ApiResponse refusal(const OpResult& result) { return api_failure(status_of(result.refusal), result.text); }

ApiResponse refusal(const Refused& r) { return api_failure(status_of(r.kind), r.message); }

ApiResponse list_response(Context& ctx, const char* key, Json items) {
    Json body = Json::object();
    // The count is taken before items is moved into the body.
    body["count"] = items.size();
    body[key] = std::move(items);
    body["revision"] = ctx.revision.get();
    return json_response(200, body);
}

ApiResponse list_response(Context& ctx, const char* key, const Rows& rows) { return list_response(ctx, key, to_json(rows)); }

std::string form_decode(std::string_view s, bool plus_is_blank) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+' && plus_is_blank) {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. A cut-off "%4" at the end fails the
            // length test above and is copied unchanged.
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string query_param(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        // The query is split before anything is decoded, so an encoded "&" or "=" inside a value
        // cannot break it apart. For "q=&q=ann" the empty first value is passed over and "ann" is
        // returned.
        const auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        if (form_decode(part.substr(0, eq)) != name) continue;
        std::string value = form_decode(part.substr(eq + 1));
        if (!value.empty()) return value;
    }
    return "";
}

std::optional<std::string> given_text(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    // A string is returned without quotes; other values use their JSON text, so 7 becomes "7" and
    // true becomes "true".
    return it->is_string() ? it->get<std::string>() : json_text(*it);
}

std::optional<std::int64_t> given_whole(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    // The result is used without a test, so the field must have passed its whole-number check
    // first.
    return static_cast<std::int64_t>(*json_real(*it));
}

std::optional<Page> page_of(std::string_view query) {
    Page page;
    const std::string limit = query_param(query, "limit");
    const std::string offset = query_param(query, "offset");
    // An empty "limit=" counts as not given and keeps the default.
    if (!limit.empty()) {
        const auto n = parse_int(limit);
        if (!n || *n < 1 || *n > kLongestPage) return std::nullopt;
        page.limit = *n;
    }
    if (!offset.empty()) {
        const auto n = parse_int(offset);
        // The upper bound keeps the offset within int, which get_medications casts it to.
        if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return std::nullopt;
        page.offset = *n;
    }
    return page;
}

ApiResponse bad_page() {
    return api_failure(400, "limit must be a whole number from 1 to " + std::to_string(kLongestPage) +
                                " and offset a whole number from 0.");
}

std::string form_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken unsigned because isalnum does not accept negative values and the shift must
    // give an index from 0 to 15. A blank becomes "%20", and a two-byte UTF-8 letter becomes two
    // escapes.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

ApiResponse page_response(Context& ctx, std::string_view path, const char* key, const std::string& search,
                          const Page& page, std::int64_t total, const Rows& rows) {
    ApiResponse r = list_response(ctx, key, rows);
    r.headers.emplace_back("X-Total-Count", std::to_string(total));
    // The next offset counts the rows actually sent: offset 200 with 200 rows of 450 links to 400,
    // and the 50 rows there end the list. The path is written as given, so a caller must pass one
    // that needs no encoding.
    const std::int64_t next = page.offset + static_cast<std::int64_t>(rows.size());
    if (!rows.empty() && next < total) {
        std::string target(path);
        target += "?";
        if (!search.empty()) target += "q=" + form_encode(search) + "&";
        target += "limit=" + std::to_string(page.limit) + "&offset=" + std::to_string(next);
        r.headers.emplace_back("Link", "<" + target + ">; rel=\"next\"");
    }
    return r;
}

}  // namespace medivane::routes
