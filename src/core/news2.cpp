/*
 * Turns one set of observations into a score and a band, and puts scores, parameters and ages into
 * words. news2 first lists whatever is absent and stops there if anything is; only with all seven
 * parameters present does it read the optionals, score them and add up the points. The band then
 * depends on the total and on whether a single parameter gave 3. News2::text relies on that split:
 * score and band are set together, or missing is filled instead.
 */
#include "core/news2.h"

#include <cmath>

namespace medivane {

namespace {

// Each scoring function follows one row of the chart; edges are inclusive as printed.
int news2_rr_points(int rr) {
    // The tests run upwards, so each line needs only its upper edge: 22 fails the first three and
    // stops at 24, giving 2. In another order a wider range would catch lower values.
    if (rr <= 8) return 3;
    if (rr <= 11) return 1;
    if (rr <= 20) return 0;
    if (rr <= 24) return 2;
    return 3;
}

int news2_spo2_points(int spo2, bool scale2, bool oxygen) {
    // On this scale oxygen plays no part in the saturation points; news2 adds its 2 points
    // separately.
    if (!scale2) {
        if (spo2 <= 91) return 3;
        if (spo2 <= 93) return 2;
        if (spo2 <= 95) return 1;
        return 0;
    }
    if (spo2 <= 83) return 3;
    if (spo2 <= 85) return 2;
    if (spo2 <= 87) return 1;
    if (spo2 <= 92 || !oxygen) return 0;  // 88-92, or 93 and above on air
    // Reached only on oxygen, since the line above has returned for air: 95 scores 2 on oxygen but
    // 0 on air.
    if (spo2 <= 94) return 1;
    if (spo2 <= 96) return 2;
    return 3;
}

int news2_systolic_points(int systolic) {
    if (systolic <= 90) return 3;
    if (systolic <= 100) return 2;
    if (systolic <= 110) return 1;
    // Low pressure climbs in steps but high pressure jumps: 219 gives 0 and 220 gives 3.
    if (systolic <= 219) return 0;
    return 3;
}

int news2_pulse_points(int pulse) {
    if (pulse <= 40) return 3;
    if (pulse <= 50) return 1;
    if (pulse <= 90) return 0;
    if (pulse <= 110) return 1;
    if (pulse <= 130) return 2;
    return 3;
}

// The chart reads temperatures to one decimal; compared in tenths so that
// 36.0 is never 35.99999.
int news2_temperature_points(double celsius) {
    // Rounds to the nearest tenth before comparing: 38.04 becomes 380 and gives 0, 38.06 becomes
    // 381 and gives 1.
    const auto tenths = static_cast<long long>(std::nearbyint(celsius * 10));
    if (tenths <= 350) return 3;
    if (tenths <= 360) return 1;
    if (tenths <= 380) return 0;
    if (tenths <= 390) return 1;
    // Heat alone stops at 2, so a fever by itself never sets single_three in news2; only cold can.
    return 2;
}

}  // namespace

News2 news2(const News2Reading& r) {
    News2 out;
    auto need = [&](bool present, News2Parameter p) {
        if (!present) out.missing.push_back(p);
    };
    need(r.rr.has_value(), News2Parameter::Rr);
    need(r.spo2.has_value(), News2Parameter::Spo2);
    need(r.oxygen.has_value(), News2Parameter::Oxygen);
    need(r.systolic.has_value(), News2Parameter::Systolic);
    need(r.pulse.has_value(), News2Parameter::Pulse);
    // A letter outside ACVPU, a lower-case one included, counts as not measured. Without this
    // check it would score 3 below, as everything but 'A' does.
    need(r.consciousness && is_acvpu(*r.consciousness), News2Parameter::Consciousness);
    need(r.temperature_c.has_value(), News2Parameter::Temperature);
    // Guards every dereference below. The checks above do not stop at the first gap, so the caller
    // learns of all of them at once.
    if (!out.missing.empty()) return out;

    const int points[] = {
        news2_rr_points(*r.rr),
        news2_spo2_points(*r.spo2, r.spo2_scale2, *r.oxygen),
        *r.oxygen ? 2 : 0,
        news2_systolic_points(*r.systolic),
        news2_pulse_points(*r.pulse),
        *r.consciousness == 'A' ? 0 : 3,
        news2_temperature_points(*r.temperature_c),
    };
    int score = 0;
    bool single_three = false;
    for (int p : points) {
        score += p;
        single_three = single_three || p == 3;
    }
    out.score = score;
    // The total is tested first, so a lone 3 matters only below 5: a single 3 reads low-medium, 1
    // + 1 + 1 reads low, and 3 + 2 reads medium.
    if (score >= 7) out.band = News2Band::High;
    else if (score >= 5) out.band = News2Band::Medium;
    else if (single_three) out.band = News2Band::LowMedium;
    else out.band = News2Band::Low;
    return out;
}

std::string News2::text() const {
    if (score) return "NEWS2: " + std::to_string(*score) + " (" + news2_band_name(*band) + ")";
    std::string out = "NEWS2: incomplete (";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i) out += ", ";
        out += std::string("no ") + news2_parameter_label(missing[i]);
    }
    return out + ")";
}

const char* news2_band_name(News2Band band) {
    switch (band) {
    case News2Band::Low: return "low";
    case News2Band::LowMedium: return "low-medium";
    case News2Band::Medium: return "medium";
    case News2Band::High: return "high";
    }
    return "";
}

const char* news2_parameter_label(News2Parameter p) {
    switch (p) {
    case News2Parameter::Rr: return "RR";
    case News2Parameter::Spo2: return "SpO2";
    case News2Parameter::Oxygen: return "air or oxygen";
    case News2Parameter::Systolic: return "systolic BP";
    case News2Parameter::Pulse: return "pulse";
    case News2Parameter::Consciousness: return "consciousness";
    case News2Parameter::Temperature: return "temperature";
    }
    return "";
}

const char* news2_parameter_field(News2Parameter p) {
    switch (p) {
    case News2Parameter::Rr: return "rr";
    case News2Parameter::Spo2: return "spo2";
    case News2Parameter::Oxygen: return "oxygen";
    case News2Parameter::Systolic: return "bp";
    case News2Parameter::Pulse: return "pulse";
    case News2Parameter::Consciousness: return "consciousness";
    case News2Parameter::Temperature: return "temp";
    }
    return "";
}

// The result is not rounded here; news2_temperature_points does that, so 100.5, about 38.06, is
// scored as 38.1.
double celsius_from_fahrenheit(double f) { return (f - 32.0) * 5.0 / 9.0; }

std::string age_text(std::int64_t seconds_ago) {
    if (seconds_ago < 60) return "just now";
    if (seconds_ago < 3600) return std::to_string(seconds_ago / 60) + " min ago";
    // Hours run on for two full days and divisions drop the remainder: 47 h 59 min reads "47 h
    // ago" and 48 h reads "2 d ago", so "1 d ago" never appears.
    if (seconds_ago < 48 * 3600) return std::to_string(seconds_ago / 3600) + " h ago";
    return std::to_string(seconds_ago / 86400) + " d ago";
}

}  // namespace medivane
