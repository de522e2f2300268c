// The curl downloader against a loopback server that misbehaves in the ways a
// real network does. Whatever happens, the copy from an earlier run must stay
// byte for byte as it was unless a whole feed arrived, and no temporary file
// may be left beside it.
#include "platform/fetch_feed/download_helper_protocol.h"
#include "platform/linux/linux_services.h"
#include "support/behaviour_server.h"
#include "support/download_where.h"
#include "support/feed_server.h"
#include "support/files.h"
#include "support/http_answers.h"
#include "support/server_behaviours.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using test_support::namesIn;
using test_support::readFile;
using test_support::writeFile;

namespace fs = std::filesystem;
using test_support::chunked;
using test_support::feedHeader;
using test_support::feedOfSize;
using test_support::FeedServer;
using test_support::inChunks;
using test_support::redirectTo;
using test_support::sendAll;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;

const std::string feed_text = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Wendry Works</title>
<link>http://www.wendryworks.example/</link><description>Workshop news</description>
<item><title>Spring open days</title><link>http://www.wendryworks.example/news.php?id=1&amp;p=2</link>
<description>Come and see the looms.</description></item>
<item><title>Café at the mill</title><link>http://www.wendryworks.example/news.php?id=2</link>
<description><![CDATA[<p>Open <b>daily</b></p>]]></description></item>
</channel></rss>
)";

// NUL, CR LF and bytes above 127: an earlier copy that a text-mode rewrite
// would change.
const std::string earlier_copy("earlier copy\0\r\n\xC3\xA9\xFF end", 22);

const char* const copy_name = "feed.xml";

using test_support::TemporaryFolder;

/// Waits until the client hangs up or the server stops.
void waitForHangUp(int socket, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        pollfd watched{socket, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0)
            continue;
        char byte;
        if (::recv(socket, &byte, 1, 0) <= 0)
            return;
    }
}

sockaddr_in loopbackAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A TCP socket bound to a free loopback port; listening only when asked, so
/// that without listen() the port refuses connections but stays reserved.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = loopbackAddress();
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            (listening && ::listen(fd_, 8) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot open a loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    int fd() const { return fd_; }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

private:
    int fd_;
    int port_ = 0;
};

/// A server that reads each request and then runs a script on the bare
/// socket, for answers no well-behaved HTTP library would give.
class RawServer {
public:
    using Script = std::function<void(int client, const std::stop_token& stop)>;

    explicit RawServer(Script script)
        : socket_(true), thread_([this, script = std::move(script)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const int client = ::accept(socket_.fd(), nullptr, nullptr);
                  if (client < 0)
                      return;
                  skipRequest(client);
                  script(client, stop);
                  ::close(client);
              }
          }) {}
    ~RawServer() {
        thread_.request_stop();
        // Wakes the accept() above.
        ::shutdown(socket_.fd(), SHUT_RDWR);
        thread_.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    std::string url(const std::string& target) const { return socket_.url(target); }

private:
    static void skipRequest(int client) {
        std::string seen;
        char buffer[1024];
        while (seen.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            seen.append(buffer, static_cast<std::size_t>(got));
        }
    }

    LoopbackSocket socket_;
    std::jthread thread_;
};

/// What one case may set up: the web server, the file to download into (the earlier copy
/// unless the case changes it), and a feed outside the copy's folder.
struct Site {
    FeedServer& http;
    fs::path target;
    fs::path outside_feed;
};

struct Behaviour {
    std::string name;
    /// Sets the server up and returns the address to download.
    std::function<std::string(Site&)> arrange;
    platform::DownloadFailure failure = platform::DownloadFailure::None;
    /// Regular expression the failure reason must contain; empty for success.
    std::string reason = {};
    /// What the copy holds after a success.
    std::string body = feed_text;
};

void PrintTo(const Behaviour& behaviour, std::ostream* out) {
    *out << behaviour.name;
}

using Failure = platform::DownloadFailure;

/// What needs this test's own set-up: a file that holds a feed outside the copy's folder,
/// or a copy's folder that cannot take the download. (The servers' behaviours are in
/// support/server_behaviours.h.)
std::vector<Behaviour> behaviours() {
    return {
        // The file holds a feed, so only the protocol rule keeps it out.
        {"redirect_to_a_file_that_holds_a_feed",
         [](Site& site) {
             site.http.on("/feed", redirectTo("file://" + site.outside_feed.string()));
             return site.http.url("/feed");
         },
         Failure::Network, "^curl: Protocol \"file\" not supported"},
        {"address_of_a_file_that_holds_a_feed",
         [](Site& site) { return "file://" + site.outside_feed.string(); }, Failure::Network,
         "^curl: Protocol \"file\" not supported"},
        // The earlier copy is a regular file, so no file can be made inside it.
        {"folder_not_writable",
         [](Site& site) {
             site.http.serve("/feed", feed_text);
             site.target = site.target / copy_name;
             return site.http.url("/feed");
         },
         Failure::CannotWrite, "^cannot write .*/feed\\.xml: Not a directory$"},
        // The whole feed arrives; only the rename fails.
        {"copy_is_a_folder",
         [](Site& site) {
             site.http.serve("/feed", feed_text);
             fs::remove(site.target);
             fs::create_directory(site.target);
             return site.http.url("/feed");
         },
         Failure::CannotReplace, "^the copy .*/feed\\.xml could not be replaced: Is a directory$"},
    };
}

/// What a test can compare of the copy before and after: its bytes, or that
/// it is a folder.
std::string snapshot(const fs::path& copy) {
    return fs::is_directory(copy) ? std::string("(a folder)") : readFile(copy);
}

using test_support::everywhere;
using test_support::nameOf;
using test_support::Where;

std::unique_ptr<platform::Downloader> downloaderIn(Where where, const std::string& user_agent,
                                                   const platform::DownloadLimits& limits) {
    switch (where) {
    case Where::InProcess:
        return platform::makeCurlDownloader(user_agent, limits);
    case Where::Helper:
        return platform::makeHelperDownloader(RSS_FETCH_FEED, user_agent, limits);
    }
    return nullptr;
}

class DownloadBehaviour : public ::testing::TestWithParam<std::tuple<Behaviour, Where>> {
protected:
    TemporaryFolder folder_;
    TemporaryFolder outside_;
    FeedServer server_;
};

