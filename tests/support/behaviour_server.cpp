/*
 * Plays the web servers that download tests talk to, on 127.0.0.1. A cpp-httplib server gives the
 * answers set up in route(); a raw listener reads a request and plays the script for its path from
 * rawScripts(), for answers that break off, contradict themselves or stall. A third port is bound
 * but not listened on. The constructor opens the sockets, registers the routes and then starts one
 * thread per server; the destructor stops and joins both before it closes the raw sockets.
 */
#include "support/behaviour_server.h"

#include "support/http_answers.h"
#include "support/server_behaviours.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {
namespace {

const std::string& feed_text = served_feed;
constexpr std::size_t cap_bytes = served_cap;

// Compresses in a single deflate call: with room for deflateBound's worst case, Z_FINISH completes
// the stream in one go. 15 + 16 asks zlib for the largest window with a gzip header and trailer in
// place of its own zlib format.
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
        // An empty body sets no content at all, as /204 and /304 need.
        if (!body.empty())
            response.set_content(body, type);
    };
}

void waitForHangUp(int socket) {
    // 600 rounds of up to 100 ms end the wait after about a minute at most. Bytes that still
    // arrive are read and dropped, because unread input would keep poll() returning at once and
    // hide the hang-up, which recv() reports as 0 or an error.
    for (int waited = 0; waited < 600; ++waited) {
        pollfd watched{socket, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        char byte;
        if (::recv(socket, &byte, 1, 0) <= 0)
            return;
    }
}

// The length is both announced and sent: half of a 400-byte stream goes out as Content-Length 200
// with 200 bytes, so the HTTP message is complete and only the gzip data inside is cut short.
std::string gzipped(const std::string& text, std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n" + text.substr(0, length);
}

/// The broken answers, by request path.
const std::map<std::string, std::function<void(int)>>& rawScripts() {
    const auto sends = [](std::string bytes) {
        return [bytes](int client) { sendAll(client, bytes); };
    };
    const std::string length = std::to_string(feed_text.size());
    // Chunk sizes are hexadecimal on the wire: 300 bytes are announced as 12c.
    std::ostringstream chunk_size;
    chunk_size << std::hex << feed_text.size();
    std::string bad_checksum = gzip(feed_text);
    // A gzip stream ends in a four-byte CRC-32 and a four-byte length, so the eighth byte from the
    // end starts the checksum. Inverting its bits makes sure that it differs, while the compressed
    // data stay intact.
    bad_checksum[bad_checksum.size() - 8] =
        static_cast<char>(~bad_checksum[bad_checksum.size() - 8]);
    // Built on the first call, while other threads that get here wait, and then only read, so the
    // client threads can share it.
    static const std::map<std::string, std::function<void(int)>> scripts = {
        {"/length-twice-same", sends("HTTP/1.1 200 OK\r\nContent-Length: " + length +
                                     "\r\nContent-Length: " + length + "\r\n\r\n" + feed_text)},
        {"/length-twice-different",
         sends("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(feed_text.size() + 5) +
               "\r\nContent-Length: " + length + "\r\n\r\n" + feed_text)},
        {"/length-list-different",
         sends("HTTP/1.1 200 OK\r\nContent-Length: " + length + ", " +
               std::to_string(feed_text.size() + 5) + "\r\n\r\n" + feed_text)},
        {"/half-at-close", sends("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                 feed_text.substr(0, feed_text.size() / 2))},
        {"/longer", sends(feedHeader(feed_text.size() - 10) + feed_text)},
        {"/chunked-unended", sends("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                   chunk_size.str() + "\r\n" + feed_text + "\r\n")},
        {"/gzip-half", sends(gzipped(gzip(feed_text), gzip(feed_text).size() / 2))},
        {"/gzip-bad-checksum", sends(gzipped(bad_checksum, bad_checksum.size()))},
        {"/huge-head-line",
         sends("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(2 * 1024 * 1024, 'p') +
               "\r\nContent-Length: " + length + "\r\n\r\n" + feed_text)},
        {"/endless-404",
         [](int client) {
             sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 1000\r\n\r\n<html>");
             waitForHangUp(client);
         }},
        {"/short",
         [](int client) { sendAll(client, feedHeader(feed_text.size() + 500) + feed_text); }},
        {"/reset",
         [](int client) {
             sendAll(client,
                     feedHeader(feed_text.size()) + feed_text.substr(0, feed_text.size() / 2));
             // Lingering for zero seconds makes the close() in serveRaw send a reset instead of an
             // orderly end, after half of the announced body.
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
                 // MSG_NOSIGNAL turns writing to a client that has left into an error return;
                 // without it SIGPIPE would end the test process.
                 if (::send(client, "a", 1, MSG_NOSIGNAL) != 1)
                     return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
         }},
        // A head of 1 MiB, then a whole feed.
        {"/huge-head",
         [](int client) {
             std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n";
             // Each line stays near 1 KB, unlike the single 2 MiB line of /huge-head-line: 52
             // bytes of head plus 1036 lines of 1013 bytes first pass 1 MiB.
             const std::string line = "X-Padding: " + std::string(1000, 'p') + "\r\n";
             while (head.size() < 1024 * 1024)
                 head += line;
             sendAll(client, head + "Content-Length: " + std::to_string(feed_text.size()) +
                                 "\r\n\r\n" + feed_text);
             waitForHangUp(client);
         }},
        {"/trickle",
         [](int client) {
             sendAll(client, feedHeader(feed_text.size()));
             for (const char byte : feed_text) {
                 if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1)
                     return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             }
         }},
    };
    return scripts;
}

// The address is zeroed, so the port asked for is 0 and the system picks a free one; getsockname()
// reads back which, and ntohs() puts it in host order. Without listen() the port stays taken while
// connections to it are refused.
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
        // One thread per client, so a stalled script does not hold up the next request. It is
        // detached and may outlast the server, so it takes the descriptor by value and refers to
        // no member of BehaviourServer.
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
            // For "GET /short HTTP/1.1" start is 4 and the next space is at 10, which gives the
            // six characters "/short". A query would stay part of the path. If nothing arrived,
            // the path is empty and the client gets the 404.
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
    const auto asHtml = [](std::string body) {
        return answer(200, body, "text/html; charset=UTF-8");
    };
    const auto on = [&](const std::string& path, httplib::Server::Handler handler) {
        server.Get(path, std::move(handler));
    };
    on("/feed.php", answer(200, feed_text));
    on("/new", answer(200, feed_text));
    on("/old", redirectTo("/new"));
    on("/gz", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(gzip(feed_text), "application/rss+xml");
        response.set_header("Content-Encoding", "gzip");
    });
    // The feed's own bytes, but said to be in an encoding that no client decodes.
    on("/unknown-encoding", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(feed_text, "application/rss+xml");
        response.set_header("Content-Encoding", "x-rot13");
    });
    // At the cap here and one byte more in the -over-cap routes below, to pin the limit from both
    // sides.
    on("/big-at-cap", answer(200, feedOfSize(cap_bytes)));
    on("/chunked-at-cap", chunked(feedOfSize(cap_bytes)));
    on("/split", inChunks(split_pieces));
    std::vector<std::string> bytes;
    for (const char byte : std::string("<?xml version=\"1.0\"?><channel></channel>"))
        bytes.emplace_back(1, byte);
    on("/bytes", inChunks(bytes));
    on("/500", answer(500, feed_text));
    on("/404-over-cap", answer(404, feedOfSize(cap_bytes + 1)));
    on("/304", answer(304, ""));
    on("/204", answer(204, ""));
    on("/empty", answer(200, ""));
    on("/portal", asHtml(login_page));
    on("/sign-in", asHtml(sign_in_page));
    on("/as-html", asHtml(feed_text));
    on("/bom-doctype", answer(200, bom_doctype_feed));
    on("/rdf", answer(200, rdf_feed_text));
    on("/trailing-comments", answer(200, feed_text + trailing_comments));
    // Cuts the feed just before the phrase. The phrase has to be in the feed: if find() came back
    // with npos, substr() would keep all of it.
    on("/php-error-in-item",
       asHtml(feed_text.substr(0, feed_text.find("Come and see")) + "Come" + php_fatal_error));
    on("/php-error-after-items",
       asHtml(feed_text.substr(0, feed_text.find("</channel>")) + php_fatal_error));
    on("/garbage-after", answer(200, feed_text + "<script src=\"/ad.js\"></script>\n"));
    on("/big-over-cap", answer(200, feedOfSize(cap_bytes + 1)));
    on("/chunked-over-cap", chunked(feedOfSize(cap_bytes + 1)));
    on("/to-file", redirectTo("file:///C:/windows/win.ini"));
    on("/to-ftp", redirectTo("ftp://127.0.0.1:" + std::to_string(closed_port) + "/feed.xml"));
    on("/loop", redirectTo("/loop"));
    // 304 to a request that names the feed's ETag, the feed to any other.
    on("/etag", [](const httplib::Request& request, httplib::Response& response) {
        // The quotes belong to the ETag. The comparison is exact, so a list or a weak tag such as
        // W/"v1" gets the full feed.
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_header("ETag", "\"v1\"");
        response.set_content(feed_text, "application/rss+xml");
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

} // namespace

// Both threads work through this object, so it is held by pointer and stays at one address until
// they have been joined.
struct BehaviourServer::Running {
    httplib::Server http;
    int http_port = 0;
    int raw = -1;
    int raw_port = 0;
    int closed = -1;
    int closed_port = 0;
    std::thread http_thread;
    std::thread raw_thread;
};

BehaviourServer::BehaviourServer() : running_(std::make_unique<Running>()) {
    Running& running = *running_;
    running.raw = loopbackSocket(true, running.raw_port);
    running.closed = loopbackSocket(false, running.closed_port);
    // Needs closed_port, which /to-ftp redirects to, and must be done before the server thread
    // starts taking requests.
    route(running.http, running.closed_port);
    // Only this server may own its port: cpp-httplib's default options add SO_REUSEPORT, with
    // which a second server binds the same port and takes part of the requests.
    running.http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    running.http_port = running.http.bind_to_any_port("127.0.0.1");
    // Checked before either thread is started: destroying a thread that is still joinable would
    // end the process.
    if (running.http_port < 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    running.http_thread = std::thread([&running] { running.http.listen_after_bind(); });
    running.raw_thread = std::thread([&running] { serveRaw(running.raw); });
    // Returns only once the server runs, so that neither a test's first request nor an immediate
    // destruction comes too early.
    while (!running.http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BehaviourServer::~BehaviourServer() {
    running_->http.stop();
    running_->http_thread.join();
    ::shutdown(running_->raw, SHUT_RDWR);
    // On Linux, shutdown() on the listener makes a blocked accept() fail, which ends serveRaw. The
    // close waits for the join, since a descriptor closed earlier could be given to another socket
    // while the thread still used it.
    running_->raw_thread.join();
    ::close(running_->raw);
    ::close(running_->closed);
}

int BehaviourServer::httpPort() const {
    return running_->http_port;
}

int BehaviourServer::rawPort() const {
    return running_->raw_port;
}

int BehaviourServer::closedPort() const {
    return running_->closed_port;
}

} // namespace test_support
