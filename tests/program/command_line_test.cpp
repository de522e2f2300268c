// The command line of the real executables, each started in an environment of
// the test's making: no display unless the case names one, a cache folder of
// its own. The options are answered before any window system starts.
#include "support/files.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test_support::readFile;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Ended {
    std::optional<int> status; ///< nullopt: still running when the test stopped waiting
    std::string out;
    std::string err;
};

/// Where the program's standard output goes.
enum class Output {
    File,   ///< a file, read back into Ended::out
    Full,   ///< /dev/full: every write fails with ENOSPC
    Closed, ///< no descriptor 1 at all
};

/// A user that no process runs as, for a process limit that counts the program alone.
constexpr uid_t unused_user = 43917;

struct Launch {
    // Most runs differ in their environment alone, so one converts to a launch.
    Launch(std::vector<std::string> environment_variables = {})
        : environment(std::move(environment_variables)) {}

    /// The whole environment: no display unless it names one.
    std::vector<std::string> environment;
    /// A program still running this long after its start is killed.
    std::chrono::milliseconds limit = std::chrono::seconds(20);
    Output output = Output::File;
    /// At most this many processes and threads (RLIMIT_NPROC), the program's own
    /// process counted. The limit does not hold for root, so root runs the program
    /// as unused_user; anyone else runs it in a user namespace of its own, where
    /// the count starts with the program.
    std::optional<int> process_limit;
    /// A file that the edition finds as its local copy from an earlier run.
    std::optional<fs::path> local_copy;
};

/// Runs `executable` with `arguments` as `launch` says and waits for its end.
Ended run(const std::string& executable, const std::vector<std::string>& arguments,
          Launch launch = {}) {
    const test_support::TemporaryFolder folder("rss-cli");
    std::vector<std::string>& environment = launch.environment;
    environment.push_back("HOME=" + folder.path().string());
    environment.push_back("XDG_CACHE_HOME=" + (folder.path() / "cache").string());
    if (launch.local_copy) {
        const fs::path copy_folder = folder.path() / "cache" / "Tavistel" / executable;
        fs::create_directories(copy_folder);
        fs::copy_file(*launch.local_copy, copy_folder / "feed.xml");
    }
    std::vector<std::string> argv_text;
    if (launch.process_limit) {
        if (geteuid() == 0) {
            const std::string id = std::to_string(unused_user);
            for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
                EXPECT_EQ(lchown(entry.path().c_str(), unused_user, unused_user), 0);
            EXPECT_EQ(chown(folder.path().c_str(), unused_user, unused_user), 0);
            argv_text = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        } else {
            argv_text = {"/usr/bin/unshare", "--user", "--map-root-user"};
        }
        const std::string limit = std::to_string(*launch.process_limit);
        argv_text.insert(argv_text.end(), {"/usr/bin/prlimit", "--nproc=" + limit + ":" + limit});
    }
    const fs::path out = folder.path() / "out";
    const fs::path err = folder.path() / "err";

    const std::string path = std::string(RSS_EDITIONS_DIR) + "/" + executable;
    argv_text.push_back(path);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& each : argv_text)
        argv.push_back(each.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& each : environment)
        envp.push_back(each.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (launch.output) {
    case Output::File:
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        break;
    case Output::Full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv.front() << ": " << std::strerror(spawned);
        return {};
    }

    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() + launch.limit;
    int wait_status = 0;
    while (waitpid(pid, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            ended.out = readFile(out);
            ended.err = readFile(err);
            return ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A signal shows as the shell shows it, 128 + its number (134 for an abort).
    ended.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    ended.out = readFile(out);
    ended.err = readFile(err);
    return ended;
}

struct Edition {
    std::string executable;
    std::string title;
};
const Edition editions[] = {
    {"ostrel", "ostrel"},
    {"kelvanemoor", "Kelvane Moor"},
    {"wendryworks", "Wendry Works"},
};

TEST(CommandLine, OptionsAreAnsweredWithoutADisplay) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out; ///< exact; "<help>" for the help text, checked apart
        std::string err; ///< exact
    };
    for (const Edition& edition : editions) {
        const std::string& exe = edition.executable;
        const std::string try_help = "Try '" + exe + " --help'.\n";
        const std::vector<Case> cases = {
            {{"--version"}, 0, "prjRss 1.00 (" + edition.title + ")\n", ""},
            {{"--help"}, 0, "<help>", ""},
            {{"--help", "--version"}, 0, "<help>", ""},
            {{"-x"}, 2, "", exe + ": unknown option '-x'\n" + try_help},
            {{"--bogus"}, 2, "", exe + ": unknown option '--bogus'\n" + try_help},
            {{"--version", "--bogus"}, 2, "", exe + ": unknown option '--bogus'\n" + try_help},
            {{"-help"}, 2, "", exe + ": unknown option '-help'\n" + try_help},
            {{"news"}, 2, "", exe + ": unexpected argument 'news'\n" + try_help},
            {{}, 1, "", exe + ": cannot open the display: set DISPLAY or WAYLAND_DISPLAY\n"},
        };
        for (const Case& c : cases) {
            std::string line = exe;
            for (const std::string& argument : c.arguments)
                line += " " + argument;
            SCOPED_TRACE(line);

            const Ended ended = run(exe, c.arguments);

            EXPECT_EQ(ended.status, c.status);
            EXPECT_EQ(ended.err, c.err);
            if (c.out != "<help>") {
                EXPECT_EQ(ended.out, c.out);
                continue;
            }
            EXPECT_THAT(ended.out, StartsWith("Usage: " + exe + " [--help | --version]\n"));
            EXPECT_THAT(ended.out, HasSubstr(edition.title));
            EXPECT_THAT(ended.out, HasSubstr("  --help "));
            EXPECT_THAT(ended.out, HasSubstr("  --version "));
            EXPECT_THAT(ended.out, HasSubstr("$XDG_CACHE_HOME/Tavistel/" + exe + "/feed.xml"));
            EXPECT_THAT(ended.out, HasSubstr("Exit status:"));
        }
    }
}

