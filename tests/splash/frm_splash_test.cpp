// The splash windows on the headless window system: how each one starts, how
// it refuses without a connection, the animation tick by tick through its
// timer with what reaches the screen, and the labels. What the real widgets
// show is in frm_splash_qt_test.cpp.
#include "splash/frm_splash.h"

#include "build_config.h"
#include "feed/edition.h"
#include "platform/errors.h"
#include "platform/headless/headless_window_system.h"
#include "splash/splash_fixture.h"
#include "support/recorders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace splash_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Null rather than a text, because the designed caption belongs to the variant; the tests put
// v.designed_caption wherever they meet it.
constexpr const char* waiting_caption = nullptr; // the caption the window was designed with

/// A headless window system with the three real splash windows and a stand-in frmMain;
/// `log` holds every appearance and disappearance of a window as the program asks for it,
/// `screen` as the screen shows it.
struct Harness {
    // The observers and window factories registered here capture this, so a Harness has to stay
    // where it was built and must not be moved. connectivity_answer is what the connection check
    // will report: 1 lets the splash start, 0 makes it refuse.
    explicit Harness(const std::string& splash, int connectivity_answer = 1)
        : ts(test_support::makeTestServices()) {
        ts.connectivity->answer = connectivity_answer;
        // Only ts.services is given away; the tests go on reading and setting the recorders, such
        // as ts.message_box and ts.downloader, through ts.
        windows = platform::makeHeadlessWindowSystem(std::move(ts.services));
        windows->observeVisibility([this](const std::string& window, bool visible) {
            log.push_back(window + (visible ? " shown" : " hidden"));
        });
        windows->observeScreen([this](const std::string& window, bool on_screen) {
            screen.push_back(window + (on_screen ? " shown" : " hidden"));
        });
        // splash is captured by value, because the factory runs long after the constructor's
        // reference parameter has gone.
        windows->define("frmMain", [this, splash](platform::WindowSystem& system) {
            return std::make_unique<StandInMain>(system, main, splash);
        });
        for (const Variant& variant : variants()) {
            const std::string name = variant.window;
            // name and factory are copied into the lambda, so it doesn't depend on the loop
            // variable when the window is created later.
            windows->define(
                name, [this, name, factory = variant.factory](platform::WindowSystem& system) {
                    // Counted on each creation, which lets a test show that its own splash was
                    // created once and the others not at all. Looking up a window that was never
                    // created gives 0.
                    ++splash_loads[name];
                    return factory(system);
                });
        }
    }

    /// As the program starts.
    splash::FrmSplash& start(const std::string& name) {
        // Fits only a run that leaves the splash loaded, since the form is dereferenced straight
        // after. The test without a connection calls run() itself for that reason. The returned
        // reference belongs to the loaded window, which the last tick of the animation unloads.
        windows->run(name);
        return dynamic_cast<splash::FrmSplash&>(*windows->form(name));
    }

    std::vector<std::string> log;
    std::vector<std::string> screen;
    test_support::TestServices ts;
    // Shared with the frmMain created above: tests set fail_load, retrieved and note here before
    // the hand-over, and read back the number of loads and what the splash looked like at that
    // moment.
    MainRecord main;
    std::map<std::string, int> splash_loads;
    // Declared last so that it is destroyed first, while the logs, the record and the counters
    // that its callbacks write to still exist.
    std::unique_ptr<platform::HeadlessWindowSystem> windows;
};

// ---------------------------------------------------------------------------
// The windows as created

class SplashWindow : public ::testing::TestWithParam<Variant> {};

TEST_P(SplashWindow, IsAFixedSplashFrameOfItsDesignedSize) {
    const Variant& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();

    EXPECT_EQ(h.windows->frameStyle(v.window), platform::FrameStyle::Splash);
    EXPECT_EQ(window.caption(), "");
    EXPECT_EQ(window.width(), v.client_width);
    EXPECT_EQ(window.height(), v.client_height);
    // Nobody can resize, minimize or maximize it.
    EXPECT_FALSE(h.windows->resize(v.window, 9000, 6000));
    EXPECT_FALSE(h.windows->changeState(v.window, platform::WindowState::Minimized));
    EXPECT_FALSE(h.windows->changeState(v.window, platform::WindowState::Maximized));
    // A false return alone would not show that the refused calls left the window as it was.
    EXPECT_EQ(window.width(), v.client_width);
    EXPECT_EQ(window.state(), platform::WindowState::Normal);
}

