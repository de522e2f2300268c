// The window process's downloader: each download runs in a fetch-feed process
// of its own (download_helper_protocol.h), so that neither libcurl and the
// TLS libraries behind it nor the code that reads the network's answer are
// ever loaded into the process that shows the windows.
#include "platform/fetch_feed/download_helper_client.h"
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
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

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

/// The helper could not be started, with the errno of the failure: the
/// installation's fault, unless the system was short of processes, memory or
/// descriptors at the time.
DownloadOutcome notStarted(const fs::path& helper, int error) {
    return download_helper::notStarted(helper.string(), std::strerror(error),
                                       error == EAGAIN || error == ENOMEM || error == EMFILE ||
                                           error == ENFILE);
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

/// A helper process and the pipes to it, as HelperProcess wants them. Asked to
/// end, the helper gets SIGTERM too, on which it removes its temporary file.
class PosixHelper final : public download_helper::HelperProcess {
public:
    PosixHelper(pid_t pid, Pipe input, Pipe output)
        : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

    bool ended() override {
        const pid_t waited = ::waitpid(pid_, &status_, WNOHANG);
        return waited == pid_ || (waited < 0 && errno != EINTR);
    }
    bool waitForOutput(std::chrono::milliseconds timeout, bool reading) override {
        pollfd ready{.fd = output_.read_end.get(), .events = POLLIN, .revents = 0};
        return ::poll(&ready, reading ? 1 : 0, static_cast<int>(timeout.count())) > 0;
    }
    bool readSome(std::string& text) override {
        char buffer[4096];
        const ssize_t got = ::read(output_.read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    void askToEnd() override {
        input_.write_end.reset();
        ::kill(pid_, SIGTERM);
    }
    void kill() override { ::kill(pid_, SIGKILL); }
    bool exitedCleanly() override { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    std::string howItEnded() override {
        if (WIFSIGNALED(status_)) {
            const char* const name = sigabbrev_np(WTERMSIG(status_));
            return "was ended by signal " +
                   (name ? "SIG" + std::string(name) : std::to_string(WTERMSIG(status_)));
        }
        return "ended with status " + std::to_string(WEXITSTATUS(status_)) + " and no outcome";
    }

private:
    pid_t pid_;
    int status_ = 0;
    Pipe input_;
    Pipe output_;
};

/// Starts `helper` for one download, or says why it could not.
download_helper::Started start(const fs::path& helper, const std::vector<std::string>& arguments) {
    std::optional<Pipe> input = makePipe();
    std::optional<Pipe> output = input ? makePipe() : std::nullopt;
    if (!output)
        return notStarted(helper, errno);
    const pid_t pid = spawn(helper, arguments, input->read_end.get(), output->write_end.get());
    input->read_end.reset();
    output->write_end.reset();
    if (pid < 0)
        return notStarted(helper, -pid);
    return std::make_unique<PosixHelper>(pid, std::move(*input), std::move(*output));
}

} // namespace

std::unique_ptr<Downloader> makeHelperDownloader(fs::path helper, std::string user_agent,
                                                 DownloadLimits limits) {
    std::string name = helper.string();
    return download_helper::makeDownloader(
        std::move(name), std::move(user_agent), std::move(limits),
        [helper = std::move(helper)](const std::vector<std::string>& arguments) {
            return start(helper, arguments);
        });
}

} // namespace platform