// Text that cannot be written is not a success: the write error is named on
// standard error and the status is 1, for each option and each way of failing.
TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAnError) {
    struct Case {
        Output output;
        std::string reason;
    };
    const Case cases[] = {
        {Output::Full, std::strerror(ENOSPC)},
        {Output::Closed, std::strerror(EBADF)},
    };
    for (const Case& c : cases) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(option) + " to " +
                         (c.output == Output::Full ? "/dev/full" : "a closed output"));

            Launch launch;
            launch.output = c.output;
            const Ended ended = run("wendryworks", {option}, launch);

            EXPECT_EQ(ended.status, 1);
            EXPECT_EQ(ended.err, "wendryworks: write error: " + c.reason + "\n");
        }
    }
}

// A platform chosen in QT_QPA_PLATFORM needs no display variable: the program
// starts its windows there instead of refusing to.
TEST(CommandLine, APlatformChosenInTheEnvironmentIsUsedWithoutADisplay) {
    Launch launch;
    launch.environment = {"QT_QPA_PLATFORM=offscreen"};
    launch.limit = std::chrono::milliseconds(1500);
    const Ended ended = run("wendryworks", {}, launch);

    EXPECT_THAT(ended.err, Not(HasSubstr("cannot open the display")));
    EXPECT_EQ(ended.status, std::nullopt) << "ended early: " << ended.err;
}

/// A local X display number that no server has: neither a socket in /tmp/.X11-unix nor an
/// abstract one is there.
std::string unusedXDisplay() {
    const std::string sockets = readFile("/proc/net/unix");
    for (int number = 7373; number < 7473; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!fs::exists(socket) && sockets.find("@" + socket + "\n") == std::string::npos)
            return ":" + std::to_string(number);
    }
    return {};
}

/// A Wayland socket left by a compositor that is gone: the name is there, nobody listens.
void leaveStaleSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// A display that is named but cannot be opened, or a platform that does not exist, ends the
// program with status 1 and one line that says which, never with Qt's abort.
TEST(CommandLine, ADisplayThatCannotBeOpenedIsReportedWithStatusOne) {
    const std::string x = unusedXDisplay();
    ASSERT_FALSE(x.empty()) << "every X display from :7373 to :7472 has a server";
    const test_support::TemporaryFolder runtime("rss-runtime");
    const std::string runtime_dir = "XDG_RUNTIME_DIR=" + runtime.path().string();
    leaveStaleSocket(runtime.path() / "wayland-stale");

    struct Case {
        std::vector<std::string> environment;
        std::string line; ///< the program's own line, the last of its standard error
    };
    const std::vector<Case> cases = {
        {{"DISPLAY=" + x}, "cannot open the X display " + x + " (DISPLAY)"},
        {{"WAYLAND_DISPLAY=wayland-absent", runtime_dir},
         "cannot open the Wayland display wayland-absent (WAYLAND_DISPLAY)"},
        {{"WAYLAND_DISPLAY=wayland-stale", runtime_dir},
         "cannot open the Wayland display wayland-stale (WAYLAND_DISPLAY)"},
        // The X display comes first; Wayland is tried when it fails.
        {{"DISPLAY=" + x, "WAYLAND_DISPLAY=wayland-stale", runtime_dir},
         "cannot open the X display " + x +
             " (DISPLAY) or the Wayland display wayland-stale (WAYLAND_DISPLAY)"},
        {{"QT_QPA_PLATFORM=no-such-platform"},
         "cannot start the platform \"no-such-platform\" that QT_QPA_PLATFORM names"},
        // A platform chosen by the user is not overruled by a display that is named.
        {{"QT_QPA_PLATFORM=no-such-platform", "DISPLAY=" + x},
         "cannot start the platform \"no-such-platform\" that QT_QPA_PLATFORM names"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& variable : c.environment)
            trace += variable + " ";
        SCOPED_TRACE(trace);

        const Ended ended = run("wendryworks", {}, c.environment);

        EXPECT_EQ(ended.status, 1);
        EXPECT_THAT(ended.err, testing::EndsWith("\nwendryworks: " + c.line + "\n"));
        EXPECT_THAT(ended.err, Not(HasSubstr("Reinstalling")));
        EXPECT_EQ(ended.out, "");
    }
}

// Under a process limit no thread can be started beside the program's own, and
// no download helper either: the program does without its helper threads, so
// the copy from the earlier run is shown as when the site cannot be reached, with
// no error. One more thread allowed is the case where only some of them start.
TEST(CommandLine, AProcessLimitThatAllowsNoNewThreadIsNoError) {
    for (const int limit : {1, 2}) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " threads");

        Launch launch;
        launch.environment = {"QT_QPA_PLATFORM=offscreen"};
        launch.limit = std::chrono::seconds(4);
        launch.process_limit = limit;
        launch.local_copy = fs::path(RSS_FIXTURES_DIR) / "feeds/ordinary.xml";
        const Ended ended = run("wendryworks", {}, launch);

        EXPECT_EQ(ended.status, std::nullopt) << "ended early: " << ended.err;
        EXPECT_THAT(ended.err, Not(HasSubstr("terminate")));
        EXPECT_THAT(ended.err, Not(HasSubstr("(while ")));
    }
}

} // namespace
