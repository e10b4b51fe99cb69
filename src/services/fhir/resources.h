#pragma once
// Store records as FHIR R4 resources: one small mapper per resource type
// (a file each). The mappers read rows only; searching is the routes'.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/row.h"

namespace medivane::fhir {

inline constexpr const char* kMrnSystem = "urn:medivane:mrn";
inline constexpr const char* kLoinc = "http://loinc.org";
inline constexpr const char* kUcum = "http://unitsofmeasure.org";
inline constexpr const char* kSnomed = "http://snomed.info/sct";

// A patients row (with its last_updated column) as a Patient.
Json patient_resource(const Row& patient);
// The FHIR gender code of a stored gender, "" when none fits.
std::string gender_code(const std::string& stored);

// ---- vital signs ----
// The readings of a recording, one bit each, in the order a recording's
// Observations come: heart rate, respiratory rate, SpO2, temperature, blood pressure.
struct Reading {
    std::int64_t bit;
    std::string_view suffix;  // the Observation id is the recording's id, "-", this
    std::string_view loinc;
    std::string_view display;
};
inline constexpr Reading kReadings[] = {
    {1, "hr", "8867-4", "Heart rate"},
    {2, "rr", "9279-1", "Respiratory rate"},
    {4, "spo2", "2708-6", "Oxygen saturation in Arterial blood"},
    {8, "temp", "8310-5", "Body temperature"},
    {16, "bp", "85354-9", "Blood pressure panel with all children optional"},
};
inline constexpr std::int64_t kAllReadings = 31;
// The readings a code search value names ("8867-4", "http://loinc.org|8867-4");
// 0 for a code no reading has.
std::int64_t readings_of_code(std::string_view value);
// The Observations of a vital_signs row: the readings taken that mask names,
// from the skip-th on.
std::vector<Json> observations_of(const Row& recording, std::int64_t mask, std::int64_t skip = 0);
// "vs-1-hr" as the recording's id and the reading; nothing for another id.
std::optional<std::pair<std::string, const Reading*>> observation_id(std::string_view id);

// A prescriptions row joined with one of its items (item_index, item_json) as
// a MedicationRequest; its status is "active" until the course ends after today.
Json medication_request_resource(const Row& item, const std::string& today);

// The patient row's recorded allergies and chronic conditions, one resource
// each; "NKDA" is the SNOMED CT "no known allergy", nothing recorded is none.
std::vector<Json> allergies_of(const Row& patient);
std::vector<Json> conditions_of(const Row& patient);

Json practitioner_resource(const Row& doctor);

// An appointments row as an Appointment.
Json appointment_resource(const Row& appointment);
// The FHIR status of a stored appointment status.
std::string appointment_status(const std::string& stored);
// A row of the "encounter" search (class, fhir_status and the visit's or the
// stay's columns) as an Encounter: an outpatient visit (AMB) with its doctor,
// or a stay (IMP) with its bed's Location.
Json encounter_resource(const Row& encounter);

// A ward or a bed (a row of the "location" search: level, name, ward,
// bed_id, status, type) as a Location; a bed is part of its ward's and says
// whether it is occupied.
Json location_resource(const Row& location);
// A ward's ("ward-" and its name) or bed's (its id) Location id: letters,
// digits and "-" as they are, any other byte as ".XX", so every name gives a
// valid id of its own.
std::string location_id(std::string_view level, std::string_view key);
// The level ("ward" or "bed") and the ward name or bed id of a Location id.
std::optional<std::pair<std::string, std::string>> location_key(std::string_view id);
// The v2-0116 bed status of a stored one: O occupied, U free, H cleaning.
std::string bed_status_code(const std::string& stored);

// A lot_issues row to a patient as a MedicationDispense with its lot.
Json medication_dispense_resource(const Row& issue);

// A text's parts between commas or semicolons, trimmed, empty ones left out.
std::vector<std::string> listed(const std::string& text);
// A person's name as a HumanName: the last word the family name.
Json human_name(const std::string& name);

}  // namespace medivane::fhir
