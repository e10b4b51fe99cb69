#include "services/pg_sender.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "core/file_io.h"
#include "services/pg_connection.h"

namespace medivane {

namespace {

// Steps from one schema version to the next, in order.
struct SchemaStep {
    int version;
    const char* sql;
};

const SchemaStep kSchemaSteps[] = {
    {1, R"SQL(
CREATE TABLE IF NOT EXISTS medivane.schema_version (
    version integer PRIMARY KEY,
    applied_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE medivane.change_log (
    workstation_id uuid NOT NULL,
    outbox_id bigint NOT NULL,
    entity text NOT NULL,
    entity_id text NOT NULL,
    action text NOT NULL,
    payload jsonb NOT NULL,
    created_at text NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (workstation_id, outbox_id)
);
COMMENT ON COLUMN medivane.change_log.created_at IS
    'The workstation''s local time of the change as it recorded it: YYYY-MM-DD HH:MM:SS';
CREATE TABLE medivane.current_state (
    workstation_id uuid NOT NULL,
    entity text NOT NULL,
    entity_id text NOT NULL,
    last_action text NOT NULL,
    payload jsonb NOT NULL,
    last_outbox_id bigint NOT NULL,
    updated_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (workstation_id, entity, entity_id)
);
COMMENT ON COLUMN medivane.current_state.payload IS
    'The fields of the record as its changes left them: each change''s payload laid over the ones before';
-- Lays each payload over the ones before it, in the aggregate's order.
CREATE AGGREGATE medivane.jsonb_merge(jsonb) (SFUNC = jsonb_concat, STYPE = jsonb, INITCOND = '{}');
-- A payload that jsonb cannot hold as written: a NUL character (jsonb has
-- none) becomes U+FFFD; anything else unreadable is kept as text.
CREATE FUNCTION medivane.lenient_jsonb(t text) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $$
BEGIN
    RETURN regexp_replace(t, '(?<!\\)((?:\\\\)*)\\u0000', '\1\\ufffd', 'g')::jsonb;
EXCEPTION WHEN others THEN
    RETURN jsonb_build_object('unreadable_payload', t);
END $$;
-- An amount as the workstation wrote it: a number, or a text that reads as one.
CREATE FUNCTION medivane.amount(v jsonb) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE jsonb_typeof(v)
        WHEN 'number' THEN (v #>> '{}')::numeric
        WHEN 'string' THEN CASE WHEN btrim(v #>> '{}') ~ '^[+-]?[0-9]+([.][0-9]+)?$'
                                THEN btrim(v #>> '{}')::numeric END
    END
$$;
CREATE VIEW medivane.beds_occupied AS
SELECT workstation_id, coalesce(payload ->> 'ward', '') AS ward,
       count(*) FILTER (WHERE last_action = 'ADMIT') AS occupied, count(*) AS beds
FROM medivane.current_state WHERE entity = 'bed'
GROUP BY 1, 2;
CREATE VIEW medivane.patients_registered_per_day AS
SELECT workstation_id, left(created_at, 10) AS day, count(*) AS patients
FROM medivane.change_log WHERE entity = 'patient' AND action = 'CREATE'
GROUP BY 1, 2;
-- What the workstation's dashboard calls revenue: what its invoices have
-- been paid (the invoice's date), and the counter's sales (the sale's date),
-- which it books as paid invoices of their own.
CREATE VIEW medivane.revenue_per_day AS
SELECT workstation_id, day, sum(amount) AS revenue FROM (
    SELECT workstation_id, payload ->> 'date' AS day, coalesce(medivane.amount(payload -> 'paid_amount'), 0) AS amount
    FROM medivane.current_state WHERE entity = 'invoice'
    UNION ALL
    SELECT workstation_id, left(created_at, 10), coalesce(medivane.amount(payload -> 'total'), 0)
    FROM medivane.change_log WHERE entity = 'pos_sale' AND action = 'CREATE'
) paid
GROUP BY 1, 2;
CREATE VIEW medivane.workstations AS
SELECT workstation_id, count(*) AS changes, max(outbox_id) AS last_outbox_id, max(received_at) AS last_received_at
FROM medivane.change_log
GROUP BY 1;
)SQL"},
};

// The session's landing table for a batch, emptied by every commit.
const char* const kIncomingSql =
    "CREATE TEMP TABLE IF NOT EXISTS medivane_incoming (outbox_id bigint NOT NULL, entity text NOT NULL, "
    "entity_id text NOT NULL, action text NOT NULL, payload text NOT NULL, created_at text NOT NULL) "
    "ON COMMIT DELETE ROWS";

// The current state from the batch's new change-log rows ("fresh", defined
// before this text): each record's changes in the batch laid over each other
// in outbox order, then over the stored state, which only a greater outbox id
// moves on. One writer per workstation id, so no two statements race for a key.
const char* const kFoldSql = R"SQL(
, folded AS (
    SELECT entity, entity_id, max(outbox_id) AS last_outbox_id,
           (array_agg(action ORDER BY outbox_id DESC))[1] AS last_action,
           medivane.jsonb_merge(payload ORDER BY outbox_id) AS payload
    FROM fresh
    GROUP BY entity, entity_id
), moved_on AS (
    UPDATE medivane.current_state s
    SET last_action = f.last_action, payload = s.payload || f.payload, last_outbox_id = f.last_outbox_id,
        updated_at = now()
    FROM folded f
    WHERE s.workstation_id = $1::uuid AND s.entity = f.entity AND s.entity_id = f.entity_id
      AND s.last_outbox_id < f.last_outbox_id
)
INSERT INTO medivane.current_state (workstation_id, entity, entity_id, last_action, payload, last_outbox_id, updated_at)
SELECT $1::uuid, f.entity, f.entity_id, f.last_action, f.payload, f.last_outbox_id, now()
FROM folded f
WHERE NOT EXISTS (SELECT 1 FROM medivane.current_state s
                  WHERE s.workstation_id = $1::uuid AND s.entity = f.entity AND s.entity_id = f.entity_id)
)SQL";

// The usual batch, none of whose rows is upstream yet, went straight into the
// change log by COPY; its rows are found again by their ids.
const char* const kFreshCopiedSql = R"SQL(
WITH fresh AS (
    SELECT outbox_id, entity, entity_id, action, payload FROM medivane.change_log
    WHERE workstation_id = $1::uuid AND outbox_id BETWEEN $2::bigint AND $3::bigint AND outbox_id = ANY($4::bigint[])
)
)SQL";

// A landed row's payload as the change log keeps it.
#define MEDIVANE_INCOMING_PAYLOAD \
    "CASE WHEN i.payload ~ '\\\\u(0000|[dD][89abAB])' THEN medivane.lenient_jsonb(i.payload) ELSE i.payload::jsonb END"

// A batch sent again (after a crash between the upstream commit and the mark)
// or holding text jsonb cannot take as written: from the session's landing
// table, only the rows the change log lacks go in.
const char* const kFreshStagedSql = R"SQL(
WITH fresh AS (
    INSERT INTO medivane.change_log (workstation_id, outbox_id, entity, entity_id, action, payload, created_at)
    SELECT $1::uuid, i.outbox_id, i.entity, i.entity_id, i.action, )SQL" MEDIVANE_INCOMING_PAYLOAD R"SQL(, i.created_at
    FROM pg_temp.medivane_incoming i
    ON CONFLICT (workstation_id, outbox_id) DO NOTHING
    RETURNING outbox_id, entity, entity_id, action, payload
)
)SQL";

// The first landed row whose key the change log holds with another change.
// Only the same change again is a replay; anything else is a second history
// under one key (a restored or copied file that kept its identity).
const char* const kConflictSql = R"SQL(
SELECT i.outbox_id, l.entity || ' ' || l.entity_id || ' ' || l.action || ' of ' || l.created_at,
       i.entity || ' ' || i.entity_id || ' ' || i.action || ' of ' || i.created_at
FROM pg_temp.medivane_incoming i
JOIN medivane.change_log l ON l.workstation_id = $1::uuid AND l.outbox_id = i.outbox_id
WHERE (l.entity, l.entity_id, l.action, l.created_at) IS DISTINCT FROM (i.entity, i.entity_id, i.action, i.created_at)
   OR l.payload IS DISTINCT FROM )SQL" MEDIVANE_INCOMING_PAYLOAD R"SQL(
ORDER BY i.outbox_id
LIMIT 1
)SQL";
#undef MEDIVANE_INCOMING_PAYLOAD

// A JSON escape jsonb refuses as written: NUL, or half of a surrogate pair.
bool needs_lenient_jsonb(const std::string& payload) {
    for (std::size_t at = payload.find("\\u"); at != std::string::npos; at = payload.find("\\u", at + 2)) {
        const std::string_view code = std::string_view(payload).substr(at + 2, 4);
        if (code == "0000" || (code.size() == 4 && (code[0] == 'd' || code[0] == 'D') &&
                               std::string_view("89abAB").find(code[1]) != std::string_view::npos))
            return true;
    }
    return false;
}

bool yes(const std::vector<PgRow>& rows) { return !rows.empty() && rows[0][0] && *rows[0][0] == "t"; }

int schema_version(PgConnection& c) {
    if (!yes(c.query("SELECT to_regclass('medivane.schema_version') IS NOT NULL"))) return 0;
    const auto rows = c.query("SELECT coalesce(max(version), 0) FROM medivane.schema_version");
    return std::stoi(rows.at(0).at(0).value_or("0"));
}

// ---- the password's place in a connection text ----

struct PasswordPlace {
    std::size_t value_begin, value_end;  // the password as written
    std::size_t cut_begin, cut_end;      // what goes when it is taken out
};

bool is_uri(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::vector<PasswordPlace> password_places(const std::string& url) {
    std::vector<PasswordPlace> places;
    if (is_uri(url)) {
        const std::size_t start = url.find("://") + 3;
        const std::size_t query = url.find('?', start);
        const std::size_t authority_end = std::min(url.find('/', start), query);
        const std::size_t at = url.rfind('@', authority_end == std::string::npos ? url.size() : authority_end);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = url.find(':', start);
            if (colon < at) places.push_back({colon + 1, at, colon, at});
        }
        if (query != std::string::npos) {
            for (std::size_t p = query + 1; p < url.size();) {
                const std::size_t end = std::min(url.find('&', p), url.size());
                if (url.compare(p, 9, "password=") == 0) {
                    // Taken out with the separator before it, or after it when it comes first.
                    const bool first = p == query + 1;
                    const bool last = end == url.size();
                    const std::size_t cut_begin = first ? (last ? query : p) : p - 1;
                    const std::size_t cut_end = first && !last ? end + 1 : end;
                    places.push_back({p + 9, end, cut_begin, cut_end});
                }
                p = end + 1;
            }
        }
        return places;
    }
    // key = value pairs; a value may be quoted, with \' and \\ inside.
    for (std::size_t p = 0; p < url.size();) {
        while (p < url.size() && std::isspace(static_cast<unsigned char>(url[p]))) ++p;
        const std::size_t key_begin = p;
        while (p < url.size() && url[p] != '=' && !std::isspace(static_cast<unsigned char>(url[p]))) ++p;
        const std::string key = url.substr(key_begin, p - key_begin);
        while (p < url.size() && std::isspace(static_cast<unsigned char>(url[p]))) ++p;
        if (p >= url.size() || url[p] != '=') break;
        ++p;
        while (p < url.size() && std::isspace(static_cast<unsigned char>(url[p]))) ++p;
        std::size_t value_begin = p, value_end;
        if (p < url.size() && url[p] == '\'') {
            value_begin = ++p;
            while (p < url.size() && url[p] != '\'') p += url[p] == '\\' ? 2 : 1;
            value_end = std::min(p, url.size());
            if (p < url.size()) ++p;
        } else {
            while (p < url.size() && !std::isspace(static_cast<unsigned char>(url[p]))) ++p;
            value_end = p;
        }
        std::size_t cut_end = p;
        while (cut_end < url.size() && std::isspace(static_cast<unsigned char>(url[cut_end]))) ++cut_end;
        if (key == "password") places.push_back({value_begin, value_end, key_begin, cut_end});
    }
    return places;
}

// A field of a password file line: ':' and '\' escaped.
std::string passfile_field(const std::string& value) {
    if (value.empty()) return "*";
    std::string out;
    for (char ch : value) {
        if (ch == ':' || ch == '\\') out += '\\';
        out += ch;
    }
    return out;
}

// The first four fields of a password file line as written, escapes kept.
std::string passfile_key(const std::string& line) {
    std::size_t fields = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == ':' && ++fields == 4) return line.substr(0, i);
    }
    return line;
}

}  // namespace

int prepare_upstream_schema(PgConnection& c) {
    int found = schema_version(c);
    auto refuse_newer = [&] {
        if (found > kUpstreamSchemaVersion)
            throw PgError("the regional database has schema version " + std::to_string(found) +
                              ", newer than this workstation's " + std::to_string(kUpstreamSchemaVersion) +
                              "; update this workstation",
                          "", false);
    };
    refuse_newer();
    if (found == kUpstreamSchemaVersion) return found;
    // Workstations that start together change the schema once: the others
    // wait here, then find it done. The lock is taken before the transaction
    // begins, so the transaction sees the catalog as the first one left it.
    c.exec("SELECT pg_advisory_lock(7163390021)");
    try {
        c.exec("BEGIN");
        found = schema_version(c);
        refuse_newer();
        if (!yes(c.query("SELECT to_regnamespace('medivane') IS NOT NULL"))) c.exec("CREATE SCHEMA medivane");
        for (const SchemaStep& step : kSchemaSteps) {
            if (step.version <= found) continue;
            c.exec(step.sql);
            c.query("INSERT INTO medivane.schema_version (version) VALUES ($1::integer)", {std::to_string(step.version)});
        }
        c.commit();
    } catch (...) {
        try {
            if (c.ok()) {
                c.exec("ROLLBACK");
                c.exec("SELECT pg_advisory_unlock(7163390021)");
            }
        } catch (...) {
        }
        throw;
    }
    c.exec("SELECT pg_advisory_unlock(7163390021)");
    return found;
}

PgSender::PgSender(Upstream upstream) : upstream_(std::move(upstream)) {}

PgSender::~PgSender() = default;

void PgSender::connect() {
    conn_.reset();
    auto c = std::make_unique<PgConnection>(upstream_.url, upstream_.passfile);
    prepare_upstream_schema(*c);
    c->exec(kIncomingSql);
    // Planned once per connection, not once per batch.
    c->prepare("medivane_fold_copied", std::string(kFreshCopiedSql) + kFoldSql);
    c->prepare("medivane_fold_staged", std::string(kFreshStagedSql) + kFoldSql);
    c->prepare("medivane_conflict", kConflictSql);
    conn_ = std::move(c);
}

void PgSender::check() {
    if (conn_ && conn_->ok()) {
        try {
            conn_->exec("SELECT 1");
            return;
        } catch (const PgError&) {
            // Gone while idle: a fresh connection says whether the server is back.
        }
    }
    try {
        connect();
    } catch (...) {
        conn_.reset();
        throw;
    }
}

std::int64_t PgSender::send(const std::vector<OutboxChange>& batch) {
    if (batch.empty()) return 0;
    const bool kept = conn_ && conn_->ok();
    try {
        if (!kept) connect();
        return transfer(batch);
    } catch (const PgError& e) {
        conn_.reset();
        // A kept connection may have died while idle (the server restarted):
        // one try on a fresh one before the pass counts as failed.
        if (!kept || !e.connection_lost()) throw;
    } catch (...) {
        conn_.reset();
        throw;
    }
    try {
        connect();
        return transfer(batch);
    } catch (...) {
        conn_.reset();
        throw;
    }
}

std::int64_t PgSender::transfer(const std::vector<OutboxChange>& batch) {
    // The batch in COPY's text form, without and with the workstation id in front.
    std::string rows, logged;
    rows.reserve(batch.size() * 256);
    bool lenient = false;
    std::string ids = "{";
    for (const OutboxChange& change : batch) {
        const std::size_t begin = rows.size();
        rows += std::to_string(change.id);
        for (const std::string* field :
             {&change.entity, &change.entity_id, &change.action, &change.payload_json, &change.created_at}) {
            rows += '\t';
            append_copy_field(rows, *field);
        }
        rows += '\n';
        logged += upstream_.workstation_id + '\t';
        logged.append(rows, begin, std::string::npos);
        lenient = lenient || needs_lenient_jsonb(change.payload_json);
        if (ids.size() > 1) ids += ',';
        ids += std::to_string(change.id);
    }
    ids += '}';
    const std::string first = std::to_string(batch.front().id), last = std::to_string(batch.back().id);

    bool staged = lenient;
    if (!staged) {
        try {
            conn_->copy_in("BEGIN; COPY medivane.change_log (workstation_id, outbox_id, entity, entity_id, action, "
                           "payload, created_at) FROM STDIN",
                           logged);
            conn_->query_prepared("medivane_fold_copied", {upstream_.workstation_id, first, last, ids});
        } catch (const PgError& e) {
            // Some rows are upstream already (23: a key taken), or jsonb refused
            // a text (22): the staging path sorts them out.
            const std::string code = e.sqlstate().substr(0, 2);
            if (e.connection_lost() || (code != "23" && code != "22")) throw;
            conn_->exec("ROLLBACK");
            staged = true;
        }
    }
    if (staged) {
        conn_->copy_in("BEGIN; COPY pg_temp.medivane_incoming (outbox_id, entity, entity_id, action, payload, "
                       "created_at) FROM STDIN",
                       rows);
        const auto conflict = conn_->query_prepared("medivane_conflict", {upstream_.workstation_id});
        if (!conflict.empty()) {
            conn_->exec("ROLLBACK");
            const std::string id = conflict[0][0].value_or("?");
            throw SyncConflict(std::stoll(id),
                               "The regional database already holds another change under outbox id " + id +
                                   " of workstation " + upstream_.workstation_id + " (there: " +
                                   conflict[0][1].value_or("") + "; here: " + conflict[0][2].value_or("") +
                                   "). Nothing was sent or marked. Was this database restored or copied by hand?");
        }
        conn_->query_prepared("medivane_fold_staged", {upstream_.workstation_id});
    }
    if (before_commit) before_commit();
    conn_->commit();
    // Every row of the batch is in the change log now, sent this time or before.
    return batch.back().id;
}

// ---- the upstream_url setting ----

namespace {

// What libpq reads from a connection text, keyword by keyword, as it will use
// it (percent-decoded, unquoted); nothing when it cannot read it.
std::optional<std::vector<std::pair<std::string, std::string>>> libpq_options(const std::string& text) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    if (error) PQfreemem(error);
    if (!options) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> given;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val) given.emplace_back(o->keyword, o->val);
    PQconninfoFree(options);
    return given;
}

