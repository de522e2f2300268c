// The window system's contract: loading, showing and closing, public members,
// geometry and nested size changes, the events of users and timers, the
// untrapped-error route and a handler's wait for another thread. Each
// backend's binary instantiates it.
#include "platform/window_system_contract.h"

#include "platform/errors.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace contract {
namespace {

using platform::ControlKind;
using platform::Twips;

// The trough counts 200 units across its inner width of 6195 twips, and 105
// down its inner height of 315 twips: 3 twips a unit.
constexpr float twips_per_unit_across = 6195.0f / 200.0f;
// The box is designed 6255 by 375 twips and its sunken border takes 60 off each way, which leaves
// 6195 by 315. So 6195 / 200 gives 30.975 twips a unit across and 315 / 105 gives 3 down.
// Multiplying a size in the box's units by these gives twips, which is how the autosize test
// compares two labels with different containers.
constexpr float twips_per_unit_down = 3.0f;

} // namespace

// Builds the definition that both test windows share, so a test may use either name and find the
// same controls. The tests read the sizes, texts and flags set here as literals: changing one
// means changing the expectations that quote it.
platform::WindowDef plainWindow(const std::string& name) {
    platform::WindowDef def{.name = name, .client_width = 7500, .client_height = 4500};
    auto& controls = def.controls;
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblText",
                        .left = 150,
                        .top = 300,
                        .width = 1500,
                        .height = 255,
                        .text = "designed"});
    // The three elements share a name and differ by index, with tops at 600, 900 and 1200. The
    // indexed-set test reads element 2 back at 1200.
    for (int i = 0; i < 3; ++i)
        controls.push_back({.kind = ControlKind::Label,
                            .name = "lblItem",
                            .index = i,
                            .left = 0,
                            .top = static_cast<Twips>(600 + 300 * i),
                            .width = 3000,
                            .height = 255});
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblHidden",
                        .left = 3300,
                        .top = 300,
                        .width = 1500,
                        .height = 255,
                        .visible = false});
    // The frame is hidden while the label placed in it below keeps its own visible flag. This
    // separates a control's own flag from whether a user can reach it.
    controls.push_back({.kind = ControlKind::Frame,
                        .name = "fraHidden",
                        .left = 3300,
                        .top = 900,
                        .width = 2000,
                        .height = 900,
                        .visible = false});
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblInHidden",
                        .container = "fraHidden",
                        .left = 60,
                        .top = 60,
                        .width = 1500,
                        .height = 255});
    controls.push_back({.kind = ControlKind::Image,
                        .name = "imgLogo",
                        .left = 3300,
                        .top = 3000,
                        .width = 1500,
                        .height = 600});
    // The scale gives the box its own units, so the controls inside it are placed in 200ths across
    // and 105ths down, not in twips.
    controls.push_back({.kind = ControlKind::PictureBox,
                        .name = "picTrough",
                        .left = 360,
                        .top = 2160,
                        .width = 6255,
                        .height = 375,
                        .border = platform::Border::Sunken,
                        .scale_width = 200,
                        .scale_height = 105});
    // The width is 15 twips expressed in the box's units: 15 / 30.975 is about 0.484. A fractional
    // start is deliberate input for the geometry test, where rounding to whole units would show at
    // once.
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblBar",
                        .container = "picTrough",
                        .left = 0,
                        .top = 0,
                        .width = 15.0f / twips_per_unit_across,
                        .height = 105,
                        .background = platform::SystemColour::Highlight,
                        .opaque = true});
    // Autosized like lblFit below, but measured in the box's units, so that the same caption in
    // both labels must come out as the same size in twips.
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblFitInBox",
                        .container = "picTrough",
                        .left = 100,
                        .top = 0,
                        .width = 10,
                        .height = 10,
                        .autosize = true});
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblFit",
                        .left = 150,
                        .top = 2700,
                        .width = 150,
                        .height = 150,
                        .autosize = true});
    // Long enough never to tick by itself while a test runs.
    controls.push_back({.kind = ControlKind::Timer, .name = "tmrTick", .interval_ms = 600000});
    return def;
}

namespace {

using Clicks = std::vector<std::pair<std::string, int>>;

} // namespace

// Makes a fresh system for each test and only defines the two windows; no form exists until
// something loads it. Each factory captures its name by value, because the loop variable is gone
// when the factory runs. The forms work on the entries in scripts and records, not on copies:
// tests replace handlers after loading and read counts while the form lives.
WindowSystemContract::WindowSystemContract() : backend(GetParam().make()) {
    auto services = test_support::makeTestServices();
    message_box = services.message_box;
    windows = backend->make(std::move(services.services));
    for (const char* name : {"frmOne", "frmTwo"}) {
        windows->define(name, [this, name](platform::WindowSystem& system) {
            return std::make_unique<ScriptedForm>(system, plainWindow(name), scripts[name],
                                                  records[name]);
        });
    }
}

// Loading a window that is already loaded changes nothing, so this also serves to fetch a window.
// It must not be used where the load step closes the form: form() gives null for a window that is
// not loaded. The reference is good only as long as the window stays loaded.
platform::Window& WindowSystemContract::loaded(const std::string& name) {
    windows->load(name);
    return windows->form(name)->window();
}

