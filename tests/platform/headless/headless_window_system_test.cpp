// The headless window system: the shared contract, and what only it has —
// events that say whether they reached a handler, a start without an event
// loop, the text size rule of autosized labels and what tests observe.
#include "platform/headless/headless_window_system.h"

#include "platform/errors.h"
#include "platform/window_system_contract.h"
#include "support/recorders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::ControlKind;
using platform::HeadlessWindowSystem;
using platform::Twips;
using platform::WindowState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The cast is unchecked. It holds because the systems handed to the backend below come from its
// own make().
HeadlessWindowSystem& headless(platform::WindowSystem& system) {
    return static_cast<HeadlessWindowSystem&>(system);
}

// Lets the shared contract tests drive the headless system. The methods forward to it and drop the
// returned bool, so those tests judge by what the windows and forms do, not by whether an event
// says it was raised.
class HeadlessBackend : public contract::Backend {
public:
    std::unique_ptr<platform::WindowSystem> make(platform::Services services) override {
        auto made = platform::makeHeadlessWindowSystem(std::move(services));
        // The log belongs to the backend and not to the system, so it is emptied for each system
        // made; otherwise entries from an earlier one would stay in front.
        screen_.clear();
        // The observer holds a pointer to this backend, so the backend has to outlive any change
        // of visibility in the system it made.
        made->observeScreen([this](const std::string& window, bool on_screen) {
            screen_.push_back(window + (on_screen ? " shown" : " hidden"));
        });
        return made;
    }
    void click(platform::WindowSystem& system, std::string_view window, std::string_view control,
               int index) override {
        headless(system).click(window, control, index);
    }
    void resize(platform::WindowSystem& system, std::string_view window, Twips width,
                Twips height) override {
        headless(system).resize(window, width, height);
    }
    void changeState(platform::WindowSystem& system, std::string_view window,
                     WindowState state) override {
        headless(system).changeState(window, state);
    }
    void requestClose(platform::WindowSystem& system, std::string_view window) override {
        headless(system).requestClose(window);
    }
    void postClose(platform::WindowSystem& system, std::string_view window) override {
        // The name is copied because the posted call runs later, when the text behind the view may
        // be gone. The system is held by reference and has to be alive when the call runs.
        headless(system).post(
            [&system, name = std::string(window)] { headless(system).requestClose(name); });
    }
    void tick(platform::WindowSystem& system, std::string_view window,
              std::string_view timer) override {
        headless(system).tick(window, timer);
    }
    void settle(platform::WindowSystem& system) override { headless(system).settle(); }
    std::vector<std::string> screen() override { return screen_; }

private:
    std::vector<std::string> screen_;
};

} // namespace

namespace contract {

// This stands in namespace contract because the macro builds identifiers from the fixture's name,
// which therefore cannot be written with a qualifier. The parameter is a maker, so each call
// yields a new backend with an empty log.
INSTANTIATE_TEST_SUITE_P(Headless, WindowSystemContract,
                         ::testing::Values(BackendMaker{
                             "Headless", [] { return std::make_unique<HeadlessBackend>(); }}),
                         backendName);

} // namespace contract