TEST_P(SplashWindow, StartsWithItsTextsAndAOneTwipSliverOfABar) {
    const Variant& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();

    EXPECT_EQ(window.control("Label1").caption(), "Now loading...");
    EXPECT_EQ(window.control("lblLoading").caption(), v.designed_caption);
    EXPECT_NE(window.control("lblCopyright").caption(), "");
    EXPECT_TRUE(window.control(v.logo).visible());
    // Looking up a control that a window doesn't have throws, so a variant without the company
    // label is checked to lack it altogether, not merely to leave it empty.
    if (v.has_company)
        EXPECT_EQ(window.control("lblCompany").caption(), "Tavistel Software");
    else
        EXPECT_THROW(window.control("lblCompany"), platform::Error);

    // 15 twips in units of 6195 / 200 twips.
    platform::Control& bar = window.control("lblProgress");
    EXPECT_FLOAT_EQ(bar.width(), 15.0f / 30.975f);
    // Ties the helper to the figure worked out by hand, because the tick tests take their expected
    // widths from initialBarWidth() and would follow it if it were wrong.
    EXPECT_FLOAT_EQ(bar.width(), splash::initialBarWidth());
    EXPECT_EQ(bar.left(), 0);
    EXPECT_EQ(bar.top(), 0);
    EXPECT_EQ(bar.height(), 375);
    EXPECT_EQ(bar.caption(), "");
}

TEST_P(SplashWindow, TimerTicksEveryTenMilliseconds) {
    const Variant& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    // The download tests count 10 ms for each tick by hand, so their expected times rest on this
    // interval.
    EXPECT_EQ(h.windows->interval(v.window, "tmrLoad"), std::chrono::milliseconds(10));
    EXPECT_TRUE(window.control("tmrLoad").enabled());
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashWindow, ::testing::ValuesIn(variants()), variantName);

// ---------------------------------------------------------------------------
// Loading

class SplashLoad : public ::testing::TestWithParam<Variant> {};

TEST_P(SplashLoad, StoresItsKeyAndStartsTheAnimation) {
    const Variant& v = GetParam();
    Harness h(v.window);
    // Read before the start, so that the key found afterwards can only come from starting the
    // window.
    EXPECT_EQ(h.windows->publicText(v.window, "alias"), "");

    splash::FrmSplash& form = h.start(v.window);
    EXPECT_EQ(h.windows->publicText(v.window, "alias"), v.key);
    EXPECT_EQ(form.alias, v.key);
    EXPECT_EQ(form.publicText("site_title"), "");
    for (const std::string& other : otherSplashes(v.window))
        EXPECT_EQ(h.windows->publicText(other, "alias"), "") << other;

    EXPECT_EQ(h.ts.connectivity->calls, 1);
    EXPECT_TRUE(form.window().control("tmrLoad").enabled());
    EXPECT_TRUE(h.windows->isVisible(v.window));
    EXPECT_FALSE(h.windows->isLoaded("frmMain"));
    EXPECT_FALSE(h.windows->ended());
    EXPECT_THAT(h.ts.message_box->shown, IsEmpty());
    EXPECT_THAT(h.log, ElementsAre(std::string(v.window) + " shown"));

    // The download of its own edition's feed is under way, for frmMain to take over once.
    const feed::Edition* edition = feed::editionStartedBy(v.window);
    ASSERT_NE(edition, nullptr);
    const std::string address = feed::feedAddress(*edition);
    // A wrong address is tried first: it has to give null and leave the retrieval in place, or the
    // call with the right address would come away empty.
    EXPECT_EQ(form.takeRetrieval(address + "0"), nullptr);
    std::unique_ptr<feed::BackgroundRetrieval> retrieval = form.takeRetrieval(address);
    ASSERT_NE(retrieval, nullptr);
    EXPECT_EQ(form.takeRetrieval(address), nullptr);
    EXPECT_THROW(retrieval->text(), platform::Error); // the test's downloader has no server
    EXPECT_THAT(h.ts.downloader->requested, ElementsAre(address));
}