// ---------------------------------------------------------------------------
// Loading, showing, closing

TEST_P(WindowSystemContract, LoadRunsTheLoadStepOnceOnTheDesignedWindowAndKeepsItHidden) {
    // Filled in by the load step, so it proves that the designed controls exist before the form's
    // own code runs.
    std::string seen_at_load;
    scripts["frmOne"].on_load = [&](platform::Form& form) {
        seen_at_load = form.window().control("lblText").caption();
    };
    loaded("frmOne");
    // The second load must find the form present and leave the count at 1.
    windows->load("frmOne");
    EXPECT_EQ(records["frmOne"].loads, 1);
    EXPECT_EQ(seen_at_load, "designed");
    EXPECT_TRUE(windows->isLoaded("frmOne"));
    EXPECT_FALSE(windows->isVisible("frmOne"));
    EXPECT_FALSE(windows->form("frmOne")->window().visible());
    EXPECT_FALSE(windows->isLoaded("frmTwo"));
    EXPECT_EQ(windows->form("frmTwo"), nullptr);

    // Showing after a hide uses the loaded form again; a backend that rebuilt it would raise the
    // load count here.
    windows->show("frmOne");
    windows->hide("frmOne");
    windows->show("frmOne");
    EXPECT_EQ(records["frmOne"].loads, 1);
    EXPECT_TRUE(windows->isVisible("frmOne"));
    EXPECT_TRUE(windows->form("frmOne")->window().visible());
}

TEST_P(WindowSystemContract, ShowHideAndEnableLoadTheWindowFirst) {
    // Pointers to members let one body check the three calls. Each is made twice per round, so the
    // first has to load the form and the second has to find it.
    const std::pair<const char*, void (platform::WindowSystem::*)(std::string_view)> steps[] = {
        {"show", &platform::WindowSystem::show},
        {"hide", &platform::WindowSystem::hide},
        {"enable", &platform::WindowSystem::enable},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        // Does nothing in the first round. In later rounds it closes the form the previous step
        // loaded, which is the only one, so the system has ended by then and must still be able to
        // load a form again.
        windows->close("frmTwo");
        // Assigning an empty record sets the counts back to zero and keeps the map entry, which
        // the factory looks up again for the next form.
        records["frmTwo"] = {};
        ((*windows).*step)("frmTwo");
        ((*windows).*step)("frmTwo");
        EXPECT_EQ(records["frmTwo"].made, 1);
        EXPECT_EQ(records["frmTwo"].loads, 1);
        EXPECT_TRUE(windows->isLoaded("frmTwo"));
        EXPECT_EQ(windows->isVisible("frmTwo"), std::string_view(what) == "show");
    }
}

// Loading raises no resize; the first show raises one, and neither a show after a hide nor a show
// of a visible window adds another. Layout code in a resize handler can therefore count on running
// once before the user sees the window.
TEST_P(WindowSystemContract, TheFirstShowRaisesTheResizeOnce) {
    loaded("frmOne");
    EXPECT_EQ(records["frmOne"].resizes, 0);
    windows->show("frmOne");
    EXPECT_EQ(records["frmOne"].resizes, 1);
    windows->hide("frmOne");
    windows->show("frmOne");
    windows->show("frmOne");
    EXPECT_EQ(records["frmOne"].resizes, 1);
}

// Reading a public member must not load the window, unlike show, hide and enable: the made count
// stays 0. An unknown member name reads as empty too, and closing the window takes the value away
// again.
TEST_P(WindowSystemContract, PublicMembersReadEmptyUntilTheWindowIsLoaded) {
    scripts["frmTwo"].alias = "wendry";
    EXPECT_EQ(windows->publicText("frmTwo", "alias"), "");
    EXPECT_FALSE(windows->isLoaded("frmTwo"));
    EXPECT_EQ(records["frmTwo"].made, 0);
    windows->load("frmTwo");
    EXPECT_EQ(windows->publicText("frmTwo", "alias"), "wendry");
    EXPECT_EQ(windows->publicText("frmTwo", "other"), "");
    windows->close("frmTwo");
    EXPECT_EQ(windows->publicText("frmTwo", "alias"), "");
}

TEST_P(WindowSystemContract, TheProgramEndsWhenTheLastLoadedWindowCloses) {
    loaded("frmOne");
    loaded("frmTwo");
    windows->show("frmOne");

    windows->close("frmTwo"); // hidden, still counts as loaded until closed
    EXPECT_EQ(records["frmTwo"].unloads, 1);
    EXPECT_FALSE(windows->isLoaded("frmTwo"));
    EXPECT_FALSE(windows->ended());

    // Closing it a second time must not run the unload step again or count as another window gone.
    windows->close("frmTwo");
    EXPECT_EQ(records["frmTwo"].unloads, 1);
    windows->hide("frmOne"); // a hidden window keeps the program going as well
    EXPECT_FALSE(windows->ended());
    windows->close("frmOne");
    EXPECT_EQ(records["frmOne"].unloads, 1);
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
}

