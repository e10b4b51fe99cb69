#pragma once
// The audit chain's heads, noted outside the database file. Every backup
// appends the head of the copy it wrote (its last row's id and hash) to
// "{database}.audit-heads" beside the database, and every restore the head
// of the file it put in place. A chain from which rows were taken off the end,
// or that was rewritten and rehashed, no longer reaches a head noted before:
// verify and restore compare against them. Whoever can write that file as
// well can remove the notes too; the regional database is the anchor beyond
// this computer (services/upstream_audit.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace medivane {

struct NotedHead {
    std::string kind;  // "backup" or "restore"
    std::int64_t id = 0;
    std::string hash;
    std::string at;    // moment text
    std::string file;  // the backup written or restored
};

std::string audit_heads_path(const std::string& database);
// Appends the head (id and hash) to the database's heads file (created
// owner-only) as noted now by a backup or restore ("backup", "restore") of
// file. Why it could not be written, or nothing.
std::optional<std::string> note_audit_head(const std::string& database, const std::string& kind, NotedHead head,
                                           const std::string& file);
// Every noted head, oldest first; unreadable lines are skipped.
std::vector<NotedHead> noted_audit_heads(const std::string& database);
// The heads the database's chain must still reach: every one noted, except
// those a later restore took back (beyond the restored chain's end).
std::vector<NotedHead> heads_to_hold(const std::vector<NotedHead>& noted);

// The last audit row (id and hash) of the database file at path, read through
// a connection of its own; id 0 for an empty log or a file without one.
NotedHead audit_head_of_file(const std::string& path);
// Why the chain of the file at path does not reach the heads, naming the first
// row that differs or is missing; nothing when it reaches every one.
std::optional<std::string> check_against_heads(const std::string& path, const std::vector<NotedHead>& heads);

}  // namespace medivane
