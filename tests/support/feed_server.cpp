#include "support/feed_server.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace test_support {
namespace {

constexpr const char* loopback = "127.0.0.1";

// curl reads no_proxy first and NO_PROXY only when the first is unset.
void bypassProxyForLoopback() {
    const char* lower = std::getenv("no_proxy");
    const char* upper = std::getenv("NO_PROXY");
    // Setting no_proxy hides NO_PROXY from curl, so the upper-case list is carried over:
    // NO_PROXY=intranet becomes no_proxy=intranet,127.0.0.1.
    const std::string current = lower ? lower : (upper ? upper : "");
    if (current.find(loopback) != std::string::npos)
        return;
    const std::string extended = current.empty() ? loopback : current + "," + loopback;
    setenv("no_proxy", extended.c_str(), 1);
}

} // namespace

FeedServer::FeedServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {
    start();
}

FeedServer::FeedServer(const std::string& certificate_file, const std::string& key_file,
                       const std::function<void(SSL_CTX&)>& adjust)
    : server_(std::make_unique<httplib::SSLServer>(certificate_file.c_str(), key_file.c_str())),
      scheme_("https") {
    auto& tls = static_cast<httplib::SSLServer&>(*server_);
    if (!tls.is_valid())
        throw std::runtime_error("FeedServer: cannot use " + certificate_file + " and " + key_file);
    // The context has to be changed before start(), which begins to accept connections.
    if (adjust)
        adjust(*tls.ssl_context());
    start();
}

void FeedServer::start() {
    bypassProxyForLoopback();
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    });
    // Only this server may own its port: cpp-httplib's default options add SO_REUSEPORT, with
    // which a second server binds the same port and takes part of the requests.
    server_->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    port_ = server_->bind_to_any_port(loopback);
    // The thread has not begun at this point, so throwing leaves nothing to join.
    if (port_ < 0)
        throw std::runtime_error("FeedServer: cannot bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so the destructor could
    // otherwise hang on a server that never began.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FeedServer::~FeedServer() {
    // listen_after_bind() returns only once the server is stopped; joining first would wait
    // forever.
    server_->stop();
    thread_.join();
}

void FeedServer::on(const std::string& target, Handler handler) {
    const std::lock_guard lock(mutex_);
    handlers_[target] = std::move(handler);
}

void FeedServer::serve(const std::string& target, std::string body) {
    on(target, [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/rss+xml");
    });
}

int FeedServer::hits(const std::string& target) const {
    const std::lock_guard lock(mutex_);
    const auto found = hits_.find(target);
    // A target that was never requested gives 0 and adds no entry.
    return found == hits_.end() ? 0 : found->second;
}

std::string FeedServer::host() const {
    return std::string(loopback) + ":" + std::to_string(port_);
}

std::string FeedServer::url(const std::string& target) const {
    return scheme_ + "://" + host() + target;
}

void FeedServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    // The handler is copied under the lock and called after it is released. A slow handler then
    // holds up no other request, and a handler may itself call on() or hits() without a deadlock.
    Handler handler;
    {
        const std::lock_guard lock(mutex_);
        // Counted before the lookup, so requests that end in 404 show up in hits() too.
        ++hits_[request.target];
        const auto found = handlers_.find(request.target);
        if (found != handlers_.end())
            handler = found->second;
    }
    if (!handler) {
        response.status = 404;
        return;
    }
    handler(request, response);
}

} // namespace test_support
