#include "feed/retrieval.h"

#include "platform/errors.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <system_error>
#include <utility>

namespace feed {
namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string noCopyMessage(const std::string& feed_url, bool downloaded, const std::string& reason,
                          const std::filesystem::path& copy) {
    if (downloaded)
        return "The feed was downloaded from " + quoted(feed_url) + ", but its local copy " +
               quoted(copy.string()) + " cannot be opened.";
    return "The feed could not be downloaded from " + quoted(feed_url) + " (" + reason +
           "), and there is no earlier copy of it to show.";
}

} // namespace

bool DownloadFile(platform::Downloader& downloader, const std::string& URL,
                  const std::filesystem::path& LocalFilename, std::string* reason) {
    platform::DownloadOutcome outcome = downloader.download(URL, LocalFilename);
    if (reason)
        *reason = std::move(outcome.reason);
    return outcome.ok;
}

std::filesystem::path localCopyPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path / "feed.xml";
}

std::string retrieveFeed(platform::Downloader& downloader, const std::string& feed_url,
                         const std::filesystem::path& copy) {
    std::string reason;
    const bool downloaded = DownloadFile(downloader, feed_url, copy, &reason);

    QFile file(QFile::decodeName(copy.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Error(platform::ErrorKind::FileNotFound,
                              noCopyMessage(feed_url, downloaded, reason, copy));
    // The size comes from the open file, not the path: a download running at
    // the same time may already have renamed a newer copy into place.
    const qint64 size = file.size();
    std::string text(static_cast<std::size_t>(size), '\0');
    if (file.read(text.data(), size) != size)
        throw platform::Error(platform::ErrorKind::FileNotFound,
                              "The local copy of the feed " + quoted(copy.string()) +
                                  " cannot be read: " + file.errorString().toStdString());
    return text;
}

} // namespace feed
