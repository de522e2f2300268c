#include "feed/retrieval.h"

#include "feed/report.h"
#include "platform/errors.h"

#include <utility>

namespace feed {

bool DownloadFile(platform::Downloader& downloader, const std::string& URL,
                  const std::filesystem::path& LocalFilename, platform::DownloadOutcome* outcome) {
    platform::DownloadOutcome result = downloader.download(URL, LocalFilename);
    const bool ok = result.ok;
    if (outcome)
        *outcome = std::move(result);
    return ok;
}

std::string retrieveFeed(platform::Downloader& downloader, platform::LocalStore& store,
                         const std::string& feed_url) {
    const platform::CopyLocation where = store.location();
    platform::DownloadOutcome outcome;
    DownloadFile(downloader, feed_url, where.file, &outcome);

    // A copy can never rightly be larger than a download may be.
    const auto limit = static_cast<std::uint64_t>(platform::DownloadLimits{}.max_body_bytes);
    platform::CopyRead copy = store.read(where.file, limit);
    if (copy.status == platform::CopyReadStatus::Read)
        return std::move(copy.bytes);
    throw platform::Error(platform::ErrorKind::FileNotFound,
                          noCopyReport(feed_url, outcome, where, copy));
}

} // namespace feed