namespace {

// ---------------------------------------------------------------------------
// What only the headless window system has

/// What happened to a window.
struct Counts {
    int resizes = 0;
    int clicks = 0;
    int ticks = 0;
    int unloads = 0;
};

// Counts the events that reach a form and lets a test add its own code to loading and to ticks.
// The definition and the counts are borrowed, so both must outlive the form.
class CountingForm : public platform::Form {
public:
    CountingForm(platform::WindowSystem& system, const platform::WindowDef& def, Counts& counts,
                 std::function<void(CountingForm&)> on_load)
        : Form(system), def_(def), counts_(counts), on_load_(std::move(on_load)) {}
    const platform::WindowDef& definition() const override { return def_; }
    void Form_Load() override {
        // Windows without a load step get an empty function, and calling one would throw
        // std::bad_function_call.
        if (on_load_)
            on_load_(*this);
    }
    void Form_Resize() override { ++counts_.resizes; }
    void Form_Unload() override { ++counts_.unloads; }
    void Click(std::string_view, int) override { ++counts_.clicks; }
    void Timer(std::string_view) override {
        // Counted before on_tick runs, so a tick whose handler throws is counted too.
        ++counts_.ticks;
        if (on_tick)
            on_tick();
    }
    std::function<void()> on_tick;

private:
    const platform::WindowDef& def_;
    Counts& counts_;
    std::function<void(CountingForm&)> on_load_;
};

platform::WindowDef windowOf(const std::string& name, platform::FrameStyle frame) {
    platform::WindowDef def{
        .name = name, .frame = frame, .client_width = 6000, .client_height = 4500};
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblText",
                            .width = 1500,
                            .height = 255,
                            .text = "designed"});
    // The outer size is 60 twips larger each way than the area that the scale divides. What lies
    // in the box is measured in the box's units, not in twips.
    def.controls.push_back({.kind = ControlKind::PictureBox,
                            .name = "picBox",
                            .top = 600,
                            .width = 3060,
                            .height = 1560,
                            .scale_width = 100,
                            .scale_height = 50});
    // The 10 × 10 is a placeholder that autosizing replaces. Together with lblFitHere, which lies
    // on the window itself, it shows the same rule in two units.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblFit",
                            .container = "picBox",
                            .width = 10,
                            .height = 10,
                            .autosize = true});
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblFitHere",
                            .top = 2400,
                            .width = 10,
                            .height = 10,
                            .autosize = true});
    // The interval alone starts nothing: tests that need ticks call setEnabled(true) first, mostly
    // in on_load.
    def.controls.push_back({.kind = ControlKind::Timer, .name = "tmrTick", .interval_ms = 25});
    return def;
}

class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() {
        auto services = test_support::makeTestServices();
        // Keeps a way to the recorded messages after the services have been moved into the window
        // system.
        message_box = services.message_box;
        windows = platform::makeHeadlessWindowSystem(std::move(services.services), "Wendry Works");
        definitions.emplace("frmMain", windowOf("frmMain", platform::FrameStyle::Sizable));
        definitions.emplace("frmSplash", windowOf("frmSplash", platform::FrameStyle::Splash));
        for (auto& [name, def] : definitions) {
            // The capture refers to the map's own element, not to the loop's variable. Elements of
            // a std::map stay where they are, so the reference is still good when the window is
            // loaded later.
            windows->define(name, [this, &def = def](platform::WindowSystem& system) {
                // The load step is looked up and copied when the form is made. A test must set
                // on_load before the window is first loaded; a later change counts for the next
                // form.
                auto form = std::make_unique<CountingForm>(system, def, counts[def.name],
                                                           on_load[def.name]);
                // Not owned: the form goes to the window system, and this pointer may be used just
                // as long as the form lives there. Loading the window again replaces it.
                forms[def.name] = form.get();
                return form;
            });
        }
    }

    std::map<std::string, platform::WindowDef> definitions;
    // Kept by window name and not by form, so the numbers run on when a window is closed and
    // loaded again. Tests therefore compare with a copy taken earlier.
    std::map<std::string, Counts> counts;
    std::map<std::string, std::function<void(CountingForm&)>> on_load;
    std::map<std::string, CountingForm*> forms;
    test_support::RecordingMessageBox* message_box = nullptr;
    // Declared last and so destroyed first, since its forms hold references into definitions and
    // counts.
    std::unique_ptr<HeadlessWindowSystem> windows;
};

TEST_F(HeadlessTest, RunShowsTheStartUpWindowAndReturnsWithoutAnEventLoop) {
    EXPECT_EQ(windows->run("frmMain"), 0);
    EXPECT_FALSE(windows->ended());
    EXPECT_TRUE(windows->isVisible("frmMain"));
    // Showing a window raises one Resize by itself, which is why other tests count from a starting
    // value.
    EXPECT_EQ(counts["frmMain"].resizes, 1);

    // The caller drives the program on and ends it.
    EXPECT_TRUE(windows->requestClose("frmMain"));
    // The closed window was the last one loaded, and that ends the program; an ordinary end leaves
    // exit status 0.
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
}

