// One whole run of the Wendry Works edition in this process, with the real
// windows and the real 10 ms timer; the network is scripted, or a loopback
// site that keeps the reader waiting. The same run tick by tick on the
// headless window system is whole_run_test.cpp.
#include "feed/edition.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/qt_window_system.h"
#include "program.h"
#include "splash/frm_splash.h"
#include "support/feed_server.h"
#include "support/files.h"
#include "support/paint_counter.h"
#include "support/recorders.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::namesIn;

using ::testing::EndsWith;
using ::testing::SizeIs;

constexpr const char* feed_body = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel>
<title>Wendry News</title>
<link>http://www.wendryworks.example/</link>
<description>What is new</description>
<image><title>Wendry News</title><url>http://www.wendryworks.example/logo.png</url></image>
<item><title>First item</title><link>http://www.wendryworks.example/1</link><description>One</description></item>
<item><title>Second item</title><link>http://www.wendryworks.example/2</link><description>Two</description></item>
</channel></rss>
)";

/// The real splash window, counting the ticks its timer delivers.
class CountingSplash : public splash::FrmSplash {
public:
    CountingSplash(platform::WindowSystem& system, int& ticks)
        : FrmSplash(system, splash::wendryVariant()), ticks_(ticks) {}
    void Timer(std::string_view timer) override {
        ++ticks_;
        FrmSplash::Timer(timer);
    }

private:
    int& ticks_;
};

/// Points the cache folder (and so the local copy) elsewhere while it lives.
class CacheHome {
public:
    CacheHome()
        : saved_(qgetenv("XDG_CACHE_HOME")), had_(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", folder_.path().toLocal8Bit());
    }
    ~CacheHome() {
        if (had_)
            qputenv("XDG_CACHE_HOME", saved_);
        else
            qunsetenv("XDG_CACHE_HOME");
    }
    std::filesystem::path path() const { return folder_.path().toStdString(); }

private:
    QTemporaryDir folder_;
    QByteArray saved_;
    bool had_;
};

TEST(WholeRunQt, SplashAnimatesThenHandsOverToTheFilledMainWindow) {
    CacheHome cache;
    auto ts = test_support::makeTestServices(cache.path());
    ts.downloader->behaviour = test_support::serves(feed_body);
    auto windows = platform::makeQtWindowSystem(std::move(ts.services));
    program::defineWindows(*windows);
    int ticks = 0;
    windows->define("frmSplash_wendry", [&ticks](platform::WindowSystem& system) {
        return std::make_unique<CountingSplash>(system, ticks);
    });

    struct HandedOver {
        int ticks;
        bool splash_loaded;
        std::string first_title;
        std::string caption;
    };
    std::optional<HandedOver> handed_over;
    std::optional<int> ticks_at_close;
    bool splash_seen = false;
    bool timed_out = false;

    // Looks at the windows between events; a tick is handled whole before this runs.
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (windows->isVisible("frmSplash_wendry"))
            splash_seen = true;
        if (handed_over || !windows->isVisible("frmMain"))
            return;
        platform::Window& main = windows->form("frmMain")->window();
        handed_over = HandedOver{ticks, windows->isLoaded("frmSplash_wendry"),
                                 main.control("lblTitle", 0).caption(), main.caption()};
        // A while later, so that a timer left running would have ticked again.
        QTimer::singleShot(200, &watcher, [&] {
            ticks_at_close = ticks;
            windows->close("frmMain");
        });
    });
    watcher.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timed_out = true;
        windows->close("frmSplash_wendry");
        windows->close("frmMain");
    });
    watchdog.start(20000);

    const int status = windows->run("frmSplash_wendry");

    EXPECT_FALSE(timed_out);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(windows->ended());
    EXPECT_TRUE(splash_seen);
    ASSERT_TRUE(handed_over);
    EXPECT_EQ(handed_over->ticks, 200);
    EXPECT_FALSE(handed_over->splash_loaded);
    EXPECT_EQ(handed_over->first_title, "First item");
    EXPECT_EQ(handed_over->caption, "Wendry Works - Wendry News");
    EXPECT_EQ(ticks_at_close, 200);

    EXPECT_THAT(ts.downloader->requested, SizeIs(1));
    EXPECT_THAT(ts.downloader->requested.at(0), EndsWith("/feed.php?id=4"));
    EXPECT_THAT(ts.message_box->shown, SizeIs(0));
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path())) {
        if (entry.path().filename() == "feed.xml")
            copies.push_back(entry.path());
    }
    ASSERT_THAT(copies, SizeIs(1));
    std::ifstream copy(copies[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), feed_body);
    EXPECT_FALSE(windows->isLoaded("frmMain"));
    EXPECT_FALSE(windows->isLoaded("frmSplash_wendry"));
    EXPECT_FALSE(windows->isLoaded("frmSplash"));
    EXPECT_FALSE(windows->isLoaded("frmSplash_kelvane"));
}

} // namespace