TEST_P(SplashLoad, WithoutAConnectionRefusesAndEndsWithoutShowingAWindow) {
    const Variant& v = GetParam();
    Harness h(v.window, 0);
    // A snapshot of the program while the message box is up. By the time run() returns the splash
    // is unloaded and the program has ended, so the state at the moment of the refusal can't be
    // read afterwards.
    struct Seen {
        bool splash_loaded;
        bool splash_visible;
        bool timer_enabled;
        bool main_loaded;
        std::string alias;
        bool ended;
    };
    // Stays empty if the box is never shown, which the ASSERT_TRUE below reports before the fields
    // are read.
    std::optional<Seen> seen;
    h.ts.message_box->on_show = [&] {
        // form() may return null, so the timer is read only behind a check of the pointer, and
        // splash_loaded records the result of that check.
        platform::Form* form = h.windows->form(v.window);
        seen = Seen{form != nullptr,
                    h.windows->isVisible(v.window),
                    form && form->window().control("tmrLoad").enabled(),
                    h.windows->isLoaded("frmMain"),
                    h.windows->publicText(v.window, "alias"),
                    h.windows->ended()};
    };

    // The refusal counts as an ordinary end with status 0, unlike a failed load of frmMain, which
    // ends the program with status 1.
    EXPECT_EQ(h.windows->run(v.window), 0);

    ASSERT_EQ(h.ts.message_box->shown.size(), 1u);
    EXPECT_EQ(h.ts.message_box->shown[0].text,
              "You have no current Internet connection, please check and re-start");
    EXPECT_EQ(h.ts.message_box->shown[0].title, "No Internet Connection");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->splash_loaded);
    EXPECT_FALSE(seen->splash_visible);
    EXPECT_FALSE(seen->timer_enabled);
    EXPECT_FALSE(seen->main_loaded);
    EXPECT_FALSE(seen->ended);
    EXPECT_EQ(seen->alias, v.key); // stored before the check

    EXPECT_TRUE(h.windows->ended());
    EXPECT_EQ(h.windows->exitStatus(), 0);
    EXPECT_THAT(h.log, IsEmpty());
    // Both logs are empty: the splash was neither asked to appear nor seen on the screen, although
    // it was loaded.
    EXPECT_THAT(h.screen, IsEmpty());
    EXPECT_FALSE(h.windows->wasEverShown(v.window));
    EXPECT_FALSE(h.windows->wasEverShown("frmMain"));
    EXPECT_FALSE(h.windows->isLoaded(v.window));
    EXPECT_FALSE(h.windows->isLoaded("frmMain"));
    EXPECT_EQ(h.main.loads, 0);
    // The connection check comes before the download, so a refused start requests nothing.
    EXPECT_THAT(h.ts.downloader->requested, IsEmpty());
    EXPECT_EQ(h.splash_loads[v.window], 1);
    for (const std::string& other : otherSplashes(v.window))
        EXPECT_EQ(h.splash_loads[other], 0) << other;
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashLoad, ::testing::ValuesIn(variants()), variantName);

// ---------------------------------------------------------------------------
// The animation, tick by tick

struct StageRange {
    // Both ends are included. Tick n leaves the bar about n + 0.484 units wide: tick 9 gives 9.484
    // and still waits, tick 10 gives 10.484, passes 10 and starts the hand-over, and tick 15 gives
    // 15.484 and ends it.
    int first_tick, last_tick;
    const char* caption;
    // True where every tick of the range shows and hides frmMain again, not just the first one.
    bool hand_over;
};

// Counted from the start width of 15 twips, about 0.484 units.
constexpr StageRange schedule[] = {
    {1, 9, waiting_caption, false},        {10, 14, "Checking Internet Connection", true},
    {15, 59, "User interface", false},     {60, 149, "Application's RSS feed", false},
    {150, 199, "Sorting RSS feed", false},
};

class SplashTicks : public ::testing::TestWithParam<Variant> {};