// Covers a window that is defined but not loaded and a name that was never defined. Neither close
// may create a form, throw, or be mistaken for the last window going.
TEST_P(WindowSystemContract, ClosingAWindowThatIsNotLoadedDoesNothing) {
    loaded("frmOne");
    windows->close("frmTwo");
    windows->close("frmNobody");
    EXPECT_FALSE(windows->ended());
    EXPECT_TRUE(windows->isLoaded("frmOne"));
    EXPECT_EQ(records["frmOne"].unloads, 0);
    EXPECT_EQ(records["frmTwo"].made, 0);
}

TEST_P(WindowSystemContract, AClosingWindowThatClosesItselfAgainIsClosedOnce) {
    // Both closes happen while frmOne is still closing. The nested close of frmOne has to be
    // recognised as already under way, or the handler would call itself without end. The nested
    // close of frmTwo has to go through in full, and the program ends only once both are gone.
    scripts["frmOne"].on_unload = [](platform::Form& form) {
        form.system().close("frmTwo");
        form.system().close("frmOne");
    };
    loaded("frmOne");
    loaded("frmTwo");
    windows->close("frmOne");
    EXPECT_EQ(records["frmOne"].unloads, 1);
    EXPECT_EQ(records["frmTwo"].unloads, 1);
    EXPECT_FALSE(windows->isLoaded("frmOne"));
    EXPECT_FALSE(windows->isLoaded("frmTwo"));
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
}

// Comes in through the backend as a user's request and not through close(), yet has to arrive at
// the same result: one unload, no form left and exit status 0, with no message shown.
TEST_P(WindowSystemContract, AUserCloseRunsTheCloseHandlerOnceAndDestroysTheWindow) {
    loaded("frmOne");
    windows->show("frmOne");
    backend->requestClose(*windows, "frmOne");
    EXPECT_EQ(records["frmOne"].unloads, 1);
    EXPECT_FALSE(windows->isLoaded("frmOne"));
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
    EXPECT_TRUE(message_box->shown.empty());
}

TEST_P(WindowSystemContract, AWindowClosedByItsOwnHandlerLivesUntilTheHandlerReturns) {
    std::string name_after_close;
    scripts["frmOne"].on_click = [&](platform::Form& form, const std::string&, int) {
        form.system().close("frmOne");
        // Reads from the form after its own close. If close destroyed the form at once, this would
        // touch freed memory, so destruction has to wait until the handler has returned.
        name_after_close = form.definition().name;
    };
    loaded("frmOne");
    // Keeps the program from ending, so the test sees one window go without the end of the program
    // mixed in.
    loaded("frmTwo");
    windows->show("frmOne");
    backend->click(*windows, "frmOne", "lblText", -1);
    EXPECT_EQ(name_after_close, "frmOne");
    EXPECT_FALSE(windows->isLoaded("frmOne"));
    EXPECT_FALSE(windows->ended());
}

// ---------------------------------------------------------------------------
// Controls and geometry

TEST_P(WindowSystemContract, GeometryReadsBackExactlyAsSet) {
    platform::Window& window = loaded("frmOne");
    platform::Control& bar = window.control("lblBar");
    const Twips start = 15.0f / twips_per_unit_across;
    EXPECT_EQ(bar.width(), start);
    Twips expected = start;
    // The control and the expected value go through the same additions, so they stay equal only if
    // the backend keeps the number as given. One that stored pixels or whole units would drift
    // from the start of about 0.484, and over 200 steps the error would add up.
    for (int tick = 0; tick < 200; ++tick) {
        bar.setWidth(bar.width() + 1);
        expected += 1;
        ASSERT_EQ(bar.width(), expected) << "after step " << tick + 1;
    }

    platform::Control& text = window.control("lblText");
    // These fractions are sums of powers of two and so are held exactly in floating point, which
    // makes plain equality the right test. A negative position and a height below one must be kept
    // as well, not clamped.
    text.setLeft(1234.5f);
    text.setTop(-7.25f);
    text.setWidth(3000.125f);
    text.setHeight(0.5f);
    EXPECT_EQ(text.left(), 1234.5f);
    EXPECT_EQ(text.top(), -7.25f);
    EXPECT_EQ(text.width(), 3000.125f);
    EXPECT_EQ(text.height(), 0.5f);
    text.setVisible(false);
    EXPECT_FALSE(text.visible());
    // visible() reports the control's own flag, not whether it can be seen; the click test covers
    // the effect of the hidden frame.
    EXPECT_EQ(window.control("lblInHidden").visible(), true); // its frame is the hidden one
}

TEST_P(WindowSystemContract, SettingTheOuterSizeRaisesTheResizeBeforeReturning) {
    // Like a minimum size: the handler pushes the size back up, nested.
    scripts["frmOne"].on_resize = [](platform::Form& form) {
        // The comparison is what ends the nesting: the inner call sees 5000, which is not below
        // 5000, and returns without setting anything.
        if (form.window().width() < 5000)
            form.window().setWidth(5000);
    };
    platform::Window& window = loaded("frmOne");
    const int before = records["frmOne"].resizes;
    window.setWidth(3000);
    // Setting 3000 raises the first resize, whose handler sets 5000 and so raises the second
    // before the outer call returns. The window has not been shown, so a resize set by code is
    // raised in a hidden window too.
    EXPECT_EQ(records["frmOne"].resizes, before + 2);
    EXPECT_EQ(window.width(), 5000);

    window.setHeight(4000.5f);
    EXPECT_EQ(records["frmOne"].resizes, before + 3);
    EXPECT_EQ(window.height(), 4000.5f);
    window.setHeight(4000.5f); // the same size is raised again
    EXPECT_EQ(records["frmOne"].resizes, before + 4);
}

