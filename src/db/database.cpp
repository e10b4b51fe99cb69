#include "db/database.h"

#include <QString>
#include <algorithm>
#include <iterator>

#include <atomic>

#include "core/clock.h"
#include "core/paths.h"
#include "db/connection.h"
#include "db/schema.h"

namespace medivane {

std::string fold_text(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x80) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdString();
        if (u >= 'A' && u <= 'Z') ch = static_cast<char>(u - 'A' + 'a');
    }
    return out;
}

// ---- Connection ----

namespace {

// fold(text): the text case-folded for matching, Unicode-aware (SQLite's own
// lower() and LIKE fold ASCII letters only). Null stays null.
void fold_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string out = fold_text(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void register_fold(sqlite3* handle) {
    sqlite3_create_function_v2(handle, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               fold_function, nullptr, nullptr, nullptr);
}

}  // namespace

Connection::Connection(const std::string& path)
    : db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX) {
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=FULL");
    db_.exec("PRAGMA busy_timeout=5000");
    // Each write of a shared transaction runs in a savepoint, whose undo
    // records would otherwise spill to a temporary file page by page once a
    // group passes 64 KiB: thousands of extra writes a second for nothing
    // that must survive a crash.
    db_.exec("PRAGMA temp_store=MEMORY");
    register_fold(db_.getHandle());
}

Connection::Connection(const std::string& path, ReadOnly)
    : db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_FULLMUTEX) {
    db_.exec("PRAGMA query_only=1");
    db_.exec("PRAGMA busy_timeout=5000");
    // The views' sorts stay in memory, as on the writing connection.
    db_.exec("PRAGMA temp_store=MEMORY");
    register_fold(db_.getHandle());
}

namespace {
std::atomic<Connection::StatementObserver> statement_observer{nullptr};
}  // namespace

void Connection::observe_statements(StatementObserver observer) { statement_observer.store(observer); }

Connection::Prepared& Connection::prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    Prepared p;
    p.stmt = std::make_unique<SQLite::Statement>(db_, std::string(sql));
    if (StatementObserver observe = statement_observer.load(std::memory_order_relaxed))
        observe(db_.getHandle(), p.stmt->getQuery());
    std::vector<std::string> names;
    for (int i = 0; i < p.stmt->getColumnCount(); ++i) names.emplace_back(p.stmt->getColumnName(i));
    p.columns = std::make_shared<const Columns>(std::move(names));
    return cache_.emplace(std::string(sql), std::move(p)).first->second;
}

Value Connection::column_value(const SQLite::Column& col) {
    switch (col.getType()) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(col.getInt64());
        case SQLITE_FLOAT: return col.getDouble();
        case SQLITE_TEXT:
        case SQLITE_BLOB: return std::string(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes()));
        default: return {};
    }
}

Row Connection::make_row(Prepared& p) {
    // Pack straight from SQLite's buffers: no string per text value.
    const int n = p.stmt->getColumnCount();
    p.cells.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const SQLite::Column col = p.stmt->getColumn(i);
        Row::Cell& c = p.cells[static_cast<std::size_t>(i)];
        c = Row::Cell{};
        switch (col.getType()) {
            case SQLITE_INTEGER:
                c.kind = Row::Kind::Integer;
                c.integer = col.getInt64();
                break;
            case SQLITE_FLOAT:
                c.kind = Row::Kind::Real;
                c.real = col.getDouble();
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void* data = col.getBlob();
                c.kind = Row::Kind::Text;
                c.text = std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(col.getBytes()));
                break;
            }
            default: break;
        }
    }
    return Row(p.columns, p.cells.data(), p.cells.size());
}

void Connection::bind(SQLite::Statement& s, int i, const Value& v) {
    if (auto* str = std::get_if<std::string>(&v)) s.bind(i, *str);
    else if (auto* n = std::get_if<std::int64_t>(&v)) s.bind(i, *n);
    else if (auto* d = std::get_if<double>(&v)) s.bind(i, *d);
    else s.bind(i);
}

void Connection::bind(SQLite::Statement& s, int i, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: s.bind(i); break;
        case Json::value_t::boolean: s.bind(i, v.get<bool>() ? 1 : 0); break;
        case Json::value_t::number_integer: s.bind(i, v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: s.bind(i, static_cast<std::int64_t>(v.get<std::uint64_t>())); break;
        case Json::value_t::number_float: s.bind(i, v.get<double>()); break;
        case Json::value_t::string: s.bind(i, v.get_ref<const std::string&>()); break;
        default: s.bind(i, json_text(v)); break;  // lists and maps are kept as their JSON text
    }
}

