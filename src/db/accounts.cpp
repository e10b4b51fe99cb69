#include "db/connection.h"

#include "core/clock.h"
#include "core/text.h"
#include "db/fields.h"

namespace medivane {

namespace {

const char* const kUserColumns =
    "id, username, full_name, role, department, is_active, created_at, last_login";

// A password is used exactly as typed, but one made only of white space is no password.
bool usable_password(const std::string& password) { return !trim(password).empty(); }

bool has_password(const Json& account) {
    auto it = account.find("password");
    return it != account.end() && it->is_string() && usable_password(it->get_ref<const std::string&>());
}

// Required text value; a missing key fails the operation like a NOT NULL column would.
std::string required_text(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string()) throw StoreError(std::string("missing text value: ") + key, 0);
    return it->get<std::string>();
}

}  // namespace

OptRow Database::get_active_account(const std::string& username) const {
    return read([&](Connection& c) {
        return c.one("SELECT * FROM users WHERE username = ? AND is_active = 1", username);
    });
}

void Database::record_login(const std::string& user_id, const std::string& password_hash, const std::string& salt) {
    write([&](Connection& c) {
        c.exec("UPDATE users SET last_login = ? WHERE id = ? AND password_hash = ? AND salt = ?",
               clock::moment_text(), user_id, password_hash, salt);
    });
}

std::pair<OptRow, std::string> Database::authenticate_user(const std::string& username, const std::string& password,
                                                          const std::string& address) {
    const std::string name = trim(username);
    if (const std::int64_t wait = sign_ins_.wait_seconds(name, address))
        return {std::nullopt, too_many_failures_message(wait)};
    // The key derivation (~36 ms) runs outside the store lock so a sign-in
    // does not stall the LAN threads and the sync worker.
    OptRow row = get_active_account(name);
    if (!row) {
        sign_ins_.record_failure(name, address);
        return {std::nullopt, "Invalid username or account deactivated."};
    }
    if (!verify_password(password, row->text("salt"), row->text("password_hash"))) {
        sign_ins_.record_failure(name, address);
        return {std::nullopt, "Incorrect password."};
    }
    sign_ins_.record_success(name, address);
    record_login(row->text("id"), row->text("password_hash"), row->text("salt"));
    return {row, "Success"};
}

// Newest first; accounts made in the same second keep their order of creation
// (rowid), so a page boundary never splits them differently between reads.
Rows Database::get_users() const {
    return read([](Connection& c) {
        return c.all(std::string("SELECT ") + kUserColumns + " FROM users ORDER BY created_at DESC, rowid DESC");
    });
}

std::int64_t Database::count_users() const {
    return read([](Connection& c) { return c.count("SELECT COUNT(*) FROM users"); });
}

Rows Database::get_users_page(int offset, int limit) const {
    return read([&](Connection& c) {
        return c.all(std::string("SELECT ") + kUserColumns +
                         " FROM users ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?",
                     limit, offset);
    });
}

OpResult Database::create_user(const Json& account) {
    if (!has_password(account)) return {false, "A password is required to create an account."};
    const std::string username = required_text(account, "username");
    const std::string full_name = required_text(account, "full_name");
    // Plain references, not structured bindings: the write lambdas capture them,
    // which clang before 16 refuses for bindings (the fuzzing build uses clang).
    const auto hashed = hash_seed_password(account["password"].get<std::string>());
    const std::string& hash = hashed.first;
    const std::string& salt = hashed.second;
    const std::string id = make_id("usr-");
    try {
        return write([&](Connection& c) -> OpResult {
            c.exec("INSERT INTO users (id, username, password_hash, salt, full_name, role, department, is_active, "
                   "created_at, last_login) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, NULL)",
                   id, trim(username), hash, salt, trim(full_name), field_or(account, "role", "NURSE"),
                   field_or(account, "department", "General"), clock::moment_text());
            record_outbox(c, "user", id, "CREATE",
                          Json{{"username", username}, {"role", field_or(account, "role", nullptr)}});
            return {true, id};
        });
    } catch (const StoreError& e) {
        if (!e.is_unique_violation()) throw;
        return {false, "Username '" + username + "' already exists. Please pick another."};
    }
}

OpResult Database::update_user_status(const std::string& user_id, bool active) {
    return write([&](Connection& c) -> OpResult {
        // The hospital must keep a way in: the last active administrator stays active.
        if (!active && c.count("SELECT COUNT(*) FROM users WHERE id = ? AND is_active = 1 AND instr(role, 'ADMIN') > 0",
                               user_id) > 0 &&
            c.count("SELECT COUNT(*) FROM users WHERE id <> ? AND is_active = 1 AND instr(role, 'ADMIN') > 0",
                    user_id) == 0)
            return {false, kLastAdminMessage};
        c.exec("UPDATE users SET is_active = ? WHERE id = ?", active ? 1 : 0, user_id);
        record_outbox(c, "user", user_id, "STATUS_UPDATE", Json{{"is_active", active}});
        return {true, ""};
    });
}

bool Database::reset_user_password(const std::string& user_id, const std::string& new_password) {
    if (!usable_password(new_password)) return false;
    const auto hashed = hash_seed_password(new_password);
    const std::string& hash = hashed.first;
    const std::string& salt = hashed.second;
    return write([&](Connection& c) {
        c.exec("UPDATE users SET password_hash = ?, salt = ? WHERE id = ?", hash, salt, user_id);
        return true;
    });
}

OpResult Database::create_doctor_with_credentials(const Json& doctor, const Json& account) {
    if (!has_password(account)) return {false, "A password is required to create an account."};
    const std::string username = required_text(account, "username");
    const std::string name = required_text(doctor, "name");
    const Json department = field_or(doctor, "department", nullptr);
    const std::optional<double> fee = json_real(field_or(doctor, "fee", 100.0));
    if (!fee) throw StoreError("The doctor's fee is not a number.", 0);
    const auto hashed = hash_seed_password(account["password"].get<std::string>());
    const std::string& hash = hashed.first;
    const std::string& salt = hashed.second;
    const std::string user_id = make_id("usr-doc-");
    const std::string doctor_id = make_id("doc-");
    try {
        return write([&](Connection& c) -> OpResult {
            c.exec("INSERT INTO users (id, username, password_hash, salt, full_name, role, department, is_active, "
                   "created_at) VALUES (?, ?, ?, ?, ?, 'DOCTOR', ?, 1, ?)",
                   user_id, trim(username), hash, salt, trim(name), field_or(doctor, "department", "Cardiology"),
                   clock::moment_text());
            c.exec("INSERT INTO doctors (id, name, specialty, department, room, fee, status, phone, qualifications, "
                   "user_id) VALUES (?, ?, ?, ?, ?, ?, 'Available', ?, ?, ?)",
                   doctor_id, trim(name), field_or(doctor, "specialty", department), department,
                   field_or(doctor, "room", "OPD-101"), *fee, field_or(doctor, "phone", ""),
                   field_or(doctor, "qualifications", "MD"), user_id);
            Json payload = doctor;
            payload["id"] = doctor_id;
            payload["user_id"] = user_id;
            record_outbox(c, "doctor", doctor_id, "CREATE", payload);
            return {true, doctor_id};
        });
    } catch (const StoreError& e) {
        if (!e.is_unique_violation()) throw;
        return {false, "Username '" + username + "' already exists."};
    }
}

Rows Database::get_doctors() const {
    return read([](Connection& c) { return c.all("SELECT * FROM doctors ORDER BY name ASC"); });
}

}  // namespace medivane
