#pragma once
// The store's kept SQLite connection and the operation discipline. Only the
// store's own .cpp files include this header: SQL stays in src/db.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "db/database.h"

namespace medivane {

class Connection {
public:
    explicit Connection(const std::string& path);
    // A connection that only reads (query_only) the database the store
    // already keeps in WAL mode; it changes no setting of the file.
    struct ReadOnly {};
    Connection(const std::string& path, ReadOnly);

    SQLite::Database& raw() { return db_; }

    // Runs a statement; returns the number of rows it changed.
    template <class... A>
    int exec(std::string_view sql, const A&... args) {
        Prepared& p = prepare(sql);
        Reset guard{*p.stmt};
        bind_all(*p.stmt, args...);
        return p.stmt->exec();
    }

    // First row of a query, or nothing.
    template <class... A>
    OptRow one(std::string_view sql, const A&... args) {
        Prepared& p = prepare(sql);
        Reset guard{*p.stmt};
        bind_all(*p.stmt, args...);
        if (!p.stmt->executeStep()) return std::nullopt;
        return make_row(p);
    }

    template <class... A>
    Rows all(std::string_view sql, const A&... args) {
        Prepared& p = prepare(sql);
        Reset guard{*p.stmt};
        bind_all(*p.stmt, args...);
        Rows rows;
        while (p.stmt->executeStep()) rows.push_back(make_row(p));
        return rows;
    }

    // Every row of a query whose parameters come as a list; those past the
    // query's highest ?N are not used.
    Rows all_bound(std::string_view sql, const std::vector<Value>& args) {
        Prepared& p = prepare(sql);
        Reset guard{*p.stmt};
        const int used = p.stmt->getBindParameterCount();
        for (int i = 0; i < used && i < static_cast<int>(args.size()); ++i)
            bind(*p.stmt, i + 1, args[static_cast<std::size_t>(i)]);
        Rows rows;
        while (p.stmt->executeStep()) rows.push_back(make_row(p));
        return rows;
    }
    // The first column of the first row (null when there is no row).
    template <class... A>
    Value scalar(std::string_view sql, const A&... args) {
        Prepared& p = prepare(sql);
        Reset guard{*p.stmt};
        bind_all(*p.stmt, args...);
        if (!p.stmt->executeStep()) return {};
        return column_value(p.stmt->getColumn(0));
    }

    template <class... A>
    std::int64_t count(std::string_view sql, const A&... args) {
        Value v = scalar(sql, args...);
        auto* i = std::get_if<std::int64_t>(&v);
        return i ? *i : 0;
    }

    // all_bound's first column of the first row (null when there is no row).
    Value scalar_bound(std::string_view sql, const std::vector<Value>& args) {
        Prepared& p = prepare(sql);
        Reset guard{*p.stmt};
        const int used = p.stmt->getBindParameterCount();
        for (int i = 0; i < used && i < static_cast<int>(args.size()); ++i)
            bind(*p.stmt, i + 1, args[static_cast<std::size_t>(i)]);
        if (!p.stmt->executeStep()) return {};
        return column_value(p.stmt->getColumn(0));
    }

    // Runs several statements without parameters (schema scripts).
    void script(const std::string& sql) { db_.exec(sql); }

    static Value column_value(const SQLite::Column& col);

    // Called once for each statement text a connection prepares, with the
    // connection it was prepared on (tests look at its query plan).
    using StatementObserver = void (*)(sqlite3* handle, const std::string& sql);
    static void observe_statements(StatementObserver observer);

private:
    struct Prepared {
        std::unique_ptr<SQLite::Statement> stmt;
        std::shared_ptr<const Columns> columns;
        std::vector<Row::Cell> cells;  // reused for every row of the statement
    };
    struct Reset {
        SQLite::Statement& s;
        ~Reset() {
            try {
                s.reset();
            } catch (...) {
            }
            s.clearBindings();
        }
    };

    Prepared& prepare(std::string_view sql);
    static Row make_row(Prepared& p);

    static void bind(SQLite::Statement& s, int i, std::nullptr_t) { s.bind(i); }
    static void bind(SQLite::Statement& s, int i, const std::string& v) { s.bind(i, v); }
    static void bind(SQLite::Statement& s, int i, const char* v) { s.bind(i, v); }
    static void bind(SQLite::Statement& s, int i, bool v) { s.bind(i, v ? 1 : 0); }
    static void bind(SQLite::Statement& s, int i, double v) { s.bind(i, v); }
    static void bind(SQLite::Statement& s, int i, const Value& v);
    static void bind(SQLite::Statement& s, int i, const Json& v);
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    static void bind(SQLite::Statement& s, int i, T v) {
        s.bind(i, static_cast<std::int64_t>(v));
    }
    template <class... A>
    static void bind_all(SQLite::Statement& s, const A&... args) {
        int i = 0;
        (bind(s, ++i, args), ...);
    }