TEST_P(SplashTicks, FollowTheScheduleAndHandOverAtTheEnd) {
    const Variant& v = GetParam();
    const std::string own = v.window;
    Harness h(own);
    splash::FrmSplash& form = h.start(own);
    platform::Control& bar = form.window().control("lblProgress");
    platform::Control& caption = form.window().control("lblLoading");
    platform::Control& timer = form.window().control("tmrLoad");
    EXPECT_THAT(h.screen, ElementsAre(own + " shown"));

    for (const StageRange& stage : schedule) {
        for (int tick = stage.first_tick; tick <= stage.last_tick; ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            // Both logs are emptied before each tick, so the checks below see the events of that
            // tick alone.
            h.log.clear();
            h.screen.clear();
            ASSERT_TRUE(h.windows->tick(own, "tmrLoad"));

            EXPECT_FLOAT_EQ(bar.width(), splash::initialBarWidth() + static_cast<float>(tick));
            EXPECT_EQ(caption.caption(), stage.caption ? stage.caption : v.designed_caption);
            EXPECT_TRUE(h.windows->isVisible(own));
            EXPECT_TRUE(timer.enabled());
            EXPECT_EQ(h.windows->isLoaded("frmMain"), tick >= 10);
            EXPECT_FALSE(h.windows->isVisible("frmMain"));
            // frmMain is shown and hidden on each of the ticks 10 to 14 but loaded on the first of
            // them only, so the count stays at 1.
            EXPECT_EQ(h.main.loads, tick >= 10 ? 1 : 0);
            if (stage.hand_over)
                EXPECT_THAT(h.log, ElementsAre("frmMain shown", "frmMain hidden"));
            else
                EXPECT_THAT(h.log, IsEmpty());
            // The hand-over's shows and hides of frmMain never reach the screen.
            EXPECT_THAT(h.screen, IsEmpty());
        }
    }
    // frmMain loaded while the splash was on screen with its caption unchanged.
    EXPECT_EQ(h.main.splash_caption_at_load, v.designed_caption);
    EXPECT_TRUE(h.main.splash_visible_at_load);

    h.log.clear();
    ASSERT_TRUE(h.windows->tick(own, "tmrLoad")); // tick 200: the bar passes 200 units

    // The order matters: the splash goes before frmMain appears, so the two are not on screen
    // together. This is also the first time that frmMain reaches the screen.
    EXPECT_THAT(h.log, ElementsAre(own + " hidden", "frmMain shown"));
    EXPECT_THAT(h.screen, ElementsAre(own + " hidden", "frmMain shown"));
    // From here on the test asks the window system by name, because form, bar, caption and timer
    // belong to a window that is no longer loaded.
    EXPECT_FALSE(h.windows->isLoaded(own));
    EXPECT_TRUE(h.windows->isVisible("frmMain"));
    EXPECT_FALSE(h.windows->tick(own, "tmrLoad")); // nothing is left to tick
    EXPECT_EQ(h.main.loads, 1);
    EXPECT_FALSE(h.windows->ended());
    EXPECT_THAT(h.ts.message_box->shown, IsEmpty());
    EXPECT_EQ(h.splash_loads[own], 1);
    for (const std::string& other : otherSplashes(own))
        EXPECT_EQ(h.splash_loads[other], 0) << other;
}

TEST_P(SplashTicks, AFailingMainWindowLoadEndsTheTickBeforeTheCaptionChanges) {
    const Variant& v = GetParam();
    Harness h(v.window);
    h.main.fail_load = true;
    splash::FrmSplash& form = h.start(v.window);
    // The next tick widens the bar from 10 to 11, past 10 but not past 15, which goes straight to
    // the hand-over without the nine waiting ticks.
    form.window().control("lblProgress").setWidth(10);

    // The handler is called directly, so the exception reaches the test. Through tick() the window
    // system would catch it and report it, as the next test shows.
    EXPECT_THROW(form.tmrLoad_Timer(), platform::Error);
    // The caption is set after frmMain has loaded, so a load that throws leaves the designed one.
    EXPECT_EQ(form.window().control("lblLoading").caption(), v.designed_caption);
    EXPECT_FALSE(h.windows->isVisible("frmMain"));
}

