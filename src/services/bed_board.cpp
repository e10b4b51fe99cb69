/*
 * Builds the bed board's two texts: the HTML page a tablet opens and the JSON list its script
 * fetches. The page is a fixed head with the name and address filled in, followed by a fixed
 * script. Both bed_list_json overloads boil their input down to a way of finding a bed's score row
 * and the positions of its three values, then leave the writing to write_bed_list, so the output
 * has one shape. In the browser, loadBeds keeps the revision that came with the list, and poll
 * loads the list again once the server reports a different one.
 */
#include "services/bed_board.h"

#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/json_text.h"
#include "core/text.h"

namespace medivane {

namespace {

// bed_board_page replaces every @NAME@ and @ADDRESS@ marker. The news2-* classes are picked by the
// script's bands table, so a new band needs an entry in both places.
constexpr std::string_view kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>@NAME@ - LAN Clinical Portal</title>
<style>
body { font-family: -apple-system, sans-serif; background: #0b0f17; color: #f8fafc; margin: 0; padding: 20px; }
.header { border-bottom: 1px solid #1e293b; padding-bottom: 14px; margin-bottom: 20px; }
.badge { background: #059669; color: white; padding: 4px 10px; border-radius: 12px; font-size: 12px; font-weight: bold; }
.card { background: #131d2e; border: 1px solid #1e293b; border-radius: 10px; padding: 16px; margin-bottom: 14px; }
table { width: 100%; border-collapse: collapse; margin-top: 10px; font-size: 13px; }
th, td { padding: 10px 8px; text-align: left; border-bottom: 1px solid #1e293b; }
th { color: #94a3b8; }
.occupied { color: #ef4444; font-weight: bold; }
.available { color: #10b981; font-weight: bold; }
.news2 { padding: 2px 8px; border-radius: 10px; font-weight: bold; border: 1px solid; white-space: nowrap; }
.news2-low { background: #052e16; color: #4ade80; border-color: #16a34a; }
.news2-low-medium { background: #422006; color: #facc15; border-color: #ca8a04; }
.news2-medium { background: #431407; color: #fb923c; border-color: #ea580c; }
.news2-high { background: #450a0a; color: #f87171; border-color: #dc2626; }
</style>
</head>
<body>
<div class="header">
<h2>🏥 @NAME@</h2>
<span class="badge">● Local Area Network Active: @ADDRESS@</span>
</div>
<div class="card">
<h3>Active Inpatient Wards (Live LAN Sync)</h3>
<div id="beds">Connecting to local database...</div>
</div>
)HTML";

// The same five characters, and the same entities, as html_escape.
constexpr std::string_view kScript = R"HTML(<script>
let lastRevision = 0;
const entities = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#x27;" };
function esc(value) {
  return String(value ?? "").replace(/[&<>"']/g, c => entities[c]);
}
// Only the four known bands become a class name.
const bands = { "low": "news2-low", "low-medium": "news2-low-medium", "medium": "news2-medium", "high": "news2-high" };
function news2(score) {
  if (!score || score.score === null || score.score === undefined) return "--";
  return "<span class=\"news2 " + (bands[score.band] || "") + "\" title=\"measured " + esc(score.recorded_at) + "\">" +
         esc(score.score) + " " + esc(score.band) + "</span>";
}
async function loadBeds() {
  const area = document.getElementById("beds");
  try {
    const response = await fetch("/api/beds");
    const data = await response.json();
    lastRevision = data.revision ?? 0;
    if (!Array.isArray(data.beds)) throw new Error("no bed list");
    let html = "<table><tr><th>Number</th><th>Ward</th><th>Status</th><th>Patient</th><th>NEWS2</th></tr>";
    for (const bed of data.beds) {
      const state = bed.status === "Occupied" ? "occupied" : "available";
      html += "<tr><td><b>" + esc(bed.number) + "</b></td><td>" + esc(bed.ward) + "</td>" +
              "<td class=\"" + state + "\">" + esc(bed.status) + "</td>" +
              "<td>" + esc(bed.patient_name || "--") + "</td><td>" + news2(bed.news2) + "</td></tr>";
    }
    area.innerHTML = html + "</table>";
  } catch (e) {
    area.textContent = "Error loading LAN data";
  }
}
async function poll() {
  try {
    const response = await fetch("/api/sync/revision");
    if (!response.ok) return;
    const data = await response.json();
    if (data.revision !== lastRevision) await loadBeds();
  } catch (e) {
  }
}
loadBeds();
setInterval(poll, 2000);
</script>
</body>
</html>
)HTML";

// The search goes on behind the inserted text, so a replacement that contains the marker itself is
// not expanded again and the loop still ends.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// A negative index cast to std::size_t would become a huge position, so an unknown column throws
// here instead.
std::size_t column_of(const Row& row, std::string_view name) {
    const int i = row.columns()->index_of(name);
    if (i < 0) throw std::invalid_argument("no column " + std::string(name));
    return static_cast<std::size_t>(i);
}

// Where a score row holds its three values.
struct ScoreColumns {
    // The zeros are placeholders for a read without score rows; score_of then finds no row, and
    // the positions go unused.
    std::size_t score = 0, band = 0, at = 0;
};

// The body around the beds: each bed's first bed_columns members and, for an
// "Occupied" bed, "news2" from score_of(bed) (a row with cols, or nullptr for
// null). All rows of a query share their columns, so they are found once.
template <class ScoreOf>
std::string write_bed_list(const Rows& beds, std::size_t bed_columns, ScoreOf score_of, const ScoreColumns& cols,
                           std::int64_t revision) {
    std::string out = "{\"count\": " + std::to_string(beds.size()) + ", \"beds\": [";
    // About 320 bytes a bed is only an estimate that saves regrowth; a longer list still fits.
    out.reserve(beds.size() * 320);
    // front() on an empty list is undefined, so the position stays 0 there; the loop that would
    // use it does not run.
    const std::size_t status_col = beds.empty() ? 0 : column_of(beds.front(), "status");
    for (std::size_t b = 0; b < beds.size(); ++b) {
        const Row& bed = beds[b];
        if (b > 0) out += ", ";
        out += '{';
        // The limit keeps joined score columns from appearing among the bed's own members.
        append_json_members(out, bed, bed_columns);
        const Row::Cell status = bed.cell_at(status_col);
        // A bed with any other status, or a null one, gets no "news2" member at all, while an
        // occupied bed without a score gets an explicit null. The page shows "--" for both.
        if (status.kind == Row::Kind::Text && status.text == "Occupied") {
            out += ", \"news2\": ";
            const Row* s = score_of(bed);
            if (s == nullptr) {
                out += "null";
            } else {
                out += "{\"score\": ";
                append_json_value(out, *s, cols.score);
                out += ", \"band\": ";
                append_json_value(out, *s, cols.band);
                out += ", \"recorded_at\": ";
                append_json_value(out, *s, cols.at);
                out += '}';
            }
        }
        out += '}';
    }
    out += "], \"revision\": " + std::to_string(revision) + "}";
    return out;
}

// Score, band and time, in that order, close each row of the joined read.
constexpr std::size_t kScoreColumns = 3;
// A limit beyond the length of any row, for beds that carry no score columns.
constexpr std::size_t kEveryColumn = std::numeric_limits<std::size_t>::max();

}  // namespace

std::string bed_list_json(const Rows& beds, const Rows& scores, std::int64_t revision) {
    // Each score by its bed.
    std::unordered_map<std::string, const Row*> by_bed;
    ScoreColumns cols;
    if (!scores.empty()) {
        const Row& first = scores.front();
        const std::size_t bed_col = column_of(first, "bed_id");
        cols = {column_of(first, "news2_score"), column_of(first, "news2_band"), column_of(first, "recorded_at")};
        by_bed.reserve(scores.size());
        // Ids are matched by their text form. If a bed comes twice, the later row wins. The map
        // points into scores, which outlives it.
        for (const Row& s : scores) by_bed[value_text(s.value_at(bed_col))] = &s;
    }
    const std::size_t id_col = beds.empty() ? 0 : column_of(beds.front(), "id");
    const auto score_of = [&](const Row& bed) -> const Row* {
        const auto it = by_bed.find(value_text(bed.value_at(id_col)));
        return it == by_bed.end() ? nullptr : it->second;
    };
    return write_bed_list(beds, kEveryColumn, score_of, cols, revision);
}

std::string bed_list_json(const Rows& beds_with_scores, std::int64_t revision) {
    // Without this check, a row of two columns would make the unsigned subtraction below wrap
    // round to a huge count.
    if (!beds_with_scores.empty() && beds_with_scores.front().size() < kScoreColumns)
        throw std::invalid_argument("a bed row without its score columns");
    // A joined row of 9 columns has 6 bed columns, and its score, band and time are at 6, 7 and 8.
    const std::size_t bed_columns = beds_with_scores.empty() ? 0 : beds_with_scores.front().size() - kScoreColumns;
    // The kept score is never null, so a null one is the join finding none.
    const auto score_of = [&](const Row& bed) -> const Row* {
        // The score lies in the bed's own row, so that same row is returned as the score row.
        return bed.kind_at(bed_columns) == Row::Kind::Null ? nullptr : &bed;
    };
    return write_bed_list(beds_with_scores, bed_columns, score_of,
                          {bed_columns, bed_columns + 1, bed_columns + 2}, revision);
}

std::string bed_board_page(const std::string& hospital_name, const std::string& host_ip, int port) {
    std::string page(kHead);
    replace_all(page, "@NAME@", html_escape(hospital_name));
    replace_all(page, "@ADDRESS@", html_escape(host_ip + ":" + std::to_string(port)));
    // Appended after the replacements, so they never touch the script's text.
    page += kScript;
    return page;
}

}  // namespace medivane
