// The feed download over libcurl. The address comes from a build constant but
// the answer comes from whatever sits on the network path (a captive portal, a
// proxy, a broken or hostile server), so nothing reaches the local copy until
// the whole answer has been checked; until then it lives in a temporary file
// beside the copy and is renamed over it in one atomic step.
#include "platform/services.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// curl_global_init is not thread-safe itself; a function-local static makes
// the first caller run it once and every later caller wait for its result.
CURLcode globalInit() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

std::string describeSize(std::int64_t bytes) {
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = kib * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string folderOf(const std::filesystem::path& file) {
    const std::filesystem::path parent = file.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string cannotWrite(const std::string& folder, int error_number) {
    return "cannot write " + folder + ": " + std::strerror(error_number);
}

// A file made next to the target, so that the final rename stays within one
// file system; removed again unless committed. mkstemp makes it readable by
// its owner only, which suits a copy kept in one user's cache.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : folder_(folderOf(target)),
          path_((std::filesystem::path(folder_) / ("." + target.filename().string() + ".XXXXXX"))
                    .string()),
          fd_(mkstemp(path_.data())), creation_error_(fd_ < 0 ? errno : 0), created_(fd_ >= 0) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_ && !committed_)
            ::unlink(path_.c_str());
    }

    /// 0 when the file was made, else the errno of mkstemp.
    int creationError() const { return creation_error_; }
    const std::string& folder() const { return folder_; }

    /// Writes all of `data`; false when the disk refuses (see writeError).
    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                write_error_ = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    int writeError() const { return write_error_; }

    /// Flushes to disk and renames over `target`; returns 0 or the errno.
    int commit(const std::filesystem::path& target) {
        if (::fsync(fd_) != 0)
            return errno;
        if (::close(std::exchange(fd_, -1)) != 0)
            return errno;
        if (::rename(path_.c_str(), target.c_str()) != 0)
            return errno;
        committed_ = true;
        return 0;
    }

private:
    std::string folder_;
    std::string path_;
    int fd_;
    int creation_error_;
    bool created_;
    int write_error_ = 0;
    bool committed_ = false;
};

// Tells whether the body holds "<rss" or "<channel", across chunk borders.
class FeedSniffer {
public:
    void scan(std::string_view chunk) {
        if (found_)
            return;
        std::string window = carry_;
        window.append(chunk.substr(0, std::min(chunk.size(), kKeep)));
        if (holdsMarker(window) || holdsMarker(chunk)) {
            found_ = true;
            return;
        }
        if (chunk.size() >= kKeep) {
            carry_.assign(chunk.substr(chunk.size() - kKeep));
            return;
        }
        carry_.append(chunk);
        if (carry_.size() > kKeep)
            carry_.erase(0, carry_.size() - kKeep);
    }
    bool found() const { return found_; }

private:
    static constexpr std::string_view kRss = "<rss";
    static constexpr std::string_view kChannel = "<channel";
    // Enough bytes to finish the longest marker begun in the previous chunk.
    static constexpr std::size_t kKeep = kChannel.size() - 1;

    static bool holdsMarker(std::string_view text) {
        return text.find(kRss) != std::string_view::npos ||
               text.find(kChannel) != std::string_view::npos;
    }

    std::string carry_;
    bool found_ = false;
};

struct Transfer {
    Transfer(CURL* handle_, TemporaryFile& file_, std::int64_t max_body_bytes_)
        : handle(handle_), file(&file_), max_body_bytes(max_body_bytes_) {}

    CURL* handle;
    TemporaryFile* file;
    std::int64_t max_body_bytes;
    std::int64_t received = 0;
    bool too_large = false;
    bool write_failed = false;
    FeedSniffer sniffer;
    const std::atomic<bool>* cancel = nullptr;
};

// Returning less than asked makes curl stop the transfer with CURLE_WRITE_ERROR;
// the status or the flags in Transfer then say why.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // An error page is of no use, however long; stop at its first byte.
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return 0;
    if (static_cast<std::int64_t>(bytes) > transfer.max_body_bytes - transfer.received) {
        transfer.too_large = true;
        return 0;
    }
    transfer.received += static_cast<std::int64_t>(bytes);
    transfer.sniffer.scan(std::string_view(data, bytes));
    if (!transfer.file->write(data, bytes)) {
        transfer.write_failed = true;
        return 0;
    }
    return bytes;
}

// curl calls this about once a second even while nothing arrives; non-zero
// ends the transfer (CURLE_ABORTED_BY_CALLBACK) and the temporary file goes.
int watchCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<const Transfer*>(user);
    return transfer.cancel && transfer.cancel->load() ? 1 : 0;
}

class CurlDownloader : public Downloader {
public:
    CurlDownloader(std::string user_agent, DownloadLimits limits)
        : user_agent_(std::move(user_agent)), limits_(limits) {}

    DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                             const std::atomic<bool>* cancel) override {
        if (const CURLcode init = globalInit(); init != CURLE_OK)
            return {false, std::string("curl: ") + curl_easy_strerror(init)};

        TemporaryFile temporary(file);
        if (const int error = temporary.creationError(); error != 0)
            return {false, cannotWrite(temporary.folder(), error)};

        CurlEasy handle(curl_easy_init());
        if (!handle)
            return {false, "curl: cannot create a transfer handle"};

        Transfer transfer(handle.get(), temporary, limits_.max_body_bytes);
        transfer.cancel = cancel;
        char error_text[CURL_ERROR_SIZE] = {};
        configure(handle.get(), url, transfer, error_text);

        const CURLcode result = curl_easy_perform(handle.get());
        if (transfer.write_failed)
            return {false, cannotWrite(temporary.folder(), temporary.writeError())};
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        // In these cases the answer's head arrived whole, so its status is the
        // server's verdict and says more than what went wrong with the body.
        const bool answered =
            result == CURLE_OK || result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED;
        if (answered && status != 200)
            return {false, "HTTP status " + std::to_string(status)};
        if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
            return {false, "the feed is larger than " + describeSize(limits_.max_body_bytes)};
        if (result != CURLE_OK) {
            const char* text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
            return {false, std::string("curl: ") + text};
        }
        if (!transfer.sniffer.found())
            return {false, "the server's answer is not a feed"};

        if (const int error = temporary.commit(file); error != 0)
            return {false, cannotWrite(temporary.folder(), error)};
        return {true, {}};
    }

private:
    void configure(CURL* handle, const std::string& url, Transfer& transfer,
                   char* error_text) const {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
        // Timeouts must not use SIGALRM: the caller is a GUI thread among others.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // A redirect must not turn a web address into a local file or another protocol.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits_.max_redirects);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // Empty means every encoding this libcurl can decode; the body is stored decoded.
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent_.c_str());

        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(limits_.connect_timeout.count()));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes_per_second);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(limits_.low_speed_time.count()));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits_.total_timeout.count()));
        // This catches only an announced size; receiveBody counts what actually arrives.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits_.max_body_bytes));

        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watchCancel);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    std::string user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeCurlDownloader(std::string user_agent, DownloadLimits limits) {
    return std::make_unique<CurlDownloader>(std::move(user_agent), limits);
}

} // namespace platform
