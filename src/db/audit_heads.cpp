/*
 * Keeps a tab-separated text file of audit chain heads beside a database and tests chains against
 * it. A head read by audit_head_of_file is appended by note_audit_head; later noted_audit_heads
 * parses the lines back, heads_to_hold drops those a restore superseded, and check_against_heads
 * looks the rest up in a database file. Writer and parser share one line format, kind, id, hash,
 * moment and file, so they must change together. Failure to append comes back as text, while
 * SQLite failures leave as exceptions.
 */
#include "db/audit_heads.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/clock.h"
#include "core/file_io.h"

namespace medivane {

namespace {

// A field of a line: tabs and line ends would split it.
std::string heads_field(std::string text) {
    for (char& ch : text)
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    return text;
}

// Preparing a SELECT on audit_log throws when the table is absent, so callers ask this first.
bool has_audit_log(SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'audit_log'").getInt() > 0;
}

std::string described(const NotedHead& h) {
    return "the head the " + h.kind + " of " + h.at + " noted (row " + std::to_string(h.id) + ", " + h.file + ")";
}

}  // namespace

std::string audit_heads_path(const std::string& database) { return database + ".audit-heads"; }

std::optional<std::string> note_audit_head(const std::string& database, const std::string& kind, NotedHead head,
                                           const std::string& file) {
    const std::string path = audit_heads_path(database);
    std::error_code ec;
    // With ec, a failure gives an empty path instead of an exception, and the name is then noted
    // as given.
    const std::string absolute = std::filesystem::absolute(file, ec).string();
    const std::string line = heads_field(kind) + "\t" + std::to_string(head.id) + "\t" + heads_field(head.hash) +
                             "\t" + heads_field(clock::moment_text()) + "\t" +
                             heads_field(absolute.empty() ? file : absolute) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return "Cannot write " + path + ": " + std::strerror(errno);
    // The mode given to open counts only on creation, so fchmod also narrows a file that already
    // existed.
    const bool ok = ::fchmod(fd, 0600) == 0 && write_all_synced(fd, line);
    // Saved because close may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (!ok) return "Cannot write " + path + ": " + std::strerror(saved);
    return std::nullopt;
}

std::vector<NotedHead> noted_audit_heads(const std::string& database) {
    std::vector<NotedHead> out;
    std::ifstream in(audit_heads_path(database));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
        // An empty hash between tabs still counts as a field, so the note of an empty log (id 0)
        // is kept.
        if (f.size() != 5 || (f[0] != "backup" && f[0] != "restore")) continue;
        try {
            out.push_back({f[0], std::stoll(f[1]), f[2], f[3], f[4]});
        } catch (const std::exception&) {
        }
    }
    return out;
}

std::vector<NotedHead> heads_to_hold(const std::vector<NotedHead>& noted) {
    std::vector<NotedHead> held;
    for (const NotedHead& h : noted) {
        // Needs the notes oldest first. With backups at rows 100 and 250, a restore at 100 drops
        // 250 and keeps 100.
        if (h.kind == "restore")
            held.erase(std::remove_if(held.begin(), held.end(), [&](const NotedHead& e) { return e.id > h.id; }),
                       held.end());
        held.push_back(h);
    }
    return held;
}

NotedHead audit_head_of_file(const std::string& path) {
    NotedHead head;
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    if (!has_audit_log(db)) return head;
    SQLite::Statement last(db, "SELECT id, hash FROM audit_log ORDER BY id DESC LIMIT 1");
    if (last.executeStep()) {
        head.id = last.getColumn(0).getInt64();
        head.hash = last.getColumn(1).getString();
    }
    return head;
}

std::optional<std::string> check_against_heads(const std::string& path, const std::vector<NotedHead>& heads) {
    if (heads.empty()) return std::nullopt;
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    const bool has_log = has_audit_log(db);
    // Without a log this is 0, so every head above 0 takes the missing branch and audit_log is
    // never queried.
    const std::int64_t last = has_log ? db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM audit_log").getInt64() : 0;
    std::optional<std::string> first;
    std::int64_t first_row = 0;
    for (const NotedHead& h : heads) {
        if (h.id == 0) continue;
        std::int64_t row = 0;
        std::string why;
        // A chain ending at row 80 under a head at 120 is reported as missing row 81.
        if (h.id > last) {
            row = last + 1;
            why = "audit row " + std::to_string(row) + " is missing: the chain ends at row " + std::to_string(last) +
                  ", before " + described(h);
        } else {
            SQLite::Statement at(db, "SELECT hash FROM audit_log WHERE id = ?");
            at.bind(1, h.id);
            if (at.executeStep() && at.getColumn(0).getString() == h.hash) continue;
            row = h.id;
            why = "audit row " + std::to_string(row) + " differs from " + described(h);
        }
        // The lowest row wins, whatever the order of the notes; on a tie the earlier head stays.
        if (!first || row < first_row) {
            first = why;
            first_row = row;
        }
    }
    return first;
}

}  // namespace medivane