TEST_P(SplashTicks, AFailingMainWindowLoadOnATickEndsTheProgramWithItsReport) {
    const Variant& v = GetParam();
    Harness h(v.window);
    h.main.fail_load = true;
    splash::FrmSplash& form = h.start(v.window);
    form.window().control("lblProgress").setWidth(10);

    // True although the load fails: the timer did fire, and the error is turned into a message box
    // and the end of the program instead of leaving tick().
    EXPECT_TRUE(h.windows->tick(v.window, "tmrLoad"));

    ASSERT_EQ(h.ts.message_box->shown.size(), 1u);
    EXPECT_EQ(h.ts.message_box->shown[0].text, "no copy of the feed");
    EXPECT_TRUE(h.windows->ended());
    EXPECT_EQ(h.windows->exitStatus(), 1);
    EXPECT_FALSE(h.windows->isVisible(v.window));
    EXPECT_FALSE(form.window().control("tmrLoad").enabled());
    // A program that has ended gives no more ticks, so the failing load isn't tried a second time.
    EXPECT_FALSE(h.windows->tick(v.window, "tmrLoad"));
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashTicks, ::testing::ValuesIn(variants()), variantName);

// ---------------------------------------------------------------------------
// The animation while the feed downloads

/// One run, with the download done (or failed) this long after the splash's load.
struct DownloadCase {
    const char* what;
    // On the counted clock. 0 means that the download is already done when the splash starts;
    // otherwise it is done from the first step at which the clock has reached this value.
    int ready_ms;
    bool fails;
    int close_at_ms; ///< when the user closes the splash; -1: never
    int status;
    // The whole log in order, each entry being the counted time in milliseconds and the event. It
    // is compared as a whole, so an extra, missing or late event fails the case.
    std::vector<std::string> expected;
};

