/*
 * Declares the registry handlers and the field rules for the two bodies they accept, a new patient
 * and a set of vital signs.
 */
#pragma once
// The patient registry's routes: the list, the picker's lookup, each chart and its vital signs.
#include "services/routes/route_kit.h"

namespace medivane::routes {

ApiResponse get_patients(Context& ctx, const Call& call);
ApiResponse get_patient_lookup(Context& ctx, const Call& call);
ApiResponse get_patient(Context& ctx, const Call& call);
ApiResponse post_vitals(Context& ctx, const Call& call);
ApiResponse get_vitals(Context& ctx, const Call& call);
ApiResponse post_patient(Context& ctx, const Call& call);

// Only the name is required. Scalar fields take numbers too, which given_text turns into text: a
// temp of 37.2 arrives as "37.2". The whole-number kinds are what let post_patient convert without
// checking again.
inline constexpr Field kPatientFields[] = {
    {"name", Kind::Text, Need::Required}, {"mrn", Kind::Scalar},   {"age", Kind::Whole},
    {"gender", Kind::Scalar},  {"phone", Kind::Scalar},  {"email", Kind::Scalar},
    {"blood_group", Kind::Scalar}, {"allergies", Kind::Scalar}, {"chronic_conditions", Kind::Scalar},
    {"emergency_contact", Kind::Scalar}, {"status", Kind::Scalar}, {"bed_id", Kind::Scalar},
    {"admitted_at", Kind::Scalar}, {"bp", Kind::Scalar}, {"pulse", Kind::Whole},
    {"spo2", Kind::Whole}, {"temp", Kind::Scalar}, {"rr", Kind::Whole}, {"notes", Kind::Scalar},
};
// No field is required, so an empty body passes these rules and is left to record_vital_signs to
// judge.
inline constexpr Field kVitalsFields[] = {
    {"recorded_at", Kind::Scalar}, {"bp", Kind::Scalar},  {"pulse", Kind::Whole},  {"spo2", Kind::Whole},
    {"temp", Kind::Scalar},        {"rr", Kind::Whole},   {"oxygen", Kind::Flag}, {"o2_flow", Kind::Number},
    {"consciousness", Kind::Scalar},
};

}  // namespace medivane::routes
