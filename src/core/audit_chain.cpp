/*
 * Turns an audit record into length-prefixed text and hashes that text together with the previous
 * row's hash. One append helper writes the fields, so encoding a whole record and encoding loose
 * field texts give the same bytes. No state is kept here: the caller carries each hash on to the
 * next row.
 */
#include "core/audit_chain.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/text.h"

namespace medivane {

void append_audit_field(std::string& out, std::string_view text) {
    // The size counts bytes, not characters: "desk" becomes 4:desk; and an empty field becomes 0:;
    // so it still takes its place.
    out += std::to_string(text.size());
    out += ':';
    out += text;
    out += ';';
}

void append_audit_encoding(std::string& out, const AuditRecord& r) {
    append_audit_field(out, std::to_string(r.id));
    // The order is part of what gets hashed: moving, adding or dropping a field changes the hash
    // recomputed for rows already stored.
    for (const std::string* f : {&r.at, &r.user_id, &r.username, &r.user_name, &r.role, &r.door, &r.address,
                                 &r.action, &r.entity, &r.entity_id, &r.patient_id, &r.summary})
        append_audit_field(out, *f);
}

AuditRecord system_audit(std::string action, std::string entity, std::string entity_id, std::string summary) {
    AuditRecord r;
    r.username = "system";
    r.user_name = "Workstation";
    r.door = "desk";
    r.action = std::move(action);
    r.entity = std::move(entity);
    r.entity_id = std::move(entity_id);
    r.summary = std::move(summary);
    return r;
}

std::string audit_encoding(const AuditRecord& r) {
    std::string out;
    append_audit_encoding(out, r);
    return out;
}

std::string audit_hash(std::string_view previous_hash, std::string_view encoding) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, previous_hash.data(), previous_hash.size()) == 1 &&
                    EVP_DigestUpdate(ctx, encoding.data(), encoding.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &size) == 1;
    // Runs before the throw so that a failed digest does not leak the context; freeing null does
    // nothing.
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("SHA-256 is not available.");
    return lower_hex(digest, size);
}

}  // namespace medivane
