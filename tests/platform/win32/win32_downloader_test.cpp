// The WinHTTP downloader against the misbehaving servers of the shared table
// (support/server_behaviours.h), played by the behaviour server on the Linux
// side (RSS_TEST_SERVER="HTTP_PORT RAW_PORT CLOSED_PORT", set by
// tools/test_windows.sh), and in what only WinHTTP and Windows' files do; in
// this process and through the download helper (fetch-feed.exe), which the
// editions use.
#include "platform/win32/win32_services.h"
#include "support/download_where.h"
#include "support/files.h"
#include "support/server_behaviours.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::namesIn;
using test_support::readFile;
using test_support::writeFile;

namespace fs = std::filesystem;
using platform::DownloadFailure;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string& feed_text = test_support::served_feed;
const std::string earlier_copy("earlier copy\0\r\n\xC3\xA9\xFF end", 22);
const char* const copy_name = "feed.xml";

using test_support::Ports;

std::optional<Ports> serverPorts() {
    const char* value = std::getenv("RSS_TEST_SERVER");
    if (!value)
        return std::nullopt;
    Ports ports;
    std::istringstream(value) >> ports.http >> ports.raw >> ports.closed;
    return ports;
}

/// Whether WinHTTP decodes compressed answers here (Windows 8.1 on; Wine 8 does not).
bool systemDecompresses() {
    HINTERNET session = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
    const bool decompresses =
        session && WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof flags);
    if (session)
        WinHttpCloseHandle(session);
    return decompresses;
}

using test_support::everywhere;
using test_support::nameOf;
using test_support::Where;

std::unique_ptr<platform::Downloader> downloaderIn(Where where, const std::string& user_agent,
                                                   const platform::DownloadLimits& limits) {
    switch (where) {
    case Where::InProcess:
        return platform::makeWinHttpDownloader(user_agent, limits);
    case Where::Helper:
        return platform::makeHelperDownloader(RSS_FETCH_FEED, user_agent, limits);
    }
    return nullptr;
}

class DownloadBehaviour
    : public ::testing::TestWithParam<std::tuple<test_support::ServerBehaviour, Where>> {
protected:
    void SetUp() override {
        ports_ = serverPorts();
        if (!ports_)
            GTEST_SKIP() << "RSS_TEST_SERVER names no server (tools/test_windows.sh starts one)";
    }
    test_support::TemporaryFolder folder_;
    std::optional<Ports> ports_;
};

TEST_P(DownloadBehaviour, ReplacesTheCopyOnlyWithAWholeFeed) {
    const test_support::ServerBehaviour& behaviour = std::get<0>(GetParam());
    const test_support::Expected& expected = *behaviour.winhttp;
    if (behaviour.needs_decompression && !systemDecompresses())
        GTEST_SKIP() << "this system's WinHTTP cannot decode compressed answers";
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);

    platform::DownloadLimits limits = test_support::servedLimits();
    // No server of ours takes part: on a machine whose name server does not answer, the
    // system's resolver waits for it (some 5 s) before it says that a name is unknown.
    if (behaviour.port == test_support::Port::None) {
        limits.connect_timeout = std::chrono::seconds(20);
        limits.total_timeout = std::chrono::seconds(30);
    }
    const auto downloader = downloaderIn(std::get<1>(GetParam()), "prjRss-test/1.00", limits);
    const platform::DownloadOutcome outcome =
        downloader->download(test_support::addressOf(behaviour, *ports_), copy);

    const bool whole = expected.or_whole && outcome.ok;
    const bool second = whole || (expected.or_failure != DownloadFailure::None &&
                                  outcome.failure == expected.or_failure);
    if (!second) {
        EXPECT_EQ(outcome.failure, expected.failure) << outcome.reason;
    }
    const std::string reason = whole ? "" : second ? expected.or_reason : expected.reason;
    if (reason.empty()) {
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.reason, "");
        EXPECT_EQ(readFile(copy), behaviour.body);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_THAT(outcome.reason, ContainsRegex(reason));
        EXPECT_EQ(readFile(copy), earlier_copy);
    }
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

INSTANTIATE_TEST_SUITE_P(
    Shared, DownloadBehaviour,
    ::testing::Combine(::testing::ValuesIn(test_support::serverBehavioursFor(
                           &test_support::ServerBehaviour::winhttp)),
                       ::testing::ValuesIn(everywhere)),
    [](const ::testing::TestParamInfo<std::tuple<test_support::ServerBehaviour, Where>>& info) {
        return std::get<0>(info.param).name + "_" + nameOf(std::get<1>(info.param));
    });