TEST_P(DownloadBehaviour, ReplacesTheCopyOnlyWithAWholeFeed) {
    const Behaviour& behaviour = std::get<0>(GetParam());
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    Site site{server_, copy, outside_.path() / "feed.xml"};
    writeFile(site.outside_feed, feed_text);
    const std::string url = behaviour.arrange(site);
    const std::string before = snapshot(copy);

    const auto downloader =
        downloaderIn(std::get<1>(GetParam()), "prjRss-test/1.00", test_support::servedLimits());
    const platform::DownloadOutcome outcome = downloader->download(url, site.target);

    EXPECT_EQ(outcome.failure, behaviour.failure) << outcome.reason;
    EXPECT_FALSE(outcome.not_modified);
    if (behaviour.reason.empty()) {
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.reason, "");
        EXPECT_EQ(readFile(copy), behaviour.body);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_THAT(outcome.reason, ContainsRegex(behaviour.reason));
        EXPECT_EQ(snapshot(copy), before);
    }
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

INSTANTIATE_TEST_SUITE_P(Server, DownloadBehaviour,
                         ::testing::Combine(::testing::ValuesIn(behaviours()),
                                            ::testing::ValuesIn(everywhere)),
                         [](const ::testing::TestParamInfo<std::tuple<Behaviour, Where>>& info) {
                             return std::get<0>(info.param).name + "_" +
                                    nameOf(std::get<1>(info.param));
                         });

/// A behaviour of the shared table, where the curl downloader is tried with it.
class ServerBehaviour
    : public ::testing::TestWithParam<std::tuple<test_support::ServerBehaviour, Where>> {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<test_support::BehaviourServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    static std::unique_ptr<test_support::BehaviourServer> server_;
    TemporaryFolder folder_;
};

std::unique_ptr<test_support::BehaviourServer> ServerBehaviour::server_;

TEST_P(ServerBehaviour, ReplacesTheCopyOnlyWithAWholeFeed) {
    const test_support::ServerBehaviour& behaviour = std::get<0>(GetParam());
    const test_support::Expected& expected = *behaviour.curl;
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    const std::string url = test_support::addressOf(
        behaviour, {server_->httpPort(), server_->rawPort(), server_->closedPort()});

    const auto downloader =
        downloaderIn(std::get<1>(GetParam()), "prjRss-test/1.00", test_support::servedLimits());
    const platform::DownloadOutcome outcome = downloader->download(url, copy);

    EXPECT_EQ(outcome.failure, expected.failure) << outcome.reason;
    EXPECT_FALSE(outcome.not_modified);
    if (expected.reason.empty()) {
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.reason, "");
        EXPECT_EQ(readFile(copy), behaviour.body);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_THAT(outcome.reason, ContainsRegex(expected.reason));
        EXPECT_EQ(readFile(copy), earlier_copy);
    }
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

INSTANTIATE_TEST_SUITE_P(
    Shared, ServerBehaviour,
    ::testing::Combine(::testing::ValuesIn(
                           test_support::serverBehavioursFor(&test_support::ServerBehaviour::curl)),
                       ::testing::ValuesIn(everywhere)),
    [](const ::testing::TestParamInfo<std::tuple<test_support::ServerBehaviour, Where>>& info) {
        return std::get<0>(info.param).name + "_" + nameOf(std::get<1>(info.param));
    });

class CurlDownloader : public ::testing::Test {
protected:
    TemporaryFolder folder_;
    FeedServer server_;
};

TEST_F(CurlDownloader, SendsTheUserAgentAndAcceptsCompression) {
    std::string user_agent;
    std::string accepted;
    server_.on("/feed", [&](const httplib::Request& request, httplib::Response& response) {
        user_agent = request.get_header_value("User-Agent");
        accepted = request.get_header_value("Accept-Encoding");
        response.set_content(feed_text, "application/rss+xml");
    });

    const auto downloader =
        platform::makeCurlDownloader("WendryWorks/1.00", test_support::servedLimits());
    ASSERT_TRUE(downloader->download(server_.url("/feed"), folder_.path() / copy_name).ok);

    EXPECT_EQ(user_agent, "WendryWorks/1.00");
    EXPECT_THAT(accepted, ::testing::HasSubstr("gzip"));
}

TEST_F(CurlDownloader, FirstRunMakesTheCopyOnlyWhenTheFeedArrives) {
    const fs::path copy = folder_.path() / copy_name;
    const auto downloader =
        platform::makeCurlDownloader("prjRss-test/1.00", test_support::servedLimits());

    EXPECT_FALSE(downloader->download(server_.url("/feed"), copy).ok);
    EXPECT_TRUE(namesIn(folder_.path()).empty());

    server_.serve("/feed", feed_text);
    EXPECT_TRUE(downloader->download(server_.url("/feed"), copy).ok);
    EXPECT_EQ(readFile(copy), feed_text);
}

// Another thread abandons a download that the site keeps waiting: before its
// answer, or halfway through the body. The limits are the real ones, so that
// only the stop can end it early; the copy stays as it was.
TEST_F(CurlDownloader, AStopEndsAStalledDownloadAndKeepsTheCopy) {
    struct Case {
        const char* name;
        RawServer::Script script;
    };
    const std::vector<Case> cases = {
        {"no answer yet", waitForHangUp},
        {"half the body, then nothing",
         [](int client, const std::stop_token& stop) {
             sendAll(client,
                     feedHeader(feed_text.size()) + feed_text.substr(0, feed_text.size() / 2));
             waitForHangUp(client, stop);
         }},
    };
    const fs::path copy = folder_.path() / copy_name;
    for (const Where where : everywhere)
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.name) + ", " + nameOf(where));
            const auto downloader = downloaderIn(where, "prjRss-test/1.00", {});
            writeFile(copy, earlier_copy);
            RawServer site(each.script);
            std::stop_source cancel;
            std::thread abandon([&cancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel.request_stop();
            });

            const platform::DownloadOutcome outcome =
                downloader->download(site.url("/feed"), copy, cancel.get_token());
            abandon.join();

            EXPECT_FALSE(outcome.ok);
            // The helper is ended at once; a download in this process stops at curl's next look.
            EXPECT_THAT(outcome.reason,
                        ContainsRegex(where == Where::Helper ? "^the download was abandoned$"
                                                             : "^curl: .*[Cc]allback"));
            EXPECT_EQ(readFile(copy), earlier_copy);
            EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
        }

    // A stop that is never requested changes nothing.
    server_.serve("/feed", feed_text);
    for (const Where where : everywhere) {
        SCOPED_TRACE(nameOf(where));
        writeFile(copy, earlier_copy);
        const std::stop_source never;
        EXPECT_TRUE(downloaderIn(where, "prjRss-test/1.00", {})
                        ->download(server_.url("/feed"), copy, never.get_token())
                        .ok);
        EXPECT_EQ(readFile(copy), feed_text);
    }
}

