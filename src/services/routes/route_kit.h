#pragma once
// What the LAN's route files share: the call a route answers, its body's field
// rules, JSON answers, query strings and the JSON lists' paging. The route
// table itself, with each route's roles, is HospitalAPIHandler's (lan_api.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/text.h"
#include "services/commands/command_context.h"
#include "services/lan_api.h"

namespace medivane::routes {

using Context = HospitalAPIHandler::Context;

// What a route checks of a request body before it runs: each field's kind and
// whether it must be there.
enum class Kind {
    Text,    // a string
    Scalar,  // anything a column can hold: string, number, truth value or null
    Number,  // a number, or a text that reads as one
    Count,   // a whole number of at least 1
    Whole,   // a whole number, or a text that reads as one; null when optional = not given
    Items,   // a list of cart items
    Flag,    // true or false
};

enum class Need { Optional, Required, NonEmpty };

struct Field {
    std::string_view key;
    Kind kind;
    Need need = Need::Optional;
};

struct Call {
    std::string_view query;
    const Json& body;
    const std::string& address;
    const OptRow& account;  // the credentials' account; empty for the sign-in
    std::string_view id;    // the path's last segment for a route ending in "/*"
    const ApiRequest* request = nullptr;  // the request as it came

    Actor actor() const { return account ? Actor::lan(*account, address) : Actor{}; }
};

// A command run in the LAN's store turn, as the request's account, raising the revision when it writes.
template <class F>
auto run_command(Context& ctx, const Call& call, F&& command) {
    return ctx.store([&](Database& db) {
        CommandContext cc(db, call.actor(), &ctx.revision);
        return command(cc);
    });
}

using RouteFn = ApiResponse (*)(Context&, const Call&);

// The JSON lists' pages: limit and offset.
constexpr std::int64_t kDefaultPage = 200;
constexpr std::int64_t kLongestPage = 1000;

struct Page {
    std::int64_t limit = kDefaultPage;
    std::int64_t offset = 0;
};

ApiResponse json_response(int status, const Json& body);
// The same for a body already in the JSON text form.
ApiResponse json_text_response(int status, std::string body);
// A store refusal: 404 when the record does not exist, 409 when it is in a
// state that forbids the change.
ApiResponse refusal(const OpResult& result);
// A command's refusal: 400 for a request no door may make, 404, 409 as above.
ApiResponse refusal(const Refused& r);
ApiResponse list_response(Context& ctx, const char* key, Json items);
ApiResponse list_response(Context& ctx, const char* key, const Rows& rows);
// URL form decoding: "+" is a blank, %XX a byte; a malformed escape stays as
// it is. In a path segment (plus_is_blank false) "+" is itself.
std::string form_decode(std::string_view s, bool plus_is_blank = true);
// The first non-empty value of a query parameter, "" when there is none.
std::string query_param(std::string_view query, std::string_view name);
// A scalar field as text (numbers as their JSON text); nothing when absent or null.
std::optional<std::string> given_text(const Json& body, const char* key);
// A whole-number field (checked by the route's Kind::Whole); nothing when absent or null.
std::optional<std::int64_t> given_whole(const Json& body, const char* key);
// limit (1 to kLongestPage) and offset (0 up) from the query; nothing when
// either is given and is not such a whole number.
std::optional<Page> page_of(std::string_view query);
ApiResponse bad_page();
std::string form_encode(std::string_view s);
// One page of a list: the rows as the whole list's body had them, the total in
// X-Total-Count, and a link to the next page while there is one.
ApiResponse page_response(Context& ctx, std::string_view path, const char* key, const std::string& search,
                          const Page& page, std::int64_t total, const Rows& rows);

}  // namespace medivane::routes
