#include "services/lan_server.h"

// The one file that includes the HTTP library.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <thread>
#include <unordered_set>

#include "services/lan_api.h"
#include "services/network.h"

namespace medivane {

// A fixed pool of threads taking jobs in order, with room for `capacity`
// jobs beyond one per thread. Its destructor drops the jobs not begun and
// waits only for those running.
class Workers {
public:
    Workers(unsigned count, std::size_t capacity) : limit_(count + capacity) {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    }
    ~Workers() {
        {
            std::lock_guard hold(m_);
            closing_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // False, and the job dropped, when every thread is busy and the queue
    // full, or the pool is closing. Jobs running count as well as those
    // queued, so a burst is never refused while threads are still waking.
    bool submit(std::function<void()> job) {
        {
            std::lock_guard hold(m_);
            if (closing_ || in_hand_ >= limit_) return false;
            ++in_hand_;
            queue_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }

    std::size_t waiting() {
        std::lock_guard hold(m_);
        return queue_.size();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock hold(m_);
                ready_.wait(hold, [&] { return closing_ || !queue_.empty(); });
                if (closing_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
            std::lock_guard hold(m_);
            --in_hand_;
        }
    }

    std::mutex m_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    const std::size_t limit_;
    std::size_t in_hand_ = 0;  // queued or running
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPortsTried = 10;
// Threads per listener. They only move bytes and answer OPTIONS; a
// connection waiting for its client costs none of them.
constexpr unsigned kThreadsPerListener = 4;
// A request refused for a full queue is asked to come back after this long.
constexpr int kBusyRetrySeconds = 2;
// Connections one address may hold at once on a listener, and all addresses
// together; beyond either a new connection is closed as soon as it is accepted.
constexpr unsigned kConnectionsPerAddress = 16;
constexpr unsigned kConnectionsInAll = 1000;
// A connection that sends nothing for this long is closed, whether it is
// between keep-alive requests or halfway through one.
constexpr unsigned kIdleSeconds = 5;
// A request body that trickles in (a byte now and then keeps a connection
// from being idle) must be complete this long after the headers.
constexpr auto kBodyDeadline = std::chrono::seconds(5);
// Memory for one connection's request line and headers; bodies are kept
// apart and capped by kMaxRequestBody.
constexpr std::size_t kHeaderMemory = 32 * 1024;
// TLS 1.2 and 1.3 only, and only AEAD suites over ephemeral ECDH: no CBC
// (LUCKY13, BEAST), no static key exchange, every session forward secret.
// The server's order wins, so a client cannot talk it down to a weaker suite.
constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:"
    "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:%SERVER_PRECEDENCE";

// A request handed to the workers, its connection suspended meanwhile.
struct Job {
    ApiRequest in;
    MHD_Connection* connection = nullptr;
    std::optional<ApiResponse> out;  // under Handoff::m; set just before the connection resumes
};

// The requests of one listener that are with the workers. A connection is
// resumed only through here and only while the listener's daemon lives:
// once it closes, a worker's answer is dropped, and the listener resumes
// the connections still waiting itself so that its daemon can stop.
struct Handoff {
    std::mutex m;
    bool closing = false;
    std::unordered_set<Job*> waiting;
};

// What one listener's callbacks need.
struct Site {
    HospitalAPIHandler* api = nullptr;
    bool secure = false;
    Workers* workers = nullptr;
    std::shared_ptr<Handoff> handoff = std::make_shared<Handoff>();
};

// One request as it arrives: its target as sent, and its body; then, while
// the workers have it, its job.
struct Exchange {
    std::string target;
    bool headers_seen = false;
    Clock::time_point headers_at;
    std::string body;
    std::shared_ptr<Job> job;
};

// Collects the library's messages while a listener starts, so that a refusal
// (a key that does not fit its certificate, say) can be given as the reason.
// Afterwards the messages (a client's broken handshake, a full connection
// table) are dropped: they are the clients' doing.
struct StartLog {
    std::mutex lock;
    bool starting = true;
    std::string text;
};

void log_message(void* cls, const char* format, va_list ap) {
    auto* log = static_cast<StartLog*>(cls);
    std::lock_guard lock(log->lock);
    if (!log->starting) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, ap);
    log->text = line;
    while (!log->text.empty() && (log->text.back() == '\n' || log->text.back() == ' ')) log->text.pop_back();
}

void* begin_exchange(void*, const char* uri, MHD_Connection*) { return new Exchange{uri ? uri : "/"}; }

void end_exchange(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*con_cls);
    *con_cls = nullptr;
}

MHD_Result send(MHD_Connection* connection, const ApiResponse& out) {
    MHD_Response* response = MHD_create_response_from_buffer(
        out.body.size(), const_cast<char*>(out.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Server", "HospitalLAN/1.0");
    if (!out.content_type.empty()) MHD_add_response_header(response, "Content-Type", out.content_type.c_str());
    for (const auto& [key, value] : out.headers) MHD_add_response_header(response, key.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(out.status), response);
    MHD_destroy_response(response);
    return queued;
}

std::string header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

bool has_header(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name) != nullptr;
}

MHD_Result add_content_length(void* cls, MHD_ValueKind, const char* key, const char* value) {
    if (strcasecmp(key, "Content-Length") == 0) static_cast<BodyHeaders*>(cls)->content_lengths.push_back(value ? value : "");
    return MHD_YES;
}

std::string client_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return "";
    char text[INET_ADDRSTRLEN] = "";
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return text;
}

ApiRequest request_of(const Site& site, MHD_Connection* connection, const char* method, Exchange& exchange) {
    ApiRequest in;
    in.method = method;
    in.target = exchange.target;
    in.authorization = header(connection, "Authorization");
    if (has_header(connection, "Content-Length")) in.content_length = header(connection, "Content-Length");
    in.body = std::move(exchange.body);
    in.remote_address = client_address(connection);
    in.content_type = header(connection, "Content-Type");
    in.origin = header(connection, "Origin");
    in.accept = header(connection, "Accept");
    in.prefer = header(connection, "Prefer");
    in.host = header(connection, "Host");
    in.secure = site.secure;
    return in;
}

ApiResponse respond(HospitalAPIHandler& api, const ApiRequest& in) {
    try {
        return api.handle(in);
    } catch (const std::exception& e) {
        std::cerr << "[LAN SERVER ERROR] " << in.method << " " << in.target << ": " << e.what() << std::endl;
    } catch (...) {
    }
    return internal_error();
}

// Runs on a worker: answers the request and wakes its connection, unless the
// listener has closed meanwhile.
void serve(HospitalAPIHandler& api, const std::shared_ptr<Handoff>& handoff, const std::shared_ptr<Job>& job) {
    ApiResponse out = respond(api, job->in);
    std::lock_guard hold(handoff->m);
    if (handoff->closing || handoff->waiting.erase(job.get()) == 0) return;
    job->out = std::move(out);
    MHD_resume_connection(job->connection);
}

ApiResponse busy() {
    ApiResponse r = api_failure(503, "The server is busy. Try again in a moment.");
    r.headers.emplace_back("Retry-After", std::to_string(kBusyRetrySeconds));
    return r;
}

// A request complete with its body. Whatever reads the store or checks a
// password (every request but a preflight) goes to the workers, so that a
// slow one never holds a polling thread, and with it the other connections
// and TLS handshakes that thread watches; and so that many writes can wait
// for their commit at once and share it.
MHD_Result answer(Site& site, MHD_Connection* connection, const char* method, Exchange& exchange) {
    if (exchange.job) {
        // Called again once the worker has resumed the connection.
        std::optional<ApiResponse> out;
        {
            std::lock_guard hold(site.handoff->m);
            out = std::move(exchange.job->out);
        }
        exchange.job.reset();
        if (!out) return MHD_NO;  // the listener is closing: the request goes unanswered
        return send(connection, *out);
    }
    ApiRequest in = request_of(site, connection, method, exchange);
    if (in.method == "OPTIONS") return send(connection, respond(*site.api, in));
    auto job = std::make_shared<Job>(Job{std::move(in), connection, std::nullopt});
    {
        std::lock_guard hold(site.handoff->m);
        if (site.handoff->closing) return MHD_NO;
        // A worker that takes the job at once still waits for this lock
        // before it resumes the connection, so the connection is always
        // suspended first.
        if (!site.workers->submit([api = site.api, handoff = site.handoff, job] { serve(*api, handoff, job); }))
            return send(connection, busy());
        MHD_suspend_connection(connection);
        site.handoff->waiting.insert(job.get());
    }
    exchange.job = job;
    return MHD_YES;
}

// Called once the headers are in, then once per piece of body, then once
// more with nothing when the body is complete.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload, size_t* upload_size, void** con_cls) {
    Site& site = *static_cast<Site*>(cls);
    auto* exchange = static_cast<Exchange*>(*con_cls);
    if (!exchange) return MHD_NO;
    if (!exchange->headers_seen) {
        exchange->headers_seen = true;
        exchange->headers_at = Clock::now();
        // Before any of the body is read, whatever the method and before any
        // credentials are checked: a body that must not be read is refused
        // here, and the library closes the connection instead of reading it.
        BodyHeaders body;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, add_content_length, &body);
        body.transfer_encoding = has_header(connection, "Transfer-Encoding");
        body.content_encoding = has_header(connection, "Content-Encoding");
        body.method = method;
        body.content_type = header(connection, "Content-Type");
        body.target = url ? url : "";
        if (auto refusal = refuse_body(body)) return send(connection, *refusal);
        // The answer waits until the body, if any, is in: one queued before
        // that would end the connection, and with it keep-alive.
        return MHD_YES;
    }
    if (*upload_size > 0) {
        // Once the body has begun no answer can be queued before it ends, so
        // a body past its deadline (or, against a lying Content-Length, past
        // the limit) ends the connection instead.
        if (Clock::now() - exchange->headers_at > kBodyDeadline) return MHD_NO;
        if (exchange->body.size() + *upload_size > kMaxRequestBody) return MHD_NO;
        exchange->body.append(upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    return answer(site, connection, method, *exchange);
}

// Raises this process's limit on open files so that the connection caps, not
// the limit, decide when connections are refused. Nothing in the program uses
// select(), so descriptors above 1024 are safe.
void allow_connections() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = 4 * kConnectionsInAll + 256;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A listening socket on the first port of ten that is free, with address
// reuse only: a port left closing by an earlier run is taken again at once,
// while a port that another program listens on stays its own. -1 with errno
// when none is free (EADDRINUSE) or the system refuses a socket.
int listen_on(const std::string& address, int first, int& bound) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    for (int p = first; p < first + kPortsTried; ++p) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        where.sin_port = htons(static_cast<std::uint16_t>(p));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            bound = p;
            return fd;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE && error != EACCES) {
            errno = error;
            return -1;
        }
    }
    errno = EADDRINUSE;
    return -1;
}