    // Found by the statement's text without copying it first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    SQLite::Database db_;
    std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> cache_;
};

namespace detail {
inline bool refused(const OpResult& r) { return !r.ok; }
inline bool refused(bool ok) { return !ok; }
template <class T>
bool refused(const T&) {
    return false;
}

[[noreturn]] void rethrow_as_store_error();
[[noreturn]] void rethrow_as_store_error(std::exception_ptr failure);
}  // namespace detail

class Database::Snapshot {
public:
    // Takes a reading connection and begins a read transaction on it; holds
    // none (connection() is null) when no reading connection can be had.
    explicit Snapshot(const Database& db);
    // Ends the transaction and gives the connection back to the pool.
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    Connection* connection() const { return reader_.get(); }

private:
    const Database& db_;
    std::unique_ptr<Connection> reader_;
};

namespace detail {
template <class F>
auto run_read(Connection& c, F& body) {
    try {
        return body(c);
    } catch (...) {
        rethrow_as_store_error();
    }
}
}  // namespace detail

template <class F>
auto Database::read_locked(F&& body) const {
    std::lock_guard lock(lock_);
    return detail::run_read(*conn_, body);
}

template <class F>
auto Database::read(F&& body) const {
    // Inside a write, its own uncommitted changes are what the body must see.
    if (!lock_.held_here()) {
        // A read inside ReadTogether, or nested in another read, shares its snapshot.
        if (Connection* open = snapshot_here()) return detail::run_read(*open, body);
        // The snapshot starts at the body's first statement, after every write
        // this thread made has committed; all its statements see that one state.
        const Snapshot snapshot(*this);
        if (Connection* reader = snapshot.connection()) return detail::run_read(*reader, body);
    }
    return read_locked(body);
}

template <class F>
auto Database::read_committed(F&& body) const {
    const Snapshot snapshot(*this);
    if (Connection* reader = snapshot.connection()) return detail::run_read(*reader, body);
    return read_locked(body);
}

template <class F>
auto Database::write_alone(Connection& c, F&& body) {
    // Nested, it is a savepoint of the outer transaction: its refusal undoes
    // only its own changes, and nothing is committed until the outer write
    // commits. Otherwise no shared transaction may stay open under it.
    const bool nested = write_depth_ > 0;
    // The outer write looked at the files before it began and looks again
    // once it commits; a nested one has nothing to add.
    if (!nested) require_files_intact();
    if (!nested) lock_.settle();
    try {
        c.exec(nested ? "SAVEPOINT nested_write" : "BEGIN IMMEDIATE");
    } catch (...) {
        detail::rethrow_as_store_error();
    }
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{++write_depth_};
    // Prepared, not parsed again on every write.
    auto undo = [&] {
        if (nested) {
            c.exec("ROLLBACK TO nested_write");
            c.exec("RELEASE nested_write");
        } else {
            c.exec("ROLLBACK");
        }
    };
    auto keep = [&] { c.exec(nested ? "RELEASE nested_write" : "COMMIT"); };
    try {
        using R = decltype(body(c));
        // A commit that landed in files replaced meanwhile is not kept: say so.
        if constexpr (std::is_void_v<R>) {
            body(c);
            keep();
            if (!nested) require_files_intact();
        } else {
            R result = body(c);
            // A refusal commits nothing, even if the body wrote before refusing.
            if (detail::refused(result)) undo();
            else keep();
            if (!nested) require_files_intact();
            return result;
        }
    } catch (...) {
        try {
            undo();
        } catch (...) {
        }
        detail::rethrow_as_store_error();
    }
}

template <class F>
auto Database::write(F&& body) {
    lock_.lock_to_write();
    std::unique_lock<GroupCommit> hold(lock_, std::adopt_lock);
    Connection& c = *conn_;
    if (reading_together_ || snapshot_here())
        throw StoreError("A write cannot run while reads are held together.", 0);
    // A write inside another (an audited command's store call), or under a
    // lock this thread took for more than the write, runs on its own.
    if (write_depth_ > 0 || lock_.holds() > 1) return write_alone(c, body);

    using R = decltype(body(c));
    using Held = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::optional<Held> result;
    std::exception_ptr own_failure;
    std::shared_ptr<GroupCommit::Group> group;
    try {
        require_files_intact();
        group = lock_.join();
        bool keep = true;
        {
            struct Depth {
                int& d;
                ~Depth() { --d; }
            } depth{++write_depth_};
            if constexpr (std::is_void_v<R>) {
                body(c);
                result.emplace(true);
            } else {
                result.emplace(body(c));
                // A refusal keeps nothing, even if the body wrote before refusing.
                keep = !detail::refused(*result);
            }
        }
        lock_.leave(keep);
    } catch (...) {
        own_failure = std::current_exception();
        lock_.leave(false);
    }
    lock_.commit_unless_joined();
    hold.unlock();
    // Acknowledged only once the commit that holds it is on disk.
    std::exception_ptr group_failure = group ? lock_.await(*group) : nullptr;
    if (own_failure) detail::rethrow_as_store_error(own_failure);
    if (group_failure) detail::rethrow_as_store_error(group_failure);
    if constexpr (!std::is_void_v<R>) return std::move(*result);
}

}  // namespace medivane