std::optional<std::string> password_of(const std::vector<std::pair<std::string, std::string>>& options) {
    for (const auto& [key, value] : options)
        if (key == "password") return value;
    return std::nullopt;
}

// The options as key = 'value' text; the password, if kept, as `password`.
std::string conninfo_text(const std::vector<std::pair<std::string, std::string>>& options,
                          const std::optional<std::string>& password) {
    std::string out;
    for (const auto& [key, value] : options) {
        if (key == "password" && !password) continue;
        const std::string& shown = key == "password" ? *password : value;
        if (!out.empty()) out += ' ';
        out += key + "='";
        for (char ch : shown) {
            if (ch == '\\' || ch == '\'') out += '\\';
            out += ch;
        }
        out += '\'';
    }
    return out;
}

// The text with the password cut out (or its value replaced by `mask`) where
// the text shows it, kept only when libpq reads the result as the same
// connection without that password; otherwise the options libpq read, written
// anew. libpq, not the text, decides what the password is: a key written
// percent-encoded in a URI ("pass%77ord") is still the password.
std::string without_password(const std::string& url, const std::optional<std::string>& mask) {
    const auto options = libpq_options(url);
    if (options && !password_of(*options)) return url;
    std::string out = url;
    const auto places = password_places(url);
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        if (mask) out.replace(it->value_begin, it->value_end - it->value_begin, *mask);
        else out.erase(it->cut_begin, it->cut_end - it->cut_begin);
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    if (!options) return out;  // libpq cannot read it: where the text shows a password is all there is
    auto expected = *options;
    if (mask) {
        for (auto& [key, value] : expected)
            if (key == "password") value = *mask;
    } else {
        std::erase_if(expected, [](const auto& option) { return option.first == "password"; });
    }
    if (libpq_options(out) == expected) return out;
    return conninfo_text(*options, mask);
}

}  // namespace

