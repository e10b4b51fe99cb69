#include "services/bed_board.h"

#include <string_view>

#include "core/text.h"

namespace medivane {

namespace {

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

void replace_all(std::string& s, std::string_view from, const std::string& to) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

std::string bed_board_page(const std::string& hospital_name, const std::string& host_ip, int port) {
    std::string page(kHead);
    replace_all(page, "@NAME@", html_escape(hospital_name));
    replace_all(page, "@ADDRESS@", html_escape(host_ip + ":" + std::to_string(port)));
    page += kScript;
    return page;
}

}  // namespace medivane