namespace detail {
void rethrow_as_store_error() {
    try {
        throw;
    } catch (const StoreError&) {
        throw;
    } catch (const SQLite::Exception& e) {
        throw StoreError(e.what(), e.getExtendedErrorCode());
    } catch (const std::exception& e) {
        throw StoreError(e.what(), 0);
    }
}

void rethrow_as_store_error(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (...) {
        rethrow_as_store_error();
    }
}
}  // namespace detail

// ---- Database ----

Database::Database(const std::string& path, std::optional<std::string> admin_password) : path_(path) {
    try {
        // Owner-only before SQLite makes the file (it copies that mode to -wal and -shm).
        prepare_database_file(path);
        conn_ = std::make_unique<Connection>(path);
        lock_.attach(*conn_, [this] { require_files_intact(); });
    } catch (...) {
        detail::rethrow_as_store_error();
    }
    keep_copy_before_upgrade();
    init_db(admin_password);
    // init_db wrote, so SQLite has the -wal and -shm open by now.
    const auto paths = database_file_paths(path_);
    for (std::size_t i = 0; i < paths.size(); ++i) own_files_[i] = file_id(paths[i]);
    note_open_database(path_);
}

Database::~Database() {
    {
        // Taking the lock commits a group still open (every write waits for
        // its commit, so none should be).
        std::lock_guard hold(lock_);
    }
    note_closed_database(path_);
}

bool Database::files_intact() const {
    if (files_replaced_) return false;
    const auto paths = database_file_paths(path_);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // SQLite keeps these inodes while any connection is open: it truncates
        // or rewinds the -wal, and deletes it only when the last one closes.
        if (own_files_[i] && file_id(paths[i]) != own_files_[i]) {
            files_replaced_ = true;
            return false;
        }
    }
    return true;
}

void Database::require_files_intact() const {
    if (!files_intact()) throw StoreError(kFilesReplacedMessage, SQLITE_READONLY_DBMOVED);
}

Database& Database::get_instance(const std::string& path, std::optional<std::string> admin_password) {
    // A function-local static is created exactly once, even under concurrent first calls.
    static Database instance(path.empty() ? std::string("medivane.db") : path, std::move(admin_password));
    return instance;
}

namespace {

// Ends a read transaction. Nothing was written, so nothing is lost when the
// end fails; the connection must not stay in it.
bool end_reading(Connection& c) {
    try {
        c.exec("COMMIT");
        return true;
    } catch (...) {
    }
    try {
        c.exec("ROLLBACK");
    } catch (...) {
    }
    return sqlite3_get_autocommit(c.raw().getHandle()) != 0;
}

// The snapshots open on this thread, innermost last.
struct OpenSnapshot {
    const Database* store;
    Connection* reader;
};
thread_local std::vector<OpenSnapshot> open_snapshots;

}  // namespace

Database::Snapshot::Snapshot(const Database& db) : db_(db), reader_(db.take_reader()) {
    if (!reader_) return;
    try {
        // Deferred: the snapshot is taken by the first statement that reads.
        reader_->exec("BEGIN");
    } catch (...) {
        db_.give_back_reader(std::move(reader_));
        detail::rethrow_as_store_error();
    }
    open_snapshots.push_back({&db_, reader_.get()});
}

Database::Snapshot::~Snapshot() {
    if (!reader_) return;
    const auto it = std::find_if(open_snapshots.rbegin(), open_snapshots.rend(),
                                 [&](const OpenSnapshot& s) { return s.reader == reader_.get(); });
    if (it != open_snapshots.rend()) open_snapshots.erase(std::next(it).base());
    // A connection that cannot leave its transaction would hold an old snapshot: drop it.
    if (end_reading(*reader_)) db_.give_back_reader(std::move(reader_));
}

Connection* Database::snapshot_here() const {
    for (auto it = open_snapshots.rbegin(); it != open_snapshots.rend(); ++it)
        if (it->store == this) return it->reader;
    return nullptr;
}

Database::ReadTogether::ReadTogether(const Database& db) : db_(db) {
    // Nested inside another, or inside a write: the reads already see one state.
    if (db_.snapshot_here() || db_.lock_.held_here()) return;
    snapshot_ = std::make_unique<Snapshot>(db_);
    if (snapshot_->connection()) return;
    // No second connection: one state is what the store lock keeps.
    snapshot_.reset();
    lock_ = std::unique_lock<GroupCommit>(db_.lock_);
    try {
        db_.conn_->exec("BEGIN");
    } catch (...) {
        detail::rethrow_as_store_error();
    }
    db_.reading_together_ = began_ = true;
}

