#pragma once
// Holds the store as a long write does: while one lives, a write of its own
// (on a thread of its own) sits inside the store lock and writes nothing, so
// every other write waits for the store. Reads do not wait: they read what is
// committed. The holding write counts as one write of the group that the
// waiting writes then share.
#include <atomic>
#include <latch>
#include <thread>

#include "core/audit_chain.h"
#include "db/database.h"

namespace medivane::testing {

class HeldStore {
public:
    explicit HeldStore(Database& db)
        : holder_([this, &db] {
              AuditRecord r = system_audit("hold_store", "settings", "", "");
              db.write_audited(r, [this](AuditRecord&) {
                  inside_.count_down();
                  release_.wait();
                  return false;  // nothing to keep
              });
          }) {
        inside_.wait();
    }
    ~HeldStore() { release(); }
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;

    // Lets the store go (once) and waits until the holding write has ended.
    void release() {
        if (!holder_.joinable()) return;
        release_.count_down();
        holder_.join();
    }

private:
    std::latch inside_{1}, release_{1};
    std::thread holder_;
};

}  // namespace medivane::testing
