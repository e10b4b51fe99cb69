/*
 * Runs Chromium as a child process and talks to it in JSON messages, each ended by a NUL byte,
 * over two pipes. The constructor forks the browser and asks for its version to see that it
 * answers; the destructor asks it to close and kills it if it lingers. Everything else goes
 * through command(), which writes one numbered message and reads until the reply with that number
 * comes. Events that arrive meanwhile are answered on the way, so paused page requests move on
 * only while some command is waiting.
 */
#include "headless_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace medivane::testing {

namespace {
constexpr const char* kChromium = "/usr/bin/chromium";
// Bounds one wait for data, not a whole command: read_message polls anew after each chunk.
constexpr int kReplyTimeoutMs = 15000;
}  // namespace

// Any early return leaves ready_ false, which is what ok() reports.
HeadlessBrowser::HeadlessBrowser(const std::vector<std::string>& switches) {
    if (::access(kChromium, X_OK) != 0 || !profile_.isValid()) return;
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    const std::string profile = "--user-data-dir=" + profile_.path().toStdString();
    std::vector<std::string> args = {kChromium,          "--headless",        "--remote-debugging-pipe",
                                     "--disable-gpu",     "--no-first-run",    "--no-default-browser-check",
                                     "--disable-extensions", "--disable-background-networking", profile};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to run as root otherwise
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("about:blank");
    pid_ = ::fork();
    if (pid_ == 0) {
        // The protocol pipe is fds 3 (commands in) and 4 (replies out).
        ::dup2(in[0], 3);
        ::dup2(out[1], 4);
        // Drops the child's other copies of the pipe ends. If it kept the writing end of its own
        // command pipe, it would not see the end of input when the parent closes.
        for (int fd = 5; fd < 1024; ++fd) ::close(fd);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        // execv wants a null-terminated array of mutable pointers; these point into args, which
        // must stay unchanged until the call.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(kChromium, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Stored before the fork result is looked at, so the destructor closes both ends even when the
    // fork failed.
    to_browser_ = in[1];
    from_browser_ = out[0];
    if (pid_ < 0) return;
    // If execv fails, the child exits, the read hits the end of the pipe and command() gives an
    // empty object, so there is no product.
    ready_ = command("Browser.getVersion", Json::object()).contains("product");
}

HeadlessBrowser::~HeadlessBrowser() {
    if (pid_ > 0) {
        if (ready_) {
            Json close = {{"id", next_id_++}, {"method", "Browser.close"}, {"params", Json::object()}};
            std::string text = close.dump();
            text.push_back('\0');
            (void)!::write(to_browser_, text.data(), text.size());
        }
        // Give it a few seconds to close its tabs, then insist.
        int status = 0;
        bool ended = false;
        // 50 rounds of 100 ms give the browser about 5 s.
        for (int i = 0; i < 50 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (to_browser_ >= 0) ::close(to_browser_);
    if (from_browser_ >= 0) ::close(from_browser_);
}

// Takes one message from buffer_, reading more until a NUL is there. What follows the NUL stays
// for the next call. False on timeout, end of pipe, read error or text that is not JSON.
bool HeadlessBrowser::read_message(Json& out) {
    for (;;) {
        auto end = buffer_.find('\0');
        if (end != std::string::npos) {
            out = Json::parse(buffer_.substr(0, end), nullptr, false);
            buffer_.erase(0, end + 1);
            return !out.is_discarded();
        }
        pollfd p{from_browser_, POLLIN, 0};
        if (::poll(&p, 1, kReplyTimeoutMs) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::read(from_browser_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Gives the result of the reply, or an empty object when the write falls short, no reply comes or
// the reply has no result, so callers read fields with defaults.
Json HeadlessBrowser::command(const std::string& method, const Json& params, const std::string& session) {
    const int id = next_id_++;
    Json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = message.dump();
    text.push_back('\0');
    if (::write(to_browser_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return Json::object();
    Json reply;
    while (read_message(reply)) {
        if (reply.contains("id") && reply["id"] == id) return reply.value("result", Json::object());
        answer_event(reply);
    }
    return Json::object();
}

void HeadlessBrowser::answer_event(const Json& event) {
    // Nobody is there to answer a password prompt: every one is cancelled, as
    // a user would cancel it. Other paused requests simply go on.
    const std::string method = event.value("method", "");
    if (method != "Fetch.requestPaused" && method != "Fetch.authRequired") return;
    // The answer goes out under a fresh id and the event's own session. Its reply matches no
    // waiting command and is dropped here as having no known method.
    Json params = {{"requestId", event["params"]["requestId"]}};
    if (method == "Fetch.authRequired") params["authChallengeResponse"] = {{"response", "CancelAuth"}};
    Json message = {{"id", next_id_++},
                    {"method", method == "Fetch.authRequired" ? "Fetch.continueWithAuth" : "Fetch.continueRequest"},
                    {"params", params},
                    {"sessionId", event.value("sessionId", "")}};
    std::string text = message.dump();
    text.push_back('\0');
    (void)!::write(to_browser_, text.data(), text.size());
}

// Interception and the extra header are set before Page.navigate, so they already apply to the
// first request for url. Flatten lets later messages name the tab by sessionId.
std::string HeadlessBrowser::open(const std::string& url, const std::string& authorization) {
    const std::string target = command("Target.createTarget", {{"url", "about:blank"}}).value("targetId", "");
    const std::string session =
        command("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}).value("sessionId", "");
    command("Network.enable", Json::object(), session);
    command("Fetch.enable", {{"handleAuthRequests", true}}, session);
    if (!authorization.empty())
        command("Network.setExtraHTTPHeaders", {{"headers", {{"Authorization", authorization}}}}, session);
    command("Page.navigate", {{"url", url}}, session);
    return session;
}

// Gives null when the command failed or the expression has no value.
Json HeadlessBrowser::evaluate(const std::string& session, const std::string& expression) {
    Json result = command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    return result.contains("result") ? result["result"].value("value", Json()) : Json();
}

// The caller must check the result: after 150 tries the last value comes back even though done
// refused it.
Json HeadlessBrowser::wait_for(const std::string& session, const std::string& expression,
                               const std::function<bool(const Json&)>& done) {
    Json value;
    for (int i = 0; i < 150; ++i) {
        value = evaluate(session, expression);
        if (done(value)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return value;
}

}  // namespace medivane::testing
