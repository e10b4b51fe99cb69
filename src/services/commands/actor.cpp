/*
 * Turns an account row into the Actor a command runs as; desk and lan both fill it through
 * from_account and differ only in door and address.
 */
#include "services/commands/actor.h"

namespace medivane {

namespace {
Actor from_account(const Row& account) {
    Actor a;
    // A field the row does not have stays empty.
    if (account.has("id")) a.user_id = account.text("id");
    if (account.has("username")) a.username = account.text("username");
    if (account.has("full_name")) a.name = account.text("full_name");
    if (account.has("role")) a.role = account.text("role");
    return a;
}
}  // namespace

Actor Actor::desk(const Row& account) { return from_account(account); }

Actor Actor::lan(const Row& account, std::string address) {
    Actor a = from_account(account);
    a.door = Door::Lan;
    a.address = std::move(address);
    return a;
}

std::string Actor::door_text() const { return door == Door::Desk ? "desk" : "LAN " + address; }

}  // namespace medivane