// Tries five events in three situations, fifteen rounds in all. Two of them reach a handler: the
// tick in a window that is loaded but was not shown, and the tick in one that is hidden again.
TEST_F(HeadlessTest, EveryEventSaysWhetherItReachedAHandler) {
    on_load["frmMain"] = [](CountingForm& form) {
        form.window().control("tmrTick").setEnabled(true);
    };
    using Event = std::function<bool()>;
    // Each entry calls the system anew whenever it is run, so one event can be tried in every
    // situation.
    const std::pair<const char*, Event> events[] = {
        {"click", [&] { return windows->click("frmMain", "lblText"); }},
        {"resize", [&] { return windows->resize("frmMain", 9000, 7000); }},
        {"state", [&] { return windows->changeState("frmMain", WindowState::Maximized); }},
        {"close", [&] { return windows->requestClose("frmMain"); }},
        {"tick", [&] { return windows->tick("frmMain", "tmrTick"); }},
    };
    struct Situation {
        const char* what;
        std::function<void()> make;
        bool tick_reaches; ///< a timer ticks in a hidden window, user events need it shown
    };
    const Situation situations[] = {
        {"not loaded", [] {}, false},
        {"loaded, never shown", [&] { windows->load("frmMain"); }, true},
        {"shown, then hidden",
         [&] {
             windows->show("frmMain");
             windows->hide("frmMain");
         },
         true},
    };
    for (const auto& [event_name, event] : events) {
        for (const Situation& situation : situations) {
            SCOPED_TRACE(std::string(event_name) + ", " + situation.what);
            // Puts frmMain back to not loaded, whatever the round before left. From the second
            // round on frmSplash is loaded already, so closing frmMain does not end the program.
            windows->close("frmMain");
            windows->load("frmSplash"); // keeps the program going
            situation.make();
            // Taken after make(), because showing raises a Resize and the close above may raise an
            // Unload, and neither comes from the event under test.
            const Counts before = counts["frmMain"];
            // For "tick" with "loaded, never shown" this is true and the count must rise by 1; for
            // "click" in the same situation it is false and no count may move.
            const bool expected = std::string_view(event_name) == "tick" && situation.tick_reaches;
            EXPECT_EQ(event(), expected);
            EXPECT_EQ(counts["frmMain"].ticks - before.ticks, expected ? 1 : 0);
            EXPECT_EQ(counts["frmMain"].clicks, before.clicks);
            EXPECT_EQ(counts["frmMain"].resizes, before.resizes);
            EXPECT_EQ(counts["frmMain"].unloads, before.unloads);
        }
    }
    EXPECT_FALSE(windows->ended());
    EXPECT_THAT(message_box->shown, IsEmpty());
}

