#pragma once
// HospitalAPIHandler answers every request that reaches the LAN server: the
// JSON API under /api/ and the bed-board page. It is a plain function from a
// request to a response, so every route is testable without a socket; the
// server only translates to and from HTTP.
//
// Before any route runs, one place checks the body limit, the HTTP Basic
// credentials and the role that the route needs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/sign_in_throttle.h"
#include "db/database.h"
#include "services/credential_cache.h"
#include "services/revision_counter.h"

namespace medivane {

struct ApiRequest {
    std::string method;
    std::string target;         // as it came: path and query string
    std::string authorization;  // the Authorization header, "" when absent
    std::optional<std::string> content_length;  // the header's text when present
    std::string body;
    std::string remote_address;  // the client's address; failed sign-ins count per address
    std::string content_type;    // the Content-Type header, "" when absent
    std::string origin;          // the Origin header, "" when absent
    bool secure = false;         // true when the request came over HTTPS
    std::string accept;          // the Accept header, "" when absent
    std::string prefer;          // the Prefer header, "" when absent
    std::string host;            // the Host header, "" when absent
};

struct ApiResponse {
    int status = 200;
    std::string content_type;  // "" for a response without a body
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of a header, "" when absent.
    std::string header(const std::string& name) const;
};

// Bodies above this size are refused with 413.
inline constexpr std::size_t kMaxRequestBody = 1024 * 1024;
// Request bodies nested deeper than this (objects and lists counted) are
// refused with 400.
inline constexpr int kMaxJsonDepth = 32;

// What the headers say about a request's body, before any of it is read.
struct BodyHeaders {
    std::vector<std::string> content_lengths;  // every Content-Length header's text
    bool transfer_encoding = false;            // any Transfer-Encoding header
    bool content_encoding = false;             // any Content-Encoding header
    std::string method;                        // the request's method
    std::string content_type;                  // the Content-Type header, "" when absent
    std::string target;                        // the request's path
};

// How the LAN server is exposed: whether the plain listener accepts
// credentials, the HTTPS port (0 when HTTPS is not served) and the origins,
// beyond the workstation's own addresses, whose pages may call the API.
struct LanPolicy {
    bool plain_http = true;
    int tls_port = 0;
    std::vector<std::string> allowed_origins;
};

// A route of the handler: its method and path; a path ending in "/*" takes
// one further segment (an id).
struct LanRoute {
    std::string_view method;
    std::string_view path;
};

// Every route the handler answers, in the order it matches them.
std::vector<LanRoute> lan_routes();

// The answer to a request whose body must not be read at all, or nothing.
// Only a body of a stated, acceptable length is read: a Transfer-Encoding body
// (411) has no length known in advance, a Content-Encoding body (415) grows
// when decoded, and a Content-Length over kMaxRequestBody is 413. A POST
// must say its body is JSON (415 otherwise): a page elsewhere cannot send that
// without the browser asking this server first, so a plain HTML form posted
// from another site never reaches a route. The FHIR API writes nothing, so
// any method but GET there is answered 405, whatever its body says it is.
std::optional<ApiResponse> refuse_body(const BodyHeaders& headers);

// {"success": false, "message": ...} with the API's JSON headers.
ApiResponse api_failure(int status, const std::string& message);
// The answers to a body above kMaxRequestBody and to an unexpected error.
ApiResponse body_too_large();
ApiResponse internal_error();

class HospitalAPIHandler {
public:
    // host_ip and port are what the status endpoint and the page report; the
    // counter is read live on every request.
    HospitalAPIHandler(Database& db, RevisionCounter& revision, std::string host_ip, int port);

    ApiResponse handle(const ApiRequest& request);
    // Set before the server starts serving.
    void set_policy(LanPolicy policy);

    struct Context {
        // Runs one store call. LAN requests reach the store side by side:
        // writes that arrive together share one commit there, so a busy LAN
        // costs the disk one flush per group rather than one per request.
        template <class F>
        auto store(F&& call) {
            return call(db);
        }

        Database& db;
        RevisionCounter& revision;
        std::string host_ip;
        int port;
        LanPolicy policy;
    };

private:
    ApiResponse respond(const ApiRequest& request);
    // The account of these credentials, or the refusal (401, 429) to send.
    std::variant<Row, ApiResponse> sign_in(const std::string& username, const std::string& password,
                                           const std::string& address);

    Context context_;
    CredentialCache credentials_;
    LanSignInThrottle throttle_;
};

}  // namespace medivane
