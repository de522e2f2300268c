// One whole run of the Wendry Works edition in this process on the headless
// window system: the real windows of the program, the splash's timer ticked
// by hand until the hand-over, then the user's close; only the network is
// scripted.
#include "platform/headless/headless_window_system.h"
#include "program.h"
#include "support/recorders.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

constexpr const char* splash = "frmSplash_wendry";

// Checks the windows after each tick and not just at the end, so that a main window shown too
// early is caught at the tick that did it.
TEST(WholeRun, SplashAnimatesThenHandsOverToTheFilledMainWindow) {
    test_support::TemporaryFolder cache;
    auto ts = test_support::makeTestServices(cache.path());
    // Set before the services move into the window system; `ts` keeps its own handles for the
    // checks at the end.
    ts.downloader->behaviour = test_support::serves(feed_body);
    auto windows = platform::makeHeadlessWindowSystem(std::move(ts.services), "Wendry Works");
    program::defineWindows(*windows);

    // Here run() returns while the splash is still on screen, so its 0 is not yet the end of the
    // program; exitStatus() is read for that after the close.
    ASSERT_EQ(windows->run(splash), 0);
    ASSERT_TRUE(windows->isVisible(splash));

    // The splash's timer ticks until it has handed over and is gone; between
    // ticks the splash is on screen and the main window is not.
    int ticks = 0;
    while (windows->tick(splash, "tmrLoad")) {
        ++ticks;
        // Bounds the loop, so a splash that keeps ticking fails the test instead of hanging it.
        ASSERT_LE(ticks, 1000) << "the splash never handed over";
        // Leaves before the checks below, which hold only while the splash is loaded. The tick
        // that hands over has already been counted, so a count of 200 means that the 200th closed
        // the splash.
        if (!windows->isLoaded(splash))
            break;
        SCOPED_TRACE("after tick " + std::to_string(ticks));
        ASSERT_TRUE(windows->isVisible(splash));
        ASSERT_FALSE(windows->isVisible("frmMain"));
        // The main window is loaded hidden during the tenth tick: after tick 9 it must be absent,
        // after tick 10 present but, by the check above, not visible.
        ASSERT_EQ(windows->isLoaded("frmMain"), ticks >= 10);
    }
    EXPECT_EQ(ticks, 200);
    EXPECT_FALSE(windows->isLoaded(splash));
    EXPECT_FALSE(windows->tick(splash, "tmrLoad"));
    ASSERT_TRUE(windows->isVisible("frmMain"));
    platform::Window& main = windows->form("frmMain")->window();
    EXPECT_EQ(main.control("lblTitle", 0).caption(), "First item");
    EXPECT_EQ(main.control("lblTitle", 1).caption(), "Second item");
    EXPECT_EQ(main.caption(), "Wendry Works - Wendry News");
    // The splash has closed by now, but that must not end the program while frmMain is open.
    EXPECT_FALSE(windows->ended());

    EXPECT_TRUE(windows->requestClose("frmMain"));

    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
    EXPECT_THAT(ts.downloader->requested, SizeIs(1));
    EXPECT_THAT(ts.downloader->requested.at(0), EndsWith("/feed.php?id=4"));
    EXPECT_THAT(ts.message_box->shown, SizeIs(0));
    std::ifstream copy(cache.path() / "feed.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), feed_body);
    EXPECT_FALSE(windows->isLoaded("frmMain"));
    for (const char* window : {"frmSplash", "frmSplash_kelvane"}) {
        EXPECT_FALSE(windows->isLoaded(window)) << window;
        // isLoaded alone would miss a window that was shown and closed again during the run.
        EXPECT_FALSE(windows->wasEverShown(window)) << window;
    }
}

/// Holds the download until `released`; abandoned before that, it fails and says so.
struct HeldSite {
    // Atomic because the download may poll these on another thread than the test's.
    std::atomic<bool> released{false};
    std::atomic<bool> abandoned{false};

    // The returned function keeps `this` and a reference to the downloader, so the HeldSite must
    // outlive the window system that may still be downloading; the tests declare it first.
    auto behaviour(test_support::ScriptedDownloader& downloader) {
        return [this, &downloader](const std::string& url, const std::filesystem::path& file) {
            while (!released) {
                // Looked at about once a millisecond, so a stop request is noticed soon even
                // though the site never answers.
                if (downloader.stop.stop_requested()) {
                    abandoned = true;
                    return platform::DownloadOutcome{false, "abandoned",
                                                     platform::DownloadFailure::Network};
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return test_support::serves(feed_body)(url, file);
        };
    }
};

// Plays 199 ticks with the site silent to show that the earlier stages do not wait, then lets the
// 200th find the feed missing.
TEST(WholeRun, ASlowSiteKeepsTheSplashWaitingOnlyAfterItsLastStage) {
    test_support::TemporaryFolder cache;
    auto ts = test_support::makeTestServices(cache.path());
    HeldSite site;
    ts.downloader->behaviour = site.behaviour(*ts.downloader);
    auto windows = platform::makeHeadlessWindowSystem(std::move(ts.services), "Wendry Works");
    program::defineWindows(*windows);
    ASSERT_EQ(windows->run(splash), 0);

    for (int tick = 1; tick < 200; ++tick)
        ASSERT_TRUE(windows->tick(splash, "tmrLoad")) << "tick " << tick;
    platform::Window& main = windows->form("frmMain")->window();
    EXPECT_EQ(main.caption(), "Wendry Works"); // titled, not filled
    EXPECT_EQ(main.control("lblTitle", 0).caption(), "");
    EXPECT_EQ(windows->form(splash)->window().control("lblLoading").caption(), "Sorting RSS feed");

    // The last tick waits; the site answers meanwhile.
    bool splash_visible_while_waiting = false;
    // Queued before the tick because the tick does not return while it waits: the wait itself has
    // to run posted work, or `released` would stay false and the test would hang.
    windows->post([&] {
        splash_visible_while_waiting = windows->isVisible(splash);
        site.released = true;
    });
    ASSERT_TRUE(windows->tick(splash, "tmrLoad"));

    EXPECT_TRUE(site.released);
    EXPECT_TRUE(splash_visible_while_waiting);
    EXPECT_FALSE(windows->isLoaded(splash));
    ASSERT_TRUE(windows->isVisible("frmMain"));
    EXPECT_EQ(main.caption(), "Wendry Works - Wendry News");
    EXPECT_EQ(main.control("lblTitle", 0).caption(), "First item");
    EXPECT_EQ(main.control("lblHeading").width(), main.width());
    EXPECT_FALSE(site.abandoned);
    EXPECT_FALSE(windows->ended());
    EXPECT_THAT(ts.message_box->shown, SizeIs(0));
}

TEST(WholeRun, ClosingTheSplashWhileTheSiteIsSlowAbandonsTheDownloadAndEnds) {
    // Three ticks stop before frmMain is loaded, which takes ten; 120 stop with it loaded but
    // hidden. Both must end alike.
    for (const int ticks : {3, 120}) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        test_support::TemporaryFolder cache;
        auto ts = test_support::makeTestServices(cache.path());
        HeldSite site;
        ts.downloader->behaviour = site.behaviour(*ts.downloader);
        auto windows = platform::makeHeadlessWindowSystem(std::move(ts.services), "Wendry Works");
        program::defineWindows(*windows);
        ASSERT_EQ(windows->run(splash), 0);
        for (int tick = 0; tick < ticks; ++tick)
            ASSERT_TRUE(windows->tick(splash, "tmrLoad"));

        EXPECT_TRUE(windows->requestClose(splash));

        EXPECT_TRUE(windows->ended());
        EXPECT_EQ(windows->exitStatus(), 0);
        EXPECT_FALSE(windows->isLoaded(splash));
        EXPECT_FALSE(windows->isLoaded("frmMain"));
        EXPECT_THAT(ts.message_box->shown, SizeIs(0));
        windows.reset(); // the retrieval has stopped once its windows are gone
        // Not checked earlier, since the download may notice the stop only after requestClose has
        // returned.
        EXPECT_TRUE(site.abandoned);
        EXPECT_FALSE(std::filesystem::exists(cache.path() / "feed.xml"));
    }
}

} // namespace
