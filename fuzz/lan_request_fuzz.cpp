// The LAN request handler as a ward-network client can reach it: any method,
// target, Authorization header, body headers (Content-Length, possibly
// repeated, Transfer-Encoding, Content-Encoding) and body, with or without
// valid credentials of each role, from a few client addresses, against a real
// store. The headers pass refuse_body first, as in the server. Every answer
// must be one of the API's statuses, never the internal-error one, and every
// JSON answer must parse.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "db/database.h"
#include "services/commands/pharmacy.h"
#include "services/lan_api.h"
#include "services/revision_counter.h"

using namespace medivane;

namespace {

// Each input becomes one request, which goes through refuse_body and, if not refused there, to a
// HospitalAPIHandler over a real database file. Ward owns that database, its handler and a ready
// Authorization value per account; it is one static object, so what a request changes is still
// there for later inputs until the store is rebuilt. LLVMFuzzerInitialize makes it before the
// first input. The order of the draws decides what each byte of a saved input means, so moving one
// changes what old inputs test. An unexpected status or a JSON answer that does not parse ends the
// run with abort.
struct Staff {
    const char* username;
    const char* role;
};
constexpr Staff kStaff[] = {
    {"dr.rao", "DOCTOR"}, {"nina", "NURSE"}, {"phil", "PHARMACIST"}, {"bill", "BILLING_CLERK"},
};
constexpr const char* kAdminPassword = "Admin-Pass-1";

// A random tail of up to 16 characters may follow one of these. After an entry that ends in "="
// the tail becomes the query value; after the others it makes a longer path or starts a query of
// its own.
constexpr const char* kTargets[] = {
    "/", "/index.html", "/api/status", "/api/sync/revision", "/api/patients", "/api/patients?q=",
    "/api/appointments", "/api/beds", "/api/medications", "/api/auth/login", "/api/beds/admit",
    "/api/beds/discharge", "/api/medications/dispense", "/api/pos/checkout", "/api/patients/lookup?q=",
    "/api/patients?limit=", "/api/medications?offset=",
};
constexpr const char* kContentTypes[] = {"application/json", "application/json; charset=utf-8", "text/plain", ""};
constexpr const char* kMethods[] = {"GET", "POST", "OPTIONS", "HEAD", "PUT"};

std::string basic(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    // EVP_EncodeBlock writes four characters for each started group of three bytes, then a NUL.
    // "nina:pw-nina" is 12 bytes, so the buffer is 4 * 4 + 1 = 17; the call returns 16 and the
    // resize below cuts the NUL off.
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

// A store with one account per role, a bed, a patient and a medication; made
// afresh now and then so the lists that GET routes write stay small.
class Ward {
public:
    Ward() {
        // tmpfs when there is one: every commit is a full sync.
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        // The process id keeps fuzzers that run side by side from sharing one database file.
        dir_ = std::filesystem::path(base) / ("medivane-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        make();
    }
    ~Ward() {
        // The members would be destroyed only after this body, so both are closed here by hand,
        // before their directory is removed. The error_code form of remove_all reports a failed
        // removal without throwing from the destructor.
        handler_.reset();
        db_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    HospitalAPIHandler& handler() {
        // The 4000th call rebuilds the store before it returns, so a handler reference must not be
        // kept across calls. Accounts and passwords are the same in every store, so a header
        // picked just before a rebuild still fits the new one.
        if (++uses_ % 4000 == 0) make();
        return *handler_;
    }
    // The index wraps round the five entries, admin first and then kStaff in order: 7 gives 7 % 5
    // = 2, which is nina.
    const std::string& credentials(std::size_t i) const { return credentials_.at(i % credentials_.size()); }

private:
    void make() {
        // The handler was built on *db_, so it goes first, and the database is closed before its
        // files are deleted.
        handler_.reset();
        db_.reset();
        const auto path = dir_ / "medivane.db";
        // The -wal and -shm files are SQLite's companions to the database and must go with it, or
        // a new database would start beside an old log. A file that does not exist is no error
        // here.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
        db_ = std::make_unique<Database>(path.string(), std::string(kAdminPassword));
        // Assigned, not appended, so a rebuild starts the list again.
        credentials_ = {basic("admin", kAdminPassword)};
        for (const Staff& s : kStaff) {
            const std::string password = std::string("pw-") + s.username;
            const auto [hash, salt] = hash_seed_password(password);
            db_->create_user({s.username, s.username, s.role, "", {hash, salt}});
            credentials_.push_back(basic(s.username, password));
        }
        db_->add_bed({.ward = "ICU", .number = "ICU 1", .type = "Standard", .daily_rate = 150.0});
        PatientRecord asha;
        asha.name = "Asha Rao";
        asha.age = std::int64_t{40};
        db_->add_patient(asha);
        CommandContext setup(*db_, Actor{});
        import_medications(
            setup, {{{"code", "AMX-500"}, {"name", "Amoxicillin"}, {"stock", "50"}, {"price", "2.50"}}},
            ImportMode::Add);
        handler_ = std::make_unique<HospitalAPIHandler>(*db_, revision_, "127.0.0.1", 8080);
        // Verified once, the credentials are checked from the cache from then on.
        for (const auto& c : credentials_) handler_->handle({"GET", "/api/sync/revision", c, std::nullopt, "", "127.0.0.1"});
    }

    std::filesystem::path dir_;
    // Declared before handler_, as db_ is, so both outlive the handler built from them. It is not
    // reset when the store is remade.
    RevisionCounter revision_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<HospitalAPIHandler> handler_;
    std::vector<std::string> credentials_;
    std::size_t uses_ = 0;
};

Ward& ward() {
    // Made on the first call. A normal exit runs the destructor and removes the directory; abort
    // does not, so a failure leaves the database on disk.
    static Ward w;
    return w;
}

bool known_status(int status) {
    switch (status) {
        // 500 is left out on purpose while 501 is accepted. A status newly used by the API must be
        // added here, or the fuzzer aborts on it.
        case 200: case 400: case 401: case 403: case 404: case 409: case 411: case 413: case 415: case 429: case 501:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ward();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ApiRequest req;
    req.method = in.ConsumeBool() ? std::string(in.PickValueInArray(kMethods)) : in.ConsumeRandomLengthString(8);
    req.target = in.ConsumeBool() ? std::string(in.PickValueInArray(kTargets)) + in.ConsumeRandomLengthString(16)
                                  : in.ConsumeRandomLengthString(64);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: break;  // no credentials
        case 1: req.authorization = ward().credentials(in.ConsumeIntegral<std::uint8_t>()); break;
        default: req.authorization = in.ConsumeRandomLengthString(64); break;
    }
    req.remote_address = "10.0.0." + std::to_string(in.ConsumeIntegralInRange(1, 4));
    req.content_type = in.ConsumeBool() ? std::string(in.PickValueInArray(kContentTypes)) : in.ConsumeRandomLengthString(32);
    req.origin = in.ConsumeRandomLengthString(32);
    BodyHeaders headers;
    headers.method = req.method;
    headers.content_type = req.content_type;
    headers.transfer_encoding = in.ConsumeProbability<float>() < 0.05f;
    headers.content_encoding = in.ConsumeProbability<float>() < 0.05f;
    // 0 sends no Content-Length, 1 the true one, 2 random text, 3 the true one followed by random
    // text. With the body "abc" and the text "9", kind 3 gives {"3", "9"}, and the handler is
    // shown only the first, "3".
    const int length_kind = in.ConsumeIntegralInRange(0, 3);
    const std::string length_text = length_kind >= 2 ? in.ConsumeRandomLengthString(12) : "";
    // Drawn last because it uses up the input; a draw placed after it would have no bytes left to
    // vary on.
    req.body = in.ConsumeRemainingBytesAsString();
    if (length_kind == 1) headers.content_lengths = {std::to_string(req.body.size())};
    if (length_kind == 2) headers.content_lengths = {length_text};
    if (length_kind == 3) headers.content_lengths = {std::to_string(req.body.size()), length_text};
    if (!headers.content_lengths.empty()) req.content_length = headers.content_lengths.front();

    // A refused request never reaches the handler and does not count towards the next rebuild.
    std::optional<ApiResponse> refused = refuse_body(headers);
    const ApiResponse res = refused ? *refused : ward().handler().handle(req);
    if (!known_status(res.status)) {
        std::cerr << "unexpected status " << res.status << ": " << res.body << "\n";
        std::abort();
    }
    // The prefix test also takes in a type with a charset after it. An empty body under this type
    // fails, since an empty text is not JSON.
    if (res.content_type.starts_with("application/json")) {
        try {
            (void)Json::parse(res.body);
        } catch (const Json::exception& e) {
            std::cerr << "answer is not JSON: " << e.what() << "\n";
            std::abort();
        }
    }
    return 0;
}
