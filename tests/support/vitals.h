#pragma once
// A complete set of observations for NEWS2: every reading scores 0 unless
// given otherwise (RR 12-20, SpO2 96+, pulse 51-90 score 0).
#include "services/commands/registry.h"

namespace medivane::testing {

inline VitalSigns observations(std::int64_t rr = 16, std::int64_t spo2 = 97, std::int64_t pulse = 70) {
    return {.vitals = {.bp = "120/80", .pulse = pulse, .spo2 = spo2, .temp = "37.0\u00b0C", .rr = rr},
            .oxygen = false,
            .consciousness = "A"};
}

}  // namespace medivane::testing
