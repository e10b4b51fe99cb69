#include "services/revision_counter.h"

#include "core/clock.h"

namespace medivane {

RevisionCounter::RevisionCounter() : changed_at_(clock::moment_text()) {}

std::int64_t RevisionCounter::get() const {
    std::lock_guard lock(lock_);
    return revision_;
}

std::int64_t RevisionCounter::bump() {
    std::lock_guard lock(lock_);
    // The time is taken under the lock so that a higher revision never carries an earlier time.
    changed_at_ = clock::moment_text();
    return ++revision_;
}

std::string RevisionCounter::last_change_time() const {
    std::lock_guard lock(lock_);
    return changed_at_;
}

RevisionCounter::Snapshot RevisionCounter::snapshot() const {
    std::lock_guard lock(lock_);
    return {revision_, changed_at_};
}

}  // namespace medivane
