/*
 * Reads the hospital's settings from the store and gives the callers typed, ready values. A row
 * that is absent gives way to the one default kept for it in setting_default. hospital_identity
 * fetches the whole settings map in one call, so its four values come from the same read; the
 * other functions each fetch the one key they need.
 */
#include "db/hospital_settings.h"

#include "core/text.h"
#include "db/database.h"

namespace medivane {

namespace {
// The fallback stands in only for a missing key; a setting stored as empty text comes back empty.
std::string value_or(const std::map<std::string, std::string>& settings, const char* key, const char* fallback) {
    auto it = settings.find(key);
    return it == settings.end() ? fallback : it->second;
}
}  // namespace

HospitalIdentity hospital_identity(const Database& db) {
    const auto settings = db.get_all_settings();
    return {value_or(settings, "hospital_name", setting_default::kHospitalName),
            value_or(settings, "hospital_address", setting_default::kHospitalAddress),
            value_or(settings, "hospital_phone", setting_default::kHospitalPhone),
            value_or(settings, "currency", setting_default::kCurrency)};
}

std::string currency_symbol(const Database& db) { return db.get_setting("currency", setting_default::kCurrency); }

std::optional<TaxRate> tax_rate_setting(const Database& db) {
    return parse_tax_rate(db.get_setting("tax_rate", setting_default::kTaxRate));
}

int expiry_warning_days(const Database& db) {
    const auto days = parse_int(db.get_setting("expiry_warning_days", std::to_string(setting_default::kExpiryWarningDays)));
    // The range is tested before the cast, so a huge number cannot wrap into a small int: -1, 3651
    // or text that is no number gives 90, while 0 and 3650 are kept.
    return days && *days >= 0 && *days <= kMaxExpiryWarningDays ? static_cast<int>(*days)
                                                                 : setting_default::kExpiryWarningDays;
}

}  // namespace medivane
