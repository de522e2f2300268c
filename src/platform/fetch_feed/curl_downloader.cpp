// The feed download over libcurl. The address comes from a build constant but
// the answer comes from whatever sits on the network path (a captive portal, a
// proxy, a broken or hostile server), so nothing reaches the local copy until
// the whole answer has been checked by the download rules; until then it lives
// in a temporary file beside the copy and is renamed over it in one atomic
// step. The windows' process never runs this itself: it runs in the download
// helper (fetch-feed, see helper_downloader.cpp), which links libcurl.
#include "download/download_rules.h"
#include "platform/linux/linux_services.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace rules = download_rules;

/// libcurl wants curl_global_init before any other of its calls, once, while
/// no other thread uses it: the first download makes that call, and the
/// libraries it set up stay for the life of the process.
CURLcode curlReady() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// ---- Temporary files removed when SIGTERM, SIGINT or SIGHUP ends the process ----

// SIGHUP: the terminal that started the program was closed.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);

// Downloads at once are few; one past these is still cleaned up, only later,
// as a stale file.
constexpr std::size_t kPendingSlots = 8;

struct PendingFile {
    bool claimed = false;           ///< under g_pending_mutex
    std::atomic<bool> armed{false}; ///< read by the handler
    char path[PATH_MAX] = {};
};

PendingFile g_pending[kPendingSlots];
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};
int g_pending_users = 0;
std::mutex g_pending_mutex;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these flags");

// Async-signal-safe: unlink, sigaction and raise only. The signal is blocked
// while this runs, so the raise takes effect, with the earlier disposition,
// when it returns.
extern "C" void removePendingFilesAndReraise(int signal_number) {
    for (PendingFile& file : g_pending)
        if (file.armed.load(std::memory_order_acquire))
            ::unlink(file.path);
    for (std::size_t index = 0; index < kSignalCount; ++index)
        if (kEndingSignals[index] == signal_number)
            ::sigaction(signal_number, &g_previous[index], nullptr);
    ::raise(signal_number);
}

void installHandlers() {
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        struct sigaction previous {};
        ::sigaction(kEndingSignals[index], nullptr, &previous);
        // A signal the process ignores (as a background job ignores SIGINT)
        // must not start ending it.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        g_previous[index] = previous;
        struct sigaction ours {};
        ours.sa_handler = removePendingFilesAndReraise;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        g_installed[index] = ::sigaction(kEndingSignals[index], &ours, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        if (g_installed[index])
            ::sigaction(kEndingSignals[index], &g_previous[index], nullptr);
        g_installed[index] = false;
    }
}

/// While it lives, SIGTERM, SIGINT and SIGHUP remove the file at `path` before they
/// end the process; the process's own handlers are back when the last one is
/// gone.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& path) {
        if (path.size() >= PATH_MAX)
            return;
        const std::lock_guard lock(g_pending_mutex);
        for (std::size_t slot = 0; slot < kPendingSlots; ++slot) {
            PendingFile& file = g_pending[slot];
            if (file.claimed)
                continue;
            file.claimed = true;
            std::memcpy(file.path, path.c_str(), path.size() + 1);
            file.armed.store(true, std::memory_order_release);
            slot_ = static_cast<int>(slot);
            break;
        }
        if (slot_ >= 0 && g_pending_users++ == 0)
            installHandlers();
    }
    ~RemovedOnSignal() {
        if (slot_ < 0)
            return;
        const std::lock_guard lock(g_pending_mutex);
        PendingFile& file = g_pending[slot_];
        file.armed.store(false, std::memory_order_release);
        file.claimed = false;
        if (--g_pending_users == 0)
            restoreHandlers();
    }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int slot_ = -1;
};

// ---- The temporary file ----

/// How much of the body is written before the system is asked to start
/// putting it on disk.
constexpr off_t kWriteBehindBytes = 4 * 1024 * 1024;