TEST_F(HeadlessTest, NothingReachesAHandlerOnceTheProgramHasEnded) {
    on_load["frmMain"] = [](CountingForm& form) {
        form.window().control("tmrTick").setEnabled(true);
        form.on_tick = [] { throw platform::Error(platform::ErrorKind::Overflow, "too many"); };
    };
    windows->show("frmMain");
    // True although the handler throws: the event did reach it. The system catches the error,
    // reports it in a message box and ends the program, so nothing is thrown into the test.
    ASSERT_TRUE(windows->tick("frmMain", "tmrTick"));
    ASSERT_TRUE(windows->ended());
    ASSERT_EQ(message_box->shown.size(), 1u);
    EXPECT_EQ(message_box->shown[0].title, "Wendry Works");

    // The window is shown and its timer enabled again, so that the refusals below can come just
    // from the ended program and not from a missing window or a stopped timer.
    windows->show("frmMain");
    windows->form("frmMain")->window().control("tmrTick").setEnabled(true);
    const Counts before = counts["frmMain"];
    EXPECT_FALSE(windows->tick("frmMain", "tmrTick"));
    EXPECT_FALSE(windows->click("frmMain", "lblText"));
    EXPECT_FALSE(windows->resize("frmMain", 9000, 7000));
    EXPECT_FALSE(windows->changeState("frmMain", WindowState::Minimized));
    EXPECT_FALSE(windows->requestClose("frmMain"));
    EXPECT_EQ(counts["frmMain"].ticks, before.ticks);
    EXPECT_EQ(counts["frmMain"].resizes, before.resizes);
    // Ending through an error does not run Form_Unload, so the count is still 0 over the whole
    // test.
    EXPECT_EQ(counts["frmMain"].unloads, 0);
    EXPECT_EQ(message_box->shown.size(), 1u);
    // An end through an untrapped error leaves status 1, where closing the last window leaves 0.
    EXPECT_EQ(windows->exitStatus(), 1);
}

TEST_F(HeadlessTest, UserSizeAndStateChangesRaiseOneResizeAndOnlyWhenTheyChangeSomething) {
    windows->show("frmMain");
    platform::Window& window = windows->form("frmMain")->window();
    Counts& main = counts["frmMain"];
    // The Resize raised by showing is already in the count, so what follows is measured from here.
    const int first = main.resizes;

    // Half a twip must be kept. 9000.5 has an exact float value, which is why an exact comparison
    // works below.
    EXPECT_TRUE(windows->resize("frmMain", 9000.5f, 7000));
    EXPECT_EQ(main.resizes, first + 1);
    EXPECT_EQ(window.width(), 9000.5f);
    EXPECT_EQ(window.height(), 7000);
    // The same size again is no change and raises nothing, while one twip more in height alone, on
    // the next line, is enough.
    EXPECT_FALSE(windows->resize("frmMain", 9000.5f, 7000));
    EXPECT_TRUE(windows->resize("frmMain", 9000.5f, 7001));
    EXPECT_EQ(main.resizes, first + 2);

    EXPECT_TRUE(windows->changeState("frmMain", WindowState::Maximized));
    EXPECT_EQ(main.resizes, first + 3);
    EXPECT_EQ(window.state(), WindowState::Maximized);
    EXPECT_EQ(window.width(), 9000.5f); // the window manager's new size is a resize of its own
    EXPECT_FALSE(windows->changeState("frmMain", WindowState::Maximized));
    EXPECT_EQ(main.resizes, first + 3);
}

TEST_F(HeadlessTest, ASplashFrameIsFixedButTakesClicksAndClosing) {
    windows->show("frmSplash");
    platform::Window& window = windows->form("frmSplash")->window();
    EXPECT_EQ(windows->frameStyle("frmSplash"), platform::FrameStyle::Splash);
    // A refused change must leave no trace either: the width stays at the designed 6000 and the
    // state at Normal.
    EXPECT_FALSE(windows->resize("frmSplash", 9000, 7000));
    EXPECT_FALSE(windows->changeState("frmSplash", WindowState::Minimized));
    EXPECT_EQ(window.width(), 6000);
    EXPECT_EQ(window.state(), WindowState::Normal);
    EXPECT_TRUE(windows->click("frmSplash", "lblText"));
    EXPECT_EQ(counts["frmSplash"].clicks, 1);
    EXPECT_TRUE(windows->requestClose("frmSplash"));
    EXPECT_EQ(counts["frmSplash"].unloads, 1);
}

