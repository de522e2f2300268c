#include "feed/retrieval.h"

#include "platform/errors.h"

#include <utility>

namespace feed {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

[[noreturn]] void noCopy(const std::string& message) {
    throw platform::Error(platform::ErrorKind::FileNotFound, message);
}

std::string missingCopyMessage(const std::string& feed_url, bool downloaded,
                               const platform::DownloadOutcome& outcome,
                               const platform::CopyLocation& where) {
    if (downloaded)
        return "The feed was downloaded from " + quoted(feed_url) + ", but its local copy " +
               quoted(where.file.string()) + " cannot be opened.";
    std::string message = "The feed could not be downloaded from " + quoted(feed_url) + " (" +
                          outcome.reason + "), and there is no earlier copy of it to show.";
    // Without its folder there can be no copy; that is the cause worth telling.
    if (!where.problem.empty())
        message += " The copy's folder is missing: " + where.problem + ".";
    return message;
}

} // namespace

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
                         const std::string& feed_url, const std::atomic<bool>* cancel) {
    const platform::CopyLocation where = store.location();
    platform::DownloadOutcome outcome;
    const bool downloaded = DownloadFile(downloader, feed_url, where.file, &outcome, cancel);

    // A copy can never rightly be larger than a download may be.
    const auto limit = static_cast<std::uint64_t>(platform::DownloadLimits{}.max_body_bytes);
    platform::CopyRead copy = store.read(where.file, limit);
    const std::string path = quoted(where.file.string());
    switch (copy.status) {
    case platform::CopyReadStatus::Read:
        return std::move(copy.bytes);
    case platform::CopyReadStatus::Missing:
        noCopy(missingCopyMessage(feed_url, downloaded, outcome, where));
    case platform::CopyReadStatus::NotRegular:
        noCopy("The local copy of the feed " + path + " is not a regular file.");
    case platform::CopyReadStatus::TooLarge:
        noCopy("The local copy of the feed " + path + " is larger than a feed may be (" +
               copy.reason + ").");
    case platform::CopyReadStatus::Failed:
        noCopy("The local copy of the feed " + path + " cannot be read: " + copy.reason + ".");
    }
    noCopy("The local copy of the feed " + path + " cannot be read.");
}

} // namespace feed