// A file made next to the target, so that the final rename stays within one
// file system; removed again unless committed. mkstemp makes it readable by
// its owner only, which suits a copy kept in one user's cache.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target)
        : path_((fs::path(rules::folderOf(target)) / ("." + target.filename().string() + ".XXXXXX"))
                    .string()),
          fd_(mkstemp(path_.data())), creation_error_(fd_ < 0 ? errno : 0), created_(fd_ >= 0) {
        if (created_)
            removed_on_signal_.emplace(path_);
    }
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
            size_ += written;
        }
        // Starts writing a large body to disk while the rest arrives, so that
        // the flush before the rename has only its end left to wait for. Only
        // a start: commit's fsync is what makes the file safe.
        if (size_ - flushing_from_ >= kWriteBehindBytes) {
            ::sync_file_range(fd_, flushing_from_, size_ - flushing_from_, SYNC_FILE_RANGE_WRITE);
            flushing_from_ = size_;
        }
        return true;
    }
    int writeError() const { return write_error_; }

    /// Flushes to disk and renames over `target`.
    DownloadOutcome commit(const fs::path& target) {
        if (::fsync(fd_) != 0)
            return rules::cannotWrite(target, std::strerror(errno));
        if (::close(std::exchange(fd_, -1)) != 0)
            return rules::cannotWrite(target, std::strerror(errno));
        // Taken from the temporary name, which no one else writes; the rename
        // keeps it.
        stamp_ = rules::stampOf(path_);
        if (::rename(path_.c_str(), target.c_str()) != 0)
            return rules::cannotReplace(target, std::strerror(errno));
        committed_ = true;
        return rules::succeeded();
    }
    /// The committed file's stamp; none before a commit or when it could not
    /// be read.
    const std::optional<rules::CopyStamp>& stamp() const { return stamp_; }

private:
    std::string path_;
    int fd_;
    int creation_error_;
    bool created_;
    int write_error_ = 0;
    off_t size_ = 0;
    off_t flushing_from_ = 0;
    bool committed_ = false;
    std::optional<rules::CopyStamp> stamp_;
    // Last, so that it is destroyed first: a signal after that leaves a stale
    // file, never an unlink of a name that another download may have reused.
    std::optional<RemovedOnSignal> removed_on_signal_;
};

/// Writes `validators` beside `copy` for the version `stamp`, or removes the
/// old ones when there are none. A failure only costs a full download later.
void keepValidators(const fs::path& copy, const std::optional<rules::CopyStamp>& stamp,
                    const rules::Validators& validators) {
    const fs::path file = rules::validatorsFileFor(copy);
    if (stamp && !validators.empty()) {
        TemporaryFile temporary(file);
        const std::string text = rules::formatValidators(*stamp, validators);
        if (temporary.creationError() == 0 && temporary.write(text.data(), text.size()) &&
            temporary.commit(file).ok)
            return;
    }
    ::unlink(file.c_str());
}

// ---- One transfer ----

struct Transfer {
    Transfer(CURL* handle_, TemporaryFile& file_, std::int64_t max_body_bytes_)
        : handle(handle_), file(&file_), max_body_bytes(max_body_bytes_) {}

    CURL* handle;
    TemporaryFile* file;
    std::int64_t max_body_bytes;
    std::int64_t received = 0;
    bool too_large = false;
    bool write_failed = false;
    bool not_a_feed = false;
    rules::AnswerHead head;
    rules::FeedCheck check;
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t receiveHeadLine(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->head.addLine(std::string_view(data, size * count));
    return size * count;
}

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
    transfer.check.add(std::string_view(data, bytes));
    // A login page or an error page: the rest cannot make it a feed.
    if (!transfer.check.mayBeFeed()) {
        transfer.not_a_feed = true;
        return 0;
    }
    if (!transfer.file->write(data, bytes)) {
        transfer.write_failed = true;
        return 0;
    }
    return bytes;
}

DownloadFailure failureOf(CURLcode result) {
    if (result == CURLE_COULDNT_RESOLVE_HOST)
        return DownloadFailure::HostNotFound;
    if (result == CURLE_COULDNT_CONNECT)
        return DownloadFailure::Refused;
    if (result == CURLE_OPERATION_TIMEDOUT)
        return DownloadFailure::TimedOut;
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return DownloadFailure::Redirects;
    // The body ended before its announced length or chunked end, or its
    // content encoding is corrupt.
    if (result == CURLE_PARTIAL_FILE || result == CURLE_BAD_CONTENT_ENCODING)
        return DownloadFailure::NotAFeed;
    return DownloadFailure::Network;
}

