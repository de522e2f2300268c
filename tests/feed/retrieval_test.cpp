// Retrieval: which text the main window gets when the download works, fails,
// or fails with no copy yet, and what it says when the copy is no feed file.
#include "feed/retrieval.h"

#include "feed/background_retrieval.h"

#include "platform/errors.h"
#include "platform/linux/linux_services.h"
#include "support/feed_server.h"
#include "support/files.h"
#include "support/linux_folder_store.h"
#include "support/recorders.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::readFile;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using test_support::TemporaryFolder;

platform::DownloadOutcome fails(const std::string&, const fs::path&) {
    return {false, "curl: Could not resolve host: www.wendryworks.example"};
}

const std::string feed_url = "http://www.wendryworks.example/feed.php?id=4";

// --- what the main window gets ------------------------------------------------

class RetrieveFeed : public ::testing::Test {
protected:
    std::string retrieve(platform::Downloader& downloader, const std::string& url) {
        return feed::retrieveFeed(downloader, store_, url);
    }
    std::string retrieve(const std::string& url = feed_url) { return retrieve(downloader_, url); }

    TemporaryFolder folder_;
    test_support::LinuxFolderStore store_{folder_.path()};
    fs::path copy_ = store_.location().file;
    test_support::ScriptedDownloader downloader_;
};

TEST_F(RetrieveFeed, FirstRunWithoutDownloadThrowsFileNotFoundNamingAddressAndReason) {
    downloader_.behaviour = fails;

    try {
        retrieve();
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr(feed_url));
        EXPECT_THAT(error.what(), HasSubstr("Could not resolve host: www.wendryworks.example"));
    }
    EXPECT_EQ(downloader_.requested, std::vector<std::string>{feed_url});
}

// On a first run in a read-only home the download cannot even write; the
// report must name why there is no folder, not a missing file.
TEST_F(RetrieveFeed, AFolderThatCannotBeMadeIsTheReportedCause) {
    store_.problem = "cannot make the folder /home/x/.cache/Tavistel: Read-only file system";
    downloader_.behaviour = [](const std::string&, const fs::path&) {
        return platform::DownloadOutcome{false, "cannot write /home/x/.cache/Tavistel: No such file or directory",
                                         platform::DownloadFailure::CannotWrite};
    };
    try {
        retrieve();
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Read-only file system"));
    }
}

// A downloader that claims success without writing must not be read as a copy.
TEST_F(RetrieveFeed, ReportedSuccessWithoutAFileThrowsFileNotFound) {
    downloader_.behaviour = [](const std::string&, const fs::path&) {
        return platform::DownloadOutcome{true, {}};
    };

    try {
        retrieve();
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr(copy_.string()));
    }
}

TEST_F(RetrieveFeed, LaterFailedRunReturnsTheEarlierCopy) {
    downloader_.behaviour = test_support::serves("<rss>yesterday</rss>");
    ASSERT_EQ(retrieve(), "<rss>yesterday</rss>");

    downloader_.behaviour = fails;
    EXPECT_EQ(retrieve(), "<rss>yesterday</rss>");
    EXPECT_EQ(downloader_.requested, (std::vector<std::string>{feed_url, feed_url}));
}

// A helper that is missing or broken fails every later run too, so the earlier
// copy must not hide it: the report says to install the program again.
TEST_F(RetrieveFeed, ABrokenInstallationIsReportedEvenWithAnEarlierCopy) {
    downloader_.behaviour = test_support::serves("<rss>yesterday</rss>");
    ASSERT_EQ(retrieve(), "<rss>yesterday</rss>");
    downloader_.behaviour = [](const std::string&, const fs::path&) {
        return platform::DownloadOutcome{
            false,
            "the download helper /usr/libexec/wendryworks/fetch-feed was ended by signal SIGKILL",
            platform::DownloadFailure::BrokenInstallation};
    };

    try {
        retrieve();
        FAIL() << "the installation is broken, yet retrieveFeed returned the earlier copy";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), StartsWith("The news cannot be downloaded: this program's "
                                             "installation is broken"));
        EXPECT_THAT(error.what(), HasSubstr("\nDetails: " + feed_url +
                                            ": the download helper "
                                            "/usr/libexec/wendryworks/fetch-feed was ended by "
                                            "signal SIGKILL"));
    }
    EXPECT_EQ(readFile(copy_), "<rss>yesterday</rss>");
}

TEST_F(RetrieveFeed, ReturnsTheCopysBytesWhole) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string large = "<rss>";
    while (large.size() < 3 * 1024 * 1024)
        large += "<item><title>Caf\xC3\xA9</title></item>\r\n";
    const std::vector<Case> cases = {
        {"empty copy", ""},
        {"NUL, CR LF and bytes above 127",
         std::string("<rss>\0\r\nCaf\xC3\xA9 \xEF\xBB\xBF \xFF\r\n\r\n</rss>\0", 30)},
        {"several megabytes", large},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        downloader_.behaviour = test_support::serves(each.bytes);

        const std::string text = retrieve();

        EXPECT_EQ(text.size(), each.bytes.size());
        EXPECT_TRUE(text == each.bytes);
    }
}

