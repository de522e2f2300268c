#include "feed/retrieval.h"

#include "feed/report.h"
#include "platform/errors.h"

#include <utility>

namespace feed {

bool DownloadFile(platform::Downloader& downloader, const std::string& URL,
                  const std::filesystem::path& LocalFilename, platform::DownloadOutcome* outcome,
                  std::stop_token stop) {
    platform::DownloadOutcome result = downloader.download(URL, LocalFilename, std::move(stop));
    const bool ok = result.ok;
    if (outcome)
        *outcome = std::move(result);
    return ok;
}

std::string retrieveFeed(platform::Downloader& downloader, platform::LocalStore& store,
                         const std::string& feed_url, std::stop_token stop, CopyOrigin* origin) {
    const platform::CopyLocation where = store.location();
    platform::DownloadOutcome outcome;
    const bool downloaded =
        DownloadFile(downloader, feed_url, where.file, &outcome, std::move(stop));
    // No later run could download either, so an earlier copy shown in silence would be all the
    // reader ever gets.
    if (outcome.failure == platform::DownloadFailure::BrokenInstallation)
        throw platform::Error(platform::ErrorKind::FileNotFound,
                              brokenInstallationReport(feed_url, outcome));

    // A copy can never rightly be larger than a download may be.
    const auto limit = static_cast<std::uint64_t>(downloader.limits().max_body_bytes);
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
