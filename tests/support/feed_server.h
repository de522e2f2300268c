// A web server on the loopback interface that tests point the reader at, in
// place of an edition's web site, over HTTP or TLS. Answers are registered per
// request target.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

class FeedServer {
public:
    using Handler = httplib::Server::Handler;

    /// Binds 127.0.0.1 on a free port and returns once requests are accepted.
    /// Also adds 127.0.0.1 to no_proxy, so that a proxy set in the environment
    /// never sees the tests' requests. Throws std::runtime_error when no port
    /// can be bound.
    FeedServer();
    /// The same over TLS, with the certificate (chain) and key in PEM files;
    /// `adjust` may change the TLS context before the first connection, for
    /// instance to offer only old protocol versions. Throws
    /// std::runtime_error when the files cannot be used.
    FeedServer(const std::string& certificate_file, const std::string& key_file,
               const std::function<void(SSL_CTX&)>& adjust = {});
    /// Stops listening and waits for the server's thread.
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    /// Answers GET requests whose target (path and query, as sent) equals
    /// `target` exactly; a later registration for the same target replaces the
    /// earlier one. Any other target gets 404. Safe while requests are served.
    void on(const std::string& target, Handler handler);
    /// Answers `target` with status 200 and `body` as application/rss+xml.
    void serve(const std::string& target, std::string body);
    /// The number of requests received so far for `target`.
    int hits(const std::string& target) const;

    int port() const { return port_; }
    /// "127.0.0.1:PORT", the form an edition's site host takes.
    std::string host() const;
    /// "http://127.0.0.1:PORT" (https over TLS) followed by `target` (which
    /// starts with "/").
    std::string url(const std::string& target) const;

private:
    void start();
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, int> hits_;
};

} // namespace test_support
