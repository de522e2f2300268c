// The web server of the Windows downloader tests. The tests run under Wine,
// and the server runs beside them as a Linux program: the behaviour server of
// tests/support/behaviour_server.h, whose ports it prints once they are ready,
//
//   http PORT raw PORT closed PORT
//
// and it serves until SIGTERM or SIGINT. Given a folder of the TLS tests'
// certificates (made by tools/test_windows.sh), it also serves the feed at
// /feed over TLS, one port per server certificate, and prints a second line
//
//   https trusted PORT self-signed PORT expired PORT other-host PORT old-tls PORT
//
// where old-tls has the trusted certificate but speaks only TLS 1.0 and 1.1.
#include "support/behaviour_server.h"
#include "support/server_behaviours.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

/// The TLS servers, each serving the feed at /feed; none without a folder.
struct TlsServers {
    std::vector<std::unique_ptr<httplib::SSLServer>> servers;
    std::vector<std::thread> threads;
    std::string line = "https";
};

void addTlsServer(TlsServers& tls, const std::string& name,
                  std::unique_ptr<httplib::SSLServer> server) {
    if (!server->is_valid())
        throw std::runtime_error("cannot load the certificate of " + name);
    server->Get("/feed", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(test_support::served_feed, "application/rss+xml");
    });
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port < 0)
        throw std::runtime_error("cannot bind a port for " + name);
    tls.line += " " + name + " " + std::to_string(port);
    httplib::SSLServer* running = server.get();
    tls.servers.push_back(std::move(server));
    tls.threads.emplace_back([running] { running->listen_after_bind(); });
}

void startTlsServers(TlsServers& tls, const std::string& folder) {
    const auto file = [&](const char* name) { return folder + "/" + name; };
    const auto serving = [&](const char* certificate, const char* key) {
        return std::make_unique<httplib::SSLServer>(file(certificate).c_str(), file(key).c_str());
    };
    addTlsServer(tls, "trusted", serving("trusted.pem", "server.key"));
    addTlsServer(tls, "self-signed", serving("self.pem", "self.key"));
    addTlsServer(tls, "expired", serving("expired.pem", "server.key"));
    addTlsServer(tls, "other-host", serving("other_host.pem", "server.key"));
    const std::string certificate = file("trusted.pem");
    const std::string key = file("server.key");
    addTlsServer(
        tls, "old-tls", std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
            // OpenSSL 3 offers neither version at its default level.
            SSL_CTX_set_security_level(&context, 0);
            return SSL_CTX_set_min_proto_version(&context, TLS1_VERSION) == 1 &&
                   SSL_CTX_set_max_proto_version(&context, TLS1_1_VERSION) == 1 &&
                   SSL_CTX_use_certificate_chain_file(&context, certificate.c_str()) == 1 &&
                   SSL_CTX_use_PrivateKey_file(&context, key.c_str(), SSL_FILETYPE_PEM) == 1;
        }));
}

} // namespace

int main(int argc, char** argv) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const test_support::BehaviourServer server;
    TlsServers tls;
    if (argc > 1)
        startTlsServers(tls, argv[1]);
    for (const auto& one : tls.servers)
        while (!one->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("http %d raw %d closed %d\n", server.httpPort(), server.rawPort(),
                server.closedPort());
    if (argc > 1)
        std::printf("%s\n", tls.line.c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    for (const auto& one : tls.servers)
        one->stop();
    for (std::thread& thread : tls.threads)
        thread.join();
    return 0;
}