// "" when the certificate can be served now, else why not.
std::string certificate_problem(const std::string& cert_pem) {
    BIO* bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
    X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!cert) return "The HTTPS certificate could not be read.";
    std::string problem;
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0) problem = "The HTTPS certificate has expired.";
    else if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0) problem = "The HTTPS certificate is not valid yet.";
    X509_free(cert);
    return problem;
}

}  // namespace

struct LANServer::Listener {
    Site site;
    StartLog log;
    int fd = -1;
    int port = 0;
    MHD_Daemon* daemon = nullptr;

    // Serves on the socket; false (the socket closed) when the library refuses.
    bool start(const LanTls* tls) {
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME |
                         MHD_USE_ERROR_LOG;
        if (tls) flags |= MHD_USE_TLS;
        std::vector<MHD_OptionItem> options = {
            {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
            {MHD_OPTION_THREAD_POOL_SIZE, kThreadsPerListener, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress, nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, kConnectionsInAll, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kHeaderMemory), nullptr},
            {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&begin_exchange), nullptr},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&end_exchange), nullptr},
            {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&log_message), &log},
        };
        if (tls) {
            options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls->cert_pem.c_str())});
            options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls->key_pem.c_str())});
            options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
        }
        options.push_back({MHD_OPTION_END, 0, nullptr});
        daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &on_request, &site, MHD_OPTION_ARRAY, options.data(),
                                  MHD_OPTION_END);
        std::lock_guard lock(log.lock);
        log.starting = false;
        if (daemon) return true;
        ::close(fd);
        fd = -1;
        return false;
    }

    std::string start_message() {
        std::lock_guard lock(log.lock);
        return log.text;
    }

    ~Listener() {
        if (daemon) {
            // The listening socket goes first, so that the port is free at
            // once; then every connection is closed, however slow its client.
            const MHD_socket listening = MHD_quiesce_daemon(daemon);
            if (listening != MHD_INVALID_SOCKET) ::close(listening);
            // The library must not stop with a connection suspended: those
            // still with the workers are woken now, and go unanswered.
            {
                std::lock_guard hold(site.handoff->m);
                site.handoff->closing = true;
                for (Job* job : site.handoff->waiting) MHD_resume_connection(job->connection);
                site.handoff->waiting.clear();
            }
            MHD_stop_daemon(daemon);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
};

LANServer::LANServer(Database& db, int port, std::string bind_address)
    : db_(db), port_(port), bind_address_(std::move(bind_address)), host_ip_(get_local_ip()) {}

LANServer::~LANServer() {
    stop();
}

void LANServer::set_start_error(std::string why) {
    std::lock_guard lock(error_lock_);
    start_error_ = std::move(why);
}

bool LANServer::start() {
    if (plain_) return is_running_;
    allow_connections();
    const int first = port_;
    auto plain = std::make_unique<Listener>();
    plain->fd = listen_on(bind_address_, first, plain->port);
    if (plain->fd < 0) {
        if (errno == EADDRINUSE) {
            set_start_error("No free port from " + std::to_string(first) + " to " +
                            std::to_string(first + kPortsTried - 1) + ".");
        } else {
            set_start_error(std::strerror(errno));
            std::cout << "[LAN SERVER ERROR] Could not start on port " << first << ": " << std::strerror(errno)
                      << std::endl;
        }
        return false;
    }
    auto api = std::make_unique<HospitalAPIHandler>(db_, counter_, host_ip_, plain->port);
    auto workers = std::make_unique<Workers>(handler_threads_, handler_queue_);
    plain->site.api = api.get();
    plain->site.workers = workers.get();

    // HTTPS first, on its own ports: the handler must know whether it runs
    // before any plain request is answered.
    std::string tls_problem;
    std::unique_ptr<Listener> secure;
    if (tls_) {
        tls_problem = certificate_problem(tls_->cert_pem);
        if (tls_problem.empty()) {
            secure = std::make_unique<Listener>();
            secure->site.api = api.get();
            secure->site.secure = true;
            secure->site.workers = workers.get();
            secure->fd = listen_on(bind_address_, tls_->port, secure->port);
            if (secure->fd < 0) {
                tls_problem = errno == EADDRINUSE ? "No free port for HTTPS from " + std::to_string(tls_->port) +
                                                        " to " + std::to_string(tls_->port + kPortsTried - 1) + "."
                                                  : std::string("HTTPS: ") + std::strerror(errno);
                secure.reset();
            }
        }
        if (secure) {
            // Nothing is served until the listener starts, and if it does not
            // no request ever saw this policy.
            api->set_policy(LanPolicy{plain_http_, secure->port, allowed_origins_});
            if (!secure->start(&*tls_)) {
                const std::string why = secure->start_message();
                tls_problem = "The HTTPS certificate and key could not be served" + (why.empty() ? "." : ": " + why);
                secure.reset();
            }
        }
    }
    if (!secure) api->set_policy(LanPolicy{plain_http_, 0, allowed_origins_});
    if (!plain->start(nullptr)) {
        const std::string why = plain->start_message();
        set_start_error(why.empty() ? "The server could not start." : why);
        std::cout << "[LAN SERVER ERROR] Could not start on port " << plain->port << ": " << why << std::endl;
        secure.reset();
        return false;
    }
    api_ = std::move(api);
    workers_ = std::move(workers);
    plain_ = std::move(plain);
    secure_ = std::move(secure);
    port_ = plain_->port;
    tls_port_ = secure_ ? secure_->port : 0;
    set_start_error(tls_problem);
    is_running_ = true;
    std::cout << "[LAN SERVER] Hospital live sync server running on http://" << host_ip_ << ":" << port_
              << std::endl;
    if (secure_) std::cout << "[LAN SERVER] HTTPS on https://" << host_ip_ << ":" << tls_port_ << std::endl;
    return true;
}

void LANServer::enable_tls(LanTls tls) { tls_ = std::move(tls); }

bool LANServer::replace_certificate(const std::string& cert_pem, const std::string& key_pem) {
    if (!secure_ || !tls_) return false;
    if (const std::string problem = certificate_problem(cert_pem); !problem.empty()) {
        set_start_error(problem);
        return false;
    }
    const int port = secure_->port;
    auto secure = std::make_unique<Listener>();
    secure->site.api = api_.get();
    secure->site.secure = true;
    secure->site.workers = workers_.get();
    // The old listener gives its port back first; the new one must take that
    // very port, since the handler tells clients where HTTPS is.
    secure_.reset();
    tls_port_ = 0;
    secure->fd = listen_on(bind_address_, port, secure->port);
    if (secure->fd >= 0 && secure->port != port) {
        ::close(secure->fd);
        secure->fd = -1;
        errno = EADDRINUSE;
    }
    if (secure->fd < 0) {
        set_start_error("HTTPS could not listen again on port " + std::to_string(port) + ": " + std::strerror(errno));
        return false;
    }
    // The listener is given the text kept here, which outlives it.
    tls_ = LanTls{cert_pem, key_pem, tls_->port};
    if (!secure->start(&*tls_)) {
        const std::string why = secure->start_message();
        set_start_error("The HTTPS certificate and key could not be served" + (why.empty() ? "." : ": " + why));
        return false;
    }
    secure_ = std::move(secure);
    tls_port_ = port;
    set_start_error("");
    return true;
}

std::size_t LANServer::requests_waiting() const { return workers_ ? workers_->waiting() : 0; }

void LANServer::set_handler_limits(unsigned threads, std::size_t queue) {
    handler_threads_ = std::max(1u, threads);
    handler_queue_ = queue;
}

void LANServer::set_policy(bool plain_http, std::vector<std::string> allowed_origins) {
    plain_http_ = plain_http;
    allowed_origins_ = std::move(allowed_origins);
}

std::string LANServer::start_error() const {
    std::lock_guard lock(error_lock_);
    return start_error_;
}

void LANServer::stop() {
    if (!plain_) return;
    secure_.reset();
    plain_.reset();
    // The listeners are closed: no job is handed over any more. Jobs not
    // begun are dropped; those running end before the handler goes.
    workers_.reset();
    api_.reset();
    tls_port_ = 0;
    is_running_ = false;
    std::cout << "[LAN SERVER] Stopped." << std::endl;
}

}  // namespace medivane