TEST_F(HeadlessTest, EventsToControlsThatDoNotExistAreTheCallersMistake) {
    windows->show("frmMain");
    // Written out instead of EXPECT_THROW because the kind of the error is checked as well.
    try {
        windows->click("frmMain", "lblMissing");
        ADD_FAILURE() << "the click went through";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::OutOfRange);
    }
    // lblText exists, but was defined without an index, so asking for it with index 0 finds no
    // control.
    EXPECT_THROW(windows->click("frmMain", "lblText", 0), platform::Error);
    EXPECT_THROW(windows->tick("frmMain", "tmrMissing"), platform::Error);
    EXPECT_FALSE(windows->tick("frmMain", "lblText")); // never enabled
    // A window that is not defined gives std::logic_error, unlike a missing control. The next line
    // gets the same for frmSplash, which is defined but not loaded.
    EXPECT_THROW(windows->load("frmNobody"), std::logic_error);
    EXPECT_THROW(windows->frameStyle("frmSplash"), std::logic_error);
    // These errors go straight to the caller. They do not take the route of errors raised in
    // handlers, which would show a message and end the program.
    EXPECT_FALSE(windows->ended());
    EXPECT_THAT(message_box->shown, IsEmpty());
}

TEST_F(HeadlessTest, AutosizedLabelsTakeAFixedSizePerCharacter) {
    windows->load("frmMain");
    platform::Window& window = windows->form("frmMain")->window();
    platform::Control& here = window.control("lblFitHere");
    // The box's inner area is 3000 × 1500 twips, in 100 × 50 units of 30 twips.
    platform::Control& in_box = window.control("lblFit");
    // The numbers are characters, not bytes: in UTF-8 "Café corner" has 12 bytes for 11 characters
    // and the Japanese caption 9 bytes for 3.
    const std::pair<const char*, int> captions[] = {
        {"", 0}, {"Feed", 4}, {"Café corner", 11}, {"\u2026", 1}, {"日本語", 3}};
    for (const auto& [caption, characters] : captions) {
        SCOPED_TRACE(caption);
        here.setCaption(caption);
        in_box.setCaption(caption);
        // "Feed" gives 4 × 105 = 420 twips here and 420 / 30 = 14 units in the box. The empty
        // caption gives width 0 but keeps the full height of 225 twips, or 7.5 units.
        EXPECT_EQ(here.width(), static_cast<Twips>(105 * characters));
        EXPECT_EQ(here.height(), 225);
        EXPECT_FLOAT_EQ(in_box.width(), 105.0f * static_cast<float>(characters) / 30.0f);
        EXPECT_FLOAT_EQ(in_box.height(), 225.0f / 30.0f);
        EXPECT_EQ(here.caption(), caption);
    }
}

TEST_F(HeadlessTest, TheObserverSeesEveryAppearanceAndDisappearanceInOrder) {
    std::vector<std::string> seen;
    // The observer is told of changes, not of calls: the second show and the second hide of
    // frmMain below add nothing to the list.
    windows->observeVisibility([&](const std::string& window, bool visible) {
        seen.push_back(window + (visible ? " shown" : " hidden"));
    });
    windows->load("frmMain");
    windows->show("frmMain");
    windows->show("frmMain");
    windows->hide("frmSplash"); // loads it, hidden: nothing appears
    windows->show("frmSplash");
    windows->hide("frmMain");
    windows->hide("frmMain");
    windows->show("frmMain");
    windows->close("frmSplash");
    EXPECT_THAT(seen, ElementsAre("frmMain shown", "frmSplash shown", "frmMain hidden",
                                  "frmMain shown", "frmSplash hidden"));

    // The untrapped-error route hides what is on screen.
    seen.clear();
    windows->show("frmSplash");
    // Hiding did not unload frmMain, so the form made by the first load is still the one in use.
    forms["frmMain"]->window().control("tmrTick").setEnabled(true);
    forms["frmMain"]->on_tick = [] { throw std::runtime_error("broken"); };
    windows->tick("frmMain", "tmrTick");
    EXPECT_THAT(seen, ElementsAre("frmSplash shown", "frmMain hidden", "frmSplash hidden"));

    seen.clear();
    // An empty function takes the observer away, so the show that follows goes unrecorded.
    windows->observeVisibility({});
    windows->show("frmMain");
    EXPECT_THAT(seen, IsEmpty());
}

