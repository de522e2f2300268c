// The web server of the Windows downloader tests. The tests run under Wine,
// and the server runs beside them as a Linux program, so it serves every
// behaviour of the downloader's table at once, each under a path of its own:
// well-formed answers from cpp-httplib on one port, broken ones written byte
// by byte on a second port, and a third port that is bound but never listens,
// so that it refuses connections. Once all three are ready it prints
//
//   http PORT raw PORT closed PORT
//
// and it serves until SIGTERM or SIGINT. Given a folder of the TLS tests'
// certificates (made by tools/test_windows.sh), it also serves the feed at
// /feed over TLS, one port per server certificate, and prints a second line
//
//   https trusted PORT self-signed PORT expired PORT other-host PORT old-tls PORT
//
// where old-tls has the trusted certificate but speaks only TLS 1.0 and 1.1. The paths and their
// answers are listed in tests/platform/win32/win32_downloader_test.cpp, beside what each must do.
#include <httplib.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The feed and the size limit of the tests (the test lowers the limit to it).
const std::string kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Wendry Works</title>
<link>http://www.wendryworks.example/</link><description>Workshop news</description>
<item><title>Spring open days</title><link>http://www.wendryworks.example/news.php?id=1&amp;p=2</link>
<description>Come and see the looms.</description></item>
<item><title>Caf&#233; at the mill</title><link>http://www.wendryworks.example/news.php?id=2</link>
<description><![CDATA[<p>Open <b>daily</b></p>]]></description></item>
</channel></rss>
)";
constexpr std::size_t kCap = 64 * 1024;

const std::string kLoginPage =
    "<!DOCTYPE html><html><head><title>Hotel guest Wi-Fi</title></head><body>"
    "<form method=\"post\" action=\"/login\"><input name=\"room\"></form></body></html>";

std::string feedOfSize(std::size_t size) {
    std::string body = "<rss version=\"2.0\"><channel><title>Big</title>";
    const std::string end = "</channel></rss>";
    body.append(size - body.size() - end.size(), ' ');
    return body + end;
}

std::string gzip(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

httplib::Server::Handler answer(int status, std::string body,
                                std::string type = "application/rss+xml") {
    return [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!body.empty())
            response.set_content(body, type);
    };
}

httplib::Server::Handler redirectTo(std::string location) {
    return [location](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location);
    };
}

httplib::Server::Handler inChunks(std::vector<std::string> pieces) {
    return [pieces](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/rss+xml",
                                              [pieces](std::size_t, httplib::DataSink& sink) {
                                                  for (const std::string& piece : pieces)
                                                      if (!sink.write(piece.data(), piece.size()))
                                                          return false;
                                                  sink.done();
                                                  return true;
                                              });
    };
}

httplib::Server::Handler chunked(const std::string& body) {
    std::vector<std::string> pieces;
    for (std::size_t offset = 0; offset < body.size(); offset += 8 * 1024)
        pieces.push_back(body.substr(offset, 8 * 1024));
    return inChunks(pieces);
}

void sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void waitForHangUp(int socket) {
    for (int waited = 0; waited < 600; ++waited) {
        pollfd watched{socket, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        char byte;
        if (::recv(socket, &byte, 1, 0) <= 0)
            return;
    }
}

std::string feedHeader(std::size_t content_length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           std::to_string(content_length) + "\r\n\r\n";
}

/// The broken answers, by request path.
const std::map<std::string, std::function<void(int)>>& rawScripts() {
    static const std::map<std::string, std::function<void(int)>> scripts = {
        {"/endless-404",
         [](int client) {
             sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 1000\r\n\r\n<html>");
             waitForHangUp(client);
         }},
        {"/short", [](int client) { sendAll(client, feedHeader(kFeed.size() + 500) + kFeed); }},
        {"/reset",
         [](int client) {
             sendAll(client, feedHeader(kFeed.size()) + kFeed.substr(0, kFeed.size() / 2));
             const linger abort{1, 0};
             ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
         }},
        {"/never", waitForHangUp},
        // A head that never ends: a header line a byte at a time, each byte
        // well within any time-out between arrivals, until the client leaves.
        {"/trickle-head",
         [](int client) {
             sendAll(client, "HTTP/1.1 200 OK\r\nX-Slow: ");
             for (int sent = 0; sent < 6000; ++sent) {
                 if (::send(client, "a", 1, MSG_NOSIGNAL) != 1)
                     return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
         }},
        // A head of 1 MiB, then a whole feed.
        {"/huge-head",
         [](int client) {
             std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n";
             const std::string line = "X-Padding: " + std::string(1000, 'p') + "\r\n";
             while (head.size() < 1024 * 1024)
                 head += line;
             sendAll(client,
                     head + "Content-Length: " + std::to_string(kFeed.size()) + "\r\n\r\n" + kFeed);
             waitForHangUp(client);
         }},
        {"/trickle",
         [](int client) {
             sendAll(client, feedHeader(kFeed.size()));
             for (const char byte : kFeed) {
                 if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1)
                     return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
         }},
    };
    return scripts;
}

int loopbackSocket(bool listening, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot open a loopback socket");
    port = ntohs(address.sin_port);
    return fd;
}

void serveRaw(int listener) {
    while (true) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::thread([client] {
            std::string seen;
            char buffer[1024];
            while (seen.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                seen.append(buffer, static_cast<std::size_t>(got));
            }
            // "GET /path HTTP/1.1"
            const std::size_t start = seen.find(' ') + 1;
            const std::string path = seen.substr(start, seen.find(' ', start) - start);
            if (const auto script = rawScripts().find(path); script != rawScripts().end())
                script->second(client);
            else
                sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            ::close(client);
        }).detach();
    }
}

void route(httplib::Server& server, int closed_port) {
    const auto on = [&](const std::string& path, httplib::Server::Handler handler) {
        server.Get(path, std::move(handler));
    };
    on("/feed.php", answer(200, kFeed));
    on("/new", answer(200, kFeed));
    on("/old", redirectTo("/new"));
    on("/gz", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(gzip(kFeed), "application/rss+xml");
        response.set_header("Content-Encoding", "gzip");
    });
    // The feed's own bytes, but said to be in an encoding that no client decodes.
    on("/unknown-encoding", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kFeed, "application/rss+xml");
        response.set_header("Content-Encoding", "x-rot13");
    });
    on("/big-at-cap", answer(200, feedOfSize(kCap)));
    on("/chunked-at-cap", chunked(feedOfSize(kCap)));
    on("/split", inChunks({"<?xml version=\"1.0\"?>\n<r", "ss version=\"2.0\">",
                           "<title>Split</title></rss>\n"}));
    std::vector<std::string> bytes;
    for (const char byte : std::string("<?xml version=\"1.0\"?><channel></channel>"))
        bytes.emplace_back(1, byte);
    on("/bytes", inChunks(bytes));
    on("/500", answer(500, kFeed));
    on("/404-over-cap", answer(404, feedOfSize(kCap + 1)));
    on("/304", answer(304, ""));
    on("/204", answer(204, ""));
    on("/empty", answer(200, ""));
    on("/portal", answer(200, kLoginPage, "text/html"));
    on("/big-over-cap", answer(200, feedOfSize(kCap + 1)));
    on("/chunked-over-cap", chunked(feedOfSize(kCap + 1)));
    on("/to-file", redirectTo("file:///C:/windows/win.ini"));
    on("/to-ftp", redirectTo("ftp://127.0.0.1:" + std::to_string(closed_port) + "/feed.xml"));
    on("/loop", redirectTo("/loop"));
    // 304 to a request that names the feed's ETag, the feed to any other.
    on("/etag", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_header("ETag", "\"v1\"");
        response.set_content(kFeed, "application/rss+xml");
    });
    on("/to-etag", redirectTo("/etag"));
    // Echoes what the downloader sent, inside a feed, for the test to read back.
    on("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("<rss><channel><title>" + request.get_header_value("User-Agent") +
                                 "|" + request.get_header_value("Accept-Encoding") +
                                 "</title></channel></rss>",
                             "application/rss+xml");
    });
}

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
    server->Get("/feed", answer(200, kFeed));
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

    int raw_port = 0;
    int closed_port = 0;
    const int raw = loopbackSocket(true, raw_port);
    const int closed = loopbackSocket(false, closed_port);
    httplib::Server server;
    route(server, closed_port);
    // Only this server may own its port: cpp-httplib's default options add SO_REUSEPORT, with
    // which a second server binds the same port and takes part of the requests.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const int http_port = server.bind_to_any_port("127.0.0.1");
    if (http_port < 0) {
        std::fprintf(stderr, "cannot bind a port on 127.0.0.1\n");
        return 1;
    }
    std::thread http([&] { server.listen_after_bind(); });
    std::thread([raw] { serveRaw(raw); }).detach();
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TlsServers tls;
    if (argc > 1)
        startTlsServers(tls, argv[1]);
    for (const auto& server : tls.servers)
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("http %d raw %d closed %d\n", http_port, raw_port, closed_port);
    if (argc > 1)
        std::printf("%s\n", tls.line.c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
    http.join();
    for (const auto& one : tls.servers)
        one->stop();
    for (std::thread& thread : tls.threads)
        thread.join();
    ::shutdown(raw, SHUT_RDWR);
    ::close(raw);
    ::close(closed);
    return 0;
}
