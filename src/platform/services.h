// The services that the windows use from the outside world, each behind a
// small interface so that tests can put a recorder in its place. The window
// system owns one set; the real implementations are the defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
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

/// Limits of one download; tests lower them.
struct DownloadLimits {
    std::chrono::seconds connect_timeout{15};
    long low_speed_bytes_per_second = 100;
    std::chrono::seconds low_speed_time{20};
    std::chrono::seconds total_timeout{60};
    std::int64_t max_body_bytes = std::int64_t{32} * 1024 * 1024;
    long max_redirects = 5;
};

struct DownloadOutcome {
    bool ok = false;
    std::string reason; ///< why it failed ("curl: Could not resolve host", "HTTP status 404"); empty on success
};

/// Fetches an address into a file, synchronously.
class Downloader {
public:
    virtual ~Downloader() = default;
    /// On success `file` holds the body, replaced whole; on failure `file` is left
    /// exactly as it was and no temporary file remains beside it.
    virtual DownloadOutcome download(const std::string& url, const std::filesystem::path& file) = 0;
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
};

/// The real services. `user_agent` names the edition and version for downloads.
Services makeDefaultServices(const std::string& user_agent);

// The real implementations, one per backend file.
std::unique_ptr<MessageBox> makeQtMessageBox();
std::unique_ptr<LinkOpener> makeQtLinkOpener();
std::unique_ptr<Downloader> makeCurlDownloader(std::string user_agent, DownloadLimits limits = {});
std::unique_ptr<Connectivity> makeGioConnectivity();

} // namespace platform