TEST_P(WindowSystemContract, AUserResizeIsNotifiedWithTheNewOuterSize) {
    platform::Window& window = loaded("frmOne");
    windows->show("frmOne");
    std::pair<Twips, Twips> seen;
    // Installed after the show, so the resize raised by the first show is not what ends up in
    // seen. The count is taken after the show for the same reason.
    scripts["frmOne"].on_resize = [&](platform::Form& form) {
        seen = {form.window().width(), form.window().height()};
    };
    const int before = records["frmOne"].resizes;
    backend->resize(*windows, "frmOne", 9000, 6000);
    EXPECT_EQ(records["frmOne"].resizes, before + 1);
    EXPECT_EQ(seen, (std::pair<Twips, Twips>{9000, 6000}));
    EXPECT_EQ(window.width(), 9000);
    EXPECT_EQ(window.height(), 6000);
}

// A change of state has no event of its own: it arrives through the resize handler, where the new
// state must already be readable. Backends may raise it more than once on the way, so only the
// last state seen is checked.
TEST_P(WindowSystemContract, AUserStateChangeIsNotifiedWithTheNewState) {
    platform::Window& window = loaded("frmOne");
    windows->show("frmOne");
    EXPECT_EQ(window.state(), platform::WindowState::Normal);
    std::vector<platform::WindowState> seen;
    scripts["frmOne"].on_resize = [&](platform::Form& form) {
        seen.push_back(form.window().state());
    };
    backend->changeState(*windows, "frmOne", platform::WindowState::Minimized);
    EXPECT_EQ(window.state(), platform::WindowState::Minimized);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), platform::WindowState::Minimized);

    seen.clear();
    backend->changeState(*windows, "frmOne", platform::WindowState::Normal);
    EXPECT_EQ(window.state(), platform::WindowState::Normal);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), platform::WindowState::Normal);
}

TEST_P(WindowSystemContract, IndexedSetsCountTheirElementsAndRefuseOthers) {
    platform::Window& window = loaded("frmOne");
    // A control defined without an index is not a set of one: it counts 0, the same as a name that
    // does not exist. The count alone cannot tell those two apart.
    EXPECT_EQ(window.count("lblItem"), 3);
    EXPECT_EQ(window.count("lblText"), 0);
    EXPECT_EQ(window.count("lblMissing"), 0);
    EXPECT_EQ(window.control("lblItem", 2).top(), 1200);
    // In turn: an index past the end, a set asked for without an index (-1), a single control
    // asked for with one, and an unknown name. All four must give the same kind of error.
    for (const auto& [name, index] :
         Clicks{{"lblItem", 3}, {"lblItem", -1}, {"lblText", 0}, {"lblMissing", -1}}) {
        SCOPED_TRACE(name + "(" + std::to_string(index) + ")");
        try {
            window.control(name, index);
            // Reached only when control() returned instead of throwing, which would otherwise let
            // the case pass unnoticed.
            ADD_FAILURE() << "the control does not exist";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.kind(), platform::ErrorKind::OutOfRange);
        }
    }
    EXPECT_THROW(window.control("lblItem"), platform::Error);
}

TEST_P(WindowSystemContract, AutosizedLabelsTakeTheSizeOfTheirTextInTheirContainersUnits) {
    platform::Window& window = loaded("frmOne");
    windows->show("frmOne");
    platform::Control& fit = window.control("lblFit");
    platform::Control& fit_in_box = window.control("lblFitInBox");
    // The designed size holds until a caption is set.
    EXPECT_EQ(fit.width(), 150);

    fit.setCaption("Now loading");
    fit_in_box.setCaption("Now loading");
    const Twips width = fit.width();
    const Twips height = fit.height();
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    // The label in the box reports its width in units of 30.975 twips, so multiplying brings it
    // back to the width of lblFit. Converting divides and may round in the last digit, hence the
    // tolerant comparison instead of exact equality.
    EXPECT_FLOAT_EQ(fit_in_box.width() * twips_per_unit_across, width);
    EXPECT_FLOAT_EQ(fit_in_box.height() * twips_per_unit_down, height);
    EXPECT_EQ(fit.left(), 150);
    EXPECT_EQ(fit.top(), 2700);

    fit.setCaption("Now loading the feed");
    EXPECT_GT(fit.width(), width);
    EXPECT_EQ(fit.height(), height); // still one line
    fit.setCaption("Now loading");
    // Going back to the first caption must give exactly the first width: the size follows the
    // present text, not the widest text so far.
    EXPECT_EQ(fit.width(), width);

    // Without autosize the designed size stays, however long the text.
    platform::Control& fixed = window.control("lblText");
    fixed.setCaption("a caption far longer than the label is wide");
    EXPECT_EQ(fixed.width(), 1500);
    EXPECT_EQ(fixed.height(), 255);
}

// ---------------------------------------------------------------------------
// The screen

