/*
 * Holds the signed-in account and the revision counter in process-wide statics, and builds from
 * them the CommandContext that desk writes go through.
 */
#include "services/desk_session.h"

#include <atomic>

namespace medivane {

namespace {
// Read and written on the interface thread only (sign-in, sign-out, views' actions).
Row& current() {
    static Row row;
    return row;
}
// Atomic, unlike the row, so it can be set and read on different threads. The counter is not owned
// here and has to outlive its use.
std::atomic<RevisionCounter*> counter{nullptr};
}  // namespace

void DeskSession::sign_in(const Row& account) { current() = account; }
void DeskSession::sign_out() { current() = Row(); }
// Refers to the one static row, so a later sign_in or sign_out changes what a holder of the
// reference sees.
const Row& DeskSession::account() { return current(); }
void DeskSession::set_revision(RevisionCounter* c) { counter = c; }
RevisionCounter* DeskSession::revision() { return counter; }

CommandContext desk_context(Database& db) {
    return CommandContext(db, Actor::desk(DeskSession::account()), DeskSession::revision());
}

void record_chart_opened(Database& db, const std::string& entity, const std::string& entity_id,
                         const std::string& patient_id) {
    desk_context(db).record(chart_opened(entity, entity_id, patient_id));
}

}  // namespace medivane
