// The curl downloader against a loopback server that misbehaves in the ways a
// real network does. Whatever happens, the copy from an earlier run must stay
// byte for byte as it was unless a whole feed arrived, and no temporary file
// may be left beside it.
#include "platform/linux_services.h"
#include "support/feed_server.h"
#include "support/temporary_folder.h"

#include <QByteArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::FeedServer;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;

// The accented letter, the escaped ampersand and the CDATA block are compared byte for byte after
// a download, so any re-encoding or unescaping on the way to disk would show up. It is also the
// default expected body of a Behaviour.
const std::string kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Wendry Works</title>
<link>http://www.wendryworks.example/</link><description>Workshop news</description>
<item><title>Spring open days</title><link>http://www.wendryworks.example/news.php?id=1&amp;p=2</link>
<description>Come and see the looms.</description></item>
<item><title>Café at the mill</title><link>http://www.wendryworks.example/news.php?id=2</link>
<description><![CDATA[<p>Open <b>daily</b></p>]]></description></item>
</channel></rss>
)";

// NUL, CR LF and bytes above 127: an earlier copy that a text-mode rewrite
// would change.
const std::string kEarlier("earlier copy\0\r\n\xC3\xA9\xFF end", 22);

const char* const kCopyName = "feed.xml";

// A file that cannot be opened yields an empty string rather than an error, so a missing copy
// differs from any non-empty expected content.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps the line endings and the NUL of kEarlier as they are, and truncation drops
// whatever a longer earlier file held.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, while ElementsAre compares position by position,
    // so the names are sorted first.
    std::sort(names.begin(), names.end());
    return names;
}

using test_support::TemporaryFolder;

// CRC-32 as gzip uses it, worked out bit by bit without a table: the register starts with all ones
// and is inverted at the end. The standard check input "123456789" gives 0xCBF43926.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Reading the bytes as unsigned char matters for the accented letter in kFeed: a signed char
    // would be sign-extended and flip the upper 24 bits of the register too.
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        // The subtraction builds a mask without a branch. A low bit of 1 gives 0xFFFFFFFF, so the
        // polynomial is applied; a low bit of 0 gives 0, so the step is a plain shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lowest byte first, whatever the byte order of the machine: 0x12345678 is appended as 78 56 34
