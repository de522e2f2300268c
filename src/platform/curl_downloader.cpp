// The feed download over libcurl. The address comes from a build constant but
// the answer comes from whatever sits on the network path (a captive portal, a
// proxy, a broken or hostile server), so nothing reaches the local copy until
// the whole answer has been checked by the download rules; until then it lives
// in a temporary file beside the copy and is renamed over it in one atomic
// step. The windows' process never runs this itself: it runs in the download
// helper (fetch-feed, see helper_downloader.cpp). libcurl is loaded for each
// download through one table of the functions used, and its header gives the
// types and constants only.
#include "platform/download_rules.h"
#include "platform/linux_services.h"

#include <curl/curl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

constexpr const char* kCurlLibrary = "libcurl.so.4";

// ---- libcurl, loaded while a download runs ----

/// The libcurl functions that the downloader calls, bound once per load.
struct CurlApi {
    /// Why downloads cannot be made; none when libcurl is ready.
    std::optional<DownloadOutcome> unusable;
    void* library = nullptr;
    void (*global_cleanup)() = nullptr;
    CURLcode (*global_init)(long flags) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* handle) = nullptr;
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    void (*easy_cleanup)(CURL* handle) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function*& function, std::string& problem) {
    dlerror();
    void* const address = ::dlsym(library, name);
    if (address == nullptr) {
        const char* const text = dlerror();
        problem = text != nullptr ? text : std::string(name) + " is null";
        return false;
    }
    function = reinterpret_cast<Function*>(address);
    return true;
}

CurlApi loadCurl() {
    CurlApi api;
    void* const library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* const text = dlerror();
        api.unusable = rules::libraryNotLoaded(kCurlLibrary, text != nullptr ? text : "");
        return api;
    }
    std::string problem;
    const bool bound = bind(library, "curl_global_init", api.global_init, problem) &&
                       bind(library, "curl_global_cleanup", api.global_cleanup, problem) &&
                       bind(library, "curl_easy_strerror", api.easy_strerror, problem) &&
                       bind(library, "curl_easy_init", api.easy_init, problem) &&
                       bind(library, "curl_easy_setopt", api.easy_setopt, problem) &&
                       bind(library, "curl_easy_perform", api.easy_perform, problem) &&
                       bind(library, "curl_easy_getinfo", api.easy_getinfo, problem) &&
                       bind(library, "curl_easy_cleanup", api.easy_cleanup, problem) &&
                       bind(library, "curl_slist_append", api.slist_append, problem) &&
                       bind(library, "curl_slist_free_all", api.slist_free_all, problem);
    if (!bound) {
        ::dlclose(library);
        api = CurlApi();
        api.unusable = rules::libraryNotLoaded(kCurlLibrary, problem);
        return api;
    }
    api.library = library;
    if (const CURLcode init = api.global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK) {
        api.unusable = rules::failed(DownloadFailure::Network,
                                     std::string("curl: ") + api.easy_strerror(init));
        api.global_cleanup = nullptr;
    }
    return api;
}

// curl_global_init and curl_global_cleanup are not thread-safe; they run only
// under this lock.
std::mutex& curlLoading() {
    static std::mutex mutex;
    return mutex;
}

/// libcurl for one download. Downloads at the same time share one load; the
/// last one to end unloads it again, so that a process that downloads now and
/// then does not keep libcurl's two dozen libraries in between.
std::shared_ptr<const CurlApi> leaseCurl() {
    static std::weak_ptr<const CurlApi> current;
    const std::lock_guard lock(curlLoading());
    if (std::shared_ptr<const CurlApi> shared = current.lock())
        return shared;
    std::shared_ptr<const CurlApi> loaded(new CurlApi(loadCurl()), [](const CurlApi* api) {
        {
            const std::lock_guard unloading(curlLoading());
            if (api->global_cleanup)
                api->global_cleanup();
            if (api->library)
                ::dlclose(api->library);
        }
        delete api;
    });
    current = loaded;
    return loaded;
}

