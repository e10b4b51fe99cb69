#pragma once
// What every command runs with: the store, the actor and the LAN revision
// counter, which goes up after every write whichever door it came through,
// so open bed boards and tablets see desk writes as soon as LAN ones.
#include <utility>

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

    // Runs a store write; a successful outcome raises the revision.
    template <class F>
    auto write(F&& body) {
        auto outcome = body(db_);
        if (outcome.ok()) written();
        return outcome;
    }
    void written() const {
        if (revision_) revision_->bump();
    }

private:
    Database& db_;
    Actor actor_;
    RevisionCounter* revision_;
};

}  // namespace medivane