std::string mask_password(const std::string& url) { return without_password(url, "****"); }

std::pair<std::string, std::string> split_password(const std::string& url) {
    const auto options = libpq_options(url);
    const std::optional<std::string> password = options ? password_of(*options) : std::nullopt;
    return {without_password(url, std::nullopt), password.value_or("")};
}

std::string passfile_for(const std::string& db_path) {
    return (std::filesystem::path(db_path).parent_path() / "medivane.pgpass").string();
}

std::string passfile_in_use(const std::string& db_path) {
    const std::string path = passfile_for(db_path);
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? path : std::string();
}

void save_password(const std::string& passfile, const std::string& url, const std::string& password) {
    std::string host, port, dbname, user;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        const std::string why = error ? error : "not a connection URI";
        if (error) PQfreemem(error);
        throw std::runtime_error("The regional database URI cannot be read: " + why);
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const std::string_view key = o->keyword;
        if (key == "host") host = o->val;
        else if (key == "port") port = o->val;
        else if (key == "dbname") dbname = o->val;
        else if (key == "user") user = o->val;
    }
    PQconninfoFree(options);
    // libpq looks a socket connection up under "localhost"; several hosts share one line.
    if (host.empty()) host = "localhost";
    if (host.find(',') != std::string::npos) host.clear();
    if (port.find(',') != std::string::npos) port.clear();
    const std::string key = passfile_field(host) + ":" + passfile_field(port) + ":" + passfile_field(dbname) + ":" +
                            passfile_field(user);

    std::string kept;
    {
        std::ifstream in(passfile);
        for (std::string line; std::getline(in, line);)
            if (passfile_key(line) != key) kept += line + "\n";
    }
    std::string secret;
    for (char ch : password) {
        if (ch == ':' || ch == '\\') secret += '\\';
        secret += ch;
    }
    kept += key + ":" + secret + "\n";

    // Written beside the old file, then put in its place: never a moment
    // with a half-written file, never a moment readable by others.
    const std::string temp = passfile + ".new";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("The password file " + passfile + " cannot be written: " + std::strerror(errno));
    const bool ok = ::fchmod(fd, 0600) == 0 && write_all_synced(fd, kept);
    const int saved = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), passfile.c_str()) != 0) {
        const std::string why = std::strerror(ok ? errno : saved);
        ::unlink(temp.c_str());
        throw std::runtime_error("The password file " + passfile + " cannot be written: " + why);
    }
}

