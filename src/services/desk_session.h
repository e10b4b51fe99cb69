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

// Records that the signed-in account opened a record of a patient's chart at
// the desk ("open_chart" of the patient, or of one prescription). Views call it
// once per opening, never for a refresh that shows the same record again.
void record_chart_opened(Database& db, const std::string& entity, const std::string& entity_id,
                         const std::string& patient_id);

}  // namespace medivane