/// What the hand-over's ticks after the first do, at 110 to 140 ms.
std::vector<std::string> laterHandOverTicks() {
    std::vector<std::string> events;
    for (int ms = 110; ms <= 140; ms += 10) {
        events.push_back(std::to_string(ms) + " frmMain shown");
        events.push_back(std::to_string(ms) + " frmMain hidden");
    }
    return events;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds each timeline from shared stretches. At 10 ms a tick the stages of the animation fall at
// fixed times: tick 10 at 100 ms, tick 15 at 150, tick 60 at 600, tick 150 at 1500 and tick 200 at
// 2000. The cases differ only in where the result of the download comes in, and in whether the end
// has to wait for it.
std::vector<DownloadCase> downloadCases() {
    const std::vector<std::string> start = {"0 frmSplash_wendry shown", "100 frmMain loaded"};
    // Kept apart from the later hand-over ticks because a download that failed early stops the run
    // at 100 ms, before any of this happens.
    const std::vector<std::string> first_hand_over = {"100 frmMain shown", "100 frmMain hidden",
                                                      "100 caption Checking Internet Connection"};
    const std::vector<std::string> hand_over = joined({first_hand_over, laterHandOverTicks()});
    const std::vector<std::string> to_stage_2 = {"150 caption User interface",
                                                 "600 caption Application's RSS feed"};
    const std::vector<std::string> to_stage_3 = {"1500 caption Sorting RSS feed"};
    // Tick 200 finds the feed not yet there. The splash then stays on screen until the download is
    // done, has failed, or the user closes the window.
    const std::vector<std::string> wait = {"2000 waiting for the feed"};
    // A result can't be noticed before frmMain is loaded, so a download done at 0 ms shows its
    // feed at 100 ms. One done at 1000 ms shows up between two captions without delaying the later
    // stages, while one done at 5000 ms moves the final change of windows from 2000 to 5000 ms.
    return {
        {"done by the load", 0, false, -1, 0,
         joined({start,
                 {"100 feed shown"},
                 hand_over,
                 to_stage_2,
                 to_stage_3,
                 {"2000 frmSplash_wendry hidden", "2000 frmMain shown"}})},
        {"done after 1 s", 1000, false, -1, 0,
         joined({start,
                 hand_over,
                 to_stage_2,
                 {"1000 feed shown"},
                 to_stage_3,
                 {"2000 frmSplash_wendry hidden", "2000 frmMain shown"}})},
        {"done after 5 s", 5000, false, -1, 0,
         joined({start,
                 hand_over,
                 to_stage_2,
                 to_stage_3,
                 wait,
                 {"5000 feed shown", "5000 frmSplash_wendry hidden", "5000 frmMain shown"}})},
        {"failed by the load", 0, true, -1, 1,
         joined({start, {"100 no feed", "100 frmSplash_wendry hidden"}})},
        {"failed after 1 s", 1000, true, -1, 1,
         joined({start, hand_over, to_stage_2, {"1000 no feed", "1000 frmSplash_wendry hidden"}})},
        {"failed after 5 s", 5000, true, -1, 1,
         joined({start,
                 hand_over,
                 to_stage_2,
                 to_stage_3,
                 wait,
                 {"5000 no feed", "5000 frmSplash_wendry hidden"}})},
        {"closed while the splash waits", 5000, false, 3000, 0,
         joined({start,
                 hand_over,
                 to_stage_2,
                 to_stage_3,
                 wait,
                 {"3000 closed during the wait", "3000 frmSplash_wendry hidden"}})},
    };
}

// Time is counted by hand: 10 ms before each tick, and 10 ms for each turn that a
// wait gives to the events queued for it.
TEST(SplashWhileTheFeedDownloads, TheAnimationKeepsItsPaceAndOnlyTheEndWaitsForTheFeed) {
    const std::string own = "frmSplash_wendry";
    for (const DownloadCase& c : downloadCases()) {
        SCOPED_TRACE(c.what);
        Harness h(own);
        int now = 0;
        std::vector<std::string> log;
        const auto note = [&](const std::string& what) {
            log.push_back(std::to_string(now) + " " + what);
        };
        h.main.note = note;
        h.windows->observeVisibility([&](const std::string& window, bool visible) {
            note(window + (visible ? " shown" : " hidden"));
        });
        // Set by hand for time 0, because advance() first runs after the splash has started.
        h.main.retrieved = c.ready_ms == 0;
        h.main.fail_load = c.fails;
        // The one place where time moves. The clock and the state of the download change together,
        // so whatever runs next sees both at the same moment.
        const auto advance = [&] {
            now += 10;
            h.main.retrieved = now >= c.ready_ms;
        };
        // Queued ahead for the wait at the end of the animation, which uses them up at 10 ms each.
        // A feed done at 5000 ms takes 300 turns from 2000 ms on; 6000 turns make 60 s, well
        // beyond the longest case.
        for (int turn = 0; turn < 6000; ++turn) {
            h.windows->post([&] {
                advance();
                // An exact comparison works because the clock moves in steps of 10 and the closing
                // time, 3000, is a multiple of 10. A value of -1 never matches.
                if (now == c.close_at_ms) {
                    EXPECT_TRUE(h.windows->requestClose(own));
                }
            });
        }

        splash::FrmSplash& form = h.start(own);
        std::string caption = form.window().control("lblLoading").caption();
        int ticks = 0;
        for (;;) {
            advance();
            if (!h.windows->tick(own, "tmrLoad"))
                break;
            ++ticks;
            // The bar is full at tick 200 at the latest, so a run that goes further stops here
            // instead of looping for ever.
            ASSERT_LE(ticks, 200);
            // Has to come before the caption is read again: the last tick unloads the splash, and
            // its controls with it.
            if (!h.windows->isLoaded(own) || h.windows->ended())
                break;
            const std::string now_caption = form.window().control("lblLoading").caption();
            // The caption is noted after the tick has returned, which is why it follows the shows
            // and hides of the same tick in the expected logs.
            if (now_caption != caption)
                note("caption " + now_caption);
            caption = now_caption;
        }

        EXPECT_EQ(log, c.expected);
        // Holds for failed downloads too: the load of frmMain is begun once and not repeated.
        EXPECT_EQ(h.main.loads, 1);
        EXPECT_TRUE(h.windows->ended() || h.windows->isVisible("frmMain"));
        EXPECT_EQ(h.windows->exitStatus(), c.status);
        if (c.fails) {
            ASSERT_EQ(h.ts.message_box->shown.size(), 1u);
            EXPECT_EQ(h.ts.message_box->shown[0].text, "no copy of the feed");
        } else {
            EXPECT_THAT(h.ts.message_box->shown, IsEmpty());
        }
        // Closing during the wait has to take both windows down, the splash and the frmMain still
        // hidden behind it; the table expects status 0 for it.
        if (c.close_at_ms >= 0) {
            EXPECT_TRUE(h.windows->ended());
            EXPECT_FALSE(h.windows->isLoaded(own));
            EXPECT_FALSE(h.windows->isLoaded("frmMain"));
        }
    }
}

TEST(SplashWhileTheFeedDownloads, ClosingTheSplashDuringTheAnimationEndsTheProgram) {
    // Before frmMain is loaded, on the first tick of the hand-over, in the middle of the
    // animation, and on the last tick before its end.
    for (const int ticks : {5, 10, 50, 199}) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        Harness h("frmSplash");
        // The download never finishes in this test, so closing has to work without waiting for it.
        h.main.retrieved = false;
        h.start("frmSplash");
        for (int tick = 0; tick < ticks; ++tick)
            ASSERT_TRUE(h.windows->tick("frmSplash", "tmrLoad"));
        ASSERT_EQ(h.windows->isLoaded("frmMain"), ticks >= 10);

        EXPECT_TRUE(h.windows->requestClose("frmSplash"));

        EXPECT_FALSE(h.windows->isLoaded("frmSplash"));
        // After 10 ticks or more frmMain is loaded but hidden. It must go with the splash, or the
        // program would be left with a window that nobody can see or close.
        EXPECT_FALSE(h.windows->isLoaded("frmMain"));
        EXPECT_TRUE(h.windows->ended());
        EXPECT_EQ(h.windows->exitStatus(), 0);
        EXPECT_EQ(h.main.loads, ticks >= 10 ? 1 : 0);
        EXPECT_THAT(h.ts.message_box->shown, IsEmpty());
    }
}

