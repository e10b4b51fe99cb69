/*
 * Wraps libpq's C calls for one PostgreSQL connection, turning failed statements into PgError and
 * returned rows into optional strings. The constructor either leaves an open connection or throws.
 * Results are owned by a Result, which frees them on every way out; query, prepare and
 * query_prepared share rows_of for the status check, and failures end in fail, which reads the
 * error text from the connection. A statement must be prepared on this same connection before
 * query_prepared can name it, and a transaction opened by exec or in copy_in's SQL stays open
 * until commit or a ROLLBACK. pg_text and append_copy_field need no connection: they prepare text
 * for copy_in.
 */
#include "services/pg_connection.h"

#include <libpq-fe.h>

#include <memory>

namespace medivane {

namespace {

// PGresult is allocated inside libpq, so it has to be released with PQclear, not delete.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's messages run over several indented lines; one line reads better in a status and a log row.
std::string one_line(std::string text, const std::string& secret) {
    std::string out;
    bool blank = false;
    for (char ch : text) {
        if (ch == '\n' || ch == '\r' || ch == '\t' || ch == ' ') {
            // A run of white space is only remembered here and written as one space when the next
            // visible character comes. Leading and trailing runs therefore vanish: "FATAL:
            // no\n\tentry\n" becomes "FATAL: no entry".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += ch;
    }
    if (!secret.empty())
        for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at))
            out.replace(at, secret.size(), "****");
    return out;
}

// Lets libpq's own parser find the password, so URI and key=value forms both work,
// percent-encoding and quotes included. Text that libpq cannot parse gives "", and so does text
// without a password.
std::string password_in(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error) PQfreemem(error);
    if (!options) return "";
    std::string password;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val) password = o->val;
    PQconninfoFree(options);
    return password;
}

}  // namespace

PgConnection::PgConnection(const std::string& conninfo, const std::string& passfile, int connect_timeout_s,
                           const std::string& password)
    : secret_(password.empty() ? password_in(conninfo) : password) {
    // Kept in a named string because the values list holds only its pointer, which must stay valid
    // until PQconnectdbParams returns.
    const std::string timeout = std::to_string(connect_timeout_s);
    // Entries before dbname are defaults the connection text may change;
    // entries after it override the text.
    std::vector<const char*> keys = {"application_name", "client_encoding", "connect_timeout",
                                     "keepalives_idle",  "keepalives_interval", "keepalives_count",
                                     "tcp_user_timeout", "dbname"};
    std::vector<const char*> values = {"medivane", "UTF8", timeout.c_str(), "30", "10", "3", "60000",
                                       conninfo.c_str()};
    if (!passfile.empty()) {
        keys.push_back("passfile");
        values.push_back(passfile.c_str());
    }
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    // libpq takes no count; it reads the keys up to this null entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 lets libpq expand the dbname entry as a whole connection text instead of taking
    // it as a plain database name.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_) throw PgError("out of memory while connecting", "", true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message is copied before PQfinish frees the memory it lives in. The connection is
        // closed here because a constructor that throws never gets its destructor run.
        const std::string message = one_line(PQerrorMessage(conn_), secret_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError(message, "", true);
    }
    // The server's notices ("already exists, skipping") are not for the user; libpq would print them on stderr.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    if (conn_) PQfinish(conn_);
}

// Tells what libpq last noticed and does not ask the server. A connection that died while idle can
// still answer true until the next statement fails, which is why PgSender::check also runs one.
bool PgConnection::ok() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

std::string PgConnection::server_version() const {
    // The server packs its version into one number: 150018 gives 150018 / 10000 = 15 and 150018 %
    // 10000 = 18, so "15.18".
    const int v = PQserverVersion(conn_);
    return std::to_string(v / 10000) + "." + std::to_string(v % 10000);
}

// Call it while the failed result is still alive, since sqlstate points into that result; PgError
// takes a copy. The context is used only when libpq has no message, as when COMMIT is answered
// with "ROLLBACK", which is no error to libpq. Whether the connection was lost is read from its
// state after the failure.
void PgConnection::fail(const std::string& context, const char* sqlstate) {
    std::string message = one_line(PQerrorMessage(conn_), secret_);
    if (message.empty()) message = context;
    throw PgError(message, sqlstate ? sqlstate : "", PQstatus(conn_) != CONNECTION_OK);
}

// With several statements PQexec stops at the first that fails and returns only the last result,
// so one check covers them all. Rows are discarded. A null result, as when memory runs out, counts
// as a failure.
void PgConnection::exec(const std::string& sql) {
    Result r(PQexec(conn_, sql.c_str()));
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail("statement failed", r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr);
}