// Two runs writing the same copy while a third reads it: every read sees one
// whole version, never a mixture or a partly written file.
TEST_F(CurlDownloader, RunsAtOnceNeverExposeAHalfWrittenCopy) {
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    const std::string first = feedOfSize(test_support::served_cap - 1);
    const std::string second = feedOfSize(test_support::served_cap);
    server_.on("/first", chunked(first));
    server_.on("/second", chunked(second));

    std::atomic<bool> done{false};
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!done) {
            const std::string seen = readFile(copy);
            if (seen != earlier_copy && seen != first && seen != second)
                torn.push_back(seen);
        }
    });
    const auto run = [&](const std::string& target) {
        const auto downloader =
            platform::makeCurlDownloader("prjRss-test/1.00", test_support::servedLimits());
        for (int round = 0; round < 20; ++round)
            EXPECT_TRUE(downloader->download(server_.url(target), copy).ok);
    };
    std::thread one(run, "/first");
    std::thread two(run, "/second");
    one.join();
    two.join();
    done = true;
    reader.join();

    EXPECT_EQ(torn.size(), 0u);
    const std::string last = readFile(copy);
    EXPECT_TRUE(last == first || last == second);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

/// Waits up to ten seconds for `condition`.
template <typename Condition> bool eventually(Condition condition) {
    for (int round = 0; round < 1000 && !condition(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

TEST_F(CurlDownloader, RemovesTemporaryFilesLeftByAKilledRunButNotThoseOfARunningOne) {
    const fs::path copy = folder_.path() / copy_name;
    server_.serve("/feed", feed_text);
    const platform::DownloadLimits limits = test_support::servedLimits();
    const auto written = [&](const std::string& name, std::chrono::seconds ago) {
        writeFile(folder_.path() / name, "<rss><channel><title>Half");
        fs::last_write_time(folder_.path() / name, fs::file_time_type::clock::now() - ago);
    };
    const std::chrono::seconds second(1);
    written(".feed.xml.Killed", limits.total_timeout + second);
    written(".feed.xml.validators.Killed", limits.total_timeout + second);
    written(".feed.xml.Runner", limits.total_timeout - second);

    const auto downloader = platform::makeCurlDownloader("prjRss-test/1.00", limits);
    ASSERT_TRUE(downloader->download(server_.url("/feed"), copy).ok);

    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(".feed.xml.Runner", copy_name));
}

sighandler_t currentHandler(int signal_number) {
    struct sigaction current {};
    ::sigaction(signal_number, nullptr, &current);
    return current.sa_handler;
}

// A process that ignores SIGINT (as a background job does) must go on
// ignoring it, and whatever the process had is back afterwards.
TEST_F(CurlDownloader, CatchesEndingSignalsOnlyWhileDownloading) {
    struct sigaction saved_term {};
    struct sigaction saved_int {};
    ::sigaction(SIGTERM, nullptr, &saved_term);
    ::sigaction(SIGINT, nullptr, &saved_int);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_IGN);
    sighandler_t term_while = SIG_DFL;
    sighandler_t int_while = SIG_DFL;
    server_.on("/feed", [&](const httplib::Request&, httplib::Response& response) {
        term_while = currentHandler(SIGTERM);
        int_while = currentHandler(SIGINT);
        response.set_content(feed_text, "application/rss+xml");
    });

    const auto downloader =
        platform::makeCurlDownloader("prjRss-test/1.00", test_support::servedLimits());
    const bool ok = downloader->download(server_.url("/feed"), folder_.path() / copy_name).ok;
    const sighandler_t term_after = currentHandler(SIGTERM);
    const sighandler_t int_after = currentHandler(SIGINT);
    ::sigaction(SIGTERM, &saved_term, nullptr);
    ::sigaction(SIGINT, &saved_int, nullptr);

    ASSERT_TRUE(ok);
    EXPECT_NE(term_while, SIG_DFL);
    EXPECT_EQ(int_while, SIG_IGN);
    EXPECT_EQ(term_after, SIG_DFL);
    EXPECT_EQ(int_after, SIG_IGN);
}

// ---- Runs in a process of their own: the download helper, or the download
// child (download_child.cpp) that downloads through it ----

struct ChildRun {
    int status = 0;
    std::string output;

    /// The value of the output's "name: value" line; empty when there is none.
    std::string field(const std::string& name) const {
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line))
            if (line.starts_with(name + ": "))
                return line.substr(name.size() + 2);
        return {};
    }
};

std::string failureNumber(platform::DownloadFailure failure) {
    return std::to_string(static_cast<int>(failure));
}

