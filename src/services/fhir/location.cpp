/*
 * Maps wards and beds to Location resources and their names to ids that FHIR accepts. location_id
 * escapes a key and location_key undoes it, so an id from a request leads back to the stored ward
 * or bed; the two have to change together. location_resource uses the same function for its own id
 * and for the ward it points to, which keeps the links between them valid.
 */
#include <cctype>
#include <cstdio>

#include "services/fhir/resources.h"

namespace medivane::fhir {

// A bed's id begins "bed-" already; a ward's name is given one.
std::string location_id(std::string_view level, std::string_view key) {
    std::string id = level == "ward" ? "ward-" : "";
    for (unsigned char c : key) {
        // FHIR ids allow letters, digits, '-' and '.', so the dot is free to mark an escape, and a
        // dot in the key is itself escaped as ".2E". The ward "ICU 2" becomes "ward-ICU.202":
        // ".20" is the space, then comes the 2.
        if (std::isalnum(c) || c == '-') {
            id += static_cast<char>(c);
        } else {
            // Room for the dot, two hex digits and the terminator; c is unsigned, so it never
            // needs a third digit.
            char hex[4];
            std::snprintf(hex, sizeof hex, ".%02X", c);
            id += hex;
        }
    }
    return id;
}

std::optional<std::pair<std::string, std::string>> location_key(std::string_view id) {
    const bool ward = id.starts_with("ward-");
    if (!ward && !id.starts_with("bed-")) return std::nullopt;
    const std::string level = ward ? "ward" : "bed";
    std::string key;
    // Skips the five characters of "ward-", which location_id added. "bed-" is part of the stored
    // bed id and stays in the key.
    for (std::size_t i = ward ? 5 : 0; i < id.size(); ++i) {
        if (id[i] != '.') {
            key += id[i];
            continue;
        }
        // Refuses an escape that is cut short, as in "ward-A.2", or not hex. The digits are
        // checked before std::stoi, which throws when it finds no number.
        if (i + 2 >= id.size() || !std::isxdigit(static_cast<unsigned char>(id[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(id[i + 2])))
            return std::nullopt;
        key += static_cast<char>(std::stoi(std::string(id.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    // "ward-" on its own names no ward.
    if (key.empty()) return std::nullopt;
    return std::pair{level, key};
}

std::string bed_status_code(const std::string& stored) {
    if (stored == "Occupied") return "O";
    if (stored == "Cleaning") return "H";
    // Any status but the two above reads as unoccupied.
    return "U";
}

Json location_resource(const Row& l) {
    const bool ward = l.text("level") == "ward";
    Json r{{"resourceType", "Location"},
           {"id", ward ? location_id("ward", l.text("ward")) : location_id("bed", l.text("bed_id"))}};
    r["status"] = "active";
    r["name"] = l.text("name");
    r["mode"] = "instance";
    r["physicalType"] =
        Json{{"coding", Json::array({Json{{"system", "http://terminology.hl7.org/CodeSystem/location-physical-type"},
                                          {"code", ward ? "wa" : "bd"},
                                          {"display", ward ? "Ward" : "Bed"}}})}};
    if (!ward) {
        static const char* const kDisplays[] = {"Occupied", "Unoccupied", "Housekeeping"};
        const std::string code = bed_status_code(l.text("status"));
        r["operationalStatus"] = Json{{"system", "http://terminology.hl7.org/CodeSystem/v2-0116"},
                                      {"code", code},
                                      {"display", kDisplays[code == "O"   ? 0
                                                            : code == "U" ? 1
                                                                          : 2]}};
        r["partOf"] =
            Json{{"reference", "Location/" + location_id("ward", l.text("ward"))}, {"display", l.text("ward")}};
        if (!l.text("type").empty()) r["type"] = Json::array({Json{{"text", l.text("type")}}});
    }
    return r;
}

}  // namespace medivane::fhir