TEST_P(WindowSystemContract, TheScreenFollowsTheLastVisibilityAskedForOnceTheLoopComesRound) {
    platform::Window& window = loaded("frmOne");
    backend->settle(*windows);
    // A loaded window that was never shown leaves no trace on the screen, even after the loop has
    // run.
    EXPECT_EQ(backend->screen(), std::vector<std::string>{});

    windows->show("frmOne");
    windows->hide("frmOne");
    // The system answers at once with the visibility last asked for, while the screen log stays as
    // it was until settle() lets the loop run. Code must not take one for the other.
    EXPECT_FALSE(windows->isVisible("frmOne"));
    windows->show("frmOne");
    EXPECT_TRUE(windows->isVisible("frmOne"));
    EXPECT_TRUE(window.visible());
    EXPECT_EQ(backend->screen(), std::vector<std::string>{}); // not before the loop comes round
    backend->settle(*windows);
    EXPECT_EQ(backend->screen(), std::vector<std::string>{"frmOne shown"});

    // Hidden and shown again, or another shown and hidden again, before the loop comes
    // round: nothing reaches the screen.
    windows->hide("frmOne");
    EXPECT_FALSE(window.visible());
    windows->show("frmOne");
    windows->show("frmTwo");
    windows->hide("frmTwo");
    backend->settle(*windows);
    // The log is cumulative, so an unchanged list means that no flicker was drawn. Loading frmTwo
    // through show does not count as showing it on the screen.
    EXPECT_EQ(backend->screen(), std::vector<std::string>{"frmOne shown"});

    windows->hide("frmOne");
    backend->settle(*windows);
    EXPECT_EQ(backend->screen(), (std::vector<std::string>{"frmOne shown", "frmOne hidden"}));
}

