#pragma once
// The hospital's identity and money settings, and the automatic backups' settings.
#include <string>

#include "services/commands/command_context.h"

namespace medivane {

// The currencies the hospital can keep its accounts in: the stored code and what it is.
struct CurrencyChoice {
    const char* code;
    const char* label;
};
inline constexpr CurrencyChoice kCurrencies[] = {
    {"$", "USD / AUD / CAD"}, {"\u20ac", "EUR"},         {"\u00a3", "GBP"},         {"\u20b9", "INR"},
    {"\u00a5", "JPY / CNY"},  {"SAR", "Saudi Riyal"}, {"AED", "UAE Dirham"},
};

struct HospitalSettings {
    std::string hospital_name;
    std::string currency;  // one of kCurrencies' codes
    std::string hospital_address;
    std::string hospital_phone;
    double tax_rate = 0.0;  // percent, 0 to kMaxTaxRate
    std::string receipt_paper = "80mm";  // "80mm" or "A4"
};

struct BackupSettings {
    std::string folder;  // "" turns the daily backups off
    int keep = 0;        // copies kept, 1 to 365
};

// All five settings are stored together or none is.
Outcome<Done> save_hospital_settings(CommandContext& ctx, const HospitalSettings& settings);
// Refused for a folder that does not exist.
Outcome<Done> save_backup_settings(CommandContext& ctx, const BackupSettings& settings);

// The regional database: upstream_url as typed (a password in it is taken
// out) and a password typed beside it. The password goes to the passfile
// beside the database, never into the settings; "" names no upstream.
Outcome<Done> save_regional_database(CommandContext& ctx, const std::string& typed_url, const std::string& password);

}  // namespace medivane
