#include "platform/fetch_feed/posix_download_files.h"

#include "download/download_rules.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace rules = download_rules;

// ---- Temporary files removed when SIGTERM, SIGINT or SIGHUP ends the process ----

// SIGHUP: the terminal that started the program was closed.
constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t signal_count = std::size(ending_signals);

// Downloads at once are few; one past these is still cleaned up, only later,
// as a stale file.
constexpr std::size_t pending_slots = 8;

struct PendingFile {
    bool claimed = false;           ///< under g_pending_mutex
    std::atomic<bool> armed{false}; ///< read by the handler
    char path[PATH_MAX] = {};
};

PendingFile g_pending[pending_slots];
struct sigaction g_previous[signal_count];
bool g_installed[signal_count] = {};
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
    for (std::size_t index = 0; index < signal_count; ++index)
        if (ending_signals[index] == signal_number)
            ::sigaction(signal_number, &g_previous[index], nullptr);
    ::raise(signal_number);
}

void installHandlers() {
    for (std::size_t index = 0; index < signal_count; ++index) {
        struct sigaction previous {};
        ::sigaction(ending_signals[index], nullptr, &previous);
        // A signal the process ignores (as a background job ignores SIGINT)
        // must not start ending it.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        g_previous[index] = previous;
        struct sigaction ours {};
        ours.sa_handler = removePendingFilesAndReraise;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        g_installed[index] = ::sigaction(ending_signals[index], &ours, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (std::size_t index = 0; index < signal_count; ++index) {
        if (g_installed[index])
            ::sigaction(ending_signals[index], &g_previous[index], nullptr);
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
        for (std::size_t slot = 0; slot < pending_slots; ++slot) {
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
constexpr off_t write_behind_bytes = 4 * 1024 * 1024;

/// The stamp in `status`, as stat gives it.
rules::CopyStamp stampIn(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uintmax_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                status.st_mtim.tv_nsec};
}

// A file made next to the target, so that the final rename stays within one
// file system; removed again unless committed. mkstemp makes it readable by
// its owner only, which suits a copy kept in one user's cache.
class PosixTemporaryFile final : public download::TemporaryFile {
public:
    explicit PosixTemporaryFile(const fs::path& target)
        : path_((fs::path(rules::folderOf(target)) / ("." + target.filename().string() + ".XXXXXX"))
                    .string()),
          fd_(mkstemp(path_.data())), creation_error_(fd_ < 0 ? errno : 0), created_(fd_ >= 0) {
        if (created_)
            removed_on_signal_.emplace(path_);
    }
    PosixTemporaryFile(const PosixTemporaryFile&) = delete;
    PosixTemporaryFile& operator=(const PosixTemporaryFile&) = delete;
    ~PosixTemporaryFile() override {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_ && !committed_)
            ::unlink(path_.c_str());
    }

    /// 0 when the file was made, else the errno of mkstemp.
    int creationError() const { return creation_error_; }

    std::string write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return std::strerror(errno);
            bytes.remove_prefix(static_cast<std::size_t>(written));
            size_ += written;
        }
        // Starts writing a large body to disk while the rest arrives, so that
        // the flush before the rename has only its end left to wait for. Only
        // a start: commit's fsync is what makes the file safe.
        if (size_ - flushing_from_ >= write_behind_bytes) {
            ::sync_file_range(fd_, flushing_from_, size_ - flushing_from_, SYNC_FILE_RANGE_WRITE);
            flushing_from_ = size_;
        }
        return {};
    }

    std::optional<rules::CopyStamp> finish(std::string& error) override {
        struct stat status {};
        // Taken from the file itself, which no one else writes; the rename keeps it.
        if (::fsync(fd_) != 0 || ::fstat(fd_, &status) != 0 ||
            ::close(std::exchange(fd_, -1)) != 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        return stampIn(status);
    }

    std::string commit(const fs::path& target) override {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            return std::strerror(errno);
        committed_ = true;
        return {};
    }

private:
    std::string path_;
    int fd_;
    int creation_error_;
    bool created_;
    off_t size_ = 0;
    off_t flushing_from_ = 0;
    bool committed_ = false;
    // Last, so that it is destroyed first: a signal after that leaves a stale
    // file, never an unlink of a name that another download may have reused.
    std::optional<RemovedOnSignal> removed_on_signal_;
};

class PosixLocalFiles final : public download::LocalFiles {
public:
    explicit PosixLocalFiles(std::chrono::seconds stale_after) : stale_after_(stale_after) {}

    void removeLeftTemporaries(const fs::path& target) override {
        rules::removeStaleTemporaries(target, stale_after_);
    }

    std::unique_ptr<download::TemporaryFile> create(const fs::path& target,
                                                    std::string& error) override {
        auto file = std::make_unique<PosixTemporaryFile>(target);
        if (const int failure = file->creationError(); failure != 0) {
            error = std::strerror(failure);
            return nullptr;
        }
        return file;
    }

    std::optional<rules::CopyStamp> stampOf(const fs::path& path) override {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::nullopt;
        return stampIn(status);
    }

    void remove(const fs::path& path) override { ::unlink(path.c_str()); }

private:
    std::chrono::seconds stale_after_;
};

} // namespace

std::unique_ptr<download::LocalFiles> makePosixLocalFiles(std::chrono::seconds stale_after) {
    return std::make_unique<PosixLocalFiles>(stale_after);
}

} // namespace platform
