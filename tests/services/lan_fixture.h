#pragma once
// A store with one account of every role (and a deactivated one) and helpers
// to build requests as a LAN client sends them.
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "services/lan_api.h"
#include "support/temp_store.h"
#include "support/records.h"

namespace medivane::testing {

struct Account {
    const char* username;
    const char* role;
};

// Every account's password is "pw-" + its user name; the first-run "admin"
// keeps kAdminPassword.
inline constexpr Account kStaff[] = {
    {"dr.rao", "DOCTOR"}, {"nina", "NURSE"}, {"phil", "PHARMACIST"}, {"bill", "BILLING_CLERK"}, {"retired", "NURSE"},
};

inline std::string password_of(const std::string& username) {
    return username == "admin" ? std::string(kAdminPassword) : "pw-" + username;
}

inline std::string basic(const std::string& username, const std::string& password) {
    const std::string plain = username + ":" + password;
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

inline std::string basic(const std::string& username) { return basic(username, password_of(username)); }

class LanStore : public TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        for (const Account& a : kStaff) {
            OpResult made = store().create_user(staff_record(
                {{"username", a.username}, {"full_name", a.username}, {"role", a.role}, {"department", "General"},
                 {"password", password_of(a.username)}}));
            ASSERT_TRUE(made.ok) << made.text;
            if (std::string(a.username) == "retired") store().update_user_status(made.text, false);
        }
    }

    std::string user_id(const std::string& username) {
        for (const Row& u : store().get_users())
            if (u.text("username") == username) return u.text("id");
        return "";
    }

    // A bed and a patient who may be admitted to it; returns (bed ID, patient ID).
    std::pair<std::string, std::string> bed_and_patient(const std::string& number, const std::string& name) {
        OpResult bed = store().add_bed(
            bed_record({{"ward", "ICU"}, {"number", number}, {"type", "Standard"}, {"daily_rate", 150.0}, {"oxygen", true}}));
        OpResult patient = store().add_patient(::medivane::testing::patient_record({{"name", name}}));
        EXPECT_TRUE(bed.ok && patient.ok) << bed.text << " " << patient.text;
        return {bed.text, patient.text};
    }
};

// A LanStore with a handler over it, as the server would build it on port 8080.
class LanApi : public LanStore {
protected:
    void SetUp() override {
        LanStore::SetUp();
        restart();
    }
    // A new counter and handler: what a new start of the program has.
    void restart() {
        api_.reset();
        revision_ = std::make_unique<RevisionCounter>();
        api_ = std::make_unique<HospitalAPIHandler>(store(), *revision_, "192.168.1.20", 8080);
    }
    ApiResponse handle(const ApiRequest& request) { return api_->handle(request); }
    void set_policy(LanPolicy policy) { api_->set_policy(std::move(policy)); }
    ApiResponse get(const std::string& target, const std::string& auth = "") {
        return api_->handle({"GET", target, auth, std::nullopt, ""});
    }
    ApiResponse post(const std::string& target, const std::string& auth, const std::string& body) {
        return api_->handle({"POST", target, auth, std::to_string(body.size()), body, "", "application/json"});
    }
    ApiResponse post(const std::string& target, const std::string& auth, const Json& body) {
        return post(target, auth, json_text(body));
    }
    RevisionCounter& revision() { return *revision_; }

private:
    std::unique_ptr<RevisionCounter> revision_;
    std::unique_ptr<HospitalAPIHandler> api_;
};

}  // namespace medivane::testing
