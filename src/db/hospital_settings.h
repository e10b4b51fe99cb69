#pragma once
// The settings that the money screens, the receipts and the settings view all
// read, each with the one fallback it has when the file holds no such row, so
// that no screen shows a second copy.
#include <optional>
#include <string>

#include "core/money.h"

namespace medivane {

class Database;

namespace setting_default {
inline constexpr const char* kHospitalName = "Sarovan Hospital";
inline constexpr const char* kHospitalAddress = "Sarovan hospital, Old busstand, Kalvani,600001";
inline constexpr const char* kHospitalPhone = "+91 9000000000";
inline constexpr const char* kCurrency = "\u20b9";
inline constexpr const char* kTaxRate = "5.0";
// Days before a lot's expiry that the pharmacy and the dashboard warn of it.
inline constexpr int kExpiryWarningDays = 90;
}  // namespace setting_default

struct HospitalIdentity {
    std::string name, address, phone, currency;
};

// Read together, in one turn of the store.
HospitalIdentity hospital_identity(const Database& db);
// The symbol every amount is drawn with ("₹").
std::string currency_symbol(const Database& db);
// The tax_rate setting as the counter applies it; nothing when it holds no
// rate between 0 and 35 %.
std::optional<TaxRate> tax_rate_setting(const Database& db);
// The expiry_warning_days setting; kExpiryWarningDays when it holds no whole number from 0 to kMaxExpiryWarningDays.
inline constexpr int kMaxExpiryWarningDays = 3650;
int expiry_warning_days(const Database& db);

}  // namespace medivane
