#pragma once
// The National Early Warning Score 2 (Royal College of Physicians, 2017) of
// one set of observations. A score is given only when all seven parameters
// were measured; otherwise the answer names what is missing and never guesses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace medivane {

// One recording's observations as NEWS2 reads them; nothing = not measured.
struct News2Reading {
    std::optional<int> rr;          // breaths/min
    std::optional<int> spo2;        // %
    bool spo2_scale2 = false;       // the patient's target range is 88-92 % (hypercapnic respiratory failure)
    std::optional<bool> oxygen;     // true: supplemental oxygen; false: air
    std::optional<int> systolic;    // mmHg
    std::optional<int> pulse;       // beats/min
    std::optional<char> consciousness;  // 'A', 'C', 'V', 'P' or 'U' (ACVPU)
    std::optional<double> temperature_c;
};

enum class News2Band { Low, LowMedium, Medium, High };

// The seven parameters, in the chart's order.
enum class News2Parameter { Rr, Spo2, Oxygen, Systolic, Pulse, Consciousness, Temperature };

struct News2 {
    std::optional<int> score;          // nothing while incomplete
    std::optional<News2Band> band;     // nothing while incomplete
    std::vector<News2Parameter> missing;
    bool complete() const { return score.has_value(); }
    // "NEWS2: 6 (medium)" or "NEWS2: incomplete (no RR, no consciousness)".
    std::string text() const;
};

News2 news2(const News2Reading& reading);

// "low", "low-medium", "medium", "high": the names the LAN answers carry.
const char* news2_band_name(News2Band band);
// The parameter as a user reads it ("RR", "SpO2", "consciousness") and as
// the LAN names it, after the recording's body field ("rr", "spo2", "consciousness").
const char* news2_parameter_label(News2Parameter p);
const char* news2_parameter_field(News2Parameter p);

// ACVPU letters, in order of worsening.
inline constexpr std::string_view kAcvpu = "ACVPU";
inline bool is_acvpu(char c) { return c != '\0' && kAcvpu.find(c) != std::string_view::npos; }

double celsius_from_fahrenheit(double f);

// How long ago a measurement was, as a chart shows it: "just now",
// "25 min ago", "2 h ago", "3 d ago". A moment ahead reads "just now".
std::string age_text(std::int64_t seconds_ago);

}  // namespace medivane
