#pragma once
// The desk's side of the commands: the account signed in at this window and
// the revision counter that the LAN server publishes. The main window sets
// both; views take a CommandContext from here for every write they make.
#include "core/row.h"
#include "services/commands/command_context.h"

namespace medivane {

class DeskSession {
public:
    // The signed-in account (every column of its users row); an empty row when nobody is.
    static void sign_in(const Row& account);
    static void sign_out();
    static const Row& account();
    // The counter that the LAN server serves; nullptr while no server runs.
    static void set_revision(RevisionCounter* counter);
    static RevisionCounter* revision();
};

// A context for a write made at the desk by the signed-in account.
CommandContext desk_context(Database& db);

}  // namespace medivane