// What a single tick does to the windows. Waiting and Caption both leave frmMain alone and differ
// only in the caption; HandOver loads it, then shows and hides it; Finish unloads the splash and
// leaves frmMain on screen.
enum class Stage { Waiting, HandOver, Caption, Finish };

struct Boundary {
    // The tick adds one unit before it compares. 9 becomes 10, which isn't past 10, and still
    // waits; 10 becomes 11 and hands over; 14 becomes 15 and still hands over; 199 becomes 200 and
    // keeps its caption; 200 becomes 201 and finishes.
    float before; ///< the bar's width set before the tick
    Stage stage;
    // Null means the designed caption for Waiting. For Finish it is not read, because the test
    // returns before the caption check.
    const char* caption;
};

// A width equal to a threshold belongs to the stage below it.
constexpr Boundary boundaries[] = {
    {9, Stage::Waiting, waiting_caption},
    {10, Stage::HandOver, "Checking Internet Connection"},
    {14, Stage::HandOver, "Checking Internet Connection"},
    {15, Stage::Caption, "User interface"},
    {59, Stage::Caption, "User interface"},
    {60, Stage::Caption, "Application's RSS feed"},
    {149, Stage::Caption, "Application's RSS feed"},
    {150, Stage::Caption, "Sorting RSS feed"},
    {199, Stage::Caption, "Sorting RSS feed"},
    {200, Stage::Finish, nullptr},
};

// GoogleTest finds this through the namespace of Boundary, so it has to stay beside the type.
// Without it a failing case would print the raw bytes of the struct.
void PrintTo(const Boundary& boundary, std::ostream* out) {
    *out << "width " << boundary.before << " before the tick";
}

class SplashBoundaries : public ::testing::TestWithParam<std::tuple<Variant, Boundary>> {};

TEST_P(SplashBoundaries, WidthAfterTheStepChoosesTheStage) {
    const auto& [v, boundary] = GetParam();
    Harness h(v.window);
    splash::FrmSplash& form = h.start(v.window);
    platform::Control& bar = form.window().control("lblProgress");
    platform::Control& caption = form.window().control("lblLoading");
    // Whole widths put the bar exactly on a threshold, which a normal run never does, since its
    // widths all carry the 0.484 of the start.
    bar.setWidth(boundary.before);
    // Drops the splash's own appearance, so that the log holds only what the tick does.
    h.log.clear();

    ASSERT_TRUE(h.windows->tick(v.window, "tmrLoad"));

    const std::string own = v.window;
    switch (boundary.stage) {
    case Stage::Finish:
        EXPECT_FALSE(h.windows->isLoaded(own));
        EXPECT_TRUE(h.windows->isVisible("frmMain"));
        EXPECT_THAT(h.log, ElementsAre(own + " hidden", "frmMain shown"));
        // The splash is gone after the last tick, so the checks of its bar, caption and timer
        // below must not be reached.
        return;
    case Stage::HandOver:
        EXPECT_EQ(h.main.loads, 1);
        EXPECT_THAT(h.log, ElementsAre("frmMain shown", "frmMain hidden"));
        break;
    case Stage::Waiting:
    case Stage::Caption:
        // Setting the width skips the hand-over ticks, so frmMain is still unloaded even at 199
        // units. In a full run it would have been loaded since tick 10.
        EXPECT_FALSE(h.windows->isLoaded("frmMain"));
        EXPECT_THAT(h.log, IsEmpty());
        break;
    }
    EXPECT_FLOAT_EQ(bar.width(), boundary.before + 1);
    EXPECT_EQ(caption.caption(), boundary.caption ? boundary.caption : v.designed_caption);
    EXPECT_TRUE(h.windows->isVisible(own));
    EXPECT_TRUE(form.window().control("tmrLoad").enabled());
}

