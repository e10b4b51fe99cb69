/*
 * Fills in the parts of an audit row: who acted and through which door, what was done to which
 * record, and which fields changed.
 */
#include "services/commands/command_context.h"

namespace medivane {

void CommandContext::stamp(AuditRecord& audit) const {
    audit.user_id = actor_.user_id;
    audit.username = actor_.username;
    audit.user_name = actor_.name;
    audit.role = actor_.role;
    // Only the kind of door goes here; the address has a field of its own, unlike in door_text.
    audit.door = actor_.door == Door::Desk ? "desk" : "LAN";
    audit.address = actor_.address;
}

AuditRecord audit_of(std::string action, std::string entity, std::string entity_id, std::string patient_id,
                     std::string summary) {
    AuditRecord r;
    r.action = std::move(action);
    r.entity = std::move(entity);
    r.entity_id = std::move(entity_id);
    r.patient_id = std::move(patient_id);
    r.summary = std::move(summary);
    return r;
}

AuditRecord chart_opened(std::string entity, std::string entity_id, std::string patient_id) {
    return audit_of("open_chart", std::move(entity), std::move(entity_id), std::move(patient_id), "chart opened");
}

std::string changes(const std::vector<std::array<std::string, 3>>& fields) {
    std::string out;
    auto shown = [](const std::string& v) { return v.empty() ? std::string("\u2014") : v; };
    for (const auto& [name, before, after] : fields) {
        // Unchanged fields are left out: stock from "5" to "15" beside an equal name gives just
        // "stock: 5 → 15".
        if (before == after) continue;
        if (!out.empty()) out += "; ";
        out += name + ": " + shown(before) + " \u2192 " + shown(after);
    }
    return out;
}

}  // namespace medivane