/// `program` started with `arguments`, its standard output in a pipe and its
/// standard input a pipe that stays open as long as this, with SIGTERM, SIGINT
/// and SIGHUP at their default action whatever the test runner left, with the
/// given environment variables set ("NAME=value"), and without a standard
/// error when `closed_error` says so.
class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> arguments,
                 const std::vector<std::string>& settings = {}, bool closed_error = false) {
        arguments.insert(arguments.begin(), program);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            const bool replaced =
                std::any_of(settings.begin(), settings.end(), [&](const auto& set) {
                    return variable.substr(0, variable.find('=')) == set.substr(0, set.find('='));
                });
            if (!replaced)
                environment.emplace_back(variable);
        }
        environment.insert(environment.end(), settings.begin(), settings.end());

        int pipe_ends[2];
        int input_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        if (::pipe2(input_ends, O_CLOEXEC) != 0) {
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input_ends[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        if (closed_error)
            posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGHUP);
        sigset_t unblocked;
        sigemptyset(&unblocked);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &unblocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int error = posix_spawn(&pid_, arguments.front().c_str(), &actions, &attributes,
                                      pointers(arguments).data(), pointers(environment).data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        ::close(input_ends[0]);
        output_ = pipe_ends[0];
        input_ = input_ends[1];
        if (error != 0) {
            pid_ = -1;
            ::close(input_);
            ::close(output_);
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
        ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    /// Reads the output to its end and waits for the child to exit.
    ChildRun finish() {
        ChildRun run;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            run.output.append(buffer, static_cast<std::size_t>(got));
        }
        ::waitpid(std::exchange(pid_, -1), &run.status, 0);
        return run;
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

/// The download helper's arguments for a download of `url` into `copy` with the
/// usual limits.
std::vector<std::string> helperArguments(const std::string& url, const fs::path& copy) {
    return platform::download_helper::arguments({"prjRss-test/1.00", {}, url, copy});
}

class EndedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(EndedBySignal, LeavesNoTemporaryFile) {
    const TemporaryFolder folder;
    const fs::path copy = folder.path() / copy_name;
    writeFile(copy, earlier_copy);
    std::atomic<bool> asked{false};
    RawServer server([&](int client, const std::stop_token& stop) {
        asked = true;
        waitForHangUp(client, stop);
    });

    ChildProcess child(RSS_FETCH_FEED, helperArguments(server.url("/feed"), copy));
    ASSERT_TRUE(eventually([&] { return asked.load(); }));
    // The download is under way, with its temporary file beside the copy.
    ASSERT_THAT(namesIn(folder.path()),
                ElementsAre(::testing::StartsWith(".feed.xml."), copy_name));
    ::kill(child.pid(), GetParam());
    const ChildRun run = child.finish();

    EXPECT_TRUE(WIFSIGNALED(run.status)) << run.output;
    EXPECT_EQ(WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0, GetParam());
    EXPECT_THAT(namesIn(folder.path()), ElementsAre(copy_name));
    EXPECT_EQ(readFile(copy), earlier_copy);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

/// One download of the feed in the download child, given `options` before the
/// helper, the address and the copy, with whether libcurl was mapped into the
/// child while the server answered.
struct WatchedDownload {
    ChildRun run;
    bool libcurl_while_answering = false;
    std::string copy;
};

WatchedDownload downloadWatched(std::vector<std::string> options) {
    const TemporaryFolder folder;
    FeedServer server;
    std::atomic<pid_t> child_pid{-1};
    std::atomic<bool> mapped{false};
    server.on("/feed", [&](const httplib::Request&, httplib::Response& response) {
        // The request may come before the spawning thread has stored the id.
        for (int wait = 0; child_pid.load() < 0 && wait < 1000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ifstream maps("/proc/" + std::to_string(child_pid.load()) + "/maps");
        const std::string text{std::istreambuf_iterator<char>(maps), {}};
        mapped = text.find("libcurl") != std::string::npos;
        response.set_content(feed_text, "application/rss+xml");
    });
    const fs::path copy = folder.path() / copy_name;
    options.push_back(RSS_FETCH_FEED);
    options.push_back(server.url("/feed"));
    options.push_back(copy.string());

    ChildProcess child(RSS_DOWNLOAD_CHILD, std::move(options));
    child_pid = child.pid();
    ChildRun run = child.finish();
    return {std::move(run), mapped.load(), fs::exists(copy) ? readFile(copy) : std::string()};
}

// The windows' process downloads through the helper: no network library is
// mapped into it before, during or after the download.
TEST(DownloadHelper, LeavesNoNetworkLibraryInTheCallingProcess) {
    const WatchedDownload watched = downloadWatched({});
    const ChildRun& run = watched.run;

    EXPECT_EQ(run.field("ok"), "1") << run.output;
    EXPECT_FALSE(watched.libcurl_while_answering) << run.output;
    EXPECT_EQ(run.field("libcurl after"), "no") << run.output;
    EXPECT_EQ(run.field("TLS after"), "no") << run.output;
    EXPECT_EQ(watched.copy, feed_text);
}

// A process that ends while its download runs, however it ends, leaves the
// copy as it was: the helper sees its input close, stops, and removes its
// temporary file.
TEST(DownloadHelper, StopsWhenTheCallingProcessIsGone) {
    const TemporaryFolder folder;
    const fs::path copy = folder.path() / copy_name;
    writeFile(copy, earlier_copy);
    std::atomic<bool> asked{false};
    std::atomic<bool> hung_up{false};
    RawServer server([&](int client, const std::stop_token& stop) {
        asked = true;
        waitForHangUp(client, stop);
        hung_up = true;
    });

    ChildProcess child(RSS_DOWNLOAD_CHILD, {RSS_FETCH_FEED, server.url("/feed"), copy.string()});
    ASSERT_TRUE(eventually([&] { return asked.load(); }));
    ASSERT_THAT(namesIn(folder.path()),
                ElementsAre(::testing::StartsWith(".feed.xml."), copy_name));
    ::kill(child.pid(), SIGKILL);
    child.finish();

    EXPECT_TRUE(eventually([&] { return hung_up.load(); }));
    EXPECT_TRUE(eventually([&] { return namesIn(folder.path()).size() == 1; }));
    EXPECT_THAT(namesIn(folder.path()), ElementsAre(copy_name));
    EXPECT_EQ(readFile(copy), earlier_copy);
}

/// Waits for `download` on a thread of its own; when it has not returned after
/// `patience`, fails and kills the process whose id is in `pid_file` so that
/// the download can return.
platform::DownloadOutcome returnsAtAll(std::function<platform::DownloadOutcome()> download,
                                       const fs::path& pid_file, std::chrono::seconds patience) {
    std::promise<platform::DownloadOutcome> promise;
    std::future<platform::DownloadOutcome> result = promise.get_future();
    std::thread running([&] { promise.set_value(download()); });
    if (result.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << "the download did not return; its helper is killed now";
        ::kill(static_cast<pid_t>(std::stol(readFile(pid_file))), SIGKILL);
    }
    running.join();
    return result.get();
}

/// Whether the process `pid` is gone, reaped by its parent.
bool gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Started without a standard error (the window process's was closed), the
// helper takes /dev/null for it, so that the temporary file, the first file it
// makes, cannot become its standard error and take in whatever is written there.
// Under a process limit that leaves no thread to watch its input, the helper
// still downloads: only a cancel through its input goes unseen, and the window
// process ends a helper it gives up on by a signal anyway.
TEST(DownloadHelper, DownloadsWhereNoThreadCanBeStarted) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the helper as a user that has no other process";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "LeakSanitizer's check at the helper's exit needs a thread of its own, which "
                    "this limit forbids";
#endif
    constexpr uid_t unused_user = 64999;
    const TemporaryFolder folder;
    ASSERT_EQ(::chown(folder.path().c_str(), unused_user, unused_user), 0);
    const fs::path copy = folder.path() / copy_name;
    FeedServer server;
    server.on("/feed", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(feed_text, "application/rss+xml");
    });

    // One task for the user: the helper's own, and no thread beside it.
    std::vector<std::string> arguments = {"--reuid=64999",    "--regid=64999", "--clear-groups",
                                          "/usr/bin/prlimit", "--nproc=1:1",   RSS_FETCH_FEED};
    for (std::string& each : helperArguments(server.url("/feed"), copy))
        arguments.push_back(std::move(each));
    ChildProcess child("/usr/bin/setpriv", arguments);
    const ChildRun run = child.finish();

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(run.output, "1 0 0\n");
    EXPECT_EQ(readFile(copy), feed_text);
}

TEST(DownloadHelper, GivesAClosedStandardErrorTheNullDevice) {
    const TemporaryFolder folder;
    const fs::path copy = folder.path() / copy_name;
    FeedServer server;
    std::atomic<pid_t> helper{-1};
    std::string standard_error;
    server.on("/feed", [&](const httplib::Request&, httplib::Response& response) {
        for (int wait = 0; helper.load() < 0 && wait < 1000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::error_code error;
        standard_error =
            fs::read_symlink("/proc/" + std::to_string(helper.load()) + "/fd/2", error).string();
        response.set_content(feed_text, "application/rss+xml");
    });

    ChildProcess child(RSS_FETCH_FEED, helperArguments(server.url("/feed"), copy), {}, true);
    helper = child.pid();
    const ChildRun run = child.finish();

    EXPECT_EQ(standard_error, "/dev/null");
    EXPECT_EQ(run.output, "1 0 0\n");
    EXPECT_EQ(readFile(copy), feed_text);
}

struct StuckHelper {
    std::string name;
    /// The helper; it writes the process id to stop, should the test give up,
    /// to "$0.pid".
    std::string script;
    /// Whether that process is a child the helper leaves behind, not the helper.
    bool leaves_a_child;
    /// When a stop is requested; never when zero.
    std::chrono::milliseconds cancel_after{0};
    platform::DownloadFailure failure;
    std::string reason;
};

void PrintTo(const StuckHelper& stuck, std::ostream* out) {
    *out << stuck.name;
}

class StuckDownloadHelper : public ::testing::TestWithParam<StuckHelper> {};

// A helper that does not end, or whose child keeps its output open, holds the
// window process no longer than the download's time limit (here 1 s) and the
// allowance beyond it, or than a cancel: the helper is ended, and the download
// returns. The patience of the test is far beyond either.
TEST_P(StuckDownloadHelper, IsEndedAndTheDownloadReturns) {
    const StuckHelper& stuck = GetParam();
    const TemporaryFolder programs;
    const fs::path helper = programs.path() / "fetch-feed";
    writeFile(helper, stuck.script);
    fs::permissions(helper, fs::perms::owner_all);
    platform::DownloadLimits limits = test_support::servedLimits();
    limits.total_timeout = std::chrono::seconds(1);
    std::stop_source cancel;
    std::thread canceller([&] {
        if (stuck.cancel_after.count() == 0)
            return;
        std::this_thread::sleep_for(stuck.cancel_after);
        cancel.request_stop();
    });
    const TemporaryFolder folder;

    const platform::DownloadOutcome outcome = returnsAtAll(
        [&] {
            return platform::makeHelperDownloader(helper, "prjRss-test/1.00", limits)
                ->download("http://127.0.0.1:9/feed", folder.path() / copy_name,
                           cancel.get_token());
        },
        programs.path() / "fetch-feed.pid", std::chrono::seconds(30));
    canceller.join();

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, stuck.failure);
    EXPECT_THAT(outcome.reason, ContainsRegex(stuck.reason));
    const pid_t left = static_cast<pid_t>(std::stol(readFile(programs.path() / "fetch-feed.pid")));
    if (stuck.leaves_a_child)
        ::kill(left, SIGKILL);
    else
        EXPECT_TRUE(gone(left));
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, StuckDownloadHelper,
    ::testing::Values(
        // Ignored signals stay ignored across exec: only SIGKILL ends it.
        StuckHelper{"never_ends", "#!/bin/sh\necho $$ > \"$0.pid\"\ntrap '' TERM\nexec sleep 600\n",
                    false, std::chrono::milliseconds(0), platform::DownloadFailure::TimedOut,
                    "^the download helper .*/fetch-feed did not finish within 3 s$"},
        StuckHelper{"ignores_a_cancel",
                    "#!/bin/sh\necho $$ > \"$0.pid\"\ntrap '' TERM\nexec sleep 600\n", false,
                    std::chrono::milliseconds(200), platform::DownloadFailure::Network,
                    "^the download was abandoned$"},
        StuckHelper{
            "outcome_while_a_child_holds_the_output",
            "#!/bin/sh\nsleep 600 &\necho $! > \"$0.pid\"\nprintf '0 4 0\\nfrom the helper'\n",
            true, std::chrono::milliseconds(0), platform::DownloadFailure::Network,
            "^from the helper$"}),
    [](const ::testing::TestParamInfo<StuckHelper>& info) { return info.param.name; });

struct BrokenHelper {
    std::string name;
    /// The script put in the helper's place; none for a helper that is not there.
    std::string script;
    std::string reason;
    fs::perms permissions = fs::perms::owner_all;
};

void PrintTo(const BrokenHelper& broken, std::ostream* out) {
    *out << broken.name;
}

/// A script that runs the real helper with the libcurl.so.4 of the folder
/// `libraries` beside it found first.
std::string withLibcurl(const std::string& libraries) {
    return "#!/bin/sh\nLD_LIBRARY_PATH=\"${0%/*}/" + libraries +
           "\" exec " RSS_FETCH_FEED " \"$@\"\n";
}

class DownloadHelperFailure : public ::testing::TestWithParam<BrokenHelper> {};

// However the helper fails, it is the installation that is broken, not the
// connection: the reader is told to install the program again.
TEST_P(DownloadHelperFailure, FailsTheDownloadWithAReasonThatNamesTheHelper) {
    const BrokenHelper& broken = GetParam();
    const TemporaryFolder folder;
    const TemporaryFolder programs;
    const fs::path helper = programs.path() / "fetch-feed";
    if (!broken.script.empty()) {
        writeFile(helper, broken.script);
        fs::permissions(helper, broken.permissions);
    }
    // Where a script (withLibcurl) has the real helper look for libcurl.so.4.
    fs::create_directory(programs.path() / "empty");
    writeFile(programs.path() / "empty" / "libcurl.so.4", "");
    fs::create_directory(programs.path() / "not_libcurl");
    fs::copy_file(fs::path(RSS_NOT_LIBCURL_DIR) / "libcurl.so.4",
                  programs.path() / "not_libcurl" / "libcurl.so.4");
    const fs::path copy = folder.path() / copy_name;
    writeFile(copy, earlier_copy);
    FeedServer server;
    server.serve("/feed", feed_text);

    const platform::DownloadOutcome outcome =
        platform::makeHelperDownloader(helper, "prjRss-test/1.00")
            ->download(server.url("/feed"), copy);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, platform::DownloadFailure::BrokenInstallation);
    EXPECT_THAT(outcome.reason, ContainsRegex("^the download helper " + programs.path().string() +
                                              "/fetch-feed " + broken.reason + "$"));
    EXPECT_THAT(namesIn(folder.path()), ElementsAre(copy_name));
    EXPECT_EQ(readFile(copy), earlier_copy);
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, DownloadHelperFailure,
    ::testing::Values(
        BrokenHelper{"missing", "", "cannot be started: No such file or directory"},
        BrokenHelper{"not_executable", "#!/bin/sh\nprintf '0 4 0\\nno'\n",
                     "cannot be started: Permission denied",
                     fs::perms::owner_read | fs::perms::owner_write},
        BrokenHelper{"ends_in_error", "#!/bin/sh\nexit 3\n", "ended with status 3 and no outcome"},
        BrokenHelper{"says_something_else", "#!/bin/sh\necho done\n",
                     "ended with status 0 and no outcome"},
        BrokenHelper{"claims_success_with_a_reason", "#!/bin/sh\nprintf '1 0 0\\nbut'\n",
                     "ended with status 0 and no outcome"},
        BrokenHelper{"killed", "#!/bin/sh\nkill -KILL $$\n", "was ended by signal SIGKILL"},
        BrokenHelper{"never_stops_talking", "#!/bin/sh\nexec yes\n", "wrote more than an outcome"},
        // The real helper, with a libcurl.so.4 that the dynamic loader finds
        // first: an empty file, or a library without curl's functions.
        BrokenHelper{"libcurl_is_not_a_library", withLibcurl("empty"),
                     "ended with status 127 and no outcome"},
        BrokenHelper{"libcurl_lacks_its_functions", withLibcurl("not_libcurl"),
                     "ended with status 127 and no outcome"}),
    [](const ::testing::TestParamInfo<BrokenHelper>& info) { return info.param.name; });

// In a network namespace of its own the child has no network at all, so
// looking the name up asks no name server.
TEST(HostNotFound, IsToldApartFromOtherNetworkFailures) {
    const TemporaryFolder folder;
    ChildProcess child(RSS_DOWNLOAD_CHILD,
                       {"--no-network", RSS_FETCH_FEED, "http://nonexistent.invalid/feed.php",
                        (folder.path() / copy_name).string()});
    const ChildRun run = child.finish();
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 77)
        GTEST_SKIP() << "no network namespace of its own for the child: " << run.output;

    EXPECT_EQ(run.field("ok"), "0") << run.output;
    EXPECT_EQ(run.field("failure"), failureNumber(platform::DownloadFailure::HostNotFound));
    EXPECT_EQ(run.field("reason"), "curl: Could not resolve host: nonexistent.invalid");
}

// ---- Conditional requests ----

struct ValidatorCase {
    std::string name;
    std::string header; ///< what the server sends with the feed
    std::string value;
    std::string conditional; ///< what the downloader sends back
};

void PrintTo(const ValidatorCase& validator, std::ostream* out) {
    *out << validator.name;
}

/// A site that sends its feed with one validator and answers 304 to a request
/// that names it, counting how each request was made.
class ConditionalDownload : public ::testing::TestWithParam<ValidatorCase> {
protected:
    void SetUp() override {
        const ValidatorCase validator = GetParam();
        server_.on("/feed",
                   [this, validator](const httplib::Request& request, httplib::Response& response) {
                       const std::lock_guard lock(mutex_);
                       sent_.push_back({request.get_header_value("If-None-Match"),
                                        request.get_header_value("If-Modified-Since")});
                       if (with_validator_ &&
                           request.get_header_value(validator.conditional) == validator.value) {
                           response.status = 304;
                           return;
                       }
                       if (with_validator_)
                           response.set_header(validator.header, validator.value);
                       response.set_content(body_, "application/rss+xml");
                   });
    }

    platform::DownloadOutcome download() {
        return downloader_->download(server_.url("/feed"), copy_);
    }
    /// If-None-Match and If-Modified-Since of each request so far, empty when not sent.
    std::vector<std::pair<std::string, std::string>> sent() {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    std::pair<std::string, std::string> conditionalHeaders() const {
        if (GetParam().conditional == "If-None-Match")
            return {GetParam().value, ""};
        return {"", GetParam().value};
    }

    TemporaryFolder folder_;
    fs::path copy_ = folder_.path() / copy_name;
    FeedServer server_;
    std::unique_ptr<platform::Downloader> downloader_ =
        platform::makeCurlDownloader("prjRss-test/1.00", test_support::servedLimits());
    std::mutex mutex_;
    bool with_validator_ = true;
    std::string body_ = feed_text;
    std::vector<std::pair<std::string, std::string>> sent_;
};

using Unconditional = std::pair<std::string, std::string>;

TEST_P(ConditionalDownload, NotModifiedKeepsTheCopyAndSucceeds) {
    const platform::DownloadOutcome first = download();
    ASSERT_TRUE(first.ok) << first.reason;
    EXPECT_FALSE(first.not_modified);
    const fs::file_time_type written = fs::last_write_time(copy_);

    const platform::DownloadOutcome second = download();

    EXPECT_TRUE(second.ok) << second.reason;
    EXPECT_TRUE(second.not_modified);
    EXPECT_EQ(second.failure, platform::DownloadFailure::None);
    EXPECT_EQ(second.reason, "");
    EXPECT_THAT(sent(), ElementsAre(Unconditional(), conditionalHeaders()));
    EXPECT_EQ(readFile(copy_), feed_text);
    EXPECT_EQ(fs::last_write_time(copy_), written);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name, "feed.xml.validators"));
}

TEST_P(ConditionalDownload, WithoutTheCopyAsksForTheWholeFeed) {
    ASSERT_TRUE(download().ok);
    fs::remove(copy_);

    const platform::DownloadOutcome second = download();

    EXPECT_TRUE(second.ok) << second.reason;
    EXPECT_FALSE(second.not_modified);
    EXPECT_THAT(sent(), ElementsAre(Unconditional(), Unconditional()));
    EXPECT_EQ(readFile(copy_), feed_text);
}

TEST_P(ConditionalDownload, AnAnswerWithoutValidatorsRemovesTheOldOnes) {
    ASSERT_TRUE(download().ok);
    with_validator_ = false;
    body_ = feedOfSize(1000);

    const platform::DownloadOutcome second = download();
    ASSERT_TRUE(second.ok) << second.reason;
    EXPECT_EQ(readFile(copy_), body_);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));

    ASSERT_TRUE(download().ok);
    EXPECT_THAT(sent(), ElementsAre(Unconditional(), conditionalHeaders(), Unconditional()));
}