// 12.
void appendLittleEndian(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// qCompress gives a 4-byte length, a 2-byte zlib header, the deflate data and
// a 4-byte Adler-32; gzip wraps the same deflate data in its own frame.
std::string gzip(const std::string& text) {
    const QByteArray zlib = qCompress(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // The length is given explicitly because the header contains NUL bytes, at which a plain C
    // string constructor would stop.
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    // Skipping 6 bytes passes the length prefix and the zlib header (4 + 2). The count is 10 less
    // than the whole because the 4-byte checksum at the end goes as well.
    out.append(zlib.constData() + 6, static_cast<std::size_t>(zlib.size() - 10));
    // The gzip trailer describes the uncompressed text: first its CRC-32, then its length. A
    // decoder checks both, so swapping them or using the compressed size would make the body
    // invalid.
    appendLittleEndian(out, crc32(text));
    appendLittleEndian(out, static_cast<std::uint32_t>(text.size()));
    return out;
}

/// A feed padded to exactly `size` bytes.
std::string feedOfSize(std::size_t size) {
    std::string body = "<rss version=\"2.0\"><channel><title>Big</title>";
    const std::string end = "</channel></rss>";
    // The fixed parts take 46 and 16 bytes, so size must be at least 62; below that the unsigned
    // subtraction wraps to a huge count. For 65536 the padding is 65474 spaces.
    body.append(size - body.size() - end.size(), ' ');
    return body + end;
}

// send() may take just part of the data, so the loop drops what was accepted and offers the rest.
// An error ends it quietly, since a client that gives up early is expected in several cases.
void sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the whole test program.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

/// Waits until the client hangs up or the server stops.
void waitForHangUp(int socket, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        pollfd watched{socket, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop request can go unnoticed. A timeout and a poll
        // error both lead back to the check of the stop token.
        if (::poll(&watched, 1, 50) <= 0)
            continue;
        char byte;
        // Zero means the client closed its side and a negative value means the connection failed;
        // either way the wait is over. A byte that does arrive is thrown away.
        if (::recv(socket, &byte, 1, 0) <= 0)
            return;
    }
}

// The port stays zero from the value initialisation, which makes bind() pick a free one, so tests
// running side by side do not collide.
sockaddr_in loopbackAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A TCP socket bound to a free loopback port; listening only when asked, so
/// that without listen() the port refuses connections but stays reserved.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = loopbackAddress();
        socklen_t length = sizeof address;
        // The order counts: bind() chooses the port, and getsockname() can report it only
        // afterwards. The || chain stops at the first failure, and listen() is skipped for a
        // socket that is meant to refuse connections.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            (listening && ::listen(fd_, 8) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot open a loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    // The object owns the descriptor, so a copy would close the same number twice, possibly
    // hitting a descriptor opened in between.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    int fd() const { return fd_; }
    // The target must begin with a slash, as it is appended straight after the port number.
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

private:
    int fd_;
    int port_ = 0;
};

/// A server that reads each request and then runs a script on the bare
/// socket, for answers no well-behaved HTTP library would give.
class RawServer {
public:
    using Script = std::function<void(int client, const std::stop_token& stop)>;

    // Serves one client at a time: the next accept() waits until the script has returned and the
    // connection is closed. A script that blocks must therefore watch the stop token or the
    // client, or the destructor would hang in join().
    explicit RawServer(Script script)
        : socket_(true), thread_([this, script = std::move(script)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const int client = ::accept(socket_.fd(), nullptr, nullptr);
                  // This is the way out of a blocked accept(): once the destructor shuts the
                  // listening socket down, the call fails and the thread ends.
                  if (client < 0)
                      return;
                  // The request is read before the script runs because closing a socket with
                  // unread input sends a reset on Linux. That would turn the orderly early end of
                  // body_shorter_than_content_length into a different curl error.
                  skipRequest(client);
                  script(client, stop);
                  ::close(client);
              }
          }) {}
    ~RawServer() {
        // The stop is requested before the shutdown so that a running script sees it and returns,
        // and the loop does not go round again after that script.
        thread_.request_stop();
        // Wakes the accept() above.
        ::shutdown(socket_.fd(), SHUT_RDWR);
        // Joining here guarantees that the thread no longer uses the descriptor when socket_
        // closes it.
        thread_.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    std::string url(const std::string& target) const { return socket_.url(target); }

private:
    static void skipRequest(int client) {
        std::string seen;
        char buffer[1024];
        // The blank line that ends the request header may be split between two reads, so the
        // search runs over everything received so far rather than the latest buffer.
        while (seen.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            seen.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Must stay declared before thread_: members are initialised in this order, and the thread
    // calls accept() on this socket as soon as it starts.
    LoopbackSocket socket_;
    std::jthread thread_;
};

// The length is whatever the caller claims and need not match what is sent afterwards; the
// truncation cases depend on that.
std::string feedHeader(std::size_t content_length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           std::to_string(content_length) + "\r\n\r\n";
}

// 65536 bytes, the figure behind "64 KiB" in the expected failure reasons; changing it means
// changing those patterns.
constexpr std::int64_t kCap = 64 * 1024;

// Lowered so that the stalled servers give up within about a second.
platform::DownloadLimits testLimits() {
    platform::DownloadLimits limits;
    limits.connect_timeout = std::chrono::seconds(2);
    // Together with the next limit: a transfer that stays below 100 bytes per second for one
    // second is given up.
    limits.low_speed_bytes_per_second = 100;
    limits.low_speed_time = std::chrono::seconds(1);
    // Kept well above the low-speed time, so that a stalled transfer fails as too slow, which the
    // patterns expect, and not through the overall timeout.
    limits.total_timeout = std::chrono::seconds(10);
    limits.max_body_bytes = kCap;
    // The redirect_loop case expects this number in its failure reason.
    limits.max_redirects = 5;
    return limits;
}

/// What one case may set up: the web server, a raw server, a closed port, and
/// the file to download into (the earlier copy unless the case changes it).
struct Site {
    FeedServer& http;
    // A case may point this elsewhere before the download; the test still checks the original
    // copy.
    fs::path target;
    fs::path outside_feed;
    // Held here rather than inside arrange, so that the server outlives that call and is still
    // running during the download.
    std::unique_ptr<RawServer> raw;
    // Keeps the port reserved during the download, so no other program can start listening on it
    // and answer.
    std::unique_ptr<LoopbackSocket> closed;
};

struct Behaviour {
    // Becomes part of the test name, so it must be unique and made of letters, digits and
    // underscores, as GoogleTest requires.
    std::string name;
    /// Sets the server up and returns the address to download.
    std::function<std::string(Site&)> arrange;
    /// Regular expression the failure reason must contain; empty for success.
    std::string reason;
    /// What the copy holds after a success.
    std::string body = kFeed;
};

// GoogleTest finds this by argument lookup and prints the short name in its messages instead of a
// dump of the structure.
void PrintTo(const Behaviour& behaviour, std::ostream* out) {
    *out << behaviour.name;
}

httplib::Server::Handler answer(int status, std::string body) {
    // Captured by value because the handler runs later, on a request, when the arguments of this
    // function are gone.
    return [status, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!body.empty())
            response.set_content(body, "application/rss+xml");
    };
}

httplib::Server::Handler redirectTo(std::string location) {
    return [location](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location);
    };
}

/// Sends each piece as one chunk of a chunked answer.
httplib::Server::Handler inChunks(std::vector<std::string> pieces) {
    return [pieces](const httplib::Request&, httplib::Response& response) {
        // The pieces are captured by value a second time because the provider runs after the
        // handler has returned. All pieces go out in its first call; a failed write means the
        // client has gone, and returning false abandons the answer.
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

// Cuts the body into 8 KiB pieces and announces no total length, so a limit can be noticed only by
// counting what arrives. For kCap + 1 bytes that means eight full pieces and a ninth of one byte.
httplib::Server::Handler chunked(const std::string& body) {
    constexpr std::size_t piece = 8 * 1024;
    std::vector<std::string> pieces;
    for (std::size_t offset = 0; offset < body.size(); offset += piece)
        pieces.push_back(body.substr(offset, piece));
    return inChunks(pieces);
}

// A well-formed page that contains neither an rss nor a channel element, as a network might return
// in place of the feed with a normal 200 status.
const std::string kLoginPage =
    "<!DOCTYPE html><html><head><title>Hotel guest Wi-Fi</title></head><body>"
    "<form method=\"post\" action=\"/login\"><input name=\"room\"></form></body></html>";

std::vector<Behaviour> behaviours() {
    return {
        {"whole_feed",
         [](Site& site) {
             site.http.serve("/feed.php?id=4", kFeed);
             return site.http.url("/feed.php?id=4");
         },
         ""},
        {"redirect_within_http",
         [](Site& site) {
             site.http.serve("/new", kFeed);
             site.http.on("/old", redirectTo(site.http.url("/new")));
             return site.http.url("/old");
         },
         ""},
        {"gzip_body",
         [](Site& site) {
             site.http.on("/gz", [](const httplib::Request&, httplib::Response& response) {
                 // The expected body is still the plain kFeed, so the downloader has to store the
                 // decompressed text, not the bytes that crossed the wire.
                 response.set_content(gzip(kFeed), "application/rss+xml");
                 response.set_header("Content-Encoding", "gzip");
             });
             return site.http.url("/gz");
         },
         ""},
        {"announced_body_at_cap",
         [](Site& site) {
             // The cap is inclusive: a body of exactly 65536 bytes is accepted, while
             // announced_body_over_cap fails with a single byte more.
             site.http.serve("/big", feedOfSize(kCap));
             return site.http.url("/big");
         },
         "", feedOfSize(kCap)},
        {"chunked_body_at_cap",
         [](Site& site) {
             site.http.on("/big", chunked(feedOfSize(kCap)));
             return site.http.url("/big");
         },
         "", feedOfSize(kCap)},
        // No piece holds a marker whole; the body is a feed all the same.
        {"rss_marker_split_across_chunks",
         [](Site& site) {
             site.http.on("/feed", inChunks({"<?xml version=\"1.0\"?>\n<r", "ss version=\"2.0\">",
                                             "<title>Split</title></rss>\n"}));
             return site.http.url("/feed");
         },
         "", "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><title>Split</title></rss>\n"},
        {"channel_marker_in_one_byte_chunks",
         [](Site& site) {
             // This body has a channel element but no rss element, so it passes only if the
             // channel marker alone is enough, even when it arrives one character at a time.
             const std::string body = "<?xml version=\"1.0\"?><channel></channel>";
             std::vector<std::string> bytes;
             for (const char byte : body)
                 bytes.emplace_back(1, byte);
             site.http.on("/feed", inChunks(bytes));
             return site.http.url("/feed");
         },
         "", "<?xml version=\"1.0\"?><channel></channel>"},
        {"status_404", [](Site& site) { return site.http.url("/missing"); }, "^HTTP status 404$"},
        // A feed in the body must not rescue an error status.
        {"status_500_with_feed_body",
         [](Site& site) {
             site.http.on("/feed", answer(500, kFeed));
             return site.http.url("/feed");
         },
         "^HTTP status 500$"},
        // The status decides, not whatever else the error page does wrong.
        {"status_404_with_page_over_cap",
         [](Site& site) {
             site.http.on("/feed", answer(404, feedOfSize(kCap + 1)));
             return site.http.url("/feed");
         },
         "^HTTP status 404$"},
        // The reader must not wait for the end of a page it will throw away.
        {"status_404_with_endless_page",
         [](Site& site) {
             site.raw = std::make_unique<RawServer>([](int client, const std::stop_token& stop) {
                 // 1000 bytes are announced but just the 6 of "<html>" are sent, and then the
                 // connection is held open. A downloader that waited for the other 994 would
                 // report a slow transfer instead of the status.
                 sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 1000\r\n\r\n<html>");
                 waitForHangUp(client, stop);
             });
             return site.raw->url("/feed");
         },
         "^HTTP status 404$"},
        {"status_304",
         [](Site& site) {
             site.http.on("/feed", answer(304, ""));
             return site.http.url("/feed");
         },
         "^HTTP status 304$"},
        {"status_204",
         [](Site& site) {
             // 204 belongs to the success range of HTTP, yet it must be reported as a status
             // failure and not as a body that is no feed.
             site.http.on("/feed", answer(204, ""));
             return site.http.url("/feed");
         },
         "^HTTP status 204$"},
        {"empty_body",
         [](Site& site) {
             site.http.on("/feed", answer(200, ""));
             return site.http.url("/feed");
         },
         "^the server's answer is not a feed$"},
        {"captive_portal_login_page",
         [](Site& site) {
             site.http.on("/feed", [](const httplib::Request&, httplib::Response& response) {
                 response.set_content(kLoginPage, "text/html");
             });
             return site.http.url("/feed");
         },
         "^the server's answer is not a feed$"},
        {"body_shorter_than_content_length",
         [](Site& site) {
             site.raw = std::make_unique<RawServer>([](int client, const std::stop_token&) {
                 // The script returns after the whole feed and the connection closes normally, 500
                 // bytes short of the announced length. The content looks complete, so the length
                 // alone shows that it is not.
                 sendAll(client, feedHeader(kFeed.size() + 500) + kFeed);
             });
             return site.raw->url("/feed");
         },
         "^curl: transfer closed with 500 bytes remaining to read$"},
        {"connection_reset_mid_body",
         [](Site& site) {
             site.raw = std::make_unique<RawServer>([](int client, const std::stop_token&) {
                 sendAll(client, feedHeader(kFeed.size()) + kFeed.substr(0, kFeed.size() / 2));
                 // Close with a reset rather than an orderly end.
                 const linger abort{1, 0};
                 ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             });
             return site.raw->url("/feed");
         },
         "^curl: Recv failure: Connection reset by peer$"},
        {"server_never_answers",
         [](Site& site) {
             // The connection is accepted, so the connect timeout plays no part; the low-speed
             // rule has to end the wait for the first byte.
             site.raw = std::make_unique<RawServer>(waitForHangUp);
             return site.raw->url("/feed");
         },
         "^curl: Operation too slow"},
        {"server_trickles",
         [](Site& site) {
             site.raw = std::make_unique<RawServer>([](int client, const std::stop_token& stop) {
                 sendAll(client, feedHeader(kFeed.size()));
                 // One byte every 100 ms is about 10 bytes per second: never silent for long, but
                 // far below the limit of 100.
                 for (const char byte : kFeed) {
                     // The failed send is how the script learns that the client gave up. Without
                     // these checks it would go on sleeping through the rest of the feed and hold
                     // up the join in the server's destructor.
                     if (stop.stop_requested() || ::send(client, &byte, 1, MSG_NOSIGNAL) != 1)
                         return;
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 }
             });
             return site.raw->url("/feed");
         },
         "^curl: Operation too slow"},
        {"announced_body_over_cap",
         [](Site& site) {
             site.http.serve("/big", feedOfSize(kCap + 1));
             return site.http.url("/big");
         },
         "^the feed is larger than 64 KiB$"},
        {"chunked_body_over_cap",
         [](Site& site) {
             site.http.on("/big", chunked(feedOfSize(kCap + 1)));
             return site.http.url("/big");
         },
         "^the feed is larger than 64 KiB$"},
        // The file holds a feed, so only the protocol rule keeps it out.
        {"redirect_to_file",
         [](Site& site) {
             site.http.on("/feed", redirectTo("file://" + site.outside_feed.string()));
             return site.http.url("/feed");
         },
         "^curl: Protocol \"file\" not supported"},
        // curl follows ftp by default; only the explicit list stops it.
        {"redirect_to_ftp",
         [](Site& site) {
             site.closed = std::make_unique<LoopbackSocket>(false);
             const std::string ftp = site.closed->url("/feed.xml").replace(0, 4, "ftp");
             site.http.on("/feed", redirectTo(ftp));
             return site.http.url("/feed");
         },
         "^curl: Protocol \"ftp\" not supported"},
        {"file_address", [](Site& site) { return "file://" + site.outside_feed.string(); },
         "^curl: Protocol \"file\" not supported"},
        {"redirect_loop",
         [](Site& site) {
             site.http.on("/loop", redirectTo(site.http.url("/loop")));
             return site.http.url("/loop");
         },
         "^curl: Maximum \\(5\\) redirects followed$"},
        {"refused_port",
         [](Site& site) {
             site.closed = std::make_unique<LoopbackSocket>(false);
             return site.closed->url("/feed");
         },
         "^curl: Failed to connect to 127\\.0\\.0\\.1 port [0-9]+ .*Couldn't connect to server$"},
        {"empty_address", [](Site&) { return std::string(); },
         "^curl: URL using bad/illegal format or missing URL$"},
        // The earlier copy is a regular file, so no file can be made inside it.
        {"folder_not_writable",
         [](Site& site) {
             site.http.serve("/feed", kFeed);
             // The target becomes feed.xml/feed.xml inside the test folder, which fails with "Not
             // a directory" even when the tests run as root, unlike a case built on permissions.
             site.target = site.target / kCopyName;
             return site.http.url("/feed");
         },
         "^cannot write .*/feed\\.xml: Not a directory$"},
    };
}

class DownloadBehaviour : public ::testing::TestWithParam<Behaviour> {
protected:
    TemporaryFolder folder_;
    TemporaryFolder outside_;
    FeedServer server_;
};

TEST_P(DownloadBehaviour, ReplacesTheCopyOnlyWithAWholeFeed) {
    const Behaviour& behaviour = GetParam();
    const fs::path copy = folder_.path() / kCopyName;
    writeFile(copy, kEarlier);
    Site site{server_, copy, outside_.path() / "feed.xml", nullptr, nullptr};
    writeFile(site.outside_feed, kFeed);
    // Must run before the download and after site is filled in: it starts the servers and may
    // replace site.target, which is why the download below uses that field and not copy.
    const std::string url = behaviour.arrange(site);

    const auto downloader = platform::makeCurlDownloader("prjRss-test/1.00", testLimits());
    const platform::DownloadOutcome outcome = downloader->download(url, site.target);

    // An empty reason marks a case that should succeed. Otherwise the failure text must match,
    // which proves that the download failed for the intended cause and not by accident.
    if (behaviour.reason.empty()) {
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.reason, "");
        EXPECT_EQ(readFile(copy), behaviour.body);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_THAT(outcome.reason, ContainsRegex(behaviour.reason));
        EXPECT_EQ(readFile(copy), kEarlier);
    }
    // Checked after success and failure alike: a leftover temporary file would appear as a second
    // name.
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(kCopyName));
}

INSTANTIATE_TEST_SUITE_P(Server, DownloadBehaviour, ::testing::ValuesIn(behaviours()),
                         [](const ::testing::TestParamInfo<Behaviour>& info) {
                             return info.param.name;
                         });

class CurlDownloader : public ::testing::Test {
protected:
    TemporaryFolder folder_;
    FeedServer server_;
};

TEST_F(CurlDownloader, SendsTheUserAgentAndAcceptsCompression) {
    std::string user_agent;
    std::string accepted;
    server_.on("/feed", [&](const httplib::Request& request, httplib::Response& response) {
        user_agent = request.get_header_value("User-Agent");
        accepted = request.get_header_value("Accept-Encoding");
        response.set_content(kFeed, "application/rss+xml");
    });

    const auto downloader = platform::makeCurlDownloader("WendryWorks/1.00", testLimits());
    // A fatal assertion, since without a completed request the two captured headers would say
    // nothing. The handler refers to local strings, which are read only after the download has
    // returned.
    ASSERT_TRUE(downloader->download(server_.url("/feed"), folder_.path() / kCopyName).ok);

    EXPECT_EQ(user_agent, "WendryWorks/1.00");
    EXPECT_THAT(accepted, ::testing::HasSubstr("gzip"));
}

TEST_F(CurlDownloader, FirstRunMakesTheCopyOnlyWhenTheFeedArrives) {
    const fs::path copy = folder_.path() / kCopyName;
    const auto downloader = platform::makeCurlDownloader("prjRss-test/1.00", testLimits());

    // Nothing is served at this address yet, so the server answers with an error status. The
    // folder must then stay empty: neither a copy nor a temporary file.
    EXPECT_FALSE(downloader->download(server_.url("/feed"), copy).ok);
    EXPECT_TRUE(namesIn(folder_.path()).empty());

    server_.serve("/feed", kFeed);
    // The same downloader is used again after its failure, so an error must not leave state behind
    // that spoils the next run.
    EXPECT_TRUE(downloader->download(server_.url("/feed"), copy).ok);
    EXPECT_EQ(readFile(copy), kFeed);
}

// Another thread abandons a download that the site keeps waiting: before its
// answer, or halfway through the body. The limits are the real ones, so that
// only the flag can end it early; the copy stays as it was.
TEST_F(CurlDownloader, ACancelFlagStopsAStalledDownloadAndKeepsTheCopy) {
    struct Case {
        const char* name;
        RawServer::Script script;
    };
    const std::vector<Case> cases = {
        {"no answer yet", waitForHangUp},
        {"half the body, then nothing",
         [](int client, const std::stop_token& stop) {
             sendAll(client, feedHeader(kFeed.size()) + kFeed.substr(0, kFeed.size() / 2));
             waitForHangUp(client, stop);
         }},
    };
    const fs::path copy = folder_.path() / kCopyName;
    const auto downloader = platform::makeCurlDownloader("prjRss-test/1.00");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        writeFile(copy, kEarlier);
        RawServer site(each.script);
        std::atomic<bool> cancel{false};
        // The 300 ms give the download time to connect and reach the point where the site stalls,
        // so the flag interrupts a transfer in progress rather than one that has not begun.
        std::thread abandon([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel = true;
        });

        const platform::DownloadOutcome outcome = downloader->download(site.url("/feed"), copy, &cancel);
        // The thread refers to cancel, which belongs to this round of the loop, so it must have
        // finished before the round ends.
        abandon.join();

        EXPECT_FALSE(outcome.ok);
        // The reason has to mention curl's callback, which separates a cancelled transfer from a
        // timeout. Either capitalisation is accepted.
        EXPECT_THAT(outcome.reason, ContainsRegex("^curl: .*[Cc]allback"));
        EXPECT_EQ(readFile(copy), kEarlier);
        EXPECT_THAT(namesIn(folder_.path()), ElementsAre(kCopyName));
    }

    // A flag that stays down changes nothing.
    server_.serve("/feed", kFeed);
    std::atomic<bool> never{false};
    EXPECT_TRUE(downloader->download(server_.url("/feed"), copy, &never).ok);
    EXPECT_EQ(readFile(copy), kFeed);
}