/// Where the answer to a request that followed no redirect sends it on; none
/// when it does not.
std::optional<std::string> sentOn(CURL* handle, CURLcode result) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    // The head arrived whole; a body, if any, was refused at its first byte.
    const bool answered = result == CURLE_OK || result == CURLE_WRITE_ERROR;
    if (!answered || status == 304 || location == nullptr)
        return std::nullopt;
    return std::string(location);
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
        : user_agent_(std::move(user_agent)), limits_(std::move(limits)) {}

    DownloadOutcome download(const std::string& url, const fs::path& file,
                             const std::atomic<bool>* cancel) override {
        if (const CURLcode ready = curlReady(); ready != CURLE_OK)
            return rules::failed(DownloadFailure::Network,
                                 std::string("curl: ") + curl_easy_strerror(ready));

        rules::removeStaleTemporaries(file, limits_.total_timeout);
        rules::removeStaleTemporaries(rules::validatorsFileFor(file), limits_.total_timeout);

        TemporaryFile temporary(file);
        if (const int error = temporary.creationError(); error != 0)
            return rules::cannotWrite(file, std::strerror(error));

        CurlEasy handle(curl_easy_init());
        if (!handle)
            return rules::failed(DownloadFailure::Network, "curl: cannot create a transfer handle");

        const rules::Validators sent = rules::validatorsToSend(file);
        CurlList headers;
        for (const std::string& line : rules::conditionalHeaders(sent)) {
            curl_slist* const longer = curl_slist_append(headers.get(), line.c_str());
            if (longer == nullptr)
                return rules::failed(DownloadFailure::Network, "curl: out of memory");
            static_cast<void>(headers.release());
            headers.reset(longer);
        }

        // Validators go only to the address that gave them: they are kept only
        // for an answer that came without a redirect, and a request that sends
        // them follows none. Where that request is sent on, the place it is
        // sent to is asked without them.
        const auto started = std::chrono::steady_clock::now();
        Transfer transfer(handle.get(), temporary, limits_.max_body_bytes);
        transfer.cancel = cancel;
        char error_text[CURL_ERROR_SIZE] = {};
        configure(handle.get(), url, transfer, error_text);
        bool conditional = !sent.empty();
        curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, conditional ? headers.get() : nullptr);
        curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, conditional ? 0L : 1L);
        CURLcode result = curl_easy_perform(handle.get());
        const std::optional<std::string> location =
            conditional ? sentOn(handle.get(), result) : std::nullopt;
        const bool sent_on = location.has_value();
        if (sent_on) {
            conditional = false;
            curl_easy_setopt(handle.get(), CURLOPT_URL, location->c_str());
            error_text[0] = '\0';
            transfer = Transfer(handle.get(), temporary, limits_.max_body_bytes);
            transfer.cancel = cancel;
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS,
                             std::max(0L, limits_.max_redirects - 1));
            curl_easy_setopt(
                handle.get(), CURLOPT_TIMEOUT_MS,
                std::max(1L, static_cast<long>((limits_.total_timeout - spent).count())));
            result = curl_easy_perform(handle.get());
        }
        if (transfer.write_failed)
            return rules::cannotWrite(file, std::strerror(temporary.writeError()));
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        // In these cases the answer's head arrived whole, so its status is the
        // server's verdict and says more than what went wrong with the body.
        const bool answered =
            result == CURLE_OK || result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED;
        if (answered) {
            switch (rules::judgeStatus(status, conditional)) {
            case rules::StatusVerdict::Body:
                break;
            case rules::StatusVerdict::NotModified:
                return rules::notModified();
            case rules::StatusVerdict::Failure:
                return rules::httpStatus(status);
            }
        }
        if (transfer.head.lengthsDisagree())
            return rules::lengthsDisagree();
        if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
            return rules::bodyTooLarge(limits_.max_body_bytes);
        if (transfer.not_a_feed)
            return rules::notAFeed(rules::FeedVerdict::NotAFeed);
        // curl's answer to a head line over its limit (CURLE_TOO_LARGE from 8.6).
        if (result == CURLE_OUT_OF_MEMORY)
            return rules::answerTooLarge();
        if (result != CURLE_OK) {
            const char* text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
            return rules::failed(failureOf(result), std::string("curl: ") + text);
        }
        if (const rules::FeedVerdict verdict = transfer.check.verdict();
            verdict != rules::FeedVerdict::Feed)
            return rules::notAFeed(verdict);

        if (DownloadOutcome committed = temporary.commit(file); !committed.ok)
            return committed;
        long redirects = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_COUNT, &redirects);
        const bool from_the_address = !sent_on && redirects == 0;
        keepValidators(file, temporary.stamp(),
                       from_the_address ? transfer.head.validators() : rules::Validators());
        return rules::succeeded();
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
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits_.max_redirects);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        if (!limits_.ca_file.empty()) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, limits_.ca_file.c_str());
            // Without this the system's folder of certificates would count too.
            curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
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

        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeadLine);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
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
    return std::make_unique<CurlDownloader>(std::move(user_agent), std::move(limits));
}

} // namespace platform