INSTANTIATE_TEST_SUITE_P(
    Validators, ConditionalDownload,
    ::testing::Values(ValidatorCase{"etag", "ETag", "\"feed-v1\"", "If-None-Match"},
                      ValidatorCase{"last_modified", "Last-Modified",
                                    "Tue, 15 Nov 2026 12:45:26 GMT", "If-Modified-Since"}),
    [](const ::testing::TestParamInfo<ValidatorCase>& info) { return info.param.name; });

/// The requests a site was sent: the path and the If-None-Match header of each.
class RequestLog {
public:
    void add(const httplib::Request& request) {
        const std::lock_guard lock(mutex_);
        requests_.emplace_back(request.path, request.get_header_value("If-None-Match"));
    }
    std::vector<std::pair<std::string, std::string>> requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> requests_;
};

/// Serves `body` with the ETag `etag`, and "304 Not Modified" to a request that names it.
httplib::Server::Handler withETag(RequestLog& log, std::string body, std::string etag) {
    return [&log, body, etag](const httplib::Request& request, httplib::Response& response) {
        log.add(request);
        if (request.get_header_value("If-None-Match") == etag) {
            response.status = 304;
            return;
        }
        response.set_header("ETag", etag);
        response.set_content(body, "application/rss+xml");
    };
}

