#pragma once
// Staff accounts: creating staff members and doctors, turning accounts off
// and on, and resetting passwords.
#include <string>

#include "core/money.h"
#include "services/commands/command_context.h"

namespace medivane {

// The roles a staff account can be made with; DOCTOR comes only with a doctor's profile.
inline constexpr const char* kStaffRoles[] = {"NURSE", "PHARMACIST", "BILLING_CLERK", "ADMIN"};

struct NewStaff {
    std::string full_name;
    std::string role;
    std::string department;  // as typed; may be empty
    std::string username;
    std::string password;    // used exactly as typed
};

struct NewDoctor {
    std::string name;
    std::string department;
    std::string specialty;  // "" = the department
    std::string room;
    Cents fee = 0;
    std::string phone;
    std::string qualifications;
    std::string username;
    std::string password;  // used exactly as typed
};

// The new account's ID.
Outcome<std::string> create_user(CommandContext& ctx, const NewStaff& staff);
// The new doctor's ID; the DOCTOR account is made with it in the same write.
Outcome<std::string> create_doctor_with_credentials(CommandContext& ctx, const NewDoctor& doctor);
// Refused for an unknown account, for the actor's own account, and for the last active administrator.
Outcome<Done> update_user_status(CommandContext& ctx, const std::string& user_id, bool active);
// Refused for a blank password and an unknown account; leaves no outbox row.
Outcome<Done> reset_user_password(CommandContext& ctx, const std::string& user_id, const std::string& password);

}  // namespace medivane
