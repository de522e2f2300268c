// The misbehaving servers that every downloader is tried against, in one
// table: each behaviour is served under a path of its own by the behaviour
// server (behaviour_server.h, a Linux program for the tests under Wine and a
// loopback server in the Linux tests' own process), and each row says what
// each transport must make of it. Whatever happens, the copy from an earlier
// run must stay byte for byte as it was unless a whole feed arrived, and no
// temporary file may be left beside it.
#pragma once

#include "platform/services.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

/// The feed that the behaviour server serves.
extern const std::string served_feed;
/// The body limit that the downloaders are given in these tests.
constexpr std::int64_t served_cap = 64 * 1024;
/// The limits that the rows' expectations are written for: lowered so that the stalled
/// servers give up within about a second, and the body bounded by served_cap.
platform::DownloadLimits servedLimits();
/// A feed of exactly `size` bytes.
std::string feedOfSize(std::size_t size);
extern const std::string login_page;
extern const std::string sign_in_page;
extern const std::string php_fatal_error;
extern const std::string bom_doctype_feed;
extern const std::string rdf_feed_text;
/// The bytes after the feed that still leave it whole.
extern const std::string trailing_comments;
/// The pieces of the chunked answer at /split, with no marker whole in any piece.
extern const std::vector<std::string> split_pieces;

/// Which of the behaviour server's ports a behaviour is served on.
enum class Port {
    Http,   ///< well-formed answers
    Raw,    ///< broken answers, written byte by byte
    Closed, ///< bound but not listening: connections are refused
    None,   ///< no server: the target is the whole address
};

/// What one transport must make of a behaviour.
struct Expected {
    platform::DownloadFailure failure = platform::DownloadFailure::None;
    /// Regular expression the failure reason must contain; empty for success. (On Windows,
    /// GoogleTest's simple expressions: no brackets or groups.)
    std::string reason;
    /// A second outcome that is right too, where systems differ: its kind and reason.
    platform::DownloadFailure or_failure = platform::DownloadFailure::None;
    std::string or_reason;
    /// Or the feed arrives whole: a system's library lets the fault through, and the
    /// answer is a whole feed all the same.
    bool or_whole = false;
};

struct ServerBehaviour {
    std::string name;
    Port port;
    std::string target; ///< the path, or with Port::None the whole address
    /// What the copy holds after a success.
    std::string body = served_feed;
    /// What each transport must make of it; none where it is not tried with that one.
    std::optional<Expected> curl;
    std::optional<Expected> winhttp;
    /// Only where the system's WinHTTP decodes compressed answers.
    bool needs_decompression = false;
};

const std::vector<ServerBehaviour>& serverBehaviours();

/// The rows that one transport is tried with: those whose `expected` (&ServerBehaviour::curl
/// or &ServerBehaviour::winhttp) is set.
std::vector<ServerBehaviour>
serverBehavioursFor(std::optional<Expected> ServerBehaviour::*expected);

void PrintTo(const ServerBehaviour& behaviour, std::ostream* out);

/// The behaviour server's ports.
struct Ports {
    int http = 0;
    int raw = 0;
    int closed = 0;
};

/// The address to download for `behaviour`.
std::string addressOf(const ServerBehaviour& behaviour, const Ports& ports);

} // namespace test_support
