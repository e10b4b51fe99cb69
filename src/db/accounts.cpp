/*
 * Signs staff in and keeps the account and doctor rows in the database. Queries run in lambdas
 * handed to read or write, and where a change has an audit or outbox row, that row goes into the
 * same write. authenticate_user ties the sign-in steps together: it looks the account up, asks
 * sign_ins_ whether the name is locked, verifies the password outside read and write, then records
 * the failure or the login. Account changes answer with an OpResult whose text is a new id, a
 * message or empty.
 */
#include "db/connection.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/text.h"

namespace medivane {

namespace {

// Leaves out password_hash and salt, so listings never carry them. A row read with these columns
// cannot be given to record_login, which needs both.
const char* const kUserColumns =
    "id, username, full_name, role, department, is_active, created_at, last_login";

OpResult user_not_found() { return {false, "User not found.", Refusal::NotFound}; }

// Selects every column because authenticate_user verifies against the row's salt and hash. A
// deactivated account gives no row, just like a name that does not exist.
OptRow active_account(Connection& c, const std::string& username) {
    return c.one("SELECT * FROM users WHERE username = ? AND is_active = 1", username);
}

}  // namespace

OptRow Database::get_active_account(const std::string& username) const {
    return read([&](Connection& c) { return active_account(c, username); });
}

OptRow Database::get_committed_active_account(const std::string& username) const {
    return read_committed([&](Connection& c) { return active_account(c, username); });
}

namespace {

// A sign-in's audit row: the desk's dialog signs in from kThisWorkstation,
// anything else came over the LAN.
AuditRecord sign_in_row(const std::string& action, const std::string& username, const std::string& address,
                        std::string summary) {
    // The user's id, full name and role are not set here, since a failed attempt may belong to no
    // account; record_login fills them in.
    AuditRecord r;
    r.username = username;
    const bool desk = address == Database::kThisWorkstation;
    r.door = desk ? "desk" : "LAN";
    r.address = desk ? "" : address;
    r.action = action;
    r.entity = "session";
    r.summary = std::move(summary);
    return r;
}

}  // namespace

// The name is written as given, so the caller must already have swapped one that is no account's
// for its unknown_name_tag.
void Database::record_sign_in_attempt(const std::string& action, const std::string& username,
                                      const std::string& address, const std::string& why) {
    record_audit(sign_in_row(action, username, address, why));
}

void Database::record_login(const Row& account, const std::string& address) {
    write([&](Connection& c) {
        // Matching the hash and salt as well as the id ties the update to the password that was
        // verified: if reset_user_password changed them after the account was read, no row matches
        // and last_login stays as it was.
        c.exec("UPDATE users SET last_login = ? WHERE id = ? AND password_hash = ? AND salt = ?",
               clock::moment_text(), account.text("id"), account.text("password_hash"), account.text("salt"));
        AuditRecord r = sign_in_row("sign_in", account.text("username"), address, "signed in");
        r.user_id = r.entity_id = account.text("id");
        r.user_name = account.text("full_name");
        r.role = account.text("role");
        append_audit(c, r);
    });
}

std::pair<OptRow, std::string> Database::authenticate_user(const std::string& username, const std::string& password,
                                                          const std::string& address) {
    // The trimmed name serves the lookup, the throttle and the trail, so " anna " and "anna" share
    // one failure count. The password is used exactly as typed.
    const std::string name = trim(username);
    OptRow row = get_active_account(name);
    // A name that is no account's may be a password typed in the wrong field:
    // the trail keeps only its keyed hash.
    const std::string recorded = row ? name : unknown_name_tag(name);
    // Asked before verify_password, so a locked name costs no key derivation. This return also
    // bypasses record_failure: attempts made during a lock are logged but do not add to the count.
    if (const std::int64_t wait = sign_ins_.wait_seconds(name, address)) {
        std::string message = too_many_failures_message(wait);
        record_sign_in_attempt("sign_in_throttled", recorded, address, message);
        return {std::nullopt, message};
    }
    // Both kinds of failure, no such account and wrong password, pass through here, so each counts
    // towards the lock and leaves an audit row.
    auto failed = [&](const char* message) -> std::pair<OptRow, std::string> {
        sign_ins_.record_failure(name, address);
        record_sign_in_attempt("sign_in_failed", recorded, address, message);
        return {std::nullopt, message};
    };
    // The key derivation (~36 ms) runs outside the store lock so a sign-in
    // does not stall the LAN threads and the sync worker.
    if (!row) return failed("Invalid username or account deactivated.");
    if (!verify_password(password, row->text("salt"), row->text("password_hash"))) return failed("Incorrect password.");
    sign_ins_.record_success(name, address);
    record_login(*row, address);
    // The row was read before record_login ran, so its last_login still holds the value from
    // before this sign-in.
    return {row, "Success"};
}

// Newest first; accounts made in the same second keep their order of creation
// (rowid), so a page boundary never splits them differently between reads.
Rows Database::get_users() const {
    return read([](Connection& c) {
        return c.all(std::string("SELECT ") + kUserColumns + " FROM users ORDER BY created_at DESC, rowid DESC");
    });
}

// Deactivated accounts are counted too, matching the rows that get_users_page pages through.
std::int64_t Database::count_users() const {
    return read([](Connection& c) { return c.count("SELECT COUNT(*) FROM users"); });
}

Rows Database::get_users_page(int offset, int limit) const {
    return read([&](Connection& c) {
        // The values are bound in the order of the placeholders, limit before offset, though the
        // parameters come the other way round. An offset of 20 with a limit of 10 gives the 21st
        // to 30th accounts.
        return c.all(std::string("SELECT ") + kUserColumns +
                         " FROM users ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?",
                     limit, offset);
    });
}

OpResult Database::create_user(const StaffAccountRecord& a) {
    const std::string id = make_id("usr-");
    try {
        return write([&](Connection& c) -> OpResult {
            c.exec("INSERT INTO users (id, username, password_hash, salt, full_name, role, department, is_active, "
                   "created_at, last_login) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, NULL)",
                   id, a.username, a.password.hash, a.password.salt, a.full_name, a.role, a.department,
                   clock::moment_text());
            // Peers get the user name and role; the hash and salt stay out of the outbox.
            record_outbox(c, "user", id, "CREATE", Json{{"username", a.username}, {"role", a.role}});
            return {true, id};
        });
    } catch (const StoreError& e) {
        // A duplicate is found by the insert itself rather than by a query beforehand, which would
        // leave a gap between looking and inserting. Other store errors go on to the caller.
        if (!e.is_unique_violation()) throw;
        return {false, "Username '" + a.username + "' already exists. Please pick another."};
    }
}

OpResult Database::update_user_status(const std::string& user_id, bool active) {
    return write([&](Connection& c) -> OpResult {
        auto user = c.one("SELECT is_active, role FROM users WHERE id = ?", user_id);
        if (!user) return user_not_found();
        // The hospital must keep a way in: the last active administrator stays active.
        const bool active_admin = !user->is_null("is_active") && user->integer("is_active") == 1 &&
                                  user->text("role").find("ADMIN") != std::string::npos;
        // With two active administrators, deactivating the first finds a count of 1 and goes
        // ahead; deactivating the second finds 0 and is refused. Both the find above and instr
        // here look for ADMIN anywhere in the role, case included, and must stay alike, or the two
        // would disagree on who is an administrator.
        if (!active && active_admin &&
            c.count("SELECT COUNT(*) FROM users WHERE id <> ? AND is_active = 1 AND instr(role, 'ADMIN') > 0",
                    user_id) == 0)
            return {false, kLastAdminMessage};
        c.exec("UPDATE users SET is_active = ? WHERE id = ?", active ? 1 : 0, user_id);
        record_outbox(c, "user", user_id, "STATUS_UPDATE", Json{{"is_active", active}});
        return {true, ""};
    });
}

OpResult Database::reset_user_password(const std::string& user_id, const PasswordRecord& password) {
    return write([&](Connection& c) -> OpResult {
        // No row changed means no account has this id. Hash and salt are replaced in one
        // statement, as neither verifies a password without its partner.
        if (c.exec("UPDATE users SET password_hash = ?, salt = ? WHERE id = ?", password.hash, password.salt,
                   user_id) == 0)
            return user_not_found();
        return {true, ""};
    });
}

OpResult Database::create_doctor_with_credentials(const DoctorRecord& d, const std::string& username,
                                                  const PasswordRecord& password) {
    const std::string user_id = make_id("usr-doc-");
    const std::string doctor_id = make_id("doc-");
    try {
        // Both inserts and the outbox row share one write. The account goes first because the
        // doctor's row points to it, and a user name already taken throws before any doctor is
        // inserted.
        return write([&](Connection& c) -> OpResult {
            c.exec("INSERT INTO users (id, username, password_hash, salt, full_name, role, department, is_active, "
                   "created_at) VALUES (?, ?, ?, ?, ?, 'DOCTOR', ?, 1, ?)",
                   user_id, username, password.hash, password.salt, d.name, d.department, clock::moment_text());
            c.exec("INSERT INTO doctors (id, name, specialty, department, room, fee, status, phone, qualifications, "
                   "user_id) VALUES (?, ?, ?, ?, ?, ?, 'Available', ?, ?, ?)",
                   doctor_id, d.name, d.specialty, d.department, d.room, from_cents(d.fee), d.phone,
                   d.qualifications, user_id);
            // The profile as peers know it; neither the user name nor the password.
            record_outbox(c, "doctor", doctor_id, "CREATE",
                          Json{{"name", d.name},
                               {"department", d.department},
                               {"specialty", d.specialty},
                               {"room", d.room},
                               {"fee", from_cents(d.fee)},
                               {"phone", d.phone},
                               {"qualifications", d.qualifications},
                               {"id", doctor_id},
                               {"user_id", user_id}});
            // The text is the doctor's id, not the id of the account made with it.
            return {true, doctor_id};
        });
    } catch (const StoreError& e) {
        if (!e.is_unique_violation()) throw;
        return {false, "Username '" + username + "' already exists."};
    }
}

Rows Database::get_doctors() const {
    // Doctors are listed whatever their status, and those with equal names come in no fixed order.
    return read([](Connection& c) { return c.all("SELECT * FROM doctors ORDER BY name ASC"); });
}

}  // namespace medivane
