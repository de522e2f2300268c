// The second half of the main window's load: the feed is fetched into a local
// copy, and the copy (new or left by an earlier run) is what gets shown.
#pragma once

#include "platform/services.h"

#include <filesystem>
#include <string>

namespace feed {

/// Public operation of the main window: fetches `URL` into `LocalFilename`.
/// True on success, when the file holds the feed, replaced whole. On failure
/// the file is left as it was and `reason` (when given) receives why, in the
/// downloader's words; an empty `URL` is just a failure.
bool DownloadFile(platform::Downloader& downloader, const std::string& URL,
                  const std::filesystem::path& LocalFilename, std::string* reason = nullptr);

/// Where this edition keeps its copy: "feed.xml" in the application's cache
/// folder ($XDG_CACHE_HOME or ~/.cache, then organisation and application
/// name), so that editions never share a copy. Creates the folder when
/// missing; a folder that cannot be made is not reported here but shows up as
/// a download that cannot write.
std::filesystem::path localCopyPath();

/// Downloads `feed_url` into `copy`, then returns the copy's bytes, read whole
/// and undecoded. A failed download is not reported as long as an earlier copy
/// exists; that copy is returned instead. An empty copy gives empty text.
/// Throws platform::Error(FileNotFound) when no copy can be opened or read,
/// with a message that names the address and why the download failed.
std::string retrieveFeed(platform::Downloader& downloader, const std::string& feed_url,
                         const std::filesystem::path& copy);

} // namespace feed
