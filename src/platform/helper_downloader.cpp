// The window process's downloader: each download runs in a fetch-feed process
// of its own (download_helper_protocol.h), so that neither libcurl and the
// TLS libraries behind it nor the code that reads the network's answer are
// ever loaded into the process that shows the windows.
#include "platform/download_helper_protocol.h"
#include "platform/download_rules.h"
#include "platform/linux_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

/// How often a running download looks at its cancel flag.
constexpr int kCancelLookMs = 100;
/// More than any outcome the helper writes: a reason names an address or a path.
constexpr std::size_t kMaxOutcomeBytes = 64 * 1024;

/// A file descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

/// A pipe whose ends are not inherited (the child gets copies made for it).
std::optional<Pipe> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

/// The helper at `helper` did not do its part: "the download helper HELPER WHAT".
DownloadOutcome broken(const fs::path& helper, const std::string& what) {
    return download_rules::failed(DownloadFailure::BrokenInstallation,
                                  "the download helper " + helper.string() + " " + what);
}

/// The helper could not be started, with the errno of the failure: the
/// installation's fault, unless the system was short of processes, memory or
/// descriptors at the time.
DownloadOutcome notStarted(const fs::path& helper, int error) {
    const std::string what = std::string("cannot be started: ") + std::strerror(error);
    if (error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE)
        return download_rules::failed(DownloadFailure::Network,
                                      "the download helper " + helper.string() + " " + what);
    return broken(helper, what);
}

/// Starts `helper` with `arguments`, its standard input and output the given
/// pipe ends and its standard error ours; nothing else of ours is inherited.
/// Returns the process id, or the errno of the failure as a negative number.
pid_t spawn(const fs::path& helper, std::vector<std::string> arguments, int input, int output) {
    arguments.insert(arguments.begin(), helper.string());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The helper's own handlers remove its temporary file on SIGTERM and
    // SIGINT; whatever this process ignores or blocks must not hinder them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGTERM, SIGINT, SIGPIPE})
        sigaddset(&defaults, signal_number);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -error;
}

/// Everything the helper writes, until it closes its output; none once that is
/// more than an outcome can be. Once `cancel` turns true, `abandon` is called
/// (once).
template <typename Abandon>
std::optional<std::string> readAll(int output, const std::atomic<bool>* cancel, Abandon abandon) {
    std::string text;
    bool abandoned = false;
    for (;;) {
        if (!abandoned && cancel && cancel->load()) {
            abandoned = true;
            abandon();
        }
        pollfd ready{.fd = output, .events = POLLIN, .revents = 0};
        const int polled = ::poll(&ready, 1, abandoned || !cancel ? -1 : kCancelLookMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxOutcomeBytes)
            return std::nullopt;
    }
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

class HelperDownloader : public Downloader {
public:
    HelperDownloader(fs::path helper, std::string user_agent, DownloadLimits limits)
        : helper_(std::move(helper)), user_agent_(std::move(user_agent)),
          limits_(std::move(limits)) {}

    DownloadOutcome download(const std::string& url, const fs::path& file,
                             const std::atomic<bool>* cancel) override {
        std::optional<Pipe> input = makePipe();
        std::optional<Pipe> output = input ? makePipe() : std::nullopt;
        if (!output)
            return notStarted(helper_, errno);
        const pid_t pid =
            spawn(helper_, download_helper::arguments({user_agent_, limits_, url, file}),
                  input->read_end.get(), output->write_end.get());
        input->read_end.reset();
        output->write_end.reset();
        if (pid < 0)
            return notStarted(helper_, -pid);

        // Closing the helper's input is how it is told to stop.
        const std::optional<std::string> text =
            readAll(output->read_end.get(), cancel, [&input] { input->write_end.reset(); });
        if (!text) {
            ::kill(pid, SIGKILL);
            waitFor(pid);
            return broken(helper_, "wrote more than an outcome");
        }
        const int status = waitFor(pid);
        if (const auto outcome = download_helper::parseOutcome(*text);
            outcome && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return *outcome;
        return broken(helper_, ended(status));
    }

private:
    static std::string ended(int status) {
        if (WIFSIGNALED(status)) {
            const char* const name = sigabbrev_np(WTERMSIG(status));
            return "was ended by signal " +
                   (name ? "SIG" + std::string(name) : std::to_string(WTERMSIG(status)));
        }
        return "ended with status " + std::to_string(WEXITSTATUS(status)) + " and no outcome";
    }

    fs::path helper_;
    std::string user_agent_;
    DownloadLimits limits_;
};

} // namespace

std::unique_ptr<Downloader> makeHelperDownloader(fs::path helper, std::string user_agent,
                                                 DownloadLimits limits) {
    return std::make_unique<HelperDownloader>(std::move(helper), std::move(user_agent),
                                              std::move(limits));
}

} // namespace platform