TEST_F(HeadlessTest, WhatWasEverShownOutlivesTheWindow) {
    windows->load("frmSplash");
    windows->show("frmMain");
    EXPECT_TRUE(windows->wasEverShown("frmMain"));
    EXPECT_FALSE(windows->wasEverShown("frmSplash"));
    windows->close("frmMain");
    windows->close("frmSplash");
    EXPECT_TRUE(windows->wasEverShown("frmMain"));
    EXPECT_FALSE(windows->wasEverShown("frmSplash"));
    // A name that was never defined is answered with false here, where load and frameStyle throw.
    EXPECT_FALSE(windows->wasEverShown("frmNobody"));
}

// The tick handler of frmSplash waits, and the posted events run inside that wait. As a handler is
// already running, click, tick and resize are dropped; the close request is accepted and ends the
// wait. What was posted behind it stays queued for the next wait.
TEST_F(HeadlessTest, AWaitDeliversWhatWasPostedInOrderWhileNoHandlerRuns) {
    on_load["frmMain"] = [](CountingForm& form) {
        form.window().control("tmrTick").setEnabled(true);
    };
    on_load["frmSplash"] = on_load["frmMain"];
    windows->show("frmMain");
    windows->show("frmSplash");
    std::vector<std::string> delivered;
    const auto record = [&](const std::string& event, bool raised) {
        delivered.push_back(event + (raised ? " raised" : " dropped"));
    };
    std::vector<bool> waits;
    forms["frmSplash"]->on_tick = [&] {
        // Keeps a broken wait from hanging the test. After 30 seconds the condition turns true,
        // the wait returns true, and the check for false fails.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        waits.push_back(
            windows->waitResponsive([&] { return std::chrono::steady_clock::now() > give_up; }));
    };
    windows->post([&] { record("click", windows->click("frmMain", "lblText")); });
    windows->post([&] { record("tick", windows->tick("frmMain", "tmrTick")); });
    windows->post([&] { record("resize", windows->resize("frmMain", 9000, 7000)); });
    windows->post([&] { record("close", windows->requestClose("frmSplash")); });
    windows->post([&] { delivered.push_back("after the close"); });
    const Counts before = counts["frmMain"];
    EXPECT_THAT(delivered, IsEmpty()); // nothing runs them outside a wait

    ASSERT_TRUE(windows->tick("frmSplash", "tmrTick"));

    // False means that a close request ended the wait; true would mean that its condition was met.
    EXPECT_THAT(waits, ElementsAre(false));
    EXPECT_THAT(delivered,
                ElementsAre("click dropped", "tick dropped", "resize dropped", "close raised"));
    EXPECT_EQ(counts["frmMain"].clicks, before.clicks);
    EXPECT_EQ(counts["frmMain"].ticks, before.ticks);
    EXPECT_EQ(counts["frmMain"].resizes, before.resizes);
    EXPECT_EQ(windows->form("frmMain")->window().width(), 9000); // the size is taken all the same
    // The request ended the wait but did not close the window: frmSplash is still on screen and
    // its Form_Unload has not run.
    EXPECT_TRUE(windows->isVisible("frmSplash"));
    EXPECT_EQ(counts["frmSplash"].unloads, 0);

    // After the wait, events reach their handlers again; the next wait delivers what is left.
    EXPECT_TRUE(windows->click("frmMain", "lblText"));
    EXPECT_EQ(counts["frmMain"].clicks, before.clicks + 1);
    windows->post([&] { record("close", windows->requestClose("frmSplash")); });
    ASSERT_TRUE(windows->tick("frmSplash", "tmrTick"));
    // The second wait first runs the entry left over from the first, then the new close request,
    // which ends it with false again.
    EXPECT_THAT(waits, ElementsAre(false, false));
    EXPECT_THAT(delivered, ElementsAre("click dropped", "tick dropped", "resize dropped",
                                       "close raised", "after the close", "close raised"));
    EXPECT_FALSE(windows->ended());
    EXPECT_THAT(message_box->shown, IsEmpty());
}