std::string with_database(const std::string& url, const std::string& name) {
    const std::size_t authority = url.find("://") + 3;
    const std::size_t query = url.find('?', authority);
    std::size_t path = url.find('/', authority);
    if (path == std::string::npos || path > query) path = query == std::string::npos ? url.size() : query;
    return url.substr(0, path) + "/" + name + (query == std::string::npos ? "" : url.substr(query));
}

std::string upstream_url_problem(const std::string& url) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    std::string problem;
    if (!options) {
        problem = error ? error : "not a connection URI";
        while (!problem.empty() && std::isspace(static_cast<unsigned char>(problem.back()))) problem.pop_back();
    }
    if (options) PQconninfoFree(options);
    if (error) PQfreemem(error);
    // libpq quotes the text it could not read, which may be the password.
    for (const PasswordPlace& p : password_places(url)) {
        const std::string secret = url.substr(p.value_begin, p.value_end - p.value_begin);
        if (secret.empty()) continue;
        for (std::size_t at = problem.find(secret); at != std::string::npos; at = problem.find(secret, at + 4))
            problem.replace(at, secret.size(), "****");
    }
    return problem;
}

UpstreamCheck test_upstream(const std::string& url, const std::string& passfile, int timeout_s,
                            const std::string& password) {
    try {
        PgConnection c(url, passfile, timeout_s, password);
        const auto who = c.query("SELECT current_user, current_database()");
        const int version = schema_version(c);
        std::string text = "Connected to PostgreSQL " + c.server_version() + " as " + who.at(0).at(0).value_or("") +
                           ", database " + who.at(0).at(1).value_or("") + ". ";
        if (version == 0) text += "The regional schema will be created by the first synchronization.";
        else if (version > kUpstreamSchemaVersion)
            return {false, text + "Its schema version " + std::to_string(version) +
                               " is newer than this workstation's; update this workstation."};
        else text += "Regional schema version " + std::to_string(version) + ".";
        return {true, text};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace medivane
