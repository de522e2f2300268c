// One download of the feed into the local copy, whatever carries the bytes.
// The steps are the same on every system: temporary files that a killed run
// left are removed, the answer is written to a new temporary file beside the
// copy, the request is made conditional on the validators kept for the copy,
// the answer's status, lengths and body are judged by the download rules as
// they arrive, and only a whole feed is committed: its validators are written
// for the new copy's identity, then the file is renamed over the copy. A
// transport (libcurl, WinHTTP) only carries the request and hands over what
// comes back; the local files are the system's (POSIX, Win32).
#pragma once

#include "download/download_rules.h"
#include "platform/services.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace download {

using platform::DownloadOutcome;
using platform::download_rules::CopyStamp;

/// What a transport is asked to fetch.
struct Request {
    std::string url;
    /// Header lines for the address asked for only ("If-None-Match: ..."): a request that
    /// carries them follows no redirect by itself, and the place it is sent on to is asked
    /// without them.
    std::vector<std::string> conditions;
};

/// Takes the answer as it arrives, on the thread that called Transport::perform.
class Receiver {
public:
    /// One line of an answer's head, with or without its line end; redirects' heads included.
    virtual void headLine(std::string_view line) = 0;
    /// The head of the answer that ends the redirects is whole, with `status`; `redirected`
    /// when it came from another address than the one asked for. Called at most once, before
    /// any body. False: its body is not wanted and the transfer stops.
    virtual bool answer(long status, bool redirected) = 0;
    /// The next bytes of the body, decoded. False: stop the transfer.
    virtual bool body(std::string_view bytes) = 0;

protected:
    ~Receiver() = default;
};

/// Carries one request over the network within the limits it was made with.
class Transport {
public:
    virtual ~Transport() = default;
    /// Returns when the answer has ended, the receiver stopped it, the limits ended it or
    /// `stop` was requested (within about a second, whatever the network does). The
    /// failure, in the transport's own words ("curl: ...", "WinHTTP: ..."), is none when
    /// the answer arrived whole as far as the transport can tell, or the receiver stopped it.
    virtual std::optional<DownloadOutcome> perform(const Request& request, Receiver& receiver,
                                                   std::stop_token stop) = 0;
    /// Asked before each download makes any file beside the copy: a failure, in the
    /// transport's own words, when it cannot carry a request at all. None when it can.
    virtual std::optional<DownloadOutcome> unavailable() { return std::nullopt; }
};

/// A new file beside its target, removed again unless committed.
class TemporaryFile {
public:
    virtual ~TemporaryFile() = default;
    /// Appends `bytes`; empty, or the system's words for the failure.
    virtual std::string write(std::string_view bytes) = 0;
    /// Puts what was written on the disk and returns the file's stamp, which its rename over
    /// the target keeps; `error` gets the system's words when there is none.
    virtual std::optional<CopyStamp> finish(std::string& error) = 0;
    /// Renames the file over `target`; empty, or the system's words for the failure.
    virtual std::string commit(const std::filesystem::path& target) = 0;
};

/// The system's side of the files beside the copy.
class LocalFiles {
public:
    virtual ~LocalFiles() = default;
    /// Removes the temporary files for `target` (download_rules::isTemporaryName) that a
    /// run which was killed left; those of a download that runs now stay.
    virtual void removeLeftTemporaries(const std::filesystem::path& target) = 0;
    /// A new temporary file for `target`, in its folder; none, with the system's words in
    /// `error`, when it cannot be made.
    virtual std::unique_ptr<TemporaryFile> create(const std::filesystem::path& target,
                                                  std::string& error) = 0;
    /// The stamp of the regular file at `path`; none for anything else, or when it cannot be
    /// read.
    virtual std::optional<CopyStamp> stampOf(const std::filesystem::path& path) = 0;
    /// Removes the file at `path`, if any; errors are ignored.
    virtual void remove(const std::filesystem::path& path) = 0;
};

/// Downloads `url` into `copy` over `transport`, with the rules of Downloader::download:
/// on success the copy is replaced whole (or, after a 304 to a conditional request, left
/// alone); on failure it is left as it was and no temporary file of this run remains.
/// `max_body_bytes` bounds the decoded body.
DownloadOutcome run(Transport& transport, LocalFiles& files, std::int64_t max_body_bytes,
                    const std::string& url, const std::filesystem::path& copy,
                    std::stop_token stop);

/// A system's Downloader: each download runs as the transaction above over `transport`
/// (made with the same `limits`) and `files`; `limits` bound the body and are what
/// Downloader::limits tells.
std::unique_ptr<platform::Downloader> makeDownloader(std::unique_ptr<Transport> transport,
                                                     std::unique_ptr<LocalFiles> files,
                                                     platform::DownloadLimits limits);

} // namespace download
