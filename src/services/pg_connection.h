#pragma once
// One connection to a PostgreSQL server through libpq, used by one thread at
// a time. Only this file's .cpp includes libpq's header: the rest of the code
// sees text cells and PgError.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace medivane {

// A failure of the server or of the connection. sqlstate is the server's
// five-character code, empty when the connection itself failed.
class PgError : public std::runtime_error {
public:
    PgError(const std::string& what, std::string sqlstate, bool connection_lost)
        : std::runtime_error(what), sqlstate_(std::move(sqlstate)), connection_lost_(connection_lost) {}
    const std::string& sqlstate() const { return sqlstate_; }
    // The connection is gone (server stopped, network cut): nothing in flight was committed that we know of.
    bool connection_lost() const { return connection_lost_; }

private:
    std::string sqlstate_;
    bool connection_lost_;
};

using PgCell = std::optional<std::string>;  // nothing for SQL NULL
using PgRow = std::vector<PgCell>;

class PgConnection {
public:
    // Connects with a libpq URI or key=value text. A non-empty passfile is
    // where libpq looks for the password (it ignores a file others can read);
    // a non-empty password is used instead. Waits at most connect_timeout_s
    // seconds for the server.
    explicit PgConnection(const std::string& conninfo, const std::string& passfile = "", int connect_timeout_s = 10,
                          const std::string& password = "");
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs statements without parameters (several, separated by semicolons).
    void exec(const std::string& sql);
    // One statement with text parameters; the rows it returns.
    std::vector<PgRow> query(const std::string& sql, const std::vector<PgCell>& params = {});
    // Plans a statement once for this connection under a name.
    void prepare(const std::string& name, const std::string& sql);
    // Runs a statement prepared under the name; the rows it returns.
    std::vector<PgRow> query_prepared(const std::string& name, const std::vector<PgCell>& params);
    // COPY ... FROM STDIN with data already in COPY's text format.
    void copy_in(const std::string& copy_sql, std::string_view data);
    // Ends the open transaction; throws unless the server answers that it committed.
    void commit();

    // False once the connection has broken.
    bool ok() const;
    // The server's version, e.g. "15.18".
    std::string server_version() const;

private:
    [[noreturn]] void fail(const std::string& context, const char* sqlstate = nullptr);
    std::vector<PgRow> rows_of(pg_result* r, const char* context);
    pg_conn* conn_ = nullptr;
    std::string secret_;  // a password in the connection text, kept out of error messages
};

// Appends one field in COPY's text format: backslash, tab, newline and
// carriage return escaped; text made valid UTF-8 without NUL (see pg_text).
void append_copy_field(std::string& out, std::string_view field);

// The text as PostgreSQL can store it: NUL characters and bytes that are not
// valid UTF-8 become U+FFFD.
std::string pg_text(std::string_view s);

}  // namespace medivane
