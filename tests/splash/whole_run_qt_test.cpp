// One whole run of the Wendry Works edition in this process, with the real
// windows and the real 10 ms timer; only the network is scripted. The same
// run tick by tick on the headless window system is whole_run_test.cpp.
#include "feed/edition.h"
#include "platform/linux_services.h"
#include "program.h"
#include "splash/frm_splash.h"
#include "support/recorders.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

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

} // namespace