// Gives names such as frmSplash_from_9. GoogleTest wants them unique and made of letters, digits
// and underscores, so the width is cut to a whole number; two boundaries with the same whole part
// would clash.
std::string boundaryName(const ::testing::TestParamInfo<std::tuple<Variant, Boundary>>& info) {
    const Variant& v = std::get<0>(info.param);
    const Boundary& boundary = std::get<1>(info.param);
    return std::string(v.window) + "_from_" + std::to_string(static_cast<int>(boundary.before));
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashBoundaries,
                         ::testing::Combine(::testing::ValuesIn(variants()),
                                            ::testing::ValuesIn(boundaries)),
                         boundaryName);

// ---------------------------------------------------------------------------
// The labels

TEST(SplashMakerLabel, ClickOpensTheMakersHomePageAndTheAnimationGoesOn) {
    Harness h("frmSplash");
    splash::FrmSplash& form = h.start("frmSplash");
    platform::Window& window = form.window();
    // 20 ticks lead past the hand-over into the "User interface" stage, so frmMain is loaded and
    // hidden when the label is clicked, and a click that loaded or showed it again would be
    // noticed.
    for (int tick = 0; tick < 20; ++tick)
        ASSERT_TRUE(h.windows->tick("frmSplash", "tmrLoad"));
    const std::string caption = window.control("lblLoading").caption();

    EXPECT_TRUE(h.windows->click("frmSplash", "lblCompany"));

    ASSERT_EQ(h.ts.link_opener->opened.size(), 1u);
    // The opener receives the configured address with a slash added at the end.
    EXPECT_EQ(h.ts.link_opener->opened[0], std::string(build_config::maker_home_page) + "/");
    EXPECT_TRUE(window.control("tmrLoad").enabled());
    EXPECT_EQ(window.control("lblLoading").caption(), caption);
    EXPECT_EQ(h.main.loads, 1);
    EXPECT_TRUE(h.windows->isVisible("frmSplash"));
    EXPECT_FALSE(h.windows->isVisible("frmMain"));
    EXPECT_FALSE(h.windows->ended());

    // An enabled timer doesn't prove that the animation goes on, so one more tick has to widen the
    // bar by its usual unit.
    const float width = window.control("lblProgress").width();
    ASSERT_TRUE(h.windows->tick("frmSplash", "tmrLoad"));
    EXPECT_FLOAT_EQ(window.control("lblProgress").width(), width + 1);
}

class SplashOtherLabels : public ::testing::TestWithParam<Variant> {};

TEST_P(SplashOtherLabels, OpenNothingWhenClicked) {
    const Variant& v = GetParam();
    Harness h(v.window);
    h.start(v.window);
    // lblCompany is left out because it does open a page, and it exists only where has_company is
    // set. A click returning true shows that it reached the label, so an empty list of opened
    // links means that the label did nothing with it.
    for (const char* name : {"Label1", "lblLoading", "lblCopyright", "lblProgress"})
        EXPECT_TRUE(h.windows->click(v.window, name)) << name;
    EXPECT_THAT(h.ts.link_opener->opened, IsEmpty());
    EXPECT_TRUE(h.windows->isVisible(v.window));
    EXPECT_FALSE(h.windows->ended());
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashOtherLabels, ::testing::ValuesIn(variants()), variantName);

} // namespace
} // namespace splash_test