/// A fixture of `Base` (a gtest fixture) with the behaviour server's address and
/// a folder for the copy; skipped where no server is named.
template <typename Base>
class Served : public Base {
protected:
    void SetUp() override {
        ports_ = serverPorts();
        if (!ports_)
            GTEST_SKIP() << "RSS_TEST_SERVER names no server (tools/test_windows.sh starts one)";
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(ports_->http) + target;
    }
    test_support::TemporaryFolder folder_;
    std::optional<Ports> ports_;
};

using WinHttpDownloader = Served<::testing::Test>;
/// The tests that run both in this process and through the download helper:
/// what the helper's command line carries (a user agent with spaces, a path
/// that is no ASCII) and a stop, which reaches the helper as its input's end.
using EitherDownloader = Served<::testing::TestWithParam<Where>>;

INSTANTIATE_TEST_SUITE_P(Where, EitherDownloader, ::testing::ValuesIn(everywhere),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             return nameOf(info.param);
                         });

TEST_P(EitherDownloader, SendsTheUserAgentAndAcceptsCompression) {
    const fs::path copy = folder_.path() / copy_name;
    const auto downloader =
        downloaderIn(GetParam(), "Wendry Works/1.00 \"quoted\\\"", test_support::servedLimits());
    const platform::DownloadOutcome outcome = downloader->download(url("/echo"), copy);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_THAT(readFile(copy), HasSubstr("<title>Wendry Works/1.00 \"quoted\\\"|"));
    if (!systemDecompresses())
        GTEST_SKIP() << "this system's WinHTTP cannot decode compressed answers";
    EXPECT_THAT(readFile(copy), HasSubstr("gzip"));
}

// A stop ends the download while the body trickles in, whatever WinHTTP's call waiting
// for the next piece does. The limits are the real ones, so that only the stop ends it.
TEST_P(EitherDownloader, AStopEndsATricklingBodyAndKeepsTheCopy) {
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    const auto downloader = downloaderIn(GetParam(), "prjRss-test/1.00", {});
    std::stop_source cancel;
    std::thread abandon([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.request_stop();
    });

    const platform::DownloadOutcome outcome = downloader->download(
        "http://127.0.0.1:" + std::to_string(ports_->raw) + "/trickle", copy, cancel.get_token());
    abandon.join();

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "WinHTTP: the download was abandoned");
    EXPECT_EQ(readFile(copy), earlier_copy);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

// A stop must also end a call that waits for a head that never comes; with
// the real limits, nothing else would end it before the stop's outcome.
TEST_F(WinHttpDownloader, AStopEndsAWaitForTheHead) {
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    const auto downloader = platform::makeWinHttpDownloader("prjRss-test/1.00");
    for (const char* const target : {"/never", "/trickle-head"}) {
        std::stop_source cancel;
        std::thread abandon([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel.request_stop();
        });
        const platform::DownloadOutcome outcome = downloader->download(
            "http://127.0.0.1:" + std::to_string(ports_->raw) + target, copy, cancel.get_token());
        abandon.join();
        EXPECT_FALSE(outcome.ok) << target;
        EXPECT_EQ(outcome.reason, "WinHTTP: the download was abandoned") << target;
    }
    EXPECT_EQ(readFile(copy), earlier_copy);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

TEST_F(WinHttpDownloader, FirstRunMakesTheCopyOnlyWhenTheFeedArrives) {
    const fs::path copy = folder_.path() / copy_name;
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    EXPECT_FALSE(downloader->download(url("/missing"), copy).ok);
    EXPECT_TRUE(namesIn(folder_.path()).empty());
    EXPECT_TRUE(downloader->download(url("/feed.php?id=4"), copy).ok);
    EXPECT_EQ(readFile(copy), feed_text);
}

TEST_F(WinHttpDownloader, AsksAgainWithTheValidatorsAndKeepsTheCopyWhenNotModified) {
    const fs::path copy = folder_.path() / copy_name;
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    platform::DownloadOutcome outcome = downloader->download(url("/etag"), copy);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_FALSE(outcome.not_modified);
    EXPECT_THAT(readFile(fs::path(copy) += ".validators"), HasSubstr("ETag: \"v1\""));

    // The server answers 304 only to a request that names its ETag.
    outcome = downloader->download(url("/etag"), copy);
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_TRUE(outcome.not_modified);
    EXPECT_EQ(readFile(copy), feed_text);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name, "feed.xml.validators"));
}

