#pragma once
// Ships outbox changes to the region's PostgreSQL database, and the helpers
// for the upstream_url setting: its password lives in a libpq password file
// beside the database, never in the settings, on screen or in a log.
//
// Upstream, in the schema "medivane" (created by the first workstation that
// finds it missing, its version in medivane.schema_version):
// - change_log: every change of every workstation, keyed by (workstation_id,
//   outbox_id), so a batch sent twice is stored once;
// - current_state: per (workstation_id, entity, entity_id) the last action and
//   the record's fields as its changes left them, moved on only by a greater
//   outbox id;
// - views for reporting: beds_occupied, patients_registered_per_day,
//   revenue_per_day, workstations.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "services/outbox_sender.h"

namespace medivane {

class PgConnection;

inline constexpr int kUpstreamSchemaVersion = 1;

class PgSender : public OutboxSender {
public:
    explicit PgSender(Upstream upstream);
    ~PgSender() override;

    // One transaction: COPY into a session table, then one statement adds
    // the rows the change log lacks and folds them into the current state.
    std::int64_t send(const std::vector<OutboxChange>& batch) override;
    void check() override;

    // Runs inside the upstream transaction just before its COMMIT. Tests cut
    // the server off there.
    std::function<void()> before_commit;

private:
    std::int64_t transfer(const std::vector<OutboxChange>& batch);
    void connect();

    Upstream upstream_;
    std::unique_ptr<PgConnection> conn_;
};

// Creates the upstream schema when it is missing or older than this
// workstation's; refuses (throws) a newer one. Answers the version it found.
int prepare_upstream_schema(PgConnection& c);

// ---- the upstream_url setting ----

// The URI (or key=value text) with any password shown as "****".
std::string mask_password(const std::string& url);
// The URI without its password, and the password ("" when it has none).
std::pair<std::string, std::string> split_password(const std::string& url);
// libpq's password file of the workstation whose database is at db_path: medivane.pgpass in the same folder.
std::string passfile_for(const std::string& db_path);
// The passfile to hand libpq: the one beside the database when it exists,
// else "" (libpq's own PGPASSFILE or ~/.pgpass then apply).
std::string passfile_in_use(const std::string& db_path);
// Keeps the password for the URL's host, port, database and user in the
// passfile (created readable by its owner only), in place of an earlier line
// for the same four. Throws std::runtime_error when the file cannot be written.
void save_password(const std::string& passfile, const std::string& url, const std::string& password);

// The URI with another database name in its path (same server, user and options).
std::string with_database(const std::string& url, const std::string& name);

// Why libpq cannot read the text as a connection URI, "" when it can.
std::string upstream_url_problem(const std::string& url);

// Connects as the worker would (with the password given, else the
// passfile's) and says what it found. Changes nothing upstream.
struct UpstreamCheck {
    bool ok = false;
    std::string text;  // the server and schema version, or why it failed
};
UpstreamCheck test_upstream(const std::string& url, const std::string& passfile, int timeout_s = 10,
                            const std::string& password = "");

}  // namespace medivane
