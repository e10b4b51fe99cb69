/*
 * Validates settings forms and stores them as text under their keys. Each public function checks
 * its whole form first and then goes through save_settings, which writes the values and the audit
 * summary in one ctx.write, so a refused form changes no setting. The regional database is the
 * special case: its password is split off and written to a passfile before the URL is stored.
 */
#include "services/commands/settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "core/json_text.h"
#include "core/text.h"
#include "services/i18n.h"
#include "services/network.h"
#include "services/pg_sender.h"

namespace medivane {

namespace {

// Stores the settings together, with one audit row naming each one that changed.
Outcome<Done> save_settings(CommandContext& ctx, const char* action,
                            const std::vector<std::pair<std::string, std::string>>& values,
                            const std::string& also = "") {
    return ctx.write(audit_of(action, "settings"), [&](Database& db, AuditRecord& audit) {
        std::vector<std::array<std::string, 3>> fields;
        // The old values have to be read before set_settings runs; afterwards old and new would be
        // equal and the summary would show no change. A key not stored yet counts as "".
        for (const auto& [key, value] : values) fields.push_back({key, db.get_setting(key, ""), value});
        db.set_settings(values);
        audit.summary = changes(fields);
        // The extra note joins the list of changes with "; ", or stands alone when no value
        // changed.
        if (!also.empty()) audit.summary += (audit.summary.empty() ? "" : "; ") + also;
        // Saving the same values again still gives the audit entry a text.
        if (audit.summary.empty()) audit.summary = "saved unchanged";
        return Outcome<Done>(Done{});
    });
}

}  // namespace

Outcome<Done> save_hospital_settings(CommandContext& ctx, const HospitalSettings& s) {
    const std::string name = trim(s.hospital_name);
    if (name.empty()) return invalid("Please enter the Hospital Name.");
    // The code must match exactly, as a string; the label is not accepted in its place.
    const bool known = std::any_of(std::begin(kCurrencies), std::end(kCurrencies),
                                   [&](const CurrencyChoice& c) { return s.currency == c.code; });
    if (!known) return invalid("Unknown currency '" + s.currency + "'.");
    // The finiteness test is needed because NaN compares false with both bounds and would pass
    // them.
    if (!std::isfinite(s.tax_rate) || s.tax_rate < 0.0 || s.tax_rate > kMaxTaxRate.as_percent())
        return invalid("The tax rate must be between 0 and 35 %.");
    if (s.receipt_paper != "80mm" && s.receipt_paper != "A4")
        return invalid("Receipt paper must be 80mm or A4.");
    if (s.expiry_warning_days < 0 || s.expiry_warning_days > kMaxExpiryWarningDays)
        return invalid("The expiry warning must be between 0 and " + std::to_string(kMaxExpiryWarningDays) + " days.");
    // Shortest text that reads back as the same rate, with a decimal point: 5.0, 12.5, 7.25.
    const std::string tax = json_text(Json(s.tax_rate));
    return save_settings(ctx, "save_hospital_settings", {{"hospital_name", name},
                                                         {"currency", s.currency},
                                                         {"hospital_address", trim(s.hospital_address)},
                                                         {"hospital_phone", trim(s.hospital_phone)},
                                                         {"tax_rate", tax},
                                                         {"receipt_paper", s.receipt_paper},
                                                         {"expiry_warning_days", std::to_string(s.expiry_warning_days)}});
}

Outcome<Done> save_lan_settings(CommandContext& ctx, const LanSettings& s) {
    if (s.tls_port < 1 || s.tls_port > 65535) return invalid("The HTTPS port must be between 1 and 65535.");
    std::string origins;
    // The first bad origin refuses the whole form. Good ones are rebuilt into one list with a
    // single blank between them, whatever spacing was typed.
    for (const std::string& origin : split_origins(s.allowed_origins)) {
        if (const std::string problem = origin_problem(origin); !problem.empty()) return invalid(problem);
        origins += (origins.empty() ? "" : " ") + origin;
    }
    return save_settings(ctx, "save_lan_settings", {{"lan_tls_port", std::to_string(s.tls_port)},
                                                    {"lan_plain_http", s.plain_http ? "1" : "0"},
                                                    {"lan_allowed_origins", origins}});
}

Outcome<Done> save_backup_settings(CommandContext& ctx, const BackupSettings& s) {
    const std::string folder = trim(s.folder);
    std::error_code error;
    // An empty folder skips this test, since it means backups are off. With the error_code
    // overload, a path that cannot be examined gives false and ends in the refusal instead of an
    // exception.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        return invalid("The folder " + folder + " does not exist.");
    // Checked even when the folder is empty, so the stored count is in range when backups are
    // turned on later.
    if (s.keep < 1 || s.keep > 365) return invalid("Copies to keep must be between 1 and 365.");
    return save_settings(ctx, "save_backup_settings", {{"backup_dir", folder}, {"backup_keep", std::to_string(s.keep)}});
}

Outcome<Done> save_language(CommandContext& ctx, const std::string& code) {
    // The translation table itself is the list of valid codes, so a language added there is
    // accepted here without a change.
    if (!i18n::TRANSLATIONS.count(code)) return invalid("Unknown language '" + code + "'.");
    return save_settings(ctx, "save_language", {{"language", code}});
}

Outcome<Done> save_regional_database(CommandContext& ctx, const std::string& typed_url, const std::string& password) {
    // The password is taken out first, so that the URL stored below, and the audit summary built
    // from it, do not carry it.
    const std::pair<std::string, std::string> parts = split_password(trim(typed_url));
    const std::string& url = parts.first;
    const std::string& password_in_url = parts.second;
    // An empty URL is valid and clears the upstream, so it is not examined.
    if (const std::string problem = url.empty() ? "" : upstream_url_problem(url); !problem.empty())
        return invalid("The URI cannot be read: " + problem);
    // A password typed in its own field wins over one inside the URL.
    const std::string secret = password.empty() ? password_in_url : password;
    // With no password from either place the passfile is left untouched. Otherwise it is written
    // before the settings, so a failure there leaves the stored URL as it was.
    if (!secret.empty()) {
        if (url.empty()) return invalid("Name the regional database the password is for.");
        // A file that cannot be written throws, as a store that cannot write does.
        save_password(passfile_for(ctx.db().path()), url, secret);
    }
    // The URL is kept without its password; the trail says only that one was saved.
    return save_settings(ctx, "save_regional_database", {{"upstream_url", url}},
                         secret.empty() ? "" : "password saved to the passfile");
}

}  // namespace medivane
