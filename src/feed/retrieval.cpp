#include "feed/retrieval.h"

#include "feed/report.h"
#include "platform/errors.h"

#include <utility>

namespace feed {

bool DownloadFile(platform::Downloader& downloader, const std::string& URL,
                  const std::filesystem::path& LocalFilename, platform::DownloadOutcome* outcome,
                  const std::atomic<bool>* cancel) {
    platform::DownloadOutcome result = downloader.download(URL, LocalFilename, cancel);
    const bool ok = result.ok;
    if (outcome)
        *outcome = std::move(result);
    return ok;
}

std::string retrieveFeed(platform::Downloader& downloader, platform::LocalStore& store,
                         const std::string& feed_url, const std::atomic<bool>* cancel,
                         CopyOrigin* origin) {
    const platform::CopyLocation where = store.location();
    platform::DownloadOutcome outcome;
    const bool downloaded = DownloadFile(downloader, feed_url, where.file, &outcome, cancel);

    // A copy can never rightly be larger than a download may be.
    const auto limit = static_cast<std::uint64_t>(platform::DownloadLimits{}.max_body_bytes);
    platform::CopyRead copy = store.read(where.file, limit);
    if (copy.status == platform::CopyReadStatus::Read) {
        if (origin && !downloaded)
            *origin = {true, store.writtenAt(where.file)};
        return std::move(copy.bytes);
    }
    throw platform::Error(platform::ErrorKind::FileNotFound,
                          noCopyReport(feed_url, outcome, where, copy));
}

} // namespace feed