// A tick is asked for one at a time: none is pending while a handler runs, so ticks that
// fall due meanwhile are not queued behind it, and the next comes on the schedule.
TEST_F(HeadlessTest, NoTickIsPendingWhileATicksHandlerRuns) {
    using std::chrono::milliseconds;
    on_load["frmMain"] = [](CountingForm& form) {
        form.window().control("tmrTick").setEnabled(true);
    };
    windows->show("frmMain");
    // The first tick is a whole interval away once the timer has been enabled.
    EXPECT_EQ(windows->nextTick("frmMain", "tmrTick"), milliseconds(25));

    std::vector<std::optional<milliseconds>> pending_in_handler;
    // No work at all, then work longer than the 25 ms interval. On a schedule counted from the
    // tick, 60 ms would pass the ticks due at 25 and 50 and leave about 15 ms until 75. Sleeping
    // may take longer than asked, so the checks below accept anything above 0 and up to 25.
    for (const milliseconds work : {milliseconds(0), milliseconds(60)}) {
        SCOPED_TRACE(work.count());
        // This holds work by reference, so it must not run after its round. Another handler is set
        // before the next tick.
        forms["frmMain"]->on_tick = [&] {
            pending_in_handler.push_back(windows->nextTick("frmMain", "tmrTick"));
            std::this_thread::sleep_for(work);
        };
        ASSERT_TRUE(windows->tick("frmMain", "tmrTick"));
        const std::optional<milliseconds> next = windows->nextTick("frmMain", "tmrTick");
        ASSERT_TRUE(next);
        EXPECT_GT(*next, milliseconds(0));
        EXPECT_LE(*next, milliseconds(25));
    }
    EXPECT_THAT(pending_in_handler, ElementsAre(std::nullopt, std::nullopt));

    // A handler that stops its timer, or stops and starts it, decides what comes next.
    forms["frmMain"]->on_tick = [&] {
        forms["frmMain"]->window().control("tmrTick").setEnabled(false);
    };
    ASSERT_TRUE(windows->tick("frmMain", "tmrTick"));
    // A timer that its own handler stopped has no next tick. It is started again below, because a
    // tick for a stopped timer would not reach the handler.
    EXPECT_EQ(windows->nextTick("frmMain", "tmrTick"), std::nullopt);
    forms["frmMain"]->window().control("tmrTick").setEnabled(true);
    forms["frmMain"]->on_tick = [&] {
        platform::Control& timer = forms["frmMain"]->window().control("tmrTick");
        timer.setEnabled(false);
        timer.setEnabled(true);
        std::this_thread::sleep_for(milliseconds(30));
    };
    ASSERT_TRUE(windows->tick("frmMain", "tmrTick"));
    // The restart counts from the beginning: a whole interval is ahead, although the handler slept
    // for 30 ms after it.
    EXPECT_EQ(windows->nextTick("frmMain", "tmrTick"), milliseconds(25));
}

// A close request that comes while a handler waits is kept until the wait looks at it,
// even when the work ends in the same turn: the wait still ends as closed.
TEST_F(HeadlessTest, ACloseRequestDuringAWaitIsKeptEvenWhenTheWorkEndsWithIt) {
    on_load["frmSplash"] = [](CountingForm& form) {
        form.window().control("tmrTick").setEnabled(true);
    };
    windows->show("frmSplash");
    bool work_done = false;
    std::vector<bool> waits;
    forms["frmSplash"]->on_tick = [&] {
        waits.push_back(windows->waitResponsive([&] { return work_done; }));
    };
    // The request and the end of the work fall into one posted call, so the wait finds both at its
    // next look and has to put the request first.
    windows->post([&] {
        EXPECT_TRUE(windows->requestClose("frmSplash"));
        work_done = true;
    });
    ASSERT_TRUE(windows->tick("frmSplash", "tmrTick"));
    // The condition is already true, so this wait returns true. That also shows that the close
    // request was used up by the first wait and does not end a second one.
    ASSERT_TRUE(windows->tick("frmSplash", "tmrTick")); // the work is done: no wait at all
    EXPECT_THAT(waits, ElementsAre(false, true));
    EXPECT_TRUE(windows->isLoaded("frmSplash"));
    EXPECT_EQ(counts["frmSplash"].unloads, 0);
    EXPECT_FALSE(windows->ended());
}