httplib::Server::Handler redirectsTo(RequestLog& log, std::string location) {
    return [&log, location](const httplib::Request& request, httplib::Response& response) {
        log.add(request);
        response.set_redirect(location);
    };
}

struct RedirectedValidators {
    std::string name;
    /// The site before the first download and before the second.
    std::function<void(FeedServer&, RequestLog&)> first;
    std::function<void(FeedServer&, RequestLog&)> second;
    std::string address; ///< the path both downloads ask for
    std::vector<std::pair<std::string, std::string>> requests;
    std::string copy; ///< after the second download
};

void PrintTo(const RedirectedValidators& each, std::ostream* out) {
    *out << each.name;
}

class ValidatorsAcrossRedirects : public ::testing::TestWithParam<RedirectedValidators> {};

// A validator is sent only to the address whose answer carried it: never to
// the address that redirected to it, and never on to a place that the address
// redirects to later.
TEST_P(ValidatorsAcrossRedirects, GoOnlyToTheAddressTheyCameFrom) {
    const RedirectedValidators& each = GetParam();
    const TemporaryFolder folder;
    const fs::path copy = folder.path() / copy_name;
    FeedServer server;
    RequestLog log;
    const auto downloader =
        platform::makeCurlDownloader("prjRss-test/1.00", test_support::servedLimits());

    each.first(server, log);
    ASSERT_TRUE(downloader->download(server.url(each.address), copy).ok);
    each.second(server, log);
    const platform::DownloadOutcome second = downloader->download(server.url(each.address), copy);

    EXPECT_TRUE(second.ok) << second.reason;
    EXPECT_FALSE(second.not_modified);
    EXPECT_EQ(log.requests(), each.requests);
    EXPECT_EQ(readFile(copy), each.copy);
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, ValidatorsAcrossRedirects,
    ::testing::Values(RedirectedValidators{"of_a_redirect_target",
                                           [](FeedServer& site, RequestLog& log) {
                                               site.on("/old", redirectsTo(log, site.url("/new")));
                                               site.on("/new",
                                                       withETag(log, feed_text, "\"new-v1\""));
                                           },
                                           [](FeedServer&, RequestLog&) {},
                                           "/old",
                                           {{"/old", ""}, {"/new", ""}, {"/old", ""}, {"/new", ""}},
                                           feed_text},
                      RedirectedValidators{
                          "of_an_address_that_now_redirects",
                          [](FeedServer& site, RequestLog& log) {
                              site.on("/feed", withETag(log, feed_text, "\"feed-v1\""));
                          },
                          [](FeedServer& site, RequestLog& log) {
                              site.on("/feed", redirectsTo(log, site.url("/moved")));
                              // Were the old validator sent here, this site would call the copy
                              // current.
                              site.on("/moved", withETag(log, feedOfSize(1000), "\"feed-v1\""));
                          },
                          "/feed",
                          {{"/feed", ""}, {"/feed", "\"feed-v1\""}, {"/moved", ""}},
                          feedOfSize(1000)}),
    [](const ::testing::TestParamInfo<RedirectedValidators>& info) { return info.param.name; });

