#pragma once
// What every command runs with: the store, the actor and the LAN revision
// counter, which goes up after every write whichever door it came through,
// so open bed boards and tablets see desk writes as soon as LAN ones.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "services/commands/actor.h"
#include "services/commands/outcome.h"
#include "services/revision_counter.h"

namespace medivane {

class CommandContext {
public:
    CommandContext(Database& db, Actor actor, RevisionCounter* revision = nullptr)
        : db_(db), actor_(std::move(actor)), revision_(revision) {}

    Database& db() const { return db_; }
    const Actor& actor() const { return actor_; }

    // Runs a store write together with its audit row: body(db, audit) makes
    // the store calls and may complete the row (the new record's id, what
    // changed); the row is written in the same transaction only when the
    // outcome is a success. A successful outcome raises the revision.
    template <class F>
    auto write(AuditRecord audit, F&& body) {
        using R = decltype(body(db_, audit));
        std::optional<R> outcome;
        stamp(audit);
        if (before_write_) before_write_();
        db_.write_audited(audit, [&](AuditRecord& row) {
            outcome.emplace(body(db_, row));
            return outcome->ok();
        });
        if (outcome->ok()) written();
        return std::move(*outcome);
    }
    // A row for something done that changes no record (a chart opened, a
    // sign-out), in a write of its own.
    void record(AuditRecord audit) const {
        stamp(audit);
        db_.record_audit(std::move(audit));
    }
    void written() const {
        if (revision_) revision_->bump();
    }
    // Runs just before a write takes the store: tests change the file there,
    // as another desk could, to show that a command decides on what its own
    // write reads and not on what it read earlier.
    void set_before_write(std::function<void()> hook) { before_write_ = std::move(hook); }

private:
    void stamp(AuditRecord& audit) const;

    Database& db_;
    Actor actor_;
    RevisionCounter* revision_;
    std::function<void()> before_write_;
};

// The start of an audit row: what was done, to which record, for which patient.
AuditRecord audit_of(std::string action, std::string entity, std::string entity_id = "", std::string patient_id = "",
                     std::string summary = "");

// A chart read, the same at both doors: nothing changed, so the summary says what was done.
AuditRecord chart_opened(std::string entity, std::string entity_id, std::string patient_id);

// "field: old → new" for each field whose text changes, joined by "; "
// (blank shows as "—"); "" when nothing changes.
std::string changes(const std::vector<std::array<std::string, 3>>& fields);

}  // namespace medivane
