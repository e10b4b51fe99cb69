#pragma once
// The hospital's local server: the JSON API and the bed-board page over HTTP
// and, with a certificate, HTTPS; and the revision counter that LAN writes
// raise. The main window creates it with the store and the lan_port setting,
// starts it, polls revision() and stops it when it closes.
//
// Each listener is event-driven: a small pool of threads watches every
// connection, so clients that connect and then send slowly, or never, hold
// a socket each but no thread. Per-address and total connection caps and a
// short inactivity timeout bound what they can hold. A complete request is
// answered by a separate pool of workers while its connection waits, so
// that a slow request never stalls a polling thread and many writes can be
// in flight at once and share a commit. The pool's queue is bounded: past
// it a request is answered 503 with Retry-After.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "services/revision_counter.h"
#include "services/revision_source.h"


namespace medivane {

class HospitalAPIHandler;
class Workers;

// The certificate and key (PEM text) that the HTTPS listener serves, and the
// port it asks for first.
struct LanTls {
    std::string cert_pem;
    std::string key_pem;
    int port = 8443;
};

class LANServer : public RevisionSource {
public:
    // No port is opened yet. The bind address is the IPv4 wildcard; tests
    // and benchmarks pass 127.0.0.1.
    explicit LANServer(Database& db, int port = 8080, std::string bind_address = "0.0.0.0");
    ~LANServer() override;
    LANServer(const LANServer&) = delete;
    LANServer& operator=(const LANServer&) = delete;

    // Listens on the port asked for or the first free one of the nine above
    // it; true when listening.
    bool start();
    // Closes the listening sockets at once, drops every connection (slow or
    // idle ones included) and waits only for the requests being answered.
    void stop();

    // Both set before start(). With TLS the server also listens for HTTPS on
    // tls.port or the first free one of the nine above it.
    void enable_tls(LanTls tls);
    void set_policy(bool plain_http, std::vector<std::string> allowed_origins);
    // Threads that run the handler for both listeners. A write holds its
    // thread until the commit it joined is on disk, and a commit can only be
    // shared by the writes in flight when it is made, so there are as many
    // threads as tablets a busy ward has writing at once; more would only add
    // threads queued on the store lock.
    static constexpr unsigned kHandlerThreads = 32;
    // Requests that may wait for a handler thread; one more is answered 503.
    static constexpr std::size_t kHandlerQueue = 256;
    // While running: serves a new certificate from now on. The HTTPS
    // listener starts again on its port, so connections on it close and
    // their clients connect again. False, with start_error() saying why, when
    // HTTPS is not served or cannot start again with it.
    bool replace_certificate(const std::string& cert_pem, const std::string& key_pem);
    // Before start(); tests use small limits.
    void set_handler_limits(unsigned threads, std::size_t queue);
    // Requests waiting now for a handler thread.
    std::size_t requests_waiting() const;
    // After start(): the HTTPS port bound (0 when HTTPS is not served) and
    // why the server, or its HTTPS listener, is not running ("" when it is).
    int tls_port() const { return tls_port_; }
    bool tls_running() const { return tls_port_ != 0; }
    std::string start_error() const;

    std::int64_t get_revision() const { return counter_.get(); }
    std::int64_t revision() const override { return counter_.get(); }
    std::int64_t bump_revision() { return counter_.bump(); }
    // The counter itself, so that desk writes raise it too.
    RevisionCounter& revision_counter() { return counter_; }
    std::string last_change_time() const { return counter_.last_change_time(); }

    // The port asked for; after a successful start, the port bound.
    int port() const { return port_; }
    const std::string& host_ip() const { return host_ip_; }
    bool is_running() const { return is_running_; }

private:
    Database& db_;
    std::atomic<int> port_;
    std::string bind_address_;
    std::string host_ip_;
    RevisionCounter counter_;
    std::unique_ptr<HospitalAPIHandler> api_;
    std::unique_ptr<Workers> workers_;
    struct Listener;
    std::unique_ptr<Listener> plain_;
    std::unique_ptr<Listener> secure_;
    std::atomic<bool> is_running_{false};
    std::optional<LanTls> tls_;
    std::atomic<int> tls_port_{0};
    bool plain_http_ = true;
    unsigned handler_threads_ = kHandlerThreads;
    std::size_t handler_queue_ = kHandlerQueue;
    std::vector<std::string> allowed_origins_;
    mutable std::mutex error_lock_;
    std::string start_error_;
    void set_start_error(std::string why);
};

}  // namespace medivane
