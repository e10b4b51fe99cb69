#pragma once
// The workstation's one access rule, shared by the sidebar and the LAN API.
#include <span>
#include <string_view>

namespace medivane {

// A role text containing "ADMIN" may use everything; any other role exactly
// what names it.
inline bool role_may_use(std::string_view role, std::span<const char* const> allowed) {
    if (role.find("ADMIN") != std::string_view::npos) return true;
    for (const char* r : allowed)
        if (role == r) return true;
    return false;
}

}  // namespace medivane