// Validators go only to the address whose answer carried them: a feed that came
// through a redirect keeps none, and a conditional request that is redirected
// goes on without them, so the redirect's target cannot call the copy current.
TEST_F(WinHttpDownloader, SendsValidatorsOnlyToTheAddressTheyCameFrom) {
    const fs::path copy = folder_.path() / copy_name;
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    ASSERT_TRUE(downloader->download(url("/to-etag"), copy).ok);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));

    // The validators name this copy, so they are sent to the address asked for next; that
    // one redirects to the place that would call them current.
    ASSERT_TRUE(downloader->download(url("/etag"), copy).ok);
    ASSERT_THAT(readFile(fs::path(copy) += ".validators"), HasSubstr("ETag: \"v1\""));

    const platform::DownloadOutcome outcome = downloader->download(url("/to-etag"), copy);
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_FALSE(outcome.not_modified);
    EXPECT_EQ(readFile(copy), feed_text);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

// Another run's download of the same size, renamed over the copy right after this one's and
// written in the same clock tick: the validators name the file they came with, so the next
// request is unconditional and the site sends the feed in the twin's place.
TEST_F(WinHttpDownloader, ValidatorsStayWithTheirOwnCopyWhenAnotherIsRenamedIntoPlaceRightAfter) {
    const fs::path copy = folder_.path() / copy_name;
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    ASSERT_TRUE(downloader->download(url("/etag"), copy).ok);
    std::string body = feed_text;
    body.replace(body.find("Spring"), 6, "Summer");
    const fs::path twin = folder_.path() / "twin.xml";
    writeFile(twin, body);
    const HANDLE original = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    const HANDLE copied =
        CreateFileW(twin.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written{};
    const bool same_time = GetFileTime(original, nullptr, nullptr, &written) &&
                           SetFileTime(copied, nullptr, nullptr, &written);
    CloseHandle(original);
    CloseHandle(copied);
    ASSERT_TRUE(same_time);
    ASSERT_TRUE(MoveFileExW(twin.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING));

    const platform::DownloadOutcome outcome = downloader->download(url("/etag"), copy);

    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_FALSE(outcome.not_modified);
    EXPECT_EQ(readFile(copy), feed_text);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name, "feed.xml.validators"));
}