// A validators file that cannot be read (a bad sector, here the unmapped start
// of a process's memory) or that is a FIFO, which an ordinary open would wait
// on for a writer, is passed over: the download is made at once, without
// conditions, and replaces the copy.
TEST(UnreadableValidators, AreIgnoredAndTheWholeFeedIsAskedFor) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
    };
    const Case cases[] = {
        {"read error", [](const fs::path& file) { fs::create_symlink("/proc/self/mem", file); }},
        {"FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const Where where : everywhere)
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.name) + ", " + nameOf(where));
            const TemporaryFolder folder;
            const fs::path copy = folder.path() / copy_name;
            writeFile(copy, earlier_copy);
            each.make(folder.path() / "feed.xml.validators");
            FeedServer server;
            std::vector<std::string> conditions;
            server.on("/feed", [&](const httplib::Request& request, httplib::Response& response) {
                conditions.push_back(request.get_header_value("If-None-Match") +
                                     request.get_header_value("If-Modified-Since"));
                response.set_content(feed_text, "application/rss+xml");
            });

            const platform::DownloadOutcome outcome =
                downloaderIn(where, "prjRss-test/1.00", test_support::servedLimits())
                    ->download(server.url("/feed"), copy);

            EXPECT_TRUE(outcome.ok) << outcome.reason;
            EXPECT_THAT(conditions, ElementsAre(""));
            EXPECT_EQ(readFile(copy), feed_text);
            EXPECT_THAT(namesIn(folder.path()), ElementsAre(copy_name));
        }
}

/// Renames a file of the copy's size and last write time, to the nanosecond, over the copy:
/// another run's download written in the same clock tick as this one's.
void replaceWithTwin(const fs::path& copy, const std::string& body) {
    const fs::path twin = copy.parent_path() / "twin.xml";
    writeFile(twin, body);
    ASSERT_EQ(fs::file_size(twin), fs::file_size(copy));
    fs::last_write_time(twin, fs::last_write_time(copy));
    fs::rename(twin, copy);
}

// The validators name the file they came with, not only its size and time: the next request
// for the twin is unconditional, so that the site sends the feed in its place.
TEST(CopyValidators, StayWithTheirOwnCopyWhenAnotherIsRenamedIntoPlaceRightAfter) {
    for (const Where where : everywhere) {
        SCOPED_TRACE(nameOf(where));
        const TemporaryFolder folder;
        const fs::path copy = folder.path() / copy_name;
        FeedServer server;
        RequestLog log;
        server.on("/feed", withETag(log, feed_text, "\"v1\""));
        const auto downloader =
            downloaderIn(where, "prjRss-test/1.00", test_support::servedLimits());
        ASSERT_TRUE(downloader->download(server.url("/feed"), copy).ok);
        std::string twin = feed_text;
        twin.replace(twin.find("Spring"), 6, "Summer");
        replaceWithTwin(copy, twin);

        const platform::DownloadOutcome outcome = downloader->download(server.url("/feed"), copy);

        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_FALSE(outcome.not_modified);
        EXPECT_EQ(readFile(copy), feed_text);
        EXPECT_THAT(log.requests(), ElementsAre(std::pair("/feed", ""), std::pair("/feed", "")));
    }
}

