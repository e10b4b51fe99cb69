#pragma once
// The audit trail checked against the copy the regional database holds: its
// rows go upstream through the outbox (entity "audit", the row's hash in the
// payload), out of reach of whoever edits the file here. A row taken off
// the chain's end, or a chain rewritten and rehashed, no longer matches.
#include <string>

namespace medivane {

struct UpstreamAuditCheck {
    bool ok = false;
    // What was compared and "audit chain intact", or the first row that
    // differs or is missing, or why nothing could be compared.
    std::string text;
};

// Compares the audit rows of the database file at db_path, under each of its
// replication identities, with those the regional database named by its
// upstream_url holds. Rows not sent yet are no fault; a row upstream that is
// missing here, a hash that differs, or a row marked sent that is not
// upstream is. Writes nothing anywhere.
UpstreamAuditCheck verify_audit_upstream(const std::string& db_path);

}  // namespace medivane
