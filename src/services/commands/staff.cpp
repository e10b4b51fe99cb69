/*
 * Creates staff and doctor accounts, switches accounts on and off, and resets passwords. Input is
 * trimmed and checked first, then the password is turned into a hash and salt, and the store is
 * called last, inside ctx.write. That order spares refused input the slow derivation and keeps the
 * derivation out of the write. The plain password goes no further than the hashing: the store
 * receives a PasswordRecord, and the audit summaries name the account alone.
 */
#include "services/commands/staff.h"

#include <algorithm>
#include <iterator>

#include "core/text.h"

namespace medivane {

namespace {

// Held in cents and inclusive: 500000 passes, 500001 is refused.
constexpr Cents kMaxFee = 500000;  // 5,000.00

// A password counts only if it is more than white space; it is kept exactly as typed.
bool blank(const std::string& password) { return trim(password).empty(); }

// The key derivation (~36 ms) runs here, before the store's write takes its lock.
PasswordRecord password_record(const std::string& password) {
    auto [hash, salt] = hash_seed_password(password);
    return {std::move(hash), std::move(salt)};
}

}  // namespace

Outcome<std::string> create_user(CommandContext& ctx, const NewStaff& staff) {
    StaffAccountRecord r;
    r.full_name = trim(staff.full_name);
    r.username = trim(staff.username);
    if (r.full_name.empty() || r.username.empty() || blank(staff.password))
        return invalid("Please complete Full Name, Username, and Password.");
    // The role must match the list exactly. DOCTOR is not in it, so such an account cannot be made
    // here without a doctor's profile.
    if (std::find(std::begin(kStaffRoles), std::end(kStaffRoles), staff.role) == std::end(kStaffRoles))
        return invalid("Unknown role '" + staff.role + "'.");
    r.role = staff.role;
    r.department = staff.department;
    r.password = password_record(staff.password);
    return ctx.write(audit_of("create_user", "user"), [&](Database& db, AuditRecord& audit) {
        Outcome<std::string> made = id_or_refused(db.create_user(r));
        // The ID exists only if the store made the account; after a refusal the entity ID stays
        // empty.
        if (made) audit.entity_id = made.value();
        audit.summary = "account " + r.username + " (" + r.role + ") for " + r.full_name;
        return made;
    });
}

Outcome<std::string> create_doctor_with_credentials(CommandContext& ctx, const NewDoctor& doctor) {
    DoctorRecord r;
    r.name = trim(doctor.name);
    r.department = trim(doctor.department);
    const std::string username = trim(doctor.username);
    if (r.name.empty() || r.department.empty() || username.empty() || blank(doctor.password))
        return invalid("Please complete Doctor Name, Department, Username, and Password.");
    if (doctor.fee < 0 || doctor.fee > kMaxFee)
        return invalid("The consultation fee must be between 0.00 and " + cents_text(kMaxFee) + ".");
    r.specialty = trim(doctor.specialty);
    // With department "Cardiology" and a blank specialty, the doctor is stored with the specialty
    // "Cardiology".
    if (r.specialty.empty()) r.specialty = r.department;
    r.room = trim(doctor.room);
    r.fee = doctor.fee;
    r.phone = trim(doctor.phone);
    r.qualifications = trim(doctor.qualifications);
    const PasswordRecord password = password_record(doctor.password);
    return ctx.write(audit_of("create_doctor_with_credentials", "doctor"), [&](Database& db, AuditRecord& audit) {
        // Profile and account go to the store in one call, so this code never has to undo one when
        // the other is refused, for example over the username.
        Outcome<std::string> made = id_or_refused(db.create_doctor_with_credentials(r, username, password));
        if (made) audit.entity_id = made.value();
        audit.summary = r.name + " (" + r.specialty + "), account " + username;
        return made;
    });
}

Outcome<Done> update_user_status(CommandContext& ctx, const std::string& user_id, bool active) {
    // Whoever is signed in keeps a way back: turning oneself off waits for another administrator.
    if (!active && !ctx.actor().user_id.empty() && ctx.actor().user_id == user_id)
        return invalid("You cannot disable the account you are signed in with.");
    return ctx.write(audit_of("update_user_status", "user", user_id), [&](Database& db, AuditRecord& audit) {
        // Read before the update, so that the summary shows the old state beside the new one. For
        // an unknown ID the summary stays empty and the answer is left to the store's result.
        if (const OptRow account = db.get_user_by_id(user_id))
            audit.summary = account->text("username") + ": " +
                            changes({{"active", account->integer("is_active") ? "yes" : "no", active ? "yes" : "no"}});
        return done_or_refused(db.update_user_status(user_id, active));
    });
}

Outcome<Done> reset_user_password(CommandContext& ctx, const std::string& user_id, const std::string& password) {
    if (blank(password)) return invalid("The new password cannot be blank.");
    // Derived before ctx.write, so the lock is not held during the slow hashing.
    const PasswordRecord record = password_record(password);
    return ctx.write(audit_of("reset_user_password", "user", user_id), [&](Database& db, AuditRecord& audit) {
        // The account is looked up for its username; the summary says that a reset was asked for
        // and nothing about the password.
        if (const OptRow account = db.get_user_by_id(user_id))
            audit.summary = account->text("username") + ": password reset";
        return done_or_refused(db.reset_user_password(user_id, record));
    });
}

}  // namespace medivane