TEST_P(WindowSystemContract, TheScreenTakesOnlyTheLastVisibilityAskedForInAHandler) {
    scripts["frmOne"].on_load = [](platform::Form& form) {
        // Ticks of a stopped timer are not delivered, so the handler below would never run without
        // this.
        form.window().control("tmrTick").setEnabled(true);
    };
    loaded("frmOne");
    loaded("frmTwo");
    windows->show("frmOne");
    backend->settle(*windows);
    ASSERT_EQ(backend->screen(), std::vector<std::string>{"frmOne shown"});
    struct Case {
        const char* what;
        std::vector<bool> asked;         ///< frmOne shown (true) or hidden, in one tick's handler
        std::vector<std::string> screen; ///< what the screen shows of it
    };
    // The rows build on each other. frmOne starts shown and frmTwo hidden; the first two rows end
    // where they began, the third swaps the windows, and the fourth swaps them back, so it works
    // only after the third.
    const Case cases[] = {
        {"hidden and shown again", {false, true}, {}},
        {"the other shown and hidden again", {}, {}},
        {"hidden, then the other shown", {false}, {"frmOne hidden", "frmTwo shown"}},
        {"shown, the other hidden", {true}, {"frmOne shown", "frmTwo hidden"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = backend->screen().size();
        std::vector<std::string> during;
        scripts["frmOne"].on_timer = [&](platform::Form& form, const std::string&) {
            platform::WindowSystem& system = form.system();
            for (bool shown : c.asked) {
                if (shown)
                    system.show("frmOne");
                else
                    system.hide("frmOne");
            }
            // An empty list stands for the row about the other window alone. Otherwise frmTwo gets
            // the opposite of the last request for frmOne: {false, true} ends in true, so frmTwo,
            // already hidden, is asked to hide and nothing changes.
            if (c.asked.empty()) {
                system.show("frmTwo");
                system.hide("frmTwo");
            } else if (c.asked.back()) {
                system.hide("frmTwo");
            } else {
                system.show("frmTwo");
            }
            // Copied inside the handler, since by the time tick() returns the screen may already
            // have followed.
            during = backend->screen();
        };
        backend->tick(*windows, "frmOne", "tmrTick");
        backend->settle(*windows);
        const std::vector<std::string> screen = backend->screen();
        ASSERT_GE(screen.size(), before);
        // Nothing reached the screen while the handler ran.
        EXPECT_EQ(during.size(), before);
        // Compares only what this row added to the log. Checking that the log has not shrunk comes
        // first, because the start iterator would otherwise lie past the end.
        EXPECT_EQ(std::vector<std::string>(screen.begin() + static_cast<std::ptrdiff_t>(before),
                                           screen.end()),
                  c.screen);
    }
    EXPECT_EQ(records["frmOne"].ticks, 4);
    EXPECT_TRUE(message_box->shown.empty());
}

TEST_P(WindowSystemContract, AClosedWindowLeavesTheScreenAtOnceAndAPendingShowDoesNotBringItBack) {
    loaded("frmOne");
    loaded("frmTwo");
    windows->show("frmOne");
    backend->settle(*windows);
    ASSERT_EQ(backend->screen(), std::vector<std::string>{"frmOne shown"});

    windows->hide("frmOne");
    windows->show("frmOne");
    // Closing does not wait for the loop as hide does: the screen entry is expected straight away.
    // The show still pending for the window must then be dropped, or settle() would act on a
    // window that is gone.
    windows->close("frmOne");
    EXPECT_EQ(backend->screen(), (std::vector<std::string>{"frmOne shown", "frmOne hidden"}));
    backend->settle(*windows);
    EXPECT_EQ(backend->screen(), (std::vector<std::string>{"frmOne shown", "frmOne hidden"}));
    EXPECT_FALSE(windows->isLoaded("frmOne"));
    EXPECT_FALSE(windows->ended());
}

// ---------------------------------------------------------------------------
// Events

TEST_P(WindowSystemContract, ClicksReachTheShownLabelsWithTheirIndex) {
    platform::Window& window = loaded("frmOne");
    windows->show("frmOne");
    struct Case {
        const char* control;
        int index;
        Clicks raised;
    };
    // An empty list means that no click may be raised. An index of -1 goes with a control that has
    // none, and the handler must receive that same value.
    const Case cases[] = {
        {"lblItem", 2, {{"lblItem", 2}}},
        {"lblItem", 0, {{"lblItem", 0}}},
        {"lblText", -1, {{"lblText", -1}}},
        {"lblHidden", -1, {}},
        {"lblInHidden", -1, {}}, // visible, but in a hidden frame
        {"imgLogo", -1, {}},     // no label
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        records["frmOne"].clicks.clear();
        backend->click(*windows, "frmOne", c.control, c.index);
        EXPECT_EQ(records["frmOne"].clicks, c.raised);
    }

    records["frmOne"].clicks.clear();
    // Two ways to lose a click at run time: first the label is hidden in a shown window, then the
    // label is visible again but its window is hidden.
    window.control("lblText").setVisible(false);
    backend->click(*windows, "frmOne", "lblText", -1);
    window.control("lblText").setVisible(true);
    windows->hide("frmOne");
    backend->click(*windows, "frmOne", "lblText", -1);
    EXPECT_EQ(records["frmOne"].clicks, Clicks{});
    EXPECT_FALSE(windows->ended());
}

TEST_P(WindowSystemContract, TimersTickOnlyWhileEnabledAndAlsoInAHiddenWindow) {
    std::vector<std::string> ticked;
    scripts["frmOne"].on_timer = [&](platform::Form&, const std::string& timer) {
        ticked.push_back(timer);
    };
    platform::Control& timer = loaded("frmOne").control("tmrTick");
    EXPECT_FALSE(timer.enabled()); // a timer starts stopped
    // Asks for a tick while the timer is stopped. The backend has to go by the timer's state and
    // drop it, not call the handler because the test asked.
    backend->tick(*windows, "frmOne", "tmrTick");
    EXPECT_EQ(records["frmOne"].ticks, 0);

    timer.setEnabled(true);
    EXPECT_TRUE(timer.enabled());
    backend->tick(*windows, "frmOne", "tmrTick");
    EXPECT_EQ(ticked, std::vector<std::string>{"tmrTick"});

    timer.setEnabled(false);
    EXPECT_FALSE(timer.enabled());
    backend->tick(*windows, "frmOne", "tmrTick");
    EXPECT_EQ(records["frmOne"].ticks, 1);
    EXPECT_FALSE(windows->isVisible("frmOne"));

    platform::Control& label = windows->form("frmOne")->window().control("lblText");
    // Setting the flag on a label is accepted without an error and has no effect.
    label.setEnabled(true);
    EXPECT_FALSE(label.enabled()); // only timers are ever enabled
}

/// Where a handler throws: the event that runs it, and how the test makes it throw.
struct Failure {
    const char* what;
    // Installs a handler that calls the given function in place of its usual work. The matching
    // deliver has to raise the same event, or the failure would never happen.
    std::function<void(Script&, std::function<void()>)> arm;
    std::function<void(Backend&, platform::WindowSystem&)> deliver;
};

// Crosses four events with two kinds of exception, eight rounds in all. Whatever the pairing, the
// outcome must be the same: one message, one log entry, every window hidden, timers stopped and
// exit status 1.
TEST_P(WindowSystemContract, AnErrorLeavingAnyHandlerIsReportedAndEndsTheProgram) {
    const Failure failures[] = {
        {"a click",
         [](Script& script, std::function<void()> fail) {
             script.on_click = [fail](platform::Form&, const std::string&, int) { fail(); };
         },
         [](Backend& b, platform::WindowSystem& w) { b.click(w, "frmOne", "lblItem", 0); }},
        {"a tick",
         [](Script& script, std::function<void()> fail) {
             script.on_timer = [fail](platform::Form&, const std::string&) { fail(); };
         },
         [](Backend& b, platform::WindowSystem& w) { b.tick(w, "frmOne", "tmrTick"); }},
        {"a user's resize",
         [](Script& script, std::function<void()> fail) {
             script.on_resize = [fail](platform::Form&) { fail(); };
         },
         [](Backend& b, platform::WindowSystem& w) { b.resize(w, "frmOne", 9000, 6000); }},
        {"a user's close",
         [](Script& script, std::function<void()> fail) {
             script.on_unload = [fail](platform::Form&) { fail(); };
         },
         [](Backend& b, platform::WindowSystem& w) { b.requestClose(w, "frmOne"); }},
    };
    struct Thrown {
        const char* what;
        std::function<void()> fail;
        const char* message;
        const char* kind;
    };
    // The program's own error is logged under the name of its kind, here "File not found: the copy
    // is missing". A standard exception has no kind and is logged as "Error: out of paper".
    const Thrown thrown[] = {
        {"an error of the program",
         [] { throw platform::Error(platform::ErrorKind::FileNotFound, "the copy is missing"); },
         "the copy is missing", "File not found"},
        {"any other exception", [] { throw std::runtime_error("out of paper"); }, "out of paper",
         "Error"},
    };
    for (const Failure& failure : failures) {
        for (const Thrown& error : thrown) {
            SCOPED_TRACE(std::string(failure.what) + ", " + error.what);
            auto services = test_support::makeTestServices();
            message_box = services.message_box;
            // Each round ends its program for good, so the next one needs a new system. The old
            // one is replaced before the maps are cleared, because its forms work on entries of
            // those maps.
            windows = backend->make(std::move(services.services));
            scripts.clear();
            records.clear();
            for (const char* name : {"frmOne", "frmTwo"}) {
                windows->define(name, [this, name](platform::WindowSystem& system) {
                    return std::make_unique<ScriptedForm>(system, plainWindow(name), scripts[name],
                                                          records[name]);
                });
            }
            for (const char* name : {"frmOne", "frmTwo"}) {
                // Done before the handler is armed: the first show raises a resize, which in the
                // resize round would throw here instead of in deliver(). Both timers run so that
                // the report can show them being stopped.
                windows->show(name);
                windows->form(name)->window().control("tmrTick").setEnabled(true);
            }
            platform::Window& one = windows->form("frmOne")->window();
            platform::Window& two = windows->form("frmTwo")->window();
            // The caption is set just before the throw, which shows that work done ahead of an
            // error is kept, not rolled back.
            failure.arm(scripts["frmOne"], [&, fail = error.fail] {
                one.control("lblText").setCaption("done before the error");
                fail();
            });
            struct AtReport {
                std::string caption;
                bool one_visible, two_visible, one_ticking, two_ticking, ended;
            };
            std::vector<AtReport> at_report;
            // Takes its picture while the message is being shown, since the state afterwards could
            // not tell whether the windows were hidden before or after the reader saw the text.
            message_box->on_show = [&] {
                at_report.push_back({one.control("lblText").caption(), one.visible(), two.visible(),
                                     one.control("tmrTick").enabled(),
                                     two.control("tmrTick").enabled(), windows->ended()});
            };

            testing::internal::CaptureStderr();
            failure.deliver(*backend, *windows);
            // Fetched before the first assertion: a failing ASSERT leaves the test at once and
            // would leave stderr captured for the tests that follow.
            const std::string log = testing::internal::GetCapturedStderr();

            // The reader gets the message alone; the kind of error is for the log.
            ASSERT_EQ(message_box->shown.size(), 1u);
            EXPECT_EQ(message_box->shown[0].text, error.message);
            EXPECT_NE(log.find(std::string(error.kind) + ": " + error.message), std::string::npos)
                << log;
            EXPECT_EQ(message_box->shown[0].title, "prjRss");
            ASSERT_EQ(at_report.size(), 1u);
            EXPECT_EQ(at_report[0].caption, "done before the error");
            EXPECT_FALSE(at_report[0].one_visible);
            // frmTwo had no part in the failure, but one error stops the whole program, so it is
            // hidden and its timer stopped as well.
            EXPECT_FALSE(at_report[0].two_visible);
            EXPECT_FALSE(at_report[0].one_ticking);
            EXPECT_FALSE(at_report[0].two_ticking);
            EXPECT_TRUE(windows->ended());
            EXPECT_EQ(windows->exitStatus(), 1);

            // Once ended, nothing more is handled, whatever the windows still hold.
            const Record before = records["frmTwo"];
            // Showing the window and starting its timer again removes the other reasons for an
            // event to be dropped. If the counts still do not move, it is because the program has
            // ended.
            windows->show("frmTwo");
            two.control("tmrTick").setEnabled(true);
            backend->click(*windows, "frmTwo", "lblText", -1);
            backend->tick(*windows, "frmTwo", "tmrTick");
            backend->requestClose(*windows, "frmTwo");
            EXPECT_EQ(records["frmTwo"].clicks, before.clicks);
            EXPECT_EQ(records["frmTwo"].ticks, before.ticks);
            EXPECT_EQ(records["frmTwo"].unloads, before.unloads);
            EXPECT_EQ(message_box->shown.size(), 1u);
            EXPECT_EQ(windows->exitStatus(), 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Starting

TEST_P(WindowSystemContract, AnErrorInTheStartUpLoadEndsTheRunBeforeAnyWindowShows) {
    scripts["frmOne"].on_load = [](platform::Form&) {
        throw platform::Error(platform::ErrorKind::Overflow, "too big");
    };
    // Starts as true so that the check below fails if the message box never runs the callback.
    bool shown_at_report = true;
    message_box->on_show = [&] { shown_at_report = windows->isVisible("frmOne"); };
    testing::internal::CaptureStderr();
    // Returns by itself, because the failed load ends the program before there is a loop to wait
    // in. The resize count of 0 confirms that the window was never shown.
    EXPECT_EQ(windows->run("frmOne"), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(message_box->shown.size(), 1u);
    EXPECT_EQ(message_box->shown[0].text, "too big");
    EXPECT_NE(log.find("Overflow: too big"), std::string::npos) << log;
    EXPECT_FALSE(shown_at_report);
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(records["frmOne"].resizes, 0);
}

// Here the test itself is the caller and no handler is running, so the error is the caller's to
// deal with. No message appears and the program goes on, unlike the same error in a load made by
// run().
TEST_P(WindowSystemContract, ALoadOutsideAHandlerPassesItsErrorToTheCaller) {
    scripts["frmOne"].on_load = [](platform::Form&) {
        throw platform::Error(platform::ErrorKind::OutOfRange, "no such slot");
    };
    EXPECT_THROW(windows->load("frmOne"), platform::Error);
    EXPECT_TRUE(message_box->shown.empty());
    EXPECT_FALSE(windows->ended());
}

TEST_P(WindowSystemContract, RunShowsTheStartUpWindowOnlyWhenItIsStillLoaded) {
    // Closes the start-up window from its own load step. It was the only one loaded, so the
    // program has ended normally: run() must neither show the window nor enter the loop, and it
    // returns 0.
    scripts["frmOne"].on_load = [this](platform::Form&) { windows->close("frmOne"); };
    EXPECT_EQ(windows->run("frmOne"), 0);
    EXPECT_TRUE(windows->ended());
    EXPECT_FALSE(windows->isLoaded("frmOne"));
    EXPECT_EQ(records["frmOne"].resizes, 0);
    EXPECT_TRUE(message_box->shown.empty());
}

// ---------------------------------------------------------------------------
// Waiting for another thread

TEST_P(WindowSystemContract, AHandlersWaitEndsWhenTheOtherThreadsWorkIsDone) {
    // Atomic because the worker writes it while the waiting thread keeps reading it.
    std::atomic<bool> done{false};
    bool finished_wait = false;
    int asked_when_done = 0;
    scripts["frmOne"].on_click = [&](platform::Form& form, const std::string&, int) {
        std::thread worker([&done] {
            // Gives the wait time to start with the work unfinished, so that it really has to wait
            // and ask again.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        });
        finished_wait = form.system().waitResponsive([&done] { return done.load(); });
        // The join comes before the handler returns, since destroying a thread that is still
        // joinable terminates the process.
        worker.join();
        // Work done already: asked once, nothing else runs.
        EXPECT_TRUE(form.system().waitResponsive([&asked_when_done] {
            ++asked_when_done;
            return true;
        }));
    };
    loaded("frmOne");
    windows->show("frmOne");

    backend->click(*windows, "frmOne", "lblText", -1);

    EXPECT_TRUE(done);
    EXPECT_TRUE(finished_wait);
    EXPECT_EQ(asked_when_done, 1);
    EXPECT_EQ(records["frmOne"].clicks, (Clicks{{"lblText", -1}}));
    EXPECT_FALSE(windows->ended());
}

TEST_P(WindowSystemContract, ACloseDuringAWaitEndsItAndIsLeftToTheWaitingHandler) {
    struct Seen {
        bool waited;
        bool loaded;
        bool visible;
        int unloads;
        bool next_wait;
    };
    // Stays empty if the handler never runs, so a click that was not delivered is not confused
    // with a wait that gave wrong results.
    std::optional<Seen> seen;
    scripts["frmOne"].on_click = [&](platform::Form& form, const std::string&, int) {
        // Only queues the request: it is meant to arrive during the wait below. requestClose() is
        // the call used outside handlers.
        backend->postClose(*windows, "frmOne");
        // The work never ends by itself; should the close not come, the wait would
        // hang, so it gives up long after any close could have arrived.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The result tells the two endings apart: true when the work is done, false when a close
        // cut the wait short. Running into the time limit would give true and fail the test
        // instead of hanging it.
        const bool waited = form.system().waitResponsive(
            [&] { return std::chrono::steady_clock::now() > give_up; });
        // The request was used up by that wait: the next one ends when its work does.
        int asked = 0;
        // Answers false the first time and true the second, so the wait has to go on past its
        // first question. A request left over from before would end it with false.
        const bool next_wait = form.system().waitResponsive([&asked] { return ++asked > 1; });
        seen = Seen{waited, windows->isLoaded("frmOne"), windows->isVisible("frmOne"),
                    records["frmOne"].unloads, next_wait};
    };
    loaded("frmOne");
    windows->show("frmOne");

    backend->click(*windows, "frmOne", "lblText", -1);

    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->waited);
    EXPECT_TRUE(seen->loaded);
    EXPECT_TRUE(seen->visible);
    EXPECT_EQ(seen->unloads, 0);
    EXPECT_TRUE(seen->next_wait);
    // Not carried out later either: closing is the waiting handler's decision.
    EXPECT_TRUE(windows->isLoaded("frmOne"));
    // The handler has returned by now, so a backend that merely put the close off until then would
    // be caught here.
    EXPECT_EQ(records["frmOne"].unloads, 0);
    EXPECT_FALSE(windows->ended());

    // Outside a wait the user's close goes through as ever.
    backend->requestClose(*windows, "frmOne");
    EXPECT_EQ(records["frmOne"].unloads, 1);
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
    EXPECT_TRUE(message_box->shown.empty());
}

} // namespace contract
