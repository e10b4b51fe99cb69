#pragma once
// The seam between the sync worker and the place outbox changes go: the
// region's PostgreSQL database in the workstation, a fake in tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"

namespace medivane {

// Where the changes go, as the settings say.
struct Upstream {
    std::string url;             // upstream_url: a libpq URI, its password kept elsewhere
    std::string passfile;        // libpq's password file beside the database
    std::string workstation_id;  // this workstation's UUID, the first half of every upstream key
    bool operator==(const Upstream&) const = default;
};

class OutboxSender {
public:
    virtual ~OutboxSender() = default;
    // Sends the changes (Pending rows in id order) in one upstream
    // transaction. Answers the highest outbox id the upstream has committed,
    // 0 for none. Throws when the upstream did not confirm: then none of the
    // rows count as sent, though some may have arrived (a resend is absorbed
    // by the upstream key). Throws SyncConflict, storing nothing, when a key
    // is taken upstream by a different change.
    virtual std::int64_t send(const std::vector<OutboxChange>& batch) = 0;
    // Makes sure the upstream can be reached, for a pass with nothing to send; throws when not.
    virtual void check() = 0;
};

// The upstream holds a different change under a key of the batch: the batch
// is not a replay, and storing it "once" would drop it. Nothing of the batch
// was stored upstream, and nothing of it may be marked Synced here.
class SyncConflict : public std::runtime_error {
public:
    SyncConflict(std::int64_t outbox_id, const std::string& what) : std::runtime_error(what), outbox_id_(outbox_id) {}
    std::int64_t outbox_id() const { return outbox_id_; }

private:
    std::int64_t outbox_id_;
};

using SenderFactory = std::function<std::unique_ptr<OutboxSender>(const Upstream&)>;

}  // namespace medivane
