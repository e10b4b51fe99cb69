#pragma once
// The audit trail's rows and their hash chain. Each row's hash is
// SHA-256(previous row's hash ‖ the row's canonical encoding), so a row edited
// or removed afterwards breaks every hash from it onwards.
#include <cstdint>
#include <string>
#include <string_view>

namespace medivane {

struct AuditRecord {
    std::int64_t id = 0;      // given by the store
    std::string at;           // YYYY-MM-DD HH:MM:SS, given by the store
    std::string user_id;      // the account's id; "" for the workstation itself
    std::string username;
    std::string user_name;    // the account's full name
    std::string role;
    std::string door;         // "desk" or "LAN"
    std::string address;      // the LAN client's address; "" at the desk
    std::string action;       // the command's name, or what was done ("open_chart", "sign_in", ...)
    std::string entity;       // "patient", "prescription", "user", "settings", ...
    std::string entity_id;
    std::string patient_id;   // "" when no patient is concerned
    std::string summary;      // what changed; never a password, hash or secret
};

// A row for something the workstation did by itself (the daily backup) or
// that was run from its command line.
AuditRecord system_audit(std::string action, std::string entity, std::string entity_id, std::string summary);

// The row's fields, id first, each as its byte length, ':' and the bytes,
// then ';'. No text can make two different rows encode alike.
std::string audit_encoding(const AuditRecord& r);
// Appends the encoding to out (the verifier reuses one buffer for every row).
void append_audit_encoding(std::string& out, const AuditRecord& r);
// One field of the encoding, for a reader that has the fields as texts in
// AuditRecord's order (the id's decimal text first).
void append_audit_field(std::string& out, std::string_view text);

// Lowercase hex SHA-256 of previous_hash's text followed by encoding. The
// first row's previous hash is "".
std::string audit_hash(std::string_view previous_hash, std::string_view encoding);

}  // namespace medivane