// Two runs writing the same copy while a third reads it: every read sees one
// whole version, never a mixture or a partly written file.
TEST_F(CurlDownloader, RunsAtOnceNeverExposeAHalfWrittenCopy) {
    const fs::path copy = folder_.path() / kCopyName;
    writeFile(copy, kEarlier);
    // The two feeds differ in length by one byte and both fit under the cap, so each complete
    // version can be told from the other and from a mixture.
    const std::string first = feedOfSize(kCap - 1);
    const std::string second = feedOfSize(kCap);
    server_.on("/first", chunked(first));
    server_.on("/second", chunked(second));

    std::atomic<bool> done{false};
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!done) {
            const std::string seen = readFile(copy);
            // A moment without any file would be caught too: readFile then returns an empty
            // string, which equals none of the three versions.
            if (seen != kEarlier && seen != first && seen != second)
                torn.push_back(seen);
        }
    });
    const auto run = [&](const std::string& target) {
        // Each writing thread builds its own downloader, so what the runs share is the target file
        // and the server.
        const auto downloader = platform::makeCurlDownloader("prjRss-test/1.00", testLimits());
        for (int round = 0; round < 20; ++round)
            EXPECT_TRUE(downloader->download(server_.url(target), copy).ok);
    };
    std::thread one(run, "/first");
    std::thread two(run, "/second");
    one.join();
    two.join();
    // Set after both writers have finished, so the reader covers all 40 replacements. The torn
    // list is looked at only once the reader has been joined, which is why it needs no lock.
    done = true;
    reader.join();

    EXPECT_EQ(torn.size(), 0u);
    // Which writer finishes last is a matter of timing, so either feed is a valid final state, but
    // the earlier copy no longer is.
    const std::string last = readFile(copy);
    EXPECT_TRUE(last == first || last == second);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(kCopyName));
}

} // namespace
