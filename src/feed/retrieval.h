// The second half of the main window's load: the feed is fetched into a local
// copy, and the copy (new or left by an earlier run) is what gets shown.
#pragma once

#include "platform/services.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace feed {

/// Whether the copy shown is this run's download or one that an earlier run saved.
struct CopyOrigin {
    /// The download failed, and the copy is the one an earlier run saved.
    bool earlier = false;
    /// When that earlier copy was written, when the store can tell; none for a fresh one.
    std::optional<std::chrono::system_clock::time_point> written;
};

/// Fetches `URL` into `LocalFilename`. True on success, when the file holds the
/// feed, replaced whole, or the site said the copy is current. On failure the
/// file is left as it was. `outcome` (when given) receives the downloader's
/// account; an empty `URL` is just a failure. `stop` goes to the downloader.
bool DownloadFile(platform::Downloader& downloader, const std::string& URL,
                  const std::filesystem::path& LocalFilename,
                  platform::DownloadOutcome* outcome = nullptr, std::stop_token stop = {});

/// Downloads `feed_url` into the store's copy, then returns the copy's bytes,
/// read whole and undecoded. A failed download is not reported as long as an
/// earlier copy exists; that copy is returned instead, except after a broken
/// installation (DownloadFailure::BrokenInstallation), which throws the report of
/// brokenInstallationReport whatever copy there is. An empty copy gives empty text.
/// Throws platform::Error(FileNotFound) when there is no copy, or it is not a
/// regular file, or it is larger than the downloader's limit on a body, or it cannot be read;
/// the message is the report of noCopyReport (feed/report.h). A download stopped through
/// `stop` is a failed one. `origin` (when given) receives whether the copy returned is
/// an earlier run's; a 304 counts as fresh, since the site said the copy is current.
std::string retrieveFeed(platform::Downloader& downloader, platform::LocalStore& store,
                         const std::string& feed_url, std::stop_token stop = {},
                         CopyOrigin* origin = nullptr);

} // namespace feed