// A control may come before the frame or picture box that holds it in a definition; one
// placed in a container that the window does not have is a fault of the definition.
TEST(HeadlessPlacement, ContainersMayFollowWhatTheyHoldButMustExist) {
    platform::WindowDef def{.name = "frmNest", .client_width = 6000, .client_height = 4500};
    // Listed from the inside out: the label names picInner and picInner names fraOuter before
    // either has been defined.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblDeep",
                            .container = "picInner",
                            .width = 10,
                            .height = 10,
                            .autosize = true});
    def.controls.push_back({.kind = ControlKind::PictureBox,
                            .name = "picInner",
                            .container = "fraOuter",
                            .width = 3060,
                            .height = 1560,
                            .scale_width = 100,
                            .scale_height = 50});
    def.controls.push_back(
        {.kind = ControlKind::Frame, .name = "fraOuter", .width = 4000, .height = 3000});
    Counts counts;
    auto services = test_support::makeTestServices();
    auto windows = platform::makeHeadlessWindowSystem(std::move(services.services));
    windows->define("frmNest", [&](platform::WindowSystem& system) {
        return std::make_unique<CountingForm>(system, def, counts, nullptr);
    });
    windows->show("frmNest");
    platform::Window& window = windows->form("frmNest")->window();
    platform::Control& deep = window.control("lblDeep");
    deep.setCaption("Feed");
    // Four characters make 420 twips, which are 14 of the picture box's units.
    EXPECT_FLOAT_EQ(deep.width(), 4 * 105.0f / 30.0f); // in the picture box's units
    EXPECT_TRUE(windows->click("frmNest", "lblDeep"));
    // The label is two levels below the frame. Hiding the frame must still stop the click, so
    // visibility counts along the whole chain of containers.
    window.control("fraOuter").setVisible(false);
    EXPECT_FALSE(windows->click("frmNest", "lblDeep"));
    EXPECT_EQ(counts.clicks, 1);

    platform::WindowDef lost{.name = "frmLost", .client_width = 6000, .client_height = 4500};
    // A sound control comes first, so the message has to name the one at fault and not just the
    // window.
    lost.controls.push_back({.kind = ControlKind::Label, .name = "lblText"});
    lost.controls.push_back(
        {.kind = ControlKind::Label, .name = "lblLost", .container = "fraNowhere"});
    windows->define("frmLost", [&](platform::WindowSystem& system) {
        return std::make_unique<CountingForm>(system, lost, counts, nullptr);
    });
    try {
        windows->load("frmLost");
        ADD_FAILURE() << "the window loaded";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::InvalidArgument);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("lblLost"));
    }
    // A failed load leaves nothing behind under that name, and the window loaded earlier is not
    // touched.
    EXPECT_FALSE(windows->isLoaded("frmLost"));
    EXPECT_TRUE(windows->isLoaded("frmNest"));
}

TEST_F(HeadlessTest, TimersKeepTheirIntervalAndFramesTheirStyle) {
    windows->load("frmMain");
    EXPECT_EQ(windows->interval("frmMain", "tmrTick"), std::chrono::milliseconds(25));
    EXPECT_EQ(windows->frameStyle("frmMain"), platform::FrameStyle::Sizable);
    EXPECT_THROW(windows->interval("frmMain", "tmrMissing"), platform::Error);
    // frmSplash has a tmrTick in its definition too, but the window is not loaded, and the
    // interval can be asked of loaded windows alone.
    EXPECT_THROW(windows->interval("frmSplash", "tmrTick"), std::logic_error);
}

} // namespace
