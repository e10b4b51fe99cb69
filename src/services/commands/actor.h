#pragma once
// Who asks for a write and through which door. Every command takes one, so
// the rules (and later the audit trail) see the desk and the LAN alike.
#include <string>

#include "core/row.h"

namespace medivane {

enum class Door { Desk, Lan };

struct Actor {
    std::string user_id;   // the account's id ("" for the system itself)
    std::string username;  // the account's user name
    std::string name;      // the account's full name
    std::string role;      // ADMIN, DOCTOR, NURSE, PHARMACIST, BILLING_CLERK
    Door door = Door::Desk;
    std::string address;   // the LAN client's address; "" at the desk

    // The account signed in at this workstation's own window.
    static Actor desk(const Row& account);
    // The account whose credentials came with a LAN request from address.
    static Actor lan(const Row& account, std::string address);

    bool is_admin() const { return role.find("ADMIN") != std::string::npos; }
    // "desk", or "LAN 10.0.0.7".
    std::string door_text() const;
    // The name records give the staff member: the full name, else the user name.
    std::string staff_name() const { return name.empty() ? username : name; }
};

}  // namespace medivane
