#pragma once
// The hospital's identity and money settings, and the automatic backups' settings.
#include <string>

#include "db/hospital_settings.h"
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
    int expiry_warning_days = setting_default::kExpiryWarningDays;  // 0 to kMaxExpiryWarningDays
};

struct BackupSettings {
    std::string folder;  // "" turns the daily backups off
    int keep = 0;        // copies kept, 1 to 365
};

// How the LAN server listens; read when the workstation starts.
struct LanSettings {
    int tls_port = 8443;
    bool plain_http = true;       // credentialed requests over plain HTTP too
    std::string allowed_origins;  // web origins allowed to script the API, as typed
};

// All five settings are stored together or none is.
Outcome<Done> save_hospital_settings(CommandContext& ctx, const HospitalSettings& settings);
// Refused for a port outside 1 to 65535 or an origin that is not one; the
// origins are stored one blank apart.
Outcome<Done> save_lan_settings(CommandContext& ctx, const LanSettings& settings);
// Refused for a folder that does not exist.
Outcome<Done> save_backup_settings(CommandContext& ctx, const BackupSettings& settings);

// The workstation's interface language, one of the translation table's codes.
// A preference of the desk, not of the hospital: any signed-in user may change it.
Outcome<Done> save_language(CommandContext& ctx, const std::string& code);

// The regional database: upstream_url as typed (a password in it is taken
// out) and a password typed beside it. The password goes to the passfile
// beside the database, never into the settings; "" names no upstream.
Outcome<Done> save_regional_database(CommandContext& ctx, const std::string& typed_url, const std::string& password);

}  // namespace medivane