// A program whose download is stopped while WinHTTP waits for a head that trickles in ends
// when it returns: nothing of the transfer keeps it alive. The program is this one, running
// only the test below.
TEST_F(WinHttpDownloader, AProgramWhoseDownloadIsStoppedEndsAtOnce) {
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(program) +
                           L"\" --gtest_filter=StoppedDownload.ReturnsAndTheProgramEnds";
    SetEnvironmentVariableW(L"RSS_TEST_STOPPED_DOWNLOAD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(L"RSS_TEST_STOPPED_DOWNLOAD", nullptr);
    ASSERT_TRUE(started) << GetLastError();
    // Far more than the child needs, far less than the server's trickle lasts.
    const DWORD waited = WaitForSingleObject(child.hProcess, 30'000);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program is still running";
    EXPECT_EQ(status, 0u);
}

TEST(StoppedDownload, ReturnsAndTheProgramEnds) {
    const std::optional<Ports> ports = serverPorts();
    if (!std::getenv("RSS_TEST_STOPPED_DOWNLOAD") || !ports)
        GTEST_SKIP() << "run by WinHttpDownloader.AProgramWhoseDownloadIsStoppedEndsAtOnce";
    const test_support::TemporaryFolder folder;
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const platform::DownloadOutcome outcome =
        platform::makeWinHttpDownloader("prjRss-test/1.00")
            ->download("http://127.0.0.1:" + std::to_string(ports->raw) + "/trickle-head",
                       folder.path() / copy_name, stop.get_token());
    stopper.join();
    EXPECT_EQ(outcome.reason, "WinHTTP: the download was abandoned");
}

// A run that was killed leaves its temporary file, however young; one that
// another run holds open (as a download holds its own) is that run's.
TEST_F(WinHttpDownloader, RemovesTemporariesThatNoRunHoldsAndKeepsHeldOnes) {
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    writeFile(folder_.path() / ".feed.xml.old123", "half a download");
    fs::last_write_time(folder_.path() / ".feed.xml.old123",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    writeFile(folder_.path() / ".feed.xml.new456", "a killed run's download");
    writeFile(folder_.path() / ".feed.xml.validators.abc789", "a killed run's validators");
    writeFile(folder_.path() / ".feed.xml.run789", "another run's download");
    const HANDLE held = CreateFileW((folder_.path() / ".feed.xml.run789").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    EXPECT_FALSE(downloader->download(url("/missing"), copy).ok);
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(".feed.xml.run789", copy_name));
    CloseHandle(held);
}

// ---- TLS ----

// Feed servers over TLS, one per server certificate, played by the behaviour
// server (RSS_TEST_TLS_SERVER="trusted PORT self-signed PORT ...", set by
// tools/test_windows.sh, which also puts the tests' CA in the user's root
// store): only the trusted certificate over TLS 1.2 or later brings the feed.
struct TlsCase {
    std::string server; ///< its name in RSS_TEST_TLS_SERVER
    bool trusted;
};

void PrintTo(const TlsCase& tls, std::ostream* out) {
    *out << tls.server;
}

std::optional<int> tlsPort(const std::string& server) {
    const char* value = std::getenv("RSS_TEST_TLS_SERVER");
    if (!value)
        return std::nullopt;
    std::istringstream words(value);
    std::string name;
    int port = 0;
    while (words >> name >> port)
        if (name == server)
            return port;
    return std::nullopt;
}

class TlsDownload : public ::testing::TestWithParam<TlsCase> {
protected:
    test_support::TemporaryFolder folder_;
};

TEST_P(TlsDownload, TrustsOnlyAValidCertificateOverTls12OrLater) {
    const TlsCase& tls = GetParam();
    const std::optional<int> port = tlsPort(tls.server);
    if (!port)
        GTEST_SKIP() << "RSS_TEST_TLS_SERVER names no " << tls.server
                     << " server (tools/test_windows.sh starts them)";
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    const platform::DownloadOutcome outcome =
        downloader->download("https://127.0.0.1:" + std::to_string(*port) + "/feed", copy);
    if (tls.trusted) {
        EXPECT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(readFile(copy), feed_text);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.failure, DownloadFailure::Tls) << outcome.reason;
        EXPECT_THAT(outcome.reason, ContainsRegex("^WinHTTP: .*error \\d\\d\\d\\d\\d"));
        EXPECT_EQ(readFile(copy), earlier_copy);
    }
    EXPECT_THAT(namesIn(folder_.path()), ElementsAre(copy_name));
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsDownload,
                         ::testing::Values(TlsCase{"trusted", true}, TlsCase{"self-signed", false},
                                           TlsCase{"expired", false}, TlsCase{"other-host", false},
                                           TlsCase{"old-tls", false}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) {
                             std::string name = info.param.server;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A profile folder named after its user (Zoë) is no ASCII: every path on the
// way to the copy, the temporaries and the validators must stay UTF-16.
TEST_P(EitherDownloader, SavesTheCopyInAFolderWhoseNameIsNotAscii) {
    const fs::path folder = folder_.path() / u8"Zoë" / u8"Local Ωmega";
    fs::create_directories(folder);
    const fs::path copy = folder / copy_name;
    writeFile(copy, earlier_copy);
    writeFile(folder / ".feed.xml.old123", "half a download");
    fs::last_write_time(folder / ".feed.xml.old123",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto downloader =
        downloaderIn(GetParam(), "prjRss-test/1.00", test_support::servedLimits());

    platform::DownloadOutcome outcome = downloader->download(url("/etag"), copy);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(readFile(copy), feed_text);
    EXPECT_THAT(namesIn(folder), ElementsAre(copy_name, "feed.xml.validators"));
    outcome = downloader->download(url("/etag"), copy);
    EXPECT_TRUE(outcome.not_modified) << outcome.reason;
}

// A store without a folder gives an empty path: the download must not start at
// all (the closed port would otherwise make it a refusal) nor leave anything in
// the working folder.
TEST_F(WinHttpDownloader, NoFolderForTheCopyStopsBeforeConnecting) {
    const fs::path working = fs::current_path();
    fs::current_path(folder_.path());
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    const platform::DownloadOutcome outcome = downloader->download(
        "http://127.0.0.1:" + std::to_string(ports_->closed) + "/feed", fs::path());
    fs::current_path(working);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, DownloadFailure::CannotWrite);
    EXPECT_EQ(outcome.reason, "there is no folder for the copy");
    EXPECT_TRUE(namesIn(folder_.path()).empty());
}

TEST_F(WinHttpDownloader, AFolderThatCannotBeWrittenIsReported) {
    // The earlier copy is a regular file, so no file can be made inside it.
    const fs::path copy = folder_.path() / copy_name;
    writeFile(copy, earlier_copy);
    const auto downloader =
        platform::makeWinHttpDownloader("prjRss-test/1.00", test_support::servedLimits());
    const platform::DownloadOutcome outcome =
        downloader->download(url("/feed.php?id=4"), copy / copy_name);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, DownloadFailure::CannotWrite);
    EXPECT_THAT(outcome.reason, ContainsRegex("^cannot write .*feed\\.xml: "));
    EXPECT_EQ(readFile(copy), earlier_copy);
}

} // namespace
