// The window process's downloader: each download runs in a fetch-feed process
// of its own (download_helper_protocol.h), so that neither libcurl and the
// TLS libraries behind it nor the code that reads the network's answer are
// ever loaded into the process that shows the windows.
#include "platform/fetch_feed/download_helper_protocol.h"
#include "download/download_rules.h"
#include "platform/linux/linux_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

/// How often the wait for the helper looks at the stop request and the clock,
/// and whether the helper has ended while another process holds its output.
constexpr std::chrono::milliseconds look_interval{100};
/// The same once the helper has closed its output, which it does as it ends.
constexpr std::chrono::milliseconds look_after_close{5};
/// Beyond the download's own time limit, which the helper keeps and reports:
/// time for it to start and to write that report.
constexpr std::chrono::seconds report_allowance{2};
/// How long a helper that was asked to end has before it is killed.
constexpr std::chrono::milliseconds end_grace{300};
/// More than any outcome the helper writes: a reason names an address or a path.
constexpr std::size_t max_outcome_bytes = 64 * 1024;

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
    // The helper's own handlers remove its temporary file on SIGTERM, SIGINT
    // and SIGHUP; whatever this process blocks, or ignores of the first two,
    // must not hinder them. SIGHUP is left as this process has it, so that
    // under nohup neither ends with the terminal.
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

/// Why the wait for the helper ended it, if it did.
enum class Ending {
    ByItself,
    Abandoned,     ///< a stop was requested
    PastTheLimit,  ///< the download's time limit and the allowance passed
    TalkedTooMuch, ///< it wrote more than an outcome can be
};

struct HelperRun {
    std::string output; ///< what the helper wrote, cut off soon after max_outcome_bytes
    int status = 0;     ///< as waitpid gives it
    Ending ending = Ending::ByItself;
};

/// Reads what is in `output` now, without waiting; false once that makes more
/// than an outcome can be.
bool drain(int output, std::string& text) {
    ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > max_outcome_bytes)
            return false;
    }
}

/// Waits until the helper `pid` has ended, reading what it writes to `output`.
/// The helper is asked to end (SIGTERM, on which it removes its temporary
/// file; `close_input` is called too) once a stop is requested on `stop`, once
/// `deadline` has passed or once it has written more than an outcome, and is
/// killed when it has not ended end_grace later. The wait ends with the helper
/// even when another process keeps its output open.
template <typename CloseInput>
HelperRun waitForHelper(pid_t pid, int output, Clock::time_point deadline,
                        const std::stop_token& stop, CloseInput close_input) {
    HelperRun run;
    bool reading = true;
    std::optional<Clock::time_point> kill_at;
    const auto end = [&](Ending why) {
        run.ending = why;
        close_input();
        ::kill(pid, SIGTERM);
        kill_at = Clock::now() + end_grace;
    };
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            run.status = status;
            break;
        }
        if (waited < 0 && errno != EINTR)
            break;
        const Clock::time_point now = Clock::now();
        if (kill_at && now >= *kill_at)
            ::kill(pid, SIGKILL);
        else if (!kill_at && stop.stop_requested())
            end(Ending::Abandoned);
        else if (!kill_at && now >= deadline)
            end(Ending::PastTheLimit);

        // Once the output is closed the helper is as good as ended: look again soon.
        pollfd ready{.fd = output, .events = POLLIN, .revents = 0};
        const auto look = reading ? look_interval : look_after_close;
        if (::poll(&ready, reading ? 1 : 0, static_cast<int>(look.count())) <= 0 || !reading)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            reading = false;
            continue;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
        if (run.output.size() > max_outcome_bytes) {
            reading = false;
            if (!kill_at)
                end(Ending::TalkedTooMuch);
        }
    }
    // What it wrote just before it ended; a child of its may hold the output
    // open, so only what is there now.
    if (run.ending != Ending::TalkedTooMuch && !drain(output, run.output))
        run.ending = Ending::TalkedTooMuch;
    return run;
}

class HelperDownloader : public Downloader {
public:
    HelperDownloader(fs::path helper, std::string user_agent, DownloadLimits limits)
        : helper_(std::move(helper)), user_agent_(std::move(user_agent)),
          limits_(std::move(limits)) {}

    DownloadOutcome download(const std::string& url, const fs::path& file,
                             std::stop_token stop) override {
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

        // The helper keeps the download's time limit itself and reports it; this
        // deadline holds however the helper behaves.
        const Clock::time_point deadline = Clock::now() + limits_.total_timeout + report_allowance;
        const HelperRun run = waitForHelper(pid, output->read_end.get(), deadline, stop,
                                            [&input] { input->write_end.reset(); });
        if (run.ending == Ending::TalkedTooMuch)
            return broken(helper_, "wrote more than an outcome");
        if (const auto outcome = download_helper::parseOutcome(run.output);
            outcome && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
            return *outcome;
        switch (run.ending) {
        case Ending::ByItself:
        case Ending::TalkedTooMuch:
            break;
        case Ending::Abandoned:
            return download_rules::failed(DownloadFailure::Network, "the download was abandoned");
        case Ending::PastTheLimit:
            return download_rules::failed(
                DownloadFailure::TimedOut,
                "the download helper " + helper_.string() + " did not finish within " +
                    std::to_string((limits_.total_timeout + report_allowance).count()) + " s");
        }
        return broken(helper_, ended(run.status));
    }
    const DownloadLimits& limits() const override { return limits_; }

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