TEST_F(RetrieveFeed, DownloadFileReportsTheOutcomeAndReason) {
    downloader_.behaviour = fails;
    platform::DownloadOutcome outcome{true, "stale"};
    EXPECT_FALSE(feed::DownloadFile(downloader_, feed_url, copy_, &outcome));
    EXPECT_EQ(outcome.reason, "curl: Could not resolve host: www.wendryworks.example");
    EXPECT_FALSE(feed::DownloadFile(downloader_, feed_url, copy_));

    downloader_.behaviour = test_support::serves("<rss/>");
    EXPECT_TRUE(feed::DownloadFile(downloader_, feed_url, copy_, &outcome));
    EXPECT_EQ(outcome.reason, "");
    EXPECT_EQ(readFile(copy_), "<rss/>");
}

// What stands in the copy's place when the download fails is read only if it
// is a file of a size a feed may have; anything else is a clear report.
TEST_F(RetrieveFeed, ACopyThatIsNoFileOrTooLargeIsReportedNotRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a FIFO, which would block a plain open for ever",
         [](const fs::path& copy) { ASSERT_EQ(mkfifo(copy.c_str(), 0600), 0); },
         "is not an ordinary file"},
        {"a folder", [](const fs::path& copy) { fs::create_directory(copy); },
         "is not an ordinary file"},
        {"a sparse file larger than any download",
         [](const fs::path& copy) {
             std::ofstream(copy, std::ios::binary).put('<');
             fs::resize_file(copy, std::uintmax_t{64} * 1024 * 1024 * 1024);
         },
         "is too large to be the news"},
    };
    downloader_.behaviour = fails;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(copy_);
        c.make(copy_);
        try {
            retrieve();
            FAIL() << "retrieveFeed returned";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
            EXPECT_THAT(error.what(), HasSubstr(copy_.string()));
            EXPECT_THAT(error.what(), HasSubstr(c.said));
        }
    }
}

// The copy is held to the limit of the downloader that made it, not to the default one: a
// copy larger than that downloader could ever have written is no copy of its.
TEST_F(RetrieveFeed, ACopyLargerThanTheDownloadersLimitIsNotRead) {
    downloader_.given_limits.max_body_bytes = 1024;
    downloader_.behaviour = fails;
    const std::string most(1024, 'x');
    std::ofstream(copy_, std::ios::binary) << most << 'x';
    try {
        retrieve();
        FAIL() << "retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr("is too large to be the news"));
    }

    std::ofstream(copy_, std::ios::binary | std::ios::trunc) << most;
    EXPECT_EQ(retrieve(), most);
}

// The whole road with the real downloader: first run, later run against a
// server that has gone wrong, and the first run of another edition.
TEST_F(RetrieveFeed, WithCurlAgainstALoopbackSite) {
    test_support::FeedServer site;
    const std::string feed = "<rss version=\"2.0\"><channel><title>Wendry Works</title>"
                             "<description>Caf\xC3\xA9 \r\n</description></channel></rss>\n";
    site.serve("/feed.php?id=4", feed);
    const auto curl = platform::makeCurlDownloader("prjRss-test/1.00");

    EXPECT_EQ(retrieve(*curl, site.url("/feed.php?id=4")), feed);

    site.on("/feed.php?id=4",
            [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
    EXPECT_EQ(retrieve(*curl, site.url("/feed.php?id=4")), feed);
    EXPECT_EQ(site.hits("/feed.php?id=4"), 2);

    store_.folder = folder_.path() / "other";
    try {
        retrieve(*curl, site.url("/feed.php?id=3"));
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr(site.url("/feed.php?id=3")));
        EXPECT_THAT(error.what(), HasSubstr("HTTP status 404"));
    }
}

// --- the same on a worker thread ---------------------------------------------

TEST_F(RetrieveFeed, InTheBackgroundTheTakerGetsTheTextOrTheError) {
    downloader_.behaviour = test_support::serves("<rss>today</rss>");
    feed::BackgroundRetrieval served(downloader_, store_, feed_url);
    EXPECT_EQ(served.feedUrl(), feed_url);
    EXPECT_EQ(served.text(), "<rss>today</rss>");
    EXPECT_TRUE(served.finished());
    EXPECT_EQ(served.text(), "");

    fs::remove(copy_);
    downloader_.behaviour = fails;
    feed::BackgroundRetrieval failed(downloader_, store_, feed_url);
    try {
        failed.text();
        FAIL() << "no copy exists, yet the text came";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr("Could not resolve host"));
    }
    EXPECT_EQ(downloader_.requested, (std::vector<std::string>{feed_url, feed_url}));
}

// A retrieval let go while the site keeps it waiting tells the download to stop
// and waits for it: nothing runs on after its owner has gone.
TEST_F(RetrieveFeed, InTheBackgroundItIsAbandonedWhenLetGo) {
    std::atomic<bool> started{false};
    bool saw_cancel = false;
    downloader_.behaviour = [&](const std::string&, const fs::path&) {
        started = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!downloader_.stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_cancel = downloader_.stop.stop_requested();
        return platform::DownloadOutcome{false, "abandoned"};
    };
    {
        feed::BackgroundRetrieval retrieval(downloader_, store_, feed_url);
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(retrieval.finished());
    }
    EXPECT_TRUE(saw_cancel);
    EXPECT_FALSE(fs::exists(copy_));
}

} // namespace
