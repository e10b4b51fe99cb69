#include "services/lan_server.h"

// The one file that includes the HTTP library.
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <iostream>

#include "services/lan_api.h"
#include "services/network.h"

namespace medivane {

namespace {

constexpr int kPortsTried = 10;

std::string http_date() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

void send(const ApiResponse& out, httplib::Response& res) {
    res.status = out.status;
    res.set_header("Date", http_date());
    for (const auto& [key, value] : out.headers) res.set_header(key, value);
    if (!out.content_type.empty()) res.set_content(out.body, out.content_type);
}

void serve(HospitalAPIHandler& api, const httplib::Request& req, httplib::Response& res) {
    ApiRequest in;
    in.method = req.method;
    in.target = req.target;
    in.authorization = req.get_header_value("Authorization");
    if (req.has_header("Content-Length")) in.content_length = req.get_header_value("Content-Length");
    in.body = req.body;
    in.remote_address = req.remote_addr;
    in.content_type = req.get_header_value("Content-Type");
    in.origin = req.get_header_value("Origin");
    send(api.handle(in), res);
}

void configure(httplib::Server& server, HospitalAPIHandler& api) {
    // Address reuse only: a port left closing by an earlier run is taken again
    // at once, while a port that another program listens on stays its own
    // (the library's default would share it through SO_REUSEPORT).
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One request per connection: an idle tablet never holds a worker thread.
    server.set_keep_alive_max_count(1);
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(kMaxRequestBody);
    server.set_default_headers({{"Server", "HospitalLAN/1.0"}});

    auto handler = [&api](const httplib::Request& req, httplib::Response& res) { serve(api, req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Options(".*", handler);
    server.set_pre_routing_handler([&api](const httplib::Request& req, httplib::Response& res) {
        // Runs once the headers are read and before the library reads any
        // body: a body that must not be read is refused here, whatever the
        // method and before any credentials are checked.
        BodyHeaders body;
        for (std::size_t i = 0; i < req.get_header_value_count("Content-Length"); ++i)
            body.content_lengths.push_back(req.get_header_value("Content-Length", i));
        body.transfer_encoding = req.has_header("Transfer-Encoding");
        body.content_encoding = req.has_header("Content-Encoding");
        body.method = req.method;
        body.content_type = req.get_header_value("Content-Type");
        if (auto refusal = refuse_body(body)) {
            send(*refusal, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Every other method (HEAD, PUT, TRACE...) gets 501, and a POST
        // without Content-Length has an empty body (the library would wait
        // for the client to close).
        const bool routed = req.method == "GET" || req.method == "OPTIONS" ||
                            (req.method == "POST" && req.has_header("Content-Length"));
        if (routed) return httplib::Server::HandlerResponse::Unhandled;
        serve(api, req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library refuses oversized bodies before they reach the handler; give
    // that refusal the API's form.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.status != 413 || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send(body_too_large(), res);
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            std::cerr << "[LAN SERVER ERROR] " << req.method << " " << req.path << ": " << e.what() << std::endl;
        } catch (...) {
        }
        send(internal_error(), res);
    });
}

}  // namespace

LANServer::LANServer(Database& db, int port, std::string bind_address)
    : db_(db), port_(port), bind_address_(std::move(bind_address)), host_ip_(get_local_ip()) {}

LANServer::~LANServer() {
    stop();
}

bool LANServer::start() {
    if (server_) return is_running_;
    const int first = port_;
    for (int p = first; p < first + kPortsTried; ++p) {
        try {
            auto api = std::make_unique<HospitalAPIHandler>(db_, counter_, host_ip_, p);
            auto server = std::make_unique<httplib::Server>();
            configure(*server, *api);
            if (!server->bind_to_port(bind_address_, p)) continue;  // taken: try the next port
            loop_ended_ = false;
            thread_ = std::thread([this, raw = server.get()] {
                raw->listen_after_bind();
                loop_ended_ = true;
            });
            // The library's stop() ends only a loop that has begun.
            while (!server->is_running() && !loop_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (loop_ended_) {  // the socket could not serve after all
                thread_.join();
                continue;
            }
            api_ = std::move(api);
            server_ = std::move(server);
            port_ = p;
            is_running_ = true;
            std::cout << "[LAN SERVER] Hospital live sync server running on http://" << host_ip_ << ":" << p
                      << std::endl;
            return true;
        } catch (const std::exception& e) {
            std::cout << "[LAN SERVER ERROR] Could not start on port " << p << ": " << e.what() << std::endl;
            return false;
        }
    }
    return false;
}

void LANServer::enable_tls(LanTls tls) { tls_ = std::move(tls); }

void LANServer::set_policy(bool plain_http, std::vector<std::string> allowed_origins) {
    plain_http_ = plain_http;
    allowed_origins_ = std::move(allowed_origins);
}

std::string LANServer::start_error() const {
    std::lock_guard lock(error_lock_);
    return start_error_;
}

void LANServer::stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    api_.reset();
    is_running_ = false;
    std::cout << "[LAN SERVER] Stopped." << std::endl;
}

}  // namespace medivane