// ---- TLS ----

/// Runs `command` in `folder`; throws with its output when it fails.
void run(const fs::path& folder, const std::string& command) {
    const fs::path log = folder / "command.log";
    const std::string line =
        "cd '" + folder.string() + "' && " + command + " > '" + log.string() + "' 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error(command + " failed: " + readFile(log));
}

/// The certificates of the TLS tests, made with the openssl command: a CA of
/// the tests' own, and server certificates for 127.0.0.1 from it (valid,
/// expired, for another host) or self-signed.
class TestCertificates {
public:
    TestCertificates() {
        const fs::path& at = folder_.path();
        const std::string new_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        writeFile(at / "loopback.ext",
                  "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        writeFile(at / "other_host.ext",
                  "subjectAltName=DNS:www.wendryworks.example\nextendedKeyUsage=serverAuth\n");
        run(at, "openssl req -x509 " + new_key +
                    " -keyout ca.key -out ca.pem -days 2 -subj '/CN=prjRss test CA'"
                    " -addext basicConstraints=critical,CA:TRUE"
                    " -addext keyUsage=critical,keyCertSign,cRLSign");
        run(at, "openssl req -new " + new_key +
                    " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
        const std::string sign = "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key"
                                 " -CAcreateserial";
        run(at, sign + " -days 2 -extfile loopback.ext -out trusted.pem");
        // Valid from now until a day ago: expired from the start.
        run(at, sign + " -days -1 -extfile loopback.ext -out expired.pem");
        run(at, sign + " -days 2 -extfile other_host.ext -out other_host.pem");
        run(at, "openssl req -x509 " + new_key +
                    " -keyout self.key -out self.pem -days 2 -subj '/CN=127.0.0.1'"
                    " -addext subjectAltName=IP:127.0.0.1");
    }
    fs::path file(const std::string& name) const { return folder_.path() / name; }

private:
    TemporaryFolder folder_{"rss-certificates"};
};

enum class Certificate { Trusted, SelfSigned, Expired, OtherHost };

struct TlsCase {
    std::string name;
    Certificate certificate;
    bool old_protocols_only;
    bool ca_file_given;
    std::string reason; ///< empty for success
};

void PrintTo(const TlsCase& tls, std::ostream* out) {
    *out << tls.name;
}

/// Whether a client that allows only TLS 1.0 and 1.1 completes a handshake
/// with the server at `port`; `detail` tells the version or the error.
bool speaksOldTls(int port, std::string& detail) {
    SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
    SSL_CTX_set_security_level(context, 0);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopbackAddress();
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool spoken = false;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* const session = SSL_new(context);
        SSL_set_fd(session, socket);
        spoken = SSL_connect(session) == 1;
        char error[256] = {};
        ERR_error_string_n(ERR_get_error(), error, sizeof error);
        detail = spoken ? SSL_get_version(session) : error;
        SSL_free(session);
    }
    ::close(socket);
    SSL_CTX_free(context);
    return spoken;
}

class TlsDownload : public ::testing::TestWithParam<TlsCase> {
protected:
    static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { certificates_.reset(); }

    static std::unique_ptr<TestCertificates> certificates_;
    TemporaryFolder folder_;
};

std::unique_ptr<TestCertificates> TlsDownload::certificates_;

TEST_P(TlsDownload, TrustsOnlyAValidCertificateOverTls12OrLater) {
    const TlsCase& tls = GetParam();
    const std::map<Certificate, std::pair<std::string, std::string>> files = {
        {Certificate::Trusted, {"trusted.pem", "server.key"}},
        {Certificate::SelfSigned, {"self.pem", "self.key"}},
        {Certificate::Expired, {"expired.pem", "server.key"}},
        {Certificate::OtherHost, {"other_host.pem", "server.key"}},
    };
    const auto& [certificate, key] = files.at(tls.certificate);
    FeedServer server(certificates_->file(certificate).string(), certificates_->file(key).string(),
                      [&](SSL_CTX& context) {
                          if (!tls.old_protocols_only)
                              return;
                          SSL_CTX_set_min_proto_version(&context, TLS1_VERSION);
                          SSL_CTX_set_max_proto_version(&context, TLS1_1_VERSION);
                          // OpenSSL 3 offers neither version at its default level.
                          SSL_CTX_set_security_level(&context, 0);
                      });
    server.serve("/feed", feed_text);
    if (tls.old_protocols_only) {
        std::string detail;
        if (!speaksOldTls(server.port(), detail))
            GTEST_SKIP() << "this OpenSSL cannot serve TLS 1.0 or 1.1: " << detail;
    }
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    platform::DownloadLimits limits = test_support::servedLimits();
    if (tls.ca_file_given)
        limits.ca_file = certificates_->file("ca.pem").string();

    const auto downloader = platform::makeCurlDownloader("prjRss-test/1.00", limits);
    const platform::DownloadOutcome outcome = downloader->download(server.url("/feed"), copy);

    if (tls.reason.empty()) {
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.failure, platform::DownloadFailure::None);
        EXPECT_EQ(readFile(copy), feed_text);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.failure, platform::DownloadFailure::Tls);
        EXPECT_THAT(outcome.reason, ContainsRegex(tls.reason));
        EXPECT_EQ(readFile(copy), earlier_copy);
    }
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsDownload,
    ::testing::Values(
        TlsCase{"from_the_trusted_ca", Certificate::Trusted, false, true, ""},
        TlsCase{"from_a_ca_the_system_does_not_trust", Certificate::Trusted, false, false,
                "^curl: SSL certificate problem: unable to get local issuer certificate$"},
        TlsCase{"self_signed", Certificate::SelfSigned, false, true,
                "^curl: SSL certificate problem: self.signed certificate$"},
        TlsCase{"expired", Certificate::Expired, false, true,
                "^curl: SSL certificate problem: certificate has expired$"},
        TlsCase{"for_another_host", Certificate::OtherHost, false, true,
                "^curl: SSL: no alternative certificate subject name matches target host name "
                "'127\\.0\\.0\\.1'$"},
        TlsCase{"server_with_tls_1_0_and_1_1_only", Certificate::Trusted, true, true,
                "^curl: .*(protocol version|unsupported protocol)"}),
    [](const ::testing::TestParamInfo<TlsCase>& info) { return info.param.name; });

} // namespace