namespace {

// Each edition starts with a window of the edition table; a build that names
// another is a fault of the build, said before any backend starts.
TEST(Startup, EachEditionStartsWithItsSplashAndAnUnknownWindowIsRefused) {
    for (const feed::Edition& edition : feed::editionTable()) {
        const feed::Edition* started = feed::editionStartedBy(edition.key_holder);
        ASSERT_NE(started, nullptr) << edition.key_holder;
        EXPECT_EQ(started->executable, edition.executable);
    }
    EXPECT_EQ(feed::editionStartedBy("frmMain"), nullptr);

    char name[] = "wendryworks";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(program::run(1, argv, "frmSplash_nowhere"), 1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("frmSplash_nowhere"));
}

/// The edition's site played by a loopback server: the real download, with the
/// address's host taken for the server's.
class DownloadFromLoopback : public platform::Downloader {
public:
    explicit DownloadFromLoopback(const test_support::FeedServer& site)
        : site_(site), curl_(platform::makeCurlDownloader("prjRss-test/1.00")) {}
    platform::DownloadOutcome download(const std::string& url, const std::filesystem::path& file,
                                       std::stop_token stop) override {
        const std::size_t target = url.find('/', std::string_view("http://").size());
        return curl_->download(site_.url(url.substr(target)), file, std::move(stop));
    }
    const platform::DownloadLimits& limits() const override { return curl_->limits(); }

private:
    const test_support::FeedServer& site_;
    std::unique_ptr<platform::Downloader> curl_;
};

/// Holds the site's answer back until it is opened (or 30 s have passed).
class Gate {
public:
    ~Gate() { open(); }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

using test_support::PaintCounter;

// A site that keeps the reader waiting: the animation plays on to its last
// tick, which waits for the feed before the main window may be shown; the
// splash is still painted and the event loop turns, but no handler of ours
// runs. Closing the splash then ends the program with status 0, the download
// abandoned and the earlier copy untouched: the feed that the site sends a
// while later never arrives.
TEST(WholeRunQt, WhileTheSiteStallsTheSplashIsPaintedAndClosingItEndsTheProgram) {
    CacheHome cache;
    test_support::FeedServer site;
    Gate gate; // after the site: opened before the site's threads are waited for
    site.on("/feed.php?id=4", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(feed_body, "application/rss+xml");
    });
    const std::string earlier = "<rss><channel><title>From an earlier run</title></channel></rss>";
    std::ofstream(cache.path() / "feed.xml", std::ios::binary) << earlier;
    auto ts = test_support::makeTestServices(cache.path());
    ts.services.downloader = std::make_unique<DownloadFromLoopback>(site);
    auto windows = platform::makeQtWindowSystem(std::move(ts.services));
    program::defineWindows(*windows);
    int ticks = 0;
    windows->define("frmSplash_wendry", [&ticks](platform::WindowSystem& system) {
        return std::make_unique<CountingSplash>(system, ticks);
    });

    struct Waiting {
        bool started = false;
        int turns = 0;
        int most_ticks = 0;
        int paints_before_update = 0;
        std::string main_caption;
        std::string stage_caption;
        bool splash_visible = false;
        bool main_visible = false;
        bool close_asked = false;
    } waiting;
    PaintCounter splash_paints;
    QElapsedTimer since_wait;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The 200th tick is the one that waits for the feed.
        if (ticks < 200 || waiting.close_asked)
            return;
        QWidget* splash = platform::widgetOf(windows->form("frmSplash_wendry")->window());
        if (!waiting.started) {
            waiting.started = true;
            since_wait.start();
            splash_paints.watch(splash);
            waiting.paints_before_update = splash_paints.paints;
            splash->update();
            return;
        }
        ++waiting.turns;
        waiting.most_ticks = std::max(waiting.most_ticks, ticks);
        waiting.main_caption = windows->form("frmMain")->window().caption();
        waiting.stage_caption =
            windows->form("frmSplash_wendry")->window().control("lblLoading").caption();
        waiting.splash_visible = windows->isVisible("frmSplash_wendry");
        waiting.main_visible = waiting.main_visible || windows->isVisible("frmMain");
        if (since_wait.elapsed() < 500)
            return;
        waiting.close_asked = true;
        splash->close(); // as the window manager asks
        QTimer::singleShot(3000, &watcher, [&gate] { gate.open(); });
    });
    watcher.start();
    bool timed_out = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timed_out = true;
        gate.open();
    });
    watchdog.start(20000);

    const int status = windows->run("frmSplash_wendry");
    gate.open();

    EXPECT_FALSE(timed_out);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(windows->ended());
    EXPECT_TRUE(waiting.close_asked);
    EXPECT_GE(waiting.turns, 20);
    EXPECT_GT(splash_paints.paints, waiting.paints_before_update);
    EXPECT_TRUE(waiting.splash_visible);
    EXPECT_FALSE(waiting.main_visible);
    EXPECT_EQ(waiting.main_caption, "Wendry Works"); // titled, not yet filled
    EXPECT_EQ(waiting.stage_caption, "Sorting RSS feed");
    EXPECT_EQ(waiting.most_ticks, 200);
    EXPECT_EQ(ticks, 200);

    EXPECT_EQ(site.hits("/feed.php?id=4"), 1);
    EXPECT_THAT(ts.message_box->shown, SizeIs(0));
    std::ifstream copy(cache.path() / "feed.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), earlier);
    EXPECT_EQ(namesIn(cache.path()), std::vector<std::string>{"feed.xml"});
    EXPECT_FALSE(windows->isLoaded("frmMain"));
    EXPECT_FALSE(windows->isLoaded("frmSplash_wendry"));
}

} // namespace
