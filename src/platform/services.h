// The services that the windows use from the outside world, each behind a
// small interface so that tests can put a recorder in its place. The window
// system owns one set; the real implementations are the defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace platform {

/// A modal message box with the error icon and a single OK button.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    /// Returns when the user has dismissed the box.
    virtual void showError(std::string_view text, std::string_view title) = 0;
};

/// Hands an address to the desktop's default handler (as a rule the browser).
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    /// `address` is an absolute http or https address, already checked and in ASCII
    /// (mainwindow::linkToOpen); failures are not reported.
    virtual void open(const std::string& address) = 0;
};

/// Limits of one download, and whom it trusts; tests lower the limits and
/// trust a certificate authority of their own.
struct DownloadLimits {
    std::chrono::seconds connect_timeout{15};
    long low_speed_bytes_per_second = 100;
    std::chrono::seconds low_speed_time{20};
    /// Also the age past which a temporary file beside the copy is taken as
    /// left by a killed process and removed, where the system cannot tell
    /// whether a process holds it (Windows removes any file that none holds).
    std::chrono::seconds total_timeout{60};
    std::int64_t max_body_bytes = std::int64_t{32} * 1024 * 1024;
    long max_redirects = 5;
    /// A PEM file of certificate authorities, the only ones trusted for TLS
    /// when set; empty means the system's store.
    std::string ca_file;
};

/// What kind of thing went wrong with a download, for the words a person reads.
enum class DownloadFailure {
    None,
    HostNotFound, ///< the site's name did not resolve
    Refused,      ///< nothing answered at the site's address and port
    TimedOut,     ///< no connection, or too slow, within the limits
    Network,      ///< any other failure of the connection
    /// The secure connection could not be made: the site's certificate was not accepted
    /// (not trusted, out of date, for another name) or the site speaks no protocol allowed.
    Tls,
    Redirects,     ///< more redirects than the limit, as a site that redirects in a loop sends
    HttpStatus,    ///< an answer other than 200 (or 304 to a conditional request)
    NotAFeed,      ///< a complete answer that is not an RSS document, or one cut short
    TooLarge,      ///< the answer (head or body) is over the limit
    CannotWrite,   ///< the temporary file beside the copy could not be made or written
    CannotReplace, ///< the answer was good but could not be renamed over the copy
    /// The program's own part that downloads (Linux: its download helper) is missing, cannot
    /// run or ended without an outcome: no later run can download either until it is mended.
    BrokenInstallation,
};

struct DownloadOutcome {
    bool ok = false;
    std::string reason; ///< why it failed ("curl: Could not resolve host", "HTTP status 404");
                        ///< empty on success
    DownloadFailure failure = DownloadFailure::None;
    /// The server answered 304 to a conditional request: the copy is current and was left alone.
    bool not_modified = false;
};

/// Fetches an address into a file, synchronously.
class Downloader {
public:
    virtual ~Downloader() = default;
    /// On success `file` holds the body, replaced whole (or, when `not_modified`, is left as
    /// it was); on failure `file` is left exactly as it was and no temporary file remains
    /// beside it. A stop requested on `stop` while the download runs (from another thread)
    /// ends it, as a failure, within about a second. The total time limit holds however
    /// slowly the answer (its head included) arrives.
    virtual DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                                     std::stop_token stop = {}) = 0;
    /// The limits this downloader keeps; a copy larger than its largest body cannot be its.
    virtual const DownloadLimits& limits() const = 0;
};

/// Turns the bytes of a feed's values into UTF-8, in the encoding that the feed's XML
/// declaration names.
class TextDecoder {
public:
    virtual ~TextDecoder() = default;
    /// Whether `encoding` is known here and writes every ASCII character as that one byte
    /// (UTF-16 does not, so a feed whose tags were found as ASCII bytes cannot be in it).
    virtual bool readsAsciiAsAscii(std::string_view encoding) const = 0;
    /// `bytes` as UTF-8. An unknown `encoding` reads as UTF-8; bytes that are invalid in the
    /// encoding become U+FFFD. With `cut`, the bytes were cut off at an arbitrary point, and an
    /// incomplete character at their end is dropped instead of shown as U+FFFD.
    virtual std::string toUtf8(std::string_view bytes, std::string_view encoding,
                               bool cut) const = 0;
};

/// Where the copy lives, and whether its folder is there.
struct CopyLocation {
    std::filesystem::path file;
    std::string problem; ///< why the folder could not be made; empty when it exists
    /// When the folder cannot be made because something that is no folder (a file, as a
    /// rule) stands where it, or one of the folders above it, should be: that path. Empty
    /// otherwise.
    std::filesystem::path blocked_by;
};

enum class CopyReadStatus {
    Read,       ///< `bytes` holds the whole copy
    Missing,    ///< there is no copy
    NotRegular, ///< the path names a folder, a FIFO, a device...: never read
    TooLarge,   ///< larger than the limit given: never read
    Failed,     ///< it could not be opened or read; `reason` says why
};

struct CopyRead {
    CopyReadStatus status = CopyReadStatus::Missing;
    std::string bytes;
    std::string reason; ///< the system's words, for anything but Read
};

/// The edition's own folder for its local copy of the feed.
class LocalStore {
public:
    virtual ~LocalStore() = default;
    /// The copy's path, "feed.xml" in the edition's cache folder, which is created when
    /// missing. A folder that cannot be made is not an error here: its reason is returned.
    /// When the system names no folder for it at all, the path is empty and the reason
    /// names the folder that is missing.
    virtual CopyLocation location() = 0;
    /// Reads `copy` whole, without ever blocking on it: only a regular file of at most
    /// `max_bytes` is read.
    virtual CopyRead read(const std::filesystem::path& copy, std::uint64_t max_bytes) = 0;
    /// When `copy` was last written, which is when it was downloaded: a download replaces
    /// it whole and a 304 leaves it alone. None when it is missing or the system cannot
    /// tell.
    virtual std::optional<std::chrono::system_clock::time_point>
    writtenAt(const std::filesystem::path& copy) = 0;
};

/// Writes dates as the user's locale does.
class DateFormat {
public:
    virtual ~DateFormat() = default;
    /// The day of `when` in the user's time zone, in the locale's long date format ("18
    /// December 2026", "Friday, December 18, 2026", "18. Dezember 2026"...), as UTF-8. Empty
    /// when the system cannot write it.
    virtual std::string longDate(std::chrono::system_clock::time_point when) const = 0;
};

/// Answers whether the machine is connected, in the contract of the Windows
/// call it stands in for: 1 means connected, any other value means not.
class Connectivity {
public:
    virtual ~Connectivity() = default;
    virtual int connectedState() = 0;
};

/// The set of services a window system hands to its windows.
struct Services {
    std::unique_ptr<MessageBox> message_box;
    std::unique_ptr<LinkOpener> link_opener;
    std::unique_ptr<Downloader> downloader;
    std::unique_ptr<Connectivity> connectivity;
    std::unique_ptr<TextDecoder> decoder;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<DateFormat> dates;
};

} // namespace platform