struct CurlEasyDeleter {
    const CurlApi* api;
    void operator()(CURL* handle) const { api->easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    const CurlApi* api;
    void operator()(curl_slist* list) const { api->slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// ---- Temporary files removed when SIGTERM or SIGINT ends the process ----

constexpr int kEndingSignals[] = {SIGTERM, SIGINT};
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

/// While it lives, SIGTERM and SIGINT remove the file at `path` before they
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
    Transfer(const CurlApi& api_, CURL* handle_, TemporaryFile& file_, std::int64_t max_body_bytes_)
        : api(&api_), handle(handle_), file(&file_), max_body_bytes(max_body_bytes_) {}

    const CurlApi* api;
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
    transfer.api->easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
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
        // Held to the end of this function, past every handle made from it.
        const std::shared_ptr<const CurlApi> lease = leaseCurl();
        const CurlApi& api = *lease;
        if (api.unusable)
            return *api.unusable;

        rules::removeStaleTemporaries(file, limits_.total_timeout);
        rules::removeStaleTemporaries(rules::validatorsFileFor(file), limits_.total_timeout);

        TemporaryFile temporary(file);
        if (const int error = temporary.creationError(); error != 0)
            return rules::cannotWrite(file, std::strerror(error));

        CurlEasy handle(api.easy_init(), CurlEasyDeleter{&api});
        if (!handle)
            return rules::failed(DownloadFailure::Network, "curl: cannot create a transfer handle");

        const rules::Validators sent = rules::validatorsToSend(file);
        CurlList headers(nullptr, CurlListDeleter{&api});
        for (const std::string& line : rules::conditionalHeaders(sent)) {
            curl_slist* const longer = api.slist_append(headers.get(), line.c_str());
            if (longer == nullptr)
                return rules::failed(DownloadFailure::Network, "curl: out of memory");
            static_cast<void>(headers.release());
            headers.reset(longer);
        }

        Transfer transfer(api, handle.get(), temporary, limits_.max_body_bytes);
        transfer.cancel = cancel;
        char error_text[CURL_ERROR_SIZE] = {};
        configure(handle.get(), url, transfer, headers.get(), error_text);

        const CURLcode result = api.easy_perform(handle.get());
        if (transfer.write_failed)
            return rules::cannotWrite(file, std::strerror(temporary.writeError()));
        long status = 0;
        api.easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        // In these cases the answer's head arrived whole, so its status is the
        // server's verdict and says more than what went wrong with the body.
        const bool answered =
            result == CURLE_OK || result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED;
        if (answered) {
            switch (rules::judgeStatus(status, !sent.empty())) {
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
            const char* text = error_text[0] != '\0' ? error_text : api.easy_strerror(result);
            return rules::failed(failureOf(result), std::string("curl: ") + text);
        }
        if (const rules::FeedVerdict verdict = transfer.check.verdict();
            verdict != rules::FeedVerdict::Feed)
            return rules::notAFeed(verdict);

        if (DownloadOutcome committed = temporary.commit(file); !committed.ok)
            return committed;
        keepValidators(file, temporary.stamp(), transfer.head.validators());
        return rules::succeeded();
    }

private:
    void configure(CURL* handle, const std::string& url, Transfer& transfer, curl_slist* headers,
                   char* error_text) const {
        const auto set = transfer.api->easy_setopt;
        set(handle, CURLOPT_URL, url.c_str());
        set(handle, CURLOPT_ERRORBUFFER, error_text);
        // Timeouts must not use SIGALRM: the caller is a GUI thread among others.
        set(handle, CURLOPT_NOSIGNAL, 1L);
        // A redirect must not turn a web address into a local file or another protocol.
        set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(handle, CURLOPT_FOLLOWLOCATION, 1L);
        set(handle, CURLOPT_MAXREDIRS, limits_.max_redirects);
        set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        set(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        if (!limits_.ca_file.empty()) {
            set(handle, CURLOPT_CAINFO, limits_.ca_file.c_str());
            // Without this the system's folder of certificates would count too.
            set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        // Empty means every encoding this libcurl can decode; the body is stored decoded.
        set(handle, CURLOPT_ACCEPT_ENCODING, "");
        set(handle, CURLOPT_USERAGENT, user_agent_.c_str());
        if (headers != nullptr)
            set(handle, CURLOPT_HTTPHEADER, headers);

        set(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect_timeout.count()));
        set(handle, CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes_per_second);
        set(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.low_speed_time.count()));
        set(handle, CURLOPT_TIMEOUT, static_cast<long>(limits_.total_timeout.count()));
        // This catches only an announced size; receiveBody counts what actually arrives.
        set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_body_bytes));

        set(handle, CURLOPT_HEADERFUNCTION, receiveHeadLine);
        set(handle, CURLOPT_HEADERDATA, &transfer);
        set(handle, CURLOPT_WRITEFUNCTION, receiveBody);
        set(handle, CURLOPT_WRITEDATA, &transfer);
        set(handle, CURLOPT_XFERINFOFUNCTION, watchCancel);
        set(handle, CURLOPT_XFERINFODATA, &transfer);
        set(handle, CURLOPT_NOPROGRESS, 0L);
    }

    std::string user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeCurlDownloader(std::string user_agent, DownloadLimits limits) {
    return std::make_unique<CurlDownloader>(std::move(user_agent), std::move(limits));
}

} // namespace platform
