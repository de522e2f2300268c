// The window process's side of the download helper on Windows: the command
// line that carries the request, and how a helper that fails or does not end
// is told from a failed download. The downloads that succeed through the
// helper are in win32_downloader_test.cpp.
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"
#include "support/files.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shellapi.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::DownloadFailure;
using test_support::namesIn;
using test_support::readFile;
using test_support::writeFile;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;

/// How the C runtime of the started program splits `line`.
std::vector<std::wstring> splitAsTheRuntimeDoes(const std::wstring& line) {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments(split, split + count);
    LocalFree(split);
    return arguments;
}

TEST(CommandLine, GivesEveryArgumentBackWhole) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"C:\\Program Files\\prjRss\\fetch-feed.exe", L"plain"},
        {L"C:\\p\\fetch-feed.exe", L"", L"two words", L"tab\there", L"--user-agent=A B/1.00"},
        {L"C:\\p\\fetch-feed.exe", L"say \"hi\"", L"\"", L"\"\"", L"end quote\""},
        {L"C:\\p\\fetch-feed.exe", L"C:\\trailing\\", L"\\\\", L"a\\\"b", L"a\\\\\"b",
         L"\\\\server\\share\\"},
        {L"C:\\Users\\Zo\u00eb\\fetch-feed.exe", L"C:\\Users\\Zo\u00eb\\Local \u03a9mega\\feed.xml",
         L"\u65b0\u805e"},
    };
    for (const std::vector<std::wstring>& arguments : cases) {
        const std::wstring line = platform::commandLine(arguments);
        EXPECT_EQ(splitAsTheRuntimeDoes(line), arguments)
            << "command line: " << platform::toUtf8(line);
    }
}

/// Runs `work` on a thread of its own and gives its result, failing the test
/// (and leaving the thread behind) when it has not returned after `patience`.
template <typename Work> auto returnsAtAll(Work work, std::chrono::seconds patience) {
    auto result = std::async(std::launch::async, work);
    if (result.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << "the download did not return within " << patience.count() << " s";
        std::_Exit(1);
    }
    return result.get();
}

/// The process `pid` has ended (or never was).
bool gone(DWORD pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return true;
    const bool ended = WaitForSingleObject(process, 2000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

struct FailingHelper {
    std::string name;
    /// What the fake helper does (fake_fetch_feed.cpp); none for a helper that is not there.
    std::string mode;
    /// When a stop is requested; never when zero.
    std::chrono::milliseconds cancel_after{0};
    DownloadFailure failure;
    /// After "the download helper PATH ", or the whole reason when it starts with "^".
    std::string reason;
};

void PrintTo(const FailingHelper& failing, std::ostream* out) {
    *out << failing.name;
}

class HelperFailure : public ::testing::TestWithParam<FailingHelper> {};

// However the helper fails, the copy stays and the download returns: a helper
// that ends without an outcome is a broken installation; one that does not end
// is ended at the download's time limit (here 1 s, with 2 s allowed beyond it)
// or at a stop. The test's patience is far beyond either.
TEST_P(HelperFailure, KeepsTheCopyAndSaysWhatHappened) {
    const FailingHelper& failing = GetParam();
    const test_support::TemporaryFolder folder;
    const test_support::TemporaryFolder programs;
    const fs::path helper = programs.path() / "fetch-feed.exe";
    if (!failing.mode.empty())
        fs::copy_file(RSS_FAKE_FETCH_FEED, helper);
    const fs::path pid_file = programs.path() / "fetch-feed.pid";
    SetEnvironmentVariableW(L"RSS_FAKE_HELPER", platform::toWide(failing.mode).c_str());
    SetEnvironmentVariableW(L"RSS_FAKE_HELPER_PID", pid_file.c_str());
    const fs::path copy = folder.path() / "feed.xml";
    writeFile(copy, "earlier copy");
    platform::DownloadLimits limits;
    limits.total_timeout = std::chrono::seconds(1);
    std::stop_source cancel;
    std::thread canceller([&] {
        if (failing.cancel_after.count() == 0)
            return;
        std::this_thread::sleep_for(failing.cancel_after);
        cancel.request_stop();
    });

    const platform::DownloadOutcome outcome = returnsAtAll(
        [&] {
            return platform::makeHelperDownloader(helper, "prjRss-test/1.00", limits)
                ->download("http://127.0.0.1:9/feed", copy, cancel.get_token());
        },
        std::chrono::seconds(60));
    canceller.join();
    SetEnvironmentVariableW(L"RSS_FAKE_HELPER", nullptr);
    SetEnvironmentVariableW(L"RSS_FAKE_HELPER_PID", nullptr);

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, failing.failure) << outcome.reason;
    const std::string expected =
        failing.reason.front() == '^'
            ? failing.reason
            : "^the download helper .*fetch-feed\\.exe " + failing.reason + "$";
    EXPECT_THAT(outcome.reason, ContainsRegex(expected));
    EXPECT_EQ(readFile(copy), "earlier copy");
    EXPECT_THAT(namesIn(folder.path()), ElementsAre("feed.xml"));
    if (!failing.mode.empty()) {
        ASSERT_TRUE(fs::exists(pid_file)) << "the fake helper never ran";
        EXPECT_TRUE(gone(std::stoul(readFile(pid_file)))) << "the helper is still running";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, HelperFailure,
    ::testing::Values(
        FailingHelper{
            "missing", "", {}, DownloadFailure::BrokenInstallation, "cannot be started: .+"},
        FailingHelper{"ends_in_error",
                      "ends_in_error",
                      {},
                      DownloadFailure::BrokenInstallation,
                      "ended with status 3 and no outcome"},
        FailingHelper{"says_something_else",
                      "says_something_else",
                      {},
                      DownloadFailure::BrokenInstallation,
                      "ended with status 0 and no outcome"},
        FailingHelper{"claims_success_with_a_reason",
                      "claims_success_with_a_reason",
                      {},
                      DownloadFailure::BrokenInstallation,
                      "ended with status 0 and no outcome"},
        FailingHelper{"never_stops_talking",
                      "never_stops_talking",
                      {},
                      DownloadFailure::BrokenInstallation,
                      "wrote more than an outcome"},
        FailingHelper{
            "never_ends", "never_ends", {}, DownloadFailure::TimedOut, "did not finish within 3 s"},
        FailingHelper{"ignores_a_stop", "never_ends", std::chrono::milliseconds(200),
                      DownloadFailure::Network, "^the download was abandoned$"},
        // Its own outcome, not the kill's: a helper killed while it ends leaves its
        // unfinished file behind.
        FailingHelper{"ends_slowly_when_asked", "ends_slowly_when_asked",
                      std::chrono::milliseconds(200), DownloadFailure::Network,
                      "^given up after a while$"}),
    [](const ::testing::TestParamInfo<FailingHelper>& info) { return info.param.name; });

} // namespace
