// Retrieval: where each edition keeps its copy, and which text the main
// window gets when the download works, fails, or fails with no copy yet.
#include "feed/retrieval.h"

#include "platform/errors.h"
#include "support/feed_server.h"
#include "support/recorders.h"
#include "support/temporary_folder.h"

#include <QCoreApplication>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using test_support::TemporaryFolder;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

platform::DownloadOutcome fails(const std::string&, const fs::path&) {
    return {false, "curl: Could not resolve host: www.wendryworks.example"};
}

const std::string kUrl = "http://www.wendryworks.example/feed.php?id=4";

// --- where the copy lives -------------------------------------------------

class LocalCopyPath : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cache_home_ = qgetenv("XDG_CACHE_HOME");
        saved_organisation_ = QCoreApplication::organizationName();
        saved_application_ = QCoreApplication::applicationName();
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_.path().string()));
        QCoreApplication::setOrganizationName("Tavistel");
    }
    void TearDown() override {
        qputenv("XDG_CACHE_HOME", saved_cache_home_);
        QCoreApplication::setOrganizationName(saved_organisation_);
        QCoreApplication::setApplicationName(saved_application_);
    }

    static fs::path copyFor(const char* application) {
        QCoreApplication::setApplicationName(application);
        return feed::localCopyPath();
    }

    TemporaryFolder cache_;

private:
    QByteArray saved_cache_home_;
    QString saved_organisation_;
    QString saved_application_;
};

TEST_F(LocalCopyPath, LiesInTheEditionsOwnCacheFolderWhichExists) {
    const fs::path copy = copyFor("wendryworks");

    EXPECT_EQ(copy.parent_path(), cache_.path() / "Tavistel" / "wendryworks");
    EXPECT_TRUE(fs::is_directory(copy.parent_path()));
    EXPECT_FALSE(copy.filename().empty());
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(LocalCopyPath, DiffersPerEdition) {
    const std::vector<fs::path> copies = {copyFor("ostrel"), copyFor("kelvanemoor"),
                                          copyFor("wendryworks")};

    EXPECT_NE(copies[0], copies[1]);
    EXPECT_NE(copies[0], copies[2]);
    EXPECT_NE(copies[1], copies[2]);
    for (const fs::path& copy : copies)
        EXPECT_THAT(copy.string(), StartsWith(cache_.path().string() + "/"));
}

// --- what the main window gets ------------------------------------------------

class RetrieveFeed : public ::testing::Test {
protected:
    TemporaryFolder folder_;
    fs::path copy_ = folder_.path() / "feed.xml";
    test_support::ScriptedDownloader downloader_;
};

TEST_F(RetrieveFeed, FirstRunWithoutDownloadThrowsFileNotFoundNamingAddressAndReason) {
    downloader_.behaviour = fails;

    try {
        feed::retrieveFeed(downloader_, kUrl, copy_);
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr(kUrl));
        EXPECT_THAT(error.what(), HasSubstr("Could not resolve host: www.wendryworks.example"));
    }
    EXPECT_EQ(downloader_.requested, std::vector<std::string>{kUrl});
}

// A downloader that claims success without writing must not be read as a copy.
TEST_F(RetrieveFeed, ReportedSuccessWithoutAFileThrowsFileNotFound) {
    downloader_.behaviour = [](const std::string&, const fs::path&) {
        return platform::DownloadOutcome{true, {}};
    };

    try {
        feed::retrieveFeed(downloader_, kUrl, copy_);
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr(copy_.string()));
    }
}

TEST_F(RetrieveFeed, LaterFailedRunReturnsTheEarlierCopy) {
    downloader_.behaviour = test_support::serves("<rss>yesterday</rss>");
    ASSERT_EQ(feed::retrieveFeed(downloader_, kUrl, copy_), "<rss>yesterday</rss>");

    downloader_.behaviour = fails;
    EXPECT_EQ(feed::retrieveFeed(downloader_, kUrl, copy_), "<rss>yesterday</rss>");
    EXPECT_EQ(downloader_.requested, (std::vector<std::string>{kUrl, kUrl}));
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

        const std::string text = feed::retrieveFeed(downloader_, kUrl, copy_);

        EXPECT_EQ(text.size(), each.bytes.size());
        EXPECT_TRUE(text == each.bytes);
    }
}

TEST_F(RetrieveFeed, DownloadFileReportsTheOutcomeAndReason) {
    downloader_.behaviour = fails;
    std::string reason = "stale";
    EXPECT_FALSE(feed::DownloadFile(downloader_, kUrl, copy_, &reason));
    EXPECT_EQ(reason, "curl: Could not resolve host: www.wendryworks.example");
    EXPECT_FALSE(feed::DownloadFile(downloader_, kUrl, copy_));

    downloader_.behaviour = test_support::serves("<rss/>");
    EXPECT_TRUE(feed::DownloadFile(downloader_, kUrl, copy_, &reason));
    EXPECT_EQ(reason, "");
    EXPECT_EQ(readFile(copy_), "<rss/>");
}

// The whole road with the real downloader: first run, later run against a
// server that has gone wrong, and the first run of another edition.
TEST_F(RetrieveFeed, WithCurlAgainstALoopbackSite) {
    test_support::FeedServer site;
    const std::string feed = "<rss version=\"2.0\"><channel><title>Wendry Works</title>"
                             "<description>Caf\xC3\xA9 \r\n</description></channel></rss>\n";
    site.serve("/feed.php?id=4", feed);
    const auto curl = platform::makeCurlDownloader("prjRss-test/1.00");

    EXPECT_EQ(feed::retrieveFeed(*curl, site.url("/feed.php?id=4"), copy_), feed);

    site.on("/feed.php?id=4",
            [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
    EXPECT_EQ(feed::retrieveFeed(*curl, site.url("/feed.php?id=4"), copy_), feed);
    EXPECT_EQ(site.hits("/feed.php?id=4"), 2);

    const fs::path other_copy = folder_.path() / "other.xml";
    try {
        feed::retrieveFeed(*curl, site.url("/feed.php?id=3"), other_copy);
        FAIL() << "no copy exists, yet retrieveFeed returned";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::FileNotFound);
        EXPECT_THAT(error.what(), HasSubstr(site.url("/feed.php?id=3")));
        EXPECT_THAT(error.what(), HasSubstr("HTTP status 404"));
    }
}

} // namespace
