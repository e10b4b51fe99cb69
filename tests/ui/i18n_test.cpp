#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "services/i18n.h"
#include "services/network.h"

using namespace medivane;

namespace {
// Leaves the active language as English whatever a test chose.
struct LanguageReset {
    ~LanguageReset() { i18n::set_language("en"); }
};
}  // namespace

TEST(Translations, EveryLanguageHoldsTheSameThirtyFiveKeys) {
    ASSERT_EQ(i18n::TRANSLATIONS.size(), 5u);
    const auto& english = i18n::TRANSLATIONS.at("en");
    EXPECT_EQ(english.size(), 35u);
    for (const char* code : {"es", "fr", "hi", "ar"}) {
        const auto& lang = i18n::TRANSLATIONS.at(code);
        ASSERT_EQ(lang.size(), english.size()) << code;
        for (const auto& [key, text] : english) EXPECT_TRUE(lang.count(key)) << code << " " << key;
    }
}

TEST(Translations, LookupFollowsTheActiveLanguage) {
    LanguageReset reset;
    EXPECT_EQ(i18n::get_current_language(), "en");
    i18n::set_language("fr");
    EXPECT_EQ(i18n::tr("dashboard"), "Tableau de Bord");
    i18n::set_language("de");  // unknown: ignored
    EXPECT_EQ(i18n::get_current_language(), "fr");
    i18n::set_language("en");
    EXPECT_EQ(i18n::tr("dashboard"), "Overview Dashboard");

    struct Case { const char* code; const char* currency; } cases[] = {
        {"en", "$"}, {"es", "€"}, {"fr", "€"}, {"hi", "₹"}, {"ar", "$"},
    };
    for (const auto& c : cases) {
        i18n::set_language(c.code);
        EXPECT_EQ(i18n::tr("currency"), c.currency) << c.code;
    }
}

TEST(Translations, UnknownKeysFallBackToTheDefaultOrTheKey) {
    LanguageReset reset;
    i18n::set_language("hi");
    EXPECT_EQ(i18n::tr("no_such_key", "Fallback"), "Fallback");
    EXPECT_EQ(i18n::tr("no_such_key", ""), "no_such_key");
    EXPECT_EQ(i18n::tr("no_such_key"), "no_such_key");
}

TEST(LocalAddress, IsAnIpv4AddressOrLoopback) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, get_local_ip().c_str(), &parsed), 1) << get_local_ip();
    // Without a route out (an address that is not one, or one the loopback
    // interface reaches) the answer is this computer's first LAN address, and
    // loopback only when it has none.
    const std::vector<std::string> lan = get_lan_addresses();
    const std::string fallback = lan.empty() ? "127.0.0.1" : lan.front();
    EXPECT_EQ(get_local_ip("not an address"), fallback);
    EXPECT_EQ(get_local_ip("127.0.0.1"), fallback);
}