Database::ReadTogether::~ReadTogether() {
    if (!began_) return;
    db_.reading_together_ = false;
    end_reading(*db_.conn_);
}

namespace {

// The trail takes its ids from its chain head, so AUTOINCREMENT only cost
// every row a read and a write of sqlite_sequence. Without it the table
// stores exactly the same bytes, so an older file's declaration is edited in
// place, in SQLite's documented way for changes that leave the stored
// content alone, rather than copying what may be millions of rows. A
// connection of its own makes the change; the store's reads the new schema
// afresh on its next statement.
void drop_audit_autoincrement(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout=5000");
    db.exec("BEGIN IMMEDIATE");
    try {
        const std::int64_t version = db.execAndGet("PRAGMA schema_version").getInt64();
        db.exec("PRAGMA writable_schema=ON");
        const int changed = db.exec(
            "UPDATE sqlite_master SET sql = replace(sql, 'id INTEGER PRIMARY KEY AUTOINCREMENT', "
            "'id INTEGER PRIMARY KEY') WHERE type = 'table' AND name = 'audit_log' "
            "AND instr(sql, 'id INTEGER PRIMARY KEY AUTOINCREMENT') > 0");
        if (changed == 1) db.exec("PRAGMA schema_version=" + std::to_string(version + 1));
        db.exec("PRAGMA writable_schema=OFF");
        db.exec("DELETE FROM sqlite_sequence WHERE name = 'audit_log'");
        db.exec("COMMIT");
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

void Database::init_db(const std::optional<std::string>& admin_password) {
    // Each stage commits on its own: a failure later leaves the earlier stages
    // in place, and the next start repeats what is missing.
    std::lock_guard lock(lock_);
    Connection& c = *conn_;
    try {
        c.script(CREATE_TABLES_SQL);
        if (c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'audit_log' "
                    "AND instr(sql, 'AUTOINCREMENT') > 0") > 0)
            drop_audit_autoincrement(path_);
        for (const AddedColumn& added : added_columns())
            if (c.count("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", added.table, added.column) == 0)
                c.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column + " " +
                       added.declaration);
        c.script(CREATE_INDEXES_SQL);
        // A file from before the spans gains them for every row it holds, in
        // one transaction with the trigger that keeps them from now on.
        const bool spans_missing =
            c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'audit_log_spans'") == 0;
        c.exec("BEGIN IMMEDIATE");
        c.script(CREATE_AUDIT_SPANS_SQL);
        if (spans_missing) c.exec(FILL_AUDIT_SPANS_SQL);
        c.exec("COMMIT");
        // A file without the chart gains it and its migrated rows in one
        // transaction, so a failed start repeats the whole migration.
        if (c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'vital_signs'") == 0) {
            c.exec("BEGIN IMMEDIATE");
            c.script(CREATE_VITAL_SIGNS_SQL);
            c.exec(MIGRATE_VITAL_SIGNS_SQL);
            c.exec("COMMIT");
        }
        c.script(CREATE_VITAL_SIGNS_INDEXES_SQL);
        if (c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'news2_latest'") == 0) {
            c.exec("BEGIN IMMEDIATE");
            c.script(CREATE_NEWS2_LATEST_SQL);
            c.exec("COMMIT");
        }
        // Lots likewise: an older file gains them, one legacy lot per
        // medication, before the triggers that keep the stock from them.
        if (c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'medication_lots'") == 0) {
            c.exec("BEGIN IMMEDIATE");
            c.script(CREATE_MEDICATION_LOTS_SQL);
            c.exec(MIGRATE_MEDICATION_LOTS_SQL);
            c.script(MEDICATION_LOT_TRIGGERS_SQL);
            c.exec("COMMIT");
        } else {
            c.script(std::string(CREATE_MEDICATION_LOTS_SQL) + MEDICATION_LOT_TRIGGERS_SQL);
        }
        if (c.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'admissions'") == 0) {
            c.exec("BEGIN IMMEDIATE");
            c.script(CREATE_ADMISSIONS_SQL);
            c.exec(MIGRATE_ADMISSIONS_SQL);
            c.exec("COMMIT");
        } else {
            c.script(CREATE_ADMISSIONS_SQL);
        }
        c.exec("BEGIN IMMEDIATE");
        settle_lot_expiry(c);
        c.exec("COMMIT");
        const bool new_file = c.count("SELECT COUNT(*) FROM settings") == 0;
        if (new_file) {
            c.exec("BEGIN IMMEDIATE");
            for (const auto& [key, value] : first_run_settings())
                c.exec("INSERT INTO settings (key, value) VALUES (?, ?)", key, value);
            c.exec("COMMIT");
        }
        prepare_replication(c, path_, new_file);
        if (admin_password && c.count("SELECT COUNT(*) FROM users") == 0) {
            c.exec("BEGIN IMMEDIATE");
            insert_first_run_admin(c, *admin_password);
            c.exec("COMMIT");
        }
        c.exec("INSERT INTO sync_logs (timestamp, event, status, details) VALUES (?, ?, ?, ?)",
               clock::moment_text(), "DATABASE_INIT", "SUCCESS", "Production database initialized with clean tables");
        stamp_version(c);
    } catch (...) {
        try {
            if (!c.raw().getHandle() || sqlite3_get_autocommit(c.raw().getHandle()) == 0) c.exec("ROLLBACK");
        } catch (...) {
        }
        detail::rethrow_as_store_error();
    }
}

bool Database::needs_first_run_admin() const {
    return read([](Connection& c) { return c.count("SELECT COUNT(*) FROM users") == 0; });
}

void Database::write_first_run_admin(const std::string& password) {
    write([&](Connection& c) {
        if (c.count("SELECT COUNT(*) FROM users") == 0) insert_first_run_admin(c, password);
    });
}

// ---- settings ----

std::optional<std::string> Database::get_setting(const std::string& key) const {
    return read([&](Connection& c) -> std::optional<std::string> {
        auto row = c.one("SELECT value FROM settings WHERE key = ?", key);
        if (!row) return std::nullopt;
        return row->text("value");
    });
}

std::string Database::get_setting(const std::string& key, const std::string& fallback) const {
    return get_setting(key).value_or(fallback);
}

void Database::set_setting(const std::string& key, const Json& value) {
    std::string text;
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_null()) text = "None";
    else if (value.is_boolean()) text = value.get<bool>() ? "True" : "False";
    else text = json_text(value);
    write([&](Connection& c) { c.exec("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", key, text); });
}