void PgConnection::commit() {
    Result r(PQexec(conn_, "COMMIT"));
    // A transaction that failed earlier answers COMMIT with "ROLLBACK".
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK || std::string_view(PQcmdStatus(r.get())) != "COMMIT")
        fail("the transaction was not committed", r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr);
}

std::vector<PgRow> PgConnection::query(const std::string& sql, const std::vector<PgCell>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers refer to the strings in params, which outlive the call; a null pointer is sent
    // as SQL NULL, unlike an empty string. No parameter types are given, so the server infers them
    // from the SQL and its casts.
    for (const PgCell& p : params) values.push_back(p ? p->c_str() : nullptr);
    return rows_of(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0),
                   "query failed");
}

void PgConnection::prepare(const std::string& name, const std::string& sql) {
    // A successful prepare has no rows; rows_of is used for its status check and to free the
    // result.
    rows_of(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), "statement could not be prepared");
}

std::vector<PgRow> PgConnection::query_prepared(const std::string& name, const std::vector<PgCell>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgCell& p : params) values.push_back(p ? p->c_str() : nullptr);
    return rows_of(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                  nullptr, 0),
                   "query failed");
}

// Takes ownership of the result, even when it throws. A statement that returns no rows gives an
// empty list. PQgetvalue answers "" for NULL too, so PQgetisnull is what keeps the two apart.
std::vector<PgRow> PgConnection::rows_of(pg_result* result, const char* context) {
    Result r(result);
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(context, r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr);
    std::vector<PgRow> rows;
    const int n = PQntuples(r.get()), columns = PQnfields(r.get());
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        PgRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int j = 0; j < columns; ++j)
            row.push_back(PQgetisnull(r.get(), i, j) ? PgCell{}
                                                     : PgCell{std::string(PQgetvalue(r.get(), i, j),
                                                                          static_cast<std::size_t>(PQgetlength(r.get(), i, j)))});
        rows.push_back(std::move(row));
    }
    return rows;
}

void PgConnection::copy_in(const std::string& copy_sql, std::string_view data) {
    {
        Result start(PQexec(conn_, copy_sql.c_str()));
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN)
            fail("COPY did not start", start ? PQresultErrorField(start.get(), PG_DIAG_SQLSTATE) : nullptr);
    }
    constexpr std::size_t kChunk = 1 << 20;
    bool sent = true;
    // Sending in pieces of 1 MiB keeps each length within the int that libpq takes: 2.5 MiB goes
    // as 1, 1 and 0.5. Pieces may split a row, as COPY reads one continuous stream. Empty data
    // sends none and copies zero rows.
    for (std::size_t at = 0; at < data.size() && sent; at += kChunk) {
        const std::size_t n = std::min(kChunk, data.size() - at);
        sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
    }
    // The error text given after a failed send makes the server abort the COPY, so that a partial
    // load is not taken as complete.
    if (PQputCopyEnd(conn_, sent ? nullptr : "client failed to send") != 1) fail("COPY could not end");
    // COPY answers with one result, then nothing.
    std::string sqlstate;
    bool failed = !sent;
    // Reading on until libpq returns null is required even after an error: until then the
    // connection accepts no new command. The code is copied because each result is freed at the
    // end of its turn.
    while (Result r{PQgetResult(conn_)}) {
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            failed = true;
            if (const char* code = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE)) sqlstate = code;
        }
    }
    if (failed) fail("COPY failed", sqlstate.c_str());
}

std::string pg_text(std::string_view s) {
    // Most text is plain ASCII without NUL: copied as it is.
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) - 1u < 0x7Fu) ++i;
    // In the loop above NUL less one wraps round to a huge unsigned number, and 0x80 less one is
    // 0x7F, so both end the plain stretch.
    if (i == s.size()) return std::string(s);
    std::string out(s.substr(0, i));
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead != 0 && lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, 0 when there is none.
        std::size_t len = 0;
        // Bounds for the second byte only; later ones may be 0x80 to 0xBF. The narrower bounds
        // below refuse overlong forms after 0xE0 and 0xF0, and code points above U+10FFFF after
        // 0xF4.
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) len = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            len = 3;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;  // no UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        }
        // The length test comes first, so a sequence cut off by the end of the text is refused
        // without reading past it.
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            valid = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (valid) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // Only one byte is skipped, so a valid character right after a broken one survives.
            // The bytes E2 82 41 give two replacements, then "A".
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

// Adds no separator; the caller writes the tabs and the newline. Doubling the backslash also keeps
// a field holding the text \N from being read as COPY's NULL mark.
void append_copy_field(std::string& out, std::string_view field) {
    const std::string text = pg_text(field);
    for (char ch : text) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += ch;
        }
    }
}

}  // namespace medivane
