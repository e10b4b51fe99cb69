#pragma once
// Beds: adding them to wards, admitting patients into them, discharging.
#include <optional>
#include <string>

#include "core/money.h"
#include "services/commands/command_context.h"

namespace medivane {

struct NewBed {
    std::string ward;
    std::string number;
    std::string type;  // may be empty
    Cents daily_rate = 0;
    bool oxygen = false;
    bool ventilator = false;
};

// The daily tariffs a bed may carry.
inline constexpr Cents kMinDailyRate = 10'00;
inline constexpr Cents kMaxDailyRate = 10'000'00;

// The new bed's ID (from its ward and number, surrounding blanks removed).
Outcome<std::string> add_bed(CommandContext& ctx, const NewBed& bed);

// Admits the patient into the free bed. The bed shows the name that the
// patient's row holds; no caller supplies it.
Outcome<Done> admit(CommandContext& ctx, const std::string& bed_id, const std::string& patient_id);

// Frees the bed and sets its patient back to "Outpatient". Given the patient
// the caller saw in the bed, only while the bed still holds that patient.
Outcome<Done> discharge(CommandContext& ctx, const std::string& bed_id,
                        const std::optional<std::string>& patient_id = std::nullopt);

}  // namespace medivane