void Database::set_settings(const std::vector<std::pair<std::string, std::string>>& values) {
    write([&](Connection& c) {
        for (const auto& [key, value] : values)
            c.exec("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", key, value);
    });
}

Database::StorageCounts Database::get_storage_counts() const {
    return read([](Connection& c) {
        return StorageCounts{c.count("SELECT n FROM patients_total WHERE id = 1"),
                             c.count("SELECT n FROM invoices_total WHERE id = 1"),
                             c.count("SELECT n FROM sync_outbox_total WHERE id = 1")};
    });
}

std::map<std::string, std::string> Database::get_all_settings() const {
    return read([](Connection& c) {
        std::map<std::string, std::string> out;
        for (const auto& row : c.all("SELECT key, value FROM settings")) out[row.text("key")] = row.text("value");
        return out;
    });
}

std::unique_ptr<Connection> Database::take_reader() const {
    // A second connection to an in-memory database would open another, empty one.
    if (!is_database_on_disk(path_)) return nullptr;
    {
        const std::lock_guard hold(readers_lock_);
        if (!idle_readers_.empty()) {
            std::unique_ptr<Connection> reader = std::move(idle_readers_.back());
            idle_readers_.pop_back();
            return reader;
        }
    }
    // A kept connection reads the store's own files as the writing one does;
    // a new one would open whatever now lies at the path, so not once they
    // were replaced: the read then goes through the writing connection.
    if (!files_intact()) return nullptr;
    try {
        return std::make_unique<Connection>(path_, Connection::ReadOnly{});
    } catch (...) {
        detail::rethrow_as_store_error();
    }
}

void Database::give_back_reader(std::unique_ptr<Connection> reader) const {
    if (!reader) return;
    const std::lock_guard hold(readers_lock_);
    idle_readers_.push_back(std::move(reader));
}

void Database::set_busy_timeout(int ms) {
    const std::lock_guard<GroupCommit> hold(lock_);
    conn_->raw().setBusyTimeout(ms);
}

// ---- outbox ----

void Database::record_outbox(Connection& c, const std::string& entity, const Json& entity_id,
                             const std::string& action, const Json& payload) {
    record_outbox_text(c, entity, entity_id.is_string() ? entity_id.get<std::string>() : json_text(entity_id), action,
                       json_text(payload));
}

void Database::record_outbox_text(Connection& c, const std::string& entity, const std::string& entity_id,
                                  const std::string& action, const std::string& payload) {
    c.exec("INSERT INTO sync_outbox (entity, entity_id, action, payload_json, created_at, status) "
           "VALUES (?, ?, ?, ?, ?, 'Pending')",
           entity, entity_id, action, payload, clock::moment_text());
}

}  // namespace medivane
