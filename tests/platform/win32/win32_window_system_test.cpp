// What only the Win32 window system shows, with real windows (under Wine on
// Xvfb in CI): the twips it is given become the pixels the window shows at its
// DPI, the system's own messages (sizes from outside, the title bar's close,
// ticks from the clock with painting between them) reach the forms, clicks
// reach the topmost label drawn under the pointer, and the pictures, cursor,
// fonts and accessible objects are the system's. The rules that every window
// system keeps are the contract's, which win32_contract_test.cpp runs here.
#include "platform/win32/win32_window_system.h"

#include "platform/errors.h"
#include "platform/win32/msaa_read.h"
#include "platform/win32/win32_accessibility.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ControlDef;
using platform::ControlKind;
using platform::Twips;

// A form that counts the events it receives and then runs an optional callback. The count goes up
// before the callback, so a callback that reads f.ticks sees the number of the tick being handled.
// Callbacks left empty are skipped, since calling an empty std::function throws.
class ScriptedForm : public platform::Form {
public:
    // Keeps only a reference to the definition, which therefore has to outlive the form; the
    // fixture's definitions_ sees to that.
    ScriptedForm(platform::WindowSystem& system, const platform::WindowDef& def)
        : Form(system), def_(def) {}
    const platform::WindowDef& definition() const override { return def_; }
    void Form_Resize() override {
        ++resizes;
        if (on_resize)
            on_resize(*this);
    }
    void Form_Unload() override { ++unloads; }
    // Recorded as name(index), so one string tells members of a control array apart. A control
    // defined without an index is recorded with -1, as in "lblOver(-1)".
    void Click(std::string_view control, int index) override {
        clicks.push_back(std::string(control) + "(" + std::to_string(index) + ")");
        if (on_click)
            on_click(*this);
    }
    // The timer's name is ignored, so ticks of several timers would be added together; the
    // definitions in these tests have at most one.
    void Timer(std::string_view) override {
        ++ticks;
        if (on_tick)
            on_tick(*this);
    }

    int resizes = 0;
    int unloads = 0;
    int ticks = 0;
    std::vector<std::string> clicks;
    std::function<void(ScriptedForm&)> on_resize;
    std::function<void(ScriptedForm&)> on_click;
    std::function<void(ScriptedForm&)> on_tick;

private:
    const platform::WindowDef& def_;
};

// Builds the window most tests here use: overlapping labels, a control array, a picture box with
// its own scale, a self-sizing label, a picture and a timer. Positions are in twips, 15 to a pixel
// at 96 DPI.
platform::WindowDef plainWindow(const std::string& name, platform::FrameStyle frame) {
    platform::WindowDef def{.name = name,
                            .frame = frame,
                            .client_width = 6000,
                            .client_height = 4500,
                            .icon_base = ":/icons/prjrss"};
    // lblOver lies on top of the left half of lblUnder.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblOver",
                            .left = 150,
                            .top = 300,
                            .width = 1500,
                            .height = 255,
                            .text = "over",
                            .cursor = platform::CursorShape::Hand});
    // Same corner as lblOver but twice as wide, so only the part from 1650 to 3150 twips can be
    // clicked while lblOver is visible.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblUnder",
                            .left = 150,
                            .top = 300,
                            .width = 3000,
                            .height = 255,
                            .text = "under"});
    // Tops at 900 and 1200 with a height of 255 leave 45 twips between the two, so the middle of
    // one is never inside the other.
    for (int i = 0; i < 2; ++i)
        def.controls.push_back({.kind = ControlKind::Label,
                                .name = "lblItem",
                                .index = i,
                                .left = 150,
                                .top = static_cast<Twips>(900 + 300 * i),
                                .width = 3000,
                                .height = 255});
    // The container is named before it is defined further down, because the list is in stacking
    // order and the bar lies above its box. Its width is in the box's units: 100 of 200 is half.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblBar",
                            .container = "picTrough",
                            .width = 100,
                            .height = 375,
                            .opaque = true});
    // The scale of 200 units covers the width inside the border: 6060 less 30 twips on either side
    // is 6000, or 30 twips to a unit.
    def.controls.push_back({.kind = ControlKind::PictureBox,
                            .name = "picTrough",
                            .left = 360,
                            .top = 2160,
                            .width = 6060,
                            .height = 375,
                            .border = platform::Border::Sunken,
                            .scale_width = 200,
                            .scale_height = 315});
    // Starts at a single pixel at 96 DPI, so whatever size it has later came from its text.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblAuto",
                            .left = 150,
                            .top = 3000,
                            .width = 15,
                            .height = 15,
                            .autosize = true});
    def.controls.push_back({.kind = ControlKind::Image,
                            .name = "imgLogo",
                            .left = 150,
                            .top = 3300,
                            .width = 1500,
                            .height = 600,
                            .picture = ":/logos/ostrel.jpg"});
    // Nothing ticks until a test enables the timer; TimerTicksUntilDisabled checks that it starts
    // disabled.
    def.controls.push_back({.kind = ControlKind::Timer, .name = "tmrTick", .interval_ms = 10});
    return def;
}

/// A window as the main window and the splash are built, for what a screen
/// reader reads: defined in stacking order, which is not the reading order.
platform::WindowDef readableWindow(const std::string& name, platform::FrameStyle frame) {
    using platform::ControlRole;
    platform::WindowDef def{
        .name = name, .frame = frame, .client_width = 7500, .client_height = 6000};
    // Defined first although it lies lowest, and hidden: it must be read last and be marked
    // invisible rather than left out.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblFooter",
                            .top = 5400,
                            .width = 6000,
                            .height = 255,
                            .text = "Built by us",
                            .visible = false,
                            .role = ControlRole::Link});
    // Counts down, so item 1 (top 1800) is defined before item 0 (top 720). A reader that went by
    // the order of definition would get them the wrong way round.
    for (int i = 1; i >= 0; --i) {
        const auto top = static_cast<Twips>(720 + 1080 * i);
        def.controls.push_back({.kind = ControlKind::Label,
                                .name = "lblTitle",
                                .index = i,
                                .top = top,
                                .width = 6000,
                                .height = 255,
                                .text = "Title " + std::to_string(i),
                                .role = ControlRole::Link});
        def.controls.push_back({.kind = ControlKind::Label,
                                .name = "lblDescription",
                                .index = i,
                                .top = top + 240,
                                .width = 6000,
                                .height = 615,
                                .text = "Description " + std::to_string(i)});
        def.controls.push_back({.kind = ControlKind::Line,
                                .name = "Line_sep",
                                .index = i,
                                .y1 = top + 960,
                                .x2 = 6000,
                                .y2 = top + 960});
    }
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblHeading",
                            .left = 150,
                            .top = 120,
                            .width = 3000,
                            .height = 465,
                            .text = "Heading"});
    // The position is relative to Frame1, so in the window this label starts at 4800 + 120 = 4920
    // twips, below the progress bar at 4200. Comparing the bare 120 would put it level with the
    // heading.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblCopyright",
                            .container = "Frame1",
                            .left = 120,
                            .top = 120,
                            .width = 3000,
                            .height = 255,
                            .text = "Copyright"});
    // 50 of the box's 200 units, which a reader is to hear as 25% on the box and not as an element
    // of its own.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblProgress",
                            .container = "picProgress",
                            .width = 50,
                            .height = 375,
                            .opaque = true});
    def.controls.push_back({.kind = ControlKind::PictureBox,
                            .name = "picProgress",
                            .left = 360,
                            .top = 4200,
                            .width = 6060,
                            .height = 375,
                            .border = platform::Border::Sunken,
                            .role = ControlRole::ProgressBar,
                            .scale_width = 200,
                            .scale_height = 315});
    // The top of 3900 places the logo between the last description and the progress bar. Its text
    // is not drawn as a caption but is the name a reader gets.
    def.controls.push_back({.kind = ControlKind::Image,
                            .name = "imgLogo",
                            .left = 3600,
                            .top = 3900,
                            .width = 1500,
                            .height = 200,
                            .text = "Test Edition logo",
                            .picture = ":/logos/ostrel.jpg"});
    def.controls.push_back({.kind = ControlKind::Frame,
                            .name = "Frame1",
                            .left = 0,
                            .top = 4800,
                            .width = 6000,
                            .height = 500});
    def.controls.push_back({.kind = ControlKind::Timer, .name = "tmrTick", .interval_ms = 10});
    return def;
}

/// Runs the message loop until `done` or `timeout`.
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The condition is asked before the clock, so one that already holds returns true without
    // handling a message. Tests that only want messages to flow for a while pass a condition that
    // is never true and a short timeout, and ignore the result.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message is taken out and ignored; the loop goes on until its own condition or
            // deadline, whatever the window system posts when it ends.
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps until a message comes or 5 ms have passed, so the loop does not spin, and a
        // condition that changes without a message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// Gives each test a fresh window system with recording services and three registered windows.
// Registering creates no form: form(), handle() and what builds on them load the window at first
// use.
class Win32WindowSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // COM must be running on this thread before the window system and the accessible objects
        // use it. TearDown has the matching call.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        auto services = test_support::makeTestServices();
        // The pointer is taken out before the services are moved into the window system; it owns
        // nothing and is for reading what was shown.
        message_box_ = services.message_box;
        windows_ = platform::makeWin32WindowSystem(std::move(services.services), "Test Program");
        define("frmPlain", platform::FrameStyle::Sizable);
        define("frmSplash", platform::FrameStyle::Splash);
        // The main window's designed minimum outer size.
        define("frmMinimum", platform::FrameStyle::Sizable, [](platform::WindowDef& def) {
            // In twips: 5470 is 364.67 pixels at 96 DPI and 5775 is 385.
            def.min_width = 5470;
            def.min_height = 5775;
        });
    }
    void TearDown() override {
        // The window system goes first, so that whatever COM objects it still holds are released
        // while COM is running.
        windows_.reset();
        CoUninitialize();
    }

    // The change is made after registering, which works because the form's factory refers to the
    // same stored definition and reads it only when the form is loaded. The name is already
    // registered by then, so a change must not touch it.
    void define(const std::string& name, platform::FrameStyle frame,
                const std::function<void(platform::WindowDef&)>& change = {}) {
        define(plainWindow(name, frame));
        if (change)
            change(*definitions_.back());
    }
    void define(platform::WindowDef definition) {
        // Held through a pointer, so the definition keeps its address when the vector grows. The
        // factory below and the forms it makes both refer to it.
        definitions_.push_back(std::make_unique<platform::WindowDef>(std::move(definition)));
        const platform::WindowDef& def = *definitions_.back();
        windows_->define(def.name, [&def](platform::WindowSystem& system) {
            return std::make_unique<ScriptedForm>(system, def);
        });
    }
    // Loads the window when needed and returns its form; tests call this repeatedly and count on
    // getting the same form back. The cast holds because the factories registered by define() make
    // nothing but ScriptedForm.
    ScriptedForm& form(const std::string& name) {
        windows_->load(name);
        return static_cast<ScriptedForm&>(*windows_->form(name));
    }
    HWND handle(const std::string& name) { return platform::windowHandle(form(name).window()); }
    /// Shows the window and lets the event loop put it on the screen.
    void showOnScreen(const std::string& name) {
        windows_->show(name);
        ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(handle(name)) != FALSE; }));
    }
    // The system's figure for the window, which the messages sent by moveToDpi do not alter.
    UINT dpi(const std::string& name) { return GetDpiForWindow(handle(name)); }

    /// As Windows tells a window that its monitor's DPI is now `to`.
    void moveToDpi(const std::string& name, UINT to) {
        RECT outer{};
        GetWindowRect(handle(name), &outer);
        // The present size belongs to the DPI last told, not to the system's own. After 96 and
        // then 144, a move to 192 must scale by 192/144; starting from 96 again would double a
        // window that has already grown.
        const auto told = told_dpi_.find(name);
        const UINT from = told != told_dpi_.end() ? told->second : dpi(name);
        told_dpi_[name] = to;
        RECT suggested{outer.left, outer.top,
                       outer.left + MulDiv(outer.right - outer.left, static_cast<int>(to),
                                           static_cast<int>(from)),
                       outer.top + MulDiv(outer.bottom - outer.top, static_cast<int>(to),
                                          static_cast<int>(from))};
        // The message carries the new DPI in both halves of wParam and the suggested outer
        // rectangle in lParam. Being sent, not posted, it has been handled when this returns.
        SendMessageW(handle(name), WM_DPICHANGED, MAKEWPARAM(to, to),
                     reinterpret_cast<LPARAM>(&suggested));
    }

    /// A left click in the middle of `rect`, as the user's mouse sends it.
    void clickAt(const std::string& name, POINT point) {
        // The point is in pixels of the client area. Both messages are sent, so a handler that the
        // click calls directly has finished when this returns.
        const LPARAM at = MAKELPARAM(point.x, point.y);
        SendMessageW(handle(name), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(handle(name), WM_LBUTTONUP, 0, at);
    }
    static POINT middle(const RECT& rect) {
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // Declared before windows_, so it is destroyed after it: forms refer to these definitions for
    // as long as they live.
    std::vector<std::unique_ptr<platform::WindowDef>> definitions_;
    /// What moveToDpi last told each window; the system's own DPI of it stays.
    std::map<std::string, UINT> told_dpi_;
    std::unique_ptr<platform::WindowSystem> windows_;
    test_support::RecordingMessageBox* message_box_ = nullptr;
};

// A twip is 1/1440 inch, so pixels = twips * DPI / 1440, rounded to the nearest. 7 twips at 96 DPI
// are 0.47 and give 0, 8 are 0.53 and give 1, and a negative length mirrors the positive one.
TEST(TwipsToPixels, FollowsTheMonitorDpi) {
    struct Case {
        Twips twips;
        UINT dpi;
        int pixels;
    };
    for (const Case& c : std::vector<Case>{{15, 96, 1},
                                           {7380, 96, 492},
                                           {7380, 144, 738},
                                           {6255, 96, 417},
                                           {6255, 144, 626}, // 625.5 rounds up
                                           {7, 96, 0},
                                           {8, 96, 1},
                                           {10, 144, 1},
                                           {1440, 192, 192},
                                           {-15, 96, -1}}) {
        SCOPED_TRACE(std::to_string(c.twips) + " twips at " + std::to_string(c.dpi) + " DPI");
        EXPECT_EQ(platform::twipsToPixels(c.twips, c.dpi), c.pixels);
    }
    EXPECT_FLOAT_EQ(platform::pixelsToTwips(492, 96), 7380);
    EXPECT_FLOAT_EQ(platform::pixelsToTwips(738, 144), 7380);
}

TEST_F(Win32WindowSystem, ControlGeometryReadsBackAsSetAndBecomesPixelsAtTheWindowsDpi) {
    platform::Window& window = form("frmPlain").window();
    platform::Control& label = window.control("lblItem", 1);
    // Fractions on purpose: 1234.5 twips are 82.3 pixels at 96 DPI. If the control kept the
    // rounded pixel, it would read back as 1230.
    label.setLeft(1234.5f);
    label.setTop(77.25f);
    label.setWidth(2000.75f);
    label.setHeight(300);
    EXPECT_FLOAT_EQ(label.left(), 1234.5f);
    EXPECT_FLOAT_EQ(label.top(), 77.25f);
    EXPECT_FLOAT_EQ(label.width(), 2000.75f);
    EXPECT_FLOAT_EQ(label.height(), 300);

    const UINT at = dpi("frmPlain");
    const RECT rect = platform::controlRect(label);
    EXPECT_EQ(rect.left, platform::twipsToPixels(1234.5f, at));
    EXPECT_EQ(rect.top, platform::twipsToPixels(77.25f, at));
    // Edges are rounded, so the width is that of the rounded right edge.
    EXPECT_EQ(rect.right, platform::twipsToPixels(1234.5f + 2000.75f, at));
    EXPECT_EQ(rect.bottom, platform::twipsToPixels(377.25f, at));
}

TEST_F(Win32WindowSystem, PictureBoxChildrenUseItsScaleInsideItsBorder) {
    platform::Window& window = form("frmPlain").window();
    platform::Control& bar = window.control("lblBar");
    const UINT at = dpi("frmPlain");
    // The sunken border takes 30 twips on each side, 2 pixels at 96 DPI; children start inside it.
    const int border = platform::twipsToPixels(30, at);
    const RECT box = platform::controlRect(window.control("picTrough"));

    bar.setWidth(200);
    RECT rect = platform::controlRect(bar);
    EXPECT_EQ(rect.left, box.left + border);
    EXPECT_EQ(rect.top, box.top + border);
    // 200 units span the inner width, 6060 - 2 * 30 twips.
    EXPECT_EQ(rect.right, box.left + border + platform::twipsToPixels(6000, at));

    bar.setWidth(100);
    rect = platform::controlRect(bar);
    EXPECT_EQ(rect.right, box.left + border + platform::twipsToPixels(3000, at));
    // The width reads back in the box's units, not in twips or pixels.
    EXPECT_FLOAT_EQ(bar.width(), 100);
}

TEST_F(Win32WindowSystem, AutosizedLabelTakesTheSizeOfItsText) {
    platform::Control& label = form("frmPlain").window().control("lblAuto");
    label.setCaption("W");
    const Twips narrow = label.width();
    label.setCaption("WWWWWWWWWW");
    // Ten letters should be about ten times as wide as one; asking only for five leaves room for
    // margins and rounding in any font.
    EXPECT_GT(label.width(), narrow * 5);
    EXPECT_GT(label.height(), 15);
    EXPECT_EQ(label.caption(), "WWWWWWWWWW");
}

TEST_F(Win32WindowSystem, SettingTheSizeRaisesFormResizeBeforeReturning) {
    ScriptedForm& plain = form("frmPlain");
    platform::Window& window = plain.window();
    // No window has this width, so it would show that the handler did not run.
    int seen_inside = -1;
    // Reads the width from inside the event: the new size must already be stored when Form_Resize
    // is raised, since a form lays out its controls by it.
    plain.on_resize = [&](ScriptedForm& f) { seen_inside = static_cast<int>(f.window().width()); };

    const int before = plain.resizes;
    window.setWidth(7001);
    EXPECT_EQ(plain.resizes, before + 1);
    EXPECT_EQ(seen_inside, 7001);
    EXPECT_FLOAT_EQ(window.width(), 7001);
    window.setHeight(5000);
    EXPECT_EQ(plain.resizes, before + 2);
    EXPECT_FLOAT_EQ(window.height(), 5000);

    RECT outer{};
    // The width and height set are those of the outer frame, so they are compared with the window
    // rectangle and not with the client area.
    GetWindowRect(handle("frmPlain"), &outer);
    EXPECT_EQ(outer.right - outer.left, platform::twipsToPixels(7001, dpi("frmPlain")));
    EXPECT_EQ(outer.bottom - outer.top, platform::twipsToPixels(5000, dpi("frmPlain")));

    // No second notification arrives from the system for our own change.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // Still two: the size message that the system sends for a change made by the program must not
    // be passed on as another resize.
    EXPECT_EQ(plain.resizes, before + 2);
}

TEST_F(Win32WindowSystem, SizeChangesFromOutsideAndStateChangesRaiseFormResize) {
    ScriptedForm& plain = form("frmPlain");
    showOnScreen("frmPlain");
    // Showing the window may bring size messages of its own; they are let through before the count
    // is taken.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    const int before = plain.resizes;

    // As the user's drag ends: the system moves the frame.
    SetWindowPos(handle("frmPlain"), nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
    pumpUntil([&] { return plain.resizes > before; });
    // Exactly one event for one outside change, in contrast to the lower bounds below, where the
    // system may send more than one size message for a change of state.
    EXPECT_EQ(plain.resizes, before + 1);
    // The pixels from outside are turned back into twips: 600 at 96 DPI reads as 9000.
    EXPECT_FLOAT_EQ(plain.window().width(), platform::pixelsToTwips(600, dpi("frmPlain")));
    EXPECT_FLOAT_EQ(plain.window().height(), platform::pixelsToTwips(500, dpi("frmPlain")));

    ShowWindow(handle("frmPlain"), SW_MAXIMIZE);
    pumpUntil([&] { return plain.window().state() == platform::WindowState::Maximized; });
    EXPECT_EQ(plain.window().state(), platform::WindowState::Maximized);
    EXPECT_GE(plain.resizes, before + 2);

    ShowWindow(handle("frmPlain"), SW_MINIMIZE);
    pumpUntil([&] { return plain.window().state() == platform::WindowState::Minimized; });
    EXPECT_EQ(plain.window().state(), platform::WindowState::Minimized);
    EXPECT_GE(plain.resizes, before + 3);
}

// The window manager is told the designed minimum, so that a drag stops at it
// instead of jumping back once Form_Resize has seen the smaller size.
TEST_F(Win32WindowSystem, TheDesignedMinimumOuterSizeHoldsAtEveryDpi) {
    struct Case {
        UINT dpi;
        LONG width;
        LONG height;
    };
    HWND window = handle("frmMinimum");
    // The expected sizes are 5470 by 5775 twips rounded: at 96 DPI 364.67 and 385, at 144 DPI 547
    // and 577.5, which rounds up to 578, and at 192 DPI 729.33 and 770.
    for (const Case& c : std::vector<Case>{{96, 365, 385}, {144, 547, 578}, {192, 729, 770}}) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
        moveToDpi("frmMinimum", c.dpi);
        // Zeroed, so the minimum found afterwards can only have come from the window.
        MINMAXINFO limits{};
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, c.width);
        EXPECT_EQ(limits.ptMinTrackSize.y, c.height);

        // What the system makes of it: a smaller size asked for from outside stops there.
        SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
        // The size of 100 by 100 asked for above lies far below each case's minimum, so the outer
        // rectangle shows where the request was stopped.
        RECT outer{};
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.right - outer.left, c.width);
        EXPECT_EQ(outer.bottom - outer.top, c.height);
    }

    // A window designed without a minimum leaves the system's own.
    MINMAXINFO limits{};
    // Figures put in as if by the system; a window without a minimum of its own must hand them
    // back untouched.
    limits.ptMinTrackSize = {116, 27};
    SendMessageW(handle("frmPlain"), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 116);
    EXPECT_EQ(limits.ptMinTrackSize.y, 27);
}

// At 192 DPI the logo is the doubled picture drawn pixel for pixel, not the
// picture of 96 DPI stretched; the window follows its monitor's DPI.
TEST_F(Win32WindowSystem, PicturesAreDrawnFromThePictureOfTheWindowsDpi) {
    // Compares the size of the picture chosen (source) with the size it is drawn at (target).
    // Equal sizes mean that no stretching takes place.
    platform::Window& window = form("frmPlain").window();
    platform::Control& logo = window.control("imgLogo");
    struct Case {
        UINT dpi;
        LONG width;
        LONG height;
    };
    // Goes up to 192 and back to 96, so a window that kept the doubled picture after returning
    // would fail the last case. 866 by 122 is twice 433 by 61.
    for (const Case& c : std::vector<Case>{{96, 433, 61}, {192, 866, 122}, {96, 433, 61}}) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
        moveToDpi("frmPlain", c.dpi);
        const platform::DrawnPicture drawn = platform::drawnPicture(logo);
        EXPECT_EQ(drawn.source.cx, c.width);
        EXPECT_EQ(drawn.source.cy, c.height);
        // The control is 1500 by 600 twips, 100 by 40 pixels at 96 DPI, yet 433 by 61 are
        // expected: the size drawn is the picture's, not the control's.
        EXPECT_EQ(drawn.target.right - drawn.target.left, c.width);
        EXPECT_EQ(drawn.target.bottom - drawn.target.top, c.height);
        EXPECT_EQ(drawn.target.left, platform::controlRect(logo).left);
    }
}

TEST_F(Win32WindowSystem, SplashHasNoFrameNoTaskBarButtonAndIsCentredOnTheWorkArea) {
    showOnScreen("frmSplash");
    HWND splash = handle("frmSplash");
    const LONG_PTR style = GetWindowLongPtrW(splash, GWL_STYLE);
    const LONG_PTR extended = GetWindowLongPtrW(splash, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // WS_CAPTION consists of two bits, so this requires that neither the border nor the dialog
    // frame is set.
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME);
    // The tool window style is what keeps a top-level window off the task bar.
    EXPECT_TRUE(extended & WS_EX_TOOLWINDOW);

    RECT outer{};
    GetWindowRect(splash, &outer);
    RECT client{};
    GetClientRect(splash, &client);
    // A client rectangle starts at 0, so its right edge is its width; equal to the outer width, it
    // leaves no room for a frame at the sides.
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(client.right, platform::twipsToPixels(6000, dpi("frmSplash")));
    EXPECT_EQ(client.bottom, platform::twipsToPixels(4500, dpi("frmSplash")));

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(splash, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // Compares the sums of the edges, twice the centres, and so avoids dividing. The 1 allowed is
    // half a pixel, which an odd remainder makes unavoidable.
    EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(Win32WindowSystem, SizableWindowHasTheFrameAndTheProgramIcon) {
    HWND plain = handle("frmPlain");
    const LONG_PTR style = GetWindowLongPtrW(plain, GWL_STYLE);
    // The style is a set of several bits, so the masked value is compared with the whole set; a
    // mere non-zero test would pass with one of them.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_NE(SendMessageW(plain, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(plain, WM_GETICON, ICON_SMALL, 0), 0);
    // The frame counts in the outer size.
    EXPECT_GT(form("frmPlain").window().width(), 6000);
}

TEST_F(Win32WindowSystem, ClicksReachTheTopmostVisibleLabelUnderThePointer) {
    ScriptedForm& plain = form("frmPlain");
    platform::Window& window = plain.window();
    const RECT over = platform::controlRect(window.control("lblOver"));
    const RECT under = platform::controlRect(window.control("lblUnder"));

    clickAt("frmPlain", middle(over));
    // Two pixels inside the right edge of lblUnder, well beyond the end of lblOver, so the lower
    // label is the only one there.
    clickAt("frmPlain", {under.right - 2, middle(under).y});
    clickAt("frmPlain", middle(platform::controlRect(window.control("lblItem", 1))));
    window.control("lblOver").setVisible(false);
    // The same point as the first click: with lblOver hidden, the click has to fall through to the
    // label beneath it.
    clickAt("frmPlain", middle(over));
    EXPECT_EQ(plain.clicks, (std::vector<std::string>{"lblOver(-1)", "lblUnder(-1)", "lblItem(1)",
                                                      "lblUnder(-1)"}));

    // Pressed on one label and released on another is no click.
    const RECT first = platform::controlRect(window.control("lblItem", 0));
    const RECT second = platform::controlRect(window.control("lblItem", 1));
    SendMessageW(handle("frmPlain"), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(middle(first).x, middle(first).y));
    SendMessageW(handle("frmPlain"), WM_LBUTTONUP, 0,
                 MAKELPARAM(middle(second).x, middle(second).y));
    // The count is unchanged from the four clicks above, so neither the label pressed nor the
    // label released on was told.
    EXPECT_EQ(plain.clicks.size(), 4u);
}

TEST_F(Win32WindowSystem, HandCursorComesFromTheExecutablesResources) {
    showOnScreen("frmPlain");
    HWND plain = handle("frmPlain");
    SetForegroundWindow(plain);
    // The cursor the window sets with the pointer over the middle of lblOver.
    const auto cursorOverTheLink = [&]() -> std::optional<HCURSOR> {
        // Takes the rectangle anew at each call, because the label moves in pixels when the DPI
        // changes.
        POINT inside = middle(platform::controlRect(form("frmPlain").window().control("lblOver")));
        ClientToScreen(plain, &inside);
        // An empty result means that the pointer could not be moved, which says nothing about the
        // cursor; the test is then skipped, not failed.
        if (!SetCursorPos(inside.x, inside.y))
            return std::nullopt;
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        // Asks the window to choose its cursor now, in the form the system uses for a mouse move
        // over the client area. GetCursor then gives what it chose.
        SendMessageW(plain, WM_SETCURSOR, reinterpret_cast<WPARAM>(plain),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    const std::optional<HCURSOR> shown = cursorOverTheLink();
    if (!shown)
        GTEST_SKIP() << "the pointer cannot be moved here";
    // Comparing handles works because handCursor returns the same handle for the same DPI, which
    // the HandCursor test checks.
    const HCURSOR hand = platform::handCursor(dpi("frmPlain"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(*shown, hand);

    // On a monitor of twice the DPI, the cursor of twice the pixels.
    // (The system's own DPI of the window stays as it was: it is the window that is told.)
    const UINT twice = 2 * dpi("frmPlain");
    moveToDpi("frmPlain", twice);
    const HCURSOR doubled = platform::handCursor(twice);
    // Without this, a handCursor that ignored the DPI would satisfy the comparison after it.
    EXPECT_NE(doubled, hand);
    EXPECT_EQ(cursorOverTheLink(), doubled);
}

TEST(HandCursor, HasThePixelsOfTheDpiItIsShownAt) {
    struct Case {
        UINT dpi;
        LONG size;
        DWORD hot_x;
        DWORD hot_y;
    };
    // The size and the hot spot double together; a doubled picture with the old hot spot would
    // point beside the fingertip.
    for (const Case& c : std::vector<Case>{{96, 32, 12, 1}, {192, 64, 24, 2}}) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(platform::handCursor(c.dpi), &info));
        BITMAP bitmap{};
        // A monochrome cursor has no colour bitmap, and its mask is twice as high because it holds
        // two masks one above the other. So the mask is used when needed, and only the width is
        // checked.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, c.size);
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, c.hot_x);
        EXPECT_EQ(info.yHotspot, c.hot_y);
        // GetIconInfo creates these bitmaps for the caller, who must delete them. The cursor
        // itself is shared and is left alone.
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    EXPECT_EQ(platform::handCursor(192), platform::handCursor(192)) << "loaded once";
}

TEST(PictureResource, AboveNinetySixDpiIsTheDoubledPictureWhereThereIsOne) {
    struct Case {
        const char* path;
        UINT dpi;
        const char* chosen;
    };
    // At 144 DPI the doubled picture is already chosen, not only at 192. A path without a doubled
    // version comes back unchanged, even when no such picture exists.
    for (const Case& c : std::vector<Case>{
             {":/logos/ostrel.jpg", 96, ":/logos/ostrel.jpg"},
             {":/logos/ostrel.jpg", 144, ":/logos/ostrel@2x.jpg"},
             {":/logos/wendry.jpg", 192, ":/logos/wendry@2x.jpg"},
             {":/logos/kelvane_moor.jpg", 192, ":/logos/kelvane_moor@2x.jpg"},
             {":/logos/nowhere.jpg", 192, ":/logos/nowhere.jpg"},
         }) {
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.dpi));
        EXPECT_EQ(platform::pictureResource(c.path, c.dpi), c.chosen);
    }
}

TEST_F(Win32WindowSystem, AnUntrappedErrorIsReportedAndEndsWithStatusOne) {
    ScriptedForm& plain = form("frmPlain");
    // The error leaves the click handler uncaught, so the window system is the one that has to
    // deal with it.
    plain.on_click = [](ScriptedForm&) {
        throw platform::Error(platform::ErrorKind::OutOfRange, "there is no link number 12");
    };
    showOnScreen("frmPlain");
    clickAt("frmPlain", middle(platform::controlRect(plain.window().control("lblItem", 0))));

    // Checked straight after the click without pumping: the report is made while the click is
    // handled.
    ASSERT_EQ(message_box_->shown.size(), 1u);
    // The text is the error's own message, and the title is the program name given to
    // makeWin32WindowSystem.
    EXPECT_EQ(message_box_->shown[0].text, "there is no link number 12");
    EXPECT_EQ(message_box_->shown[0].title, "Test Program");
    EXPECT_TRUE(windows_->ended());
    EXPECT_EQ(windows_->exitStatus(), 1);
    EXPECT_FALSE(IsWindowVisible(handle("frmPlain")));
}

// A handler that waits for another thread's work: the window is painted and
// its messages go on, but no handler of ours runs, neither a tick nor a click;
// WM_CLOSE ends the wait early and is left to the caller, not carried out.
TEST_F(Win32WindowSystem, WaitingKeepsTheWindowAnsweringButRunsNoHandlerOfOurs) {
    ScriptedForm& plain = form("frmPlain");
    showOnScreen("frmPlain");
    plain.window().control("tmrTick").setEnabled(true);
    // A tick is awaited first, so that a standing count during the wait means that ticks are held
    // back and not that the timer never ran.
    ASSERT_TRUE(pumpUntil([&] { return plain.ticks >= 1; }));
    const int ticks_before = plain.ticks;
    HWND window = handle("frmPlain");
    const POINT item = middle(platform::controlRect(plain.window().control("lblItem", 0)));
    const LPARAM at = MAKELPARAM(item.x, item.y);
    int turns = 0;
    bool painted = false;

    // `done` is asked on this thread between the messages; the test speaks through it.
    const bool nothing_asked = windows_->waitResponsive([&] {
        // This callback is the test's only chance to act while the wait is running, so it counts
        // its calls and uses two of them as cues.
        ++turns;
        // On the first turn the window is marked for repainting and a click is posted: the first
        // should be carried out during the wait, the second should not reach the form.
        if (turns == 1) {
            InvalidateRect(window, nullptr, FALSE);
            PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageW(window, WM_LBUTTONUP, 0, at);
        }
        // An empty update region by now means that the window was painted during the wait. Only
        // then is the close posted, which ends the wait.
        if (turns == 20) {
            painted = !GetUpdateRect(window, nullptr, FALSE);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return turns >= 2000; // should the close not end the wait
    });

    // False says that the wait ended for another reason than its condition, here the close. The
    // turns below the bound of 2000 confirm it.
    EXPECT_FALSE(nothing_asked);
    EXPECT_LT(turns, 2000);
    EXPECT_TRUE(painted);
    EXPECT_EQ(plain.ticks, ticks_before);
    EXPECT_TRUE(plain.clicks.empty());
    EXPECT_EQ(plain.unloads, 0);
    // The close only ended the wait: the window is still loaded and has had no Form_Unload.
    EXPECT_TRUE(windows_->isLoaded("frmPlain"));

    // Afterwards everything is handled again: the timer was held, never stopped.
    clickAt("frmPlain", item);
    // A single entry, from the click just sent; the one posted during the wait was not kept and
    // delivered with it.
    EXPECT_EQ(plain.clicks, std::vector<std::string>{"lblItem(0)"});
    EXPECT_TRUE(pumpUntil([&] { return plain.ticks > ticks_before; }));
}

TEST_F(Win32WindowSystem, TimerTicksUntilDisabled) {
    ScriptedForm& plain = form("frmPlain");
    platform::Control& timer = plain.window().control("tmrTick");
    EXPECT_FALSE(timer.enabled());
    timer.setEnabled(true);
    EXPECT_TRUE(timer.enabled());
    ASSERT_TRUE(pumpUntil([&] { return plain.ticks >= 3; }));
    timer.setEnabled(false);
    EXPECT_FALSE(timer.enabled());
    // Ten more intervals are let pass after this, so a timer message already waiting when the
    // timer was disabled would show as a further tick.
    const int stopped_at = plain.ticks;
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(plain.ticks, stopped_at);
}

TEST_F(Win32WindowSystem, TicksMissedWhileBusyDoNotComeAtOnce) {
    ScriptedForm& plain = form("frmPlain");
    bool blocked = false;
    plain.on_tick = [&](ScriptedForm&) {
        // Only the first tick sleeps, and it does so for 300 ms, which is thirty intervals.
        if (!blocked) {
            blocked = true;
            Sleep(300);
        }
    };
    plain.window().control("tmrTick").setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return plain.ticks >= 1; }));
    // 300 ms of missed ticks would be 30 at once; they come at most two to a tick.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    plain.window().control("tmrTick").setEnabled(false);
    // About ten ticks fall in the 100 ms above, and with one made up at each that gives some
    // twenty besides the first. The bound of 25 leaves a little room, while thirty at once would
    // break it.
    EXPECT_LT(plain.ticks, 1 + 25);
}

// The splash's stages: a tick whose handler changes what the window shows and
// runs past the next tick's time is painted before that next tick is handled.
TEST_F(Win32WindowSystem, EveryTickFindsTheWindowPaintedSinceTheLastOne) {
    ScriptedForm& plain = form("frmPlain");
    showOnScreen("frmPlain");
    HWND window = handle("frmPlain");
    platform::Control& timer = plain.window().control("tmrTick");
    int unpainted = 0;
    plain.on_tick = [&](ScriptedForm& f) {
        // An update region that is not empty means that the change made by the previous tick has
        // not been painted yet. It is asked first, before this tick makes its own change.
        if (GetUpdateRect(window, nullptr, FALSE))
            ++unpainted;
        // A new text each time, so that each tick leaves something to paint.
        f.window().control("lblItem", 0).setCaption("tick " + std::to_string(f.ticks));
        // Longer than the 10 ms interval: the next tick is due before this one ends.
        Sleep(25);
        if (f.ticks == 20)
            timer.setEnabled(false);
    };
    timer.setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return plain.ticks >= 20; }));
    EXPECT_EQ(unpainted, 0);
}

// The close box of the title bar, as the system sends it from another thread
// while a handler waits for work that does not end (a download that stalls):
// the wait ends at once and says so; the window stays for the handler to decide.
TEST_F(Win32WindowSystem, TheTitleBarsCloseEndsAWaitForWorkThatDoesNotEnd) {
    ScriptedForm& plain = form("frmPlain");
    showOnScreen("frmPlain");
    HWND window = handle("frmPlain");
    std::optional<bool> waited;
    std::chrono::steady_clock::duration took{};
    plain.on_click = [&](ScriptedForm& f) {
        // The close comes from a second thread because this one is inside the wait. The handle is
        // captured by value, and the thread is joined before the handler returns.
        std::thread user([window] {
            Sleep(50);
            // The command that the title bar's close box sends; the default handling turns it into
            // WM_CLOSE.
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        const auto start = std::chrono::steady_clock::now();
        // The condition becomes true only after 30 seconds, so a result of false in less time can
        // only come from the close. The bound also keeps a failing test from hanging.
        const auto give_up = start + std::chrono::seconds(30);
        waited =
            f.system().waitResponsive([&] { return std::chrono::steady_clock::now() > give_up; });
        took = std::chrono::steady_clock::now() - start;
        user.join();
    };
    clickAt("frmPlain", middle(platform::controlRect(plain.window().control("lblItem", 0))));
    // An empty value would mean that the click never reached the handler, or that the wait did not
    // return.
    ASSERT_TRUE(waited);
    EXPECT_FALSE(*waited);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(plain.unloads, 0);
    EXPECT_TRUE(windows_->isVisible("frmPlain"));
    EXPECT_FALSE(windows_->ended());
}

// A busy moment delays a timer's steps only until they have caught up: each tick after
// it makes up one that fell due meanwhile (two handler calls in one WM_TIMER), never
// more, so the window still takes its other messages between any two.
TEST_F(Win32WindowSystem, TicksMissedWhileBusyAreMadeUpOneWithEachLaterTick) {
    ScriptedForm& plain = form("frmPlain");
    platform::Control& timer = plain.window().control("tmrTick");
    // The number of messages handed out so far. It serves as the key of the map below, so handler
    // calls made within one message are counted together.
    int dispatched = 0;
    std::map<int, int> calls_per_message;
    plain.on_tick = [&](ScriptedForm& f) {
        ++calls_per_message[dispatched];
        // Some ten ticks of 10 ms fall due meanwhile.
        if (f.ticks == 3)
            Sleep(100);
        if (f.ticks == 60)
            timer.setEnabled(false);
    };
    timer.setEnabled(true);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A loop of its own instead of pumpUntil, because the messages have to be counted. The ten
    // seconds only bound a run in which the ticks stop coming.
    while (plain.ticks < 60 && std::chrono::steady_clock::now() < give_up) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Raised before the message is dispatched, so that the handler finds the number of its
            // own message.
            ++dispatched;
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    ASSERT_EQ(plain.ticks, 60);
    int made_up = 0;
    for (const auto& [message, calls] : calls_per_message) {
        EXPECT_LE(calls, 2) << "message " << message;
        // A message with one call adds 0 and a message with two adds 1, so the sum is the number
        // of ticks made up.
        made_up += calls - 1;
    }
    // The pause of 100 ms misses about ten ticks of 10 ms; eight allows for imprecise timing.
    EXPECT_GE(made_up, 8);
}

// A measurement, not a check: how long the splash's 200 ticks of 10 ms take
// here. The value is printed and recorded in the test report.
TEST_F(Win32WindowSystem, MeasuresTwoHundredTicks) {
    ScriptedForm& plain = form("frmPlain");
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
    plain.on_tick = [&](ScriptedForm& f) {
        if (f.ticks == 1)
            first = std::chrono::steady_clock::now();
        // 200 intervals lie between 201 ticks. The time before the first tick is left out, since
        // it includes starting the timer.
        if (f.ticks == 201)
            last = std::chrono::steady_clock::now();
    };
    plain.window().control("tmrTick").setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return plain.ticks >= 201; }, std::chrono::seconds(10)));
    plain.window().control("tmrTick").setEnabled(false);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(last - first);
    std::printf("200 ticks of 10 ms took %.3f s\n", static_cast<double>(elapsed.count()) / 1e6);
    RecordProperty("two_hundred_ticks_us", std::to_string(elapsed.count()));
}

} // namespace

// --- What a screen reader reads (MSAA) ------------------------------------------

namespace {

/// The IAccessible of a window's client area, as a reader gets it.
struct Accessible {
    // Holds one reference, released in the destructor. It stays null when the window gives no
    // object, which is why tests assert on it before using it.
    IAccessible* object = nullptr;
    explicit Accessible(HWND window) {
        AccessibleObjectFromWindow(window, OBJID_CLIENT, platform::accessibility::iid_accessible,
                                   reinterpret_cast<void**>(&object));
    }
    ~Accessible() {
        if (object)
            object->Release();
    }
    // A copy would release the same reference twice.
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;
};

// CHILDID_SELF means the window's object itself; its elements count from 1 in reading order.
VARIANT childId(LONG id) {
    return msaa::child(id);
}

/// One element as a reader sees it.
struct Read {
    LONG role = 0;
    std::string name;
    std::string value;
    bool invisible = false;
    // Lets whole lists of elements be compared in one assertion, which fails on a wrong order as
    // well as on a wrong entry.
    bool operator==(const Read&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison shows roles and names
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Read& read) {
    return out << "{role " << read.role << ", '" << read.name << "', value '" << read.value << "'"
               << (read.invisible ? ", invisible" : "") << "}";
}

/// The test's texts are ASCII.
std::string narrow(const std::wstring& text) {
    // Cuts each wide character down to one char, which is right for ASCII alone.
    return std::string(text.begin(), text.end());
}
std::string narrow(BSTR text) {
    return narrow(msaa::take(text));
}

std::vector<Read> readChildren(IAccessible& object) {
    std::vector<Read> children;
    for (const msaa::Element& element : msaa::readChildren(object))
        children.push_back(
            {element.role, narrow(element.name), narrow(element.value), element.invisible});
    return children;
}

std::string nameOf(IAccessible& object) {
    BSTR name = nullptr;
    object.get_accName(childId(CHILDID_SELF), &name);
    return narrow(name);
}

/// WinEvents raised by this process, as a reader following the window receives them.
struct EventLog {
    // What a hook is told about one event, without the thread and the time, which differ from run
    // to run and could not be compared.
    struct Event {
        DWORD event;
        HWND window;
        LONG object;
        LONG child;
        bool operator==(const Event&) const = default;
    };
    // The hook's callback is a plain function without a context argument, so the list it fills has
    // to be static. Logs therefore share it, and only one should be in use at a time.
    static std::vector<Event>& events() {
        static std::vector<Event> seen;
        return seen;
    }
    static void CALLBACK record(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                                DWORD, DWORD) {
        events().push_back({event, window, object, child});
    }
    HWINEVENTHOOK hook;
    // The range from SHOW to VALUECHANGE takes in the name changes between them. Out-of-context
    // events are delivered through this thread's message loop, so nothing is recorded until
    // messages are pumped.
    EventLog()
        : hook(SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_VALUECHANGE, nullptr, record,
                               GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT)) {
        // Drops what an earlier test left in the shared list. No event of this hook can be lost
        // here, as no message has been handled since it was set.
        events().clear();
    }
    ~EventLog() { UnhookWinEvent(hook); }
    /// Those of `window`'s client object, once delivered.
    std::vector<Event> of(HWND window) const {
        pumpUntil([] { return false; }, std::chrono::milliseconds(100));
        std::vector<Event> mine;
        for (const Event& event : events()) {
            // Events about other windows or other parts of this one, such as its frame, are passed
            // over; only those of the client object concern the elements read here.
            if (event.window == window && event.object == OBJID_CLIENT)
                mine.push_back(event);
        }
        return mine;
    }
};

class Win32Accessibility : public Win32WindowSystem {
protected:
    void SetUp() override {
        // The base comes first: define() needs the window system that it creates.
        Win32WindowSystem::SetUp();
        define(readableWindow("frmReadable", platform::FrameStyle::Sizable));
        define(readableWindow("frmReadableSplash", platform::FrameStyle::Splash));
    }
};

} // namespace

TEST_F(Win32Accessibility, ReadsTheControlsInReadingOrderWithWhatTheyAre) {
    platform::Window& window = form("frmReadable").window();
    window.setCaption("Reader - Feed");
    Accessible client(handle("frmReadable"));
    ASSERT_NE(client.object, nullptr);

    EXPECT_EQ(nameOf(*client.object), "Reader - Feed");
    VARIANT role;
    VariantInit(&role);
    ASSERT_EQ(client.object->get_accRole(childId(CHILDID_SELF), &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
    // Top to bottom whatever the stacking order; lines, timers, the frame and
    // the bar inside the progress bar are not read; hidden controls are there,
    // and invisible.
    const std::vector<Read> expected{
        {ROLE_SYSTEM_STATICTEXT, "Heading", "", false},
        {ROLE_SYSTEM_LINK, "Title 0", "", false},
        {ROLE_SYSTEM_STATICTEXT, "Description 0", "", false},
        {ROLE_SYSTEM_LINK, "Title 1", "", false},
        {ROLE_SYSTEM_STATICTEXT, "Description 1", "", false},
        {ROLE_SYSTEM_GRAPHIC, "Test Edition logo", "", false},
        {ROLE_SYSTEM_PROGRESSBAR, "", "25%", false},
        {ROLE_SYSTEM_STATICTEXT, "Copyright", "", false},
        {ROLE_SYSTEM_LINK, "Built by us", "", true},
    };
    // An element's id is its place in this list counted from 1: Title 0 is 2, Description 0 is 3,
    // Title 1 is 4, the progress bar is 7 and the footer is 9. The tests below use these numbers.
    EXPECT_EQ(readChildren(*client.object), expected);

    // What is read follows what the window shows now.
    window.control("lblDescription", 1).setCaption("Another text");
    // Hides the frame and not the label in it, so the label must be found invisible through its
    // container.
    window.control("Frame1").setVisible(false);
    window.control("lblFooter").setVisible(true);
    window.control("lblProgress").setWidth(200);
    const std::vector<Read> now = readChildren(*client.object);
    // Hiding and showing changes an element's state but not the number of elements, so ids that a
    // reader already holds keep their meaning.
    ASSERT_EQ(now.size(), expected.size());
    EXPECT_EQ(now[4].name, "Another text");
    EXPECT_EQ(now[6].value, "100%");
    EXPECT_TRUE(now[7].invisible) << "a label in a hidden frame";
    EXPECT_FALSE(now[8].invisible);

    // Out of range child ids are refused, not read as something else.
    BSTR name = nullptr;
    // There are nine elements, so 10 is the first id out of range.
    EXPECT_EQ(client.object->get_accName(childId(10), &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);
}

TEST_F(Win32Accessibility, AWindowWithoutCaptionIsNamedAfterTheProgram) {
    // Taking the handle loads the window without showing it, which is why the first state read
    // below is invisible.
    Accessible splash(handle("frmReadableSplash"));
    ASSERT_NE(splash.object, nullptr);
    EXPECT_EQ(nameOf(*splash.object), "Test Program");
    VARIANT state;
    VariantInit(&state);
    ASSERT_EQ(splash.object->get_accState(childId(CHILDID_SELF), &state), S_OK);
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_INVISIBLE) << "not shown yet";
    showOnScreen("frmReadableSplash");
    // Asked through the same object as before: the state is worked out at each call, not kept from
    // when the object was obtained.
    ASSERT_EQ(splash.object->get_accState(childId(CHILDID_SELF), &state), S_OK);
    EXPECT_FALSE(state.lVal & STATE_SYSTEM_INVISIBLE);
}

TEST_F(Win32Accessibility, ALinksDefaultActionRaisesTheSameClickAsTheMouse) {
    ScriptedForm& readable = form("frmReadable");
    Accessible client(handle("frmReadable"));
    ASSERT_NE(client.object, nullptr);
    BSTR action = nullptr;
    // Id 4 is "Title 1", a link; the click expected at the end is that of lblTitle with index 1.
    ASSERT_EQ(client.object->get_accDefaultAction(childId(4), &action), S_OK);
    EXPECT_EQ(narrow(action), "Jump");

    EXPECT_EQ(client.object->accDoDefaultAction(childId(4)), S_OK);
    // The click comes once the reader has its answer.
    EXPECT_TRUE(readable.clicks.empty());
    pumpUntil([&] { return !readable.clicks.empty(); });
    // A description is no link, and the hidden footer cannot be followed.
    EXPECT_EQ(client.object->accDoDefaultAction(childId(3)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(client.object->accDoDefaultAction(childId(9)), DISP_E_MEMBERNOTFOUND);
    // The window itself has no default action either. After a further 100 ms of messages the list
    // still holds the one click, so the refused calls left nothing behind.
    EXPECT_EQ(client.object->accDoDefaultAction(childId(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(readable.clicks, std::vector<std::string>{"lblTitle(1)"});
}

TEST_F(Win32Accessibility, ElementsAreWhereTheyAreDrawnAndFoundThere) {
    platform::Window& window = form("frmReadable").window();
    showOnScreen("frmReadable");
    HWND hwnd = handle("frmReadable");
    Accessible client(hwnd);
    ASSERT_NE(client.object, nullptr);

    RECT drawn = platform::controlRect(window.control("lblDescription", 0));
    // controlRect is relative to the client area while MSAA works in screen coordinates. The
    // rectangle is mapped as the two points it consists of.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&drawn), 2);
    LONG left = 0, top = 0, width = 0, height = 0;
    // The location comes as a corner and a size, not as two corners, hence the differences
    // compared below.
    ASSERT_EQ(client.object->accLocation(&left, &top, &width, &height, childId(3)), S_OK);
    EXPECT_EQ(left, drawn.left);
    EXPECT_EQ(top, drawn.top);
    EXPECT_EQ(width, drawn.right - drawn.left);
    EXPECT_EQ(height, drawn.bottom - drawn.top);

    const auto hitAt = [&](const RECT& client_rect) {
        POINT at = middle(client_rect);
        ClientToScreen(hwnd, &at);
        VARIANT hit;
        VariantInit(&hit);
        client.object->accHitTest(at.x, at.y, &hit);
        // A child is reported as a VT_I4 id. For a point outside the object the variant stays
        // empty, which is turned into -1 here, a value that no element has.
        return hit.vt == VT_I4 ? hit.lVal : -1;
    };
    EXPECT_EQ(hitAt(platform::controlRect(window.control("lblDescription", 0))), 3);
    // The bar inside the progress bar is the progress bar to a reader.
    EXPECT_EQ(hitAt(platform::controlRect(window.control("lblProgress"))), 7);
    EXPECT_EQ(hitAt({6900, 5000, 7000, 5100}), -1) << "outside the window";

    VARIANT next;
    VariantInit(&next);
    // Navigation follows the reading order: from 3 to 4, to 9 as the last child, and S_FALSE
    // beyond the end.
    ASSERT_EQ(client.object->accNavigate(NAVDIR_NEXT, childId(3), &next), S_OK);
    EXPECT_EQ(next.lVal, 4);
    ASSERT_EQ(client.object->accNavigate(NAVDIR_LASTCHILD, childId(CHILDID_SELF), &next), S_OK);
    EXPECT_EQ(next.lVal, 9);
    EXPECT_EQ(client.object->accNavigate(NAVDIR_NEXT, childId(9), &next), S_FALSE);
}

// A reader follows the stages of the splash through these events.
TEST_F(Win32Accessibility, ChangesOfTextBarAndVisibilityAreRaised) {
    platform::Window& window = form("frmReadable").window();
    HWND hwnd = handle("frmReadable");
    // Hooked only after the window is loaded, so the events of its creation are not in the log.
    EventLog log;
    window.control("lblTitle", 1).setCaption("A new title");
    // From 50 to 100 units of 200 the value goes from 25% to 50%, the first of the two value
    // changes expected.
    window.control("lblProgress").setWidth(100);
    // 101 units of 200 still read 51%, and again: one change.
    window.control("lblProgress").setWidth(101);
    window.control("lblProgress").setWidth(101.5f);
    window.control("lblFooter").setVisible(true);
    // Already visible, so this must raise nothing; the list below has a single SHOW for element 9.
    window.control("lblFooter").setVisible(true);
    window.setCaption("Renamed");
    using Event = EventLog::Event;
    // The expected order is that of the calls above. Ids 4, 7 and 9 are the title, the progress
    // bar and the footer, and the window's own caption is reported for the object itself.
    EXPECT_EQ(log.of(hwnd), (std::vector<Event>{
                                {EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, 4},
                                {EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, 7},
                                {EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, 7},
                                {EVENT_OBJECT_SHOW, hwnd, OBJID_CLIENT, 9},
                                {EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF},
                            }));
}

TEST_F(Win32Accessibility, AReaderHoldingTheObjectOfAClosedWindowIsToldItIsGone) {
    Accessible client(handle("frmReadable"));
    ASSERT_NE(client.object, nullptr);
    // The reference held by client keeps the accessible object alive beyond its window, so it has
    // to notice that there is nothing left to read.
    windows_->close("frmReadable");
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // Starts at a value that is no valid count; the test then looks at the error code, which tells
    // a reader to let go of the object.
    LONG count = -1;
    EXPECT_EQ(client.object->get_accChildCount(&count), RPC_E_DISCONNECTED);
    BSTR name = nullptr;
    EXPECT_EQ(client.object->get_accName(childId(1), &name), RPC_E_DISCONNECTED);
    EXPECT_EQ(name, nullptr);
}

// --- High contrast --------------------------------------------------------------

TEST(InkColour, IsTheDesignedColourOrUnderHighContrastTheSystemsForItsUse) {
    using platform::Ink;
    struct Case {
        Ink ink;
        int system_colour;
    };
    // The system colours that stand in must differ, or a wrong choice would not show.
    ASSERT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
    ASSERT_NE(GetSysColor(COLOR_HOTLIGHT), GetSysColor(COLOR_WINDOWTEXT));
    ASSERT_NE(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOW));
    ASSERT_NE(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HOTLIGHT));
    // Blue stands for a colour set by a window's design; the second check in the loop uses a
    // system colour as the design instead.
    const platform::Colour designed = platform::Rgb{0, 0, 255};
    for (const Case& c : std::vector<Case>{{Ink::Background, COLOR_WINDOW},
                                           {Ink::Text, COLOR_WINDOWTEXT},
                                           {Ink::Link, COLOR_HOTLIGHT},
                                           {Ink::Bar, COLOR_HIGHLIGHT},
                                           {Ink::Line, COLOR_WINDOWTEXT}}) {
        SCOPED_TRACE("ink " + std::to_string(static_cast<int>(c.ink)));
        EXPECT_EQ(platform::inkColour(c.ink, designed, false), RGB(0, 0, 255));
        // A design may name a system colour itself. It is then looked up even without high
        // contrast, whatever the ink is.
        EXPECT_EQ(platform::inkColour(c.ink, platform::SystemColour::ButtonFace, false),
                  GetSysColor(COLOR_BTNFACE));
        // Under high contrast the designed colour no longer matters; the use alone decides. Text
        // and lines share one system colour.
        EXPECT_EQ(platform::inkColour(c.ink, designed, true), GetSysColor(c.system_colour));
    }
}

TEST_F(Win32Accessibility, UnderHighContrastEveryWindowIsDrawnFromTheSystemColours) {
    // The lambda is called on the spot: the definition is altered while it is still a value and
    // only then registered.
    define([] {
        platform::WindowDef dark = readableWindow("frmDark", platform::FrameStyle::Sizable);
        dark.background = platform::Rgb{0, 0, 0};
        for (ControlDef& control : dark.controls) {
            if (control.name == "lblProgress")
                control.background = platform::Rgb{255, 0, 0};
        }
        return dark;
    }());
    showOnScreen("frmDark");
    HWND window = handle("frmDark");
    const RECT bar = platform::controlRect(form("frmDark").window().control("lblProgress"));
    const POINT in_bar = middle(bar);
    // Right of the labels, where only the window's background lies.
    const POINT background{490, 30};
    const auto pixelAt = [&](POINT at) {
        // Repaints the whole window before returning, so the pixel read next shows the present
        // colours and not an earlier painting.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(window);
        const COLORREF pixel = GetPixel(dc, at.x, at.y);
        ReleaseDC(window, dc);
        return pixel;
    };
    EXPECT_EQ(pixelAt(background), RGB(0, 0, 0));
    EXPECT_EQ(pixelAt(in_bar), RGB(255, 0, 0));

    // The user turns high contrast on; the system tells every window.
    struct AskTheSystemAgain {
        // Done in a destructor so that the system is asked again even if the test ends early;
        // otherwise later tests would run with the answer given here.
        ~AskTheSystemAgain() { platform::askHighContrastWith(nullptr); }
    } afterwards;
    // Set before the message is sent, because the window looks the setting up again when it is
    // told of a change.
    platform::askHighContrastWith([] { return true; });
    SendMessageW(window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_EQ(pixelAt(background), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pixelAt(in_bar), GetSysColor(COLOR_HIGHLIGHT));
    platform::askHighContrastWith([] { return false; });
    // The way back uses the other message, so both of them have to make the window ask again.
    SendMessageW(window, WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_EQ(pixelAt(background), RGB(0, 0, 0));
}

// --- Fonts ----------------------------------------------------------------------

TEST(FontFamilyFor, AMissingDesignedFamilyGetsTheStandInWhoseMetricsFit) {
    struct Case {
        const char* designed;
        std::vector<std::string> installed;
        const char* drawn;
    };
    for (const Case& c : std::vector<Case>{
             {"Century Gothic", {"Century Gothic", "URW Gothic", "Verdana"}, "Century Gothic"},
             {"Century Gothic", {"Verdana", "URW Gothic", "DejaVu Sans"}, "URW Gothic"},
             {"Century Gothic", {"Tahoma", "DejaVu Sans", "Verdana"}, "Verdana"},
             {"Century Gothic", {"Tahoma", "DejaVu Sans"}, "DejaVu Sans"},
             {"Century Gothic", {"Tahoma"}, "Century Gothic"},
             {"century gothic", {"Verdana"}, "Verdana"},
             {"Arial", {"Arimo", "Liberation Sans"}, "Liberation Sans"},
             {"Arial", {"Arimo"}, "Arimo"},
             {"Tahoma", {"Verdana"}, "Tahoma"},
         }) {
        SCOPED_TRACE(std::string(c.designed) + " among " + std::to_string(c.installed.size()));
        // Stands in for the system's font list, so the choice can be tested without installing
        // fonts.
        const auto installed = [&](const std::string& family) {
            return std::find(c.installed.begin(), c.installed.end(), family) != c.installed.end();
        };
        EXPECT_EQ(platform::fontFamilyFor(c.designed, installed), c.drawn);
    }
}

// Under Wine, as on a Windows machine without Office, Century Gothic is missing.
TEST(FontFamilyFor, OnThisSystemIsAnInstalledFamily) {
    // If fontInstalled said yes to everything, the last check of this test would prove nothing.
    EXPECT_FALSE(platform::fontInstalled("No Such Family Anywhere"));
    const std::string drawn = platform::fontFamilyFor("Century Gothic", platform::fontInstalled);
    RecordProperty("century_gothic_drawn_as", drawn);
    std::printf("Century Gothic is drawn as %s\n", drawn.c_str());
    EXPECT_TRUE(platform::fontInstalled(drawn));
}

/// Words enough for more lines than any label of these tests holds.
std::string manyWords() {
    // 60 words of 7 characters with their spaces make 420 characters, so the label overflows and
    // its lower edge is put to the test.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "Wendry ";
    return words;
}

// A description label holds two and a half lines of its font: the half line is
// not drawn, so no stray cut line shows under the text.
TEST_F(Win32WindowSystem, AWrappedLabelShowsOnlyTheLinesThatFitWhole) {
    // Black text on white, so that a pixel of any other colour than white counts as text. The
    // label is 615 twips high, 41 pixels at 96 DPI.
    define([] {
        platform::WindowDef def{.name = "frmText",
                                .client_width = 6000,
                                .client_height = 3000,
                                .background = platform::Rgb{255, 255, 255}};
        def.controls.push_back({.kind = ControlKind::Label,
                                .name = "lblDescription",
                                .left = 150,
                                .top = 150,
                                .width = 3000,
                                .height = 615,
                                .text = manyWords(),
                                .font = platform::Font{.family = "Century Gothic", .points = 9.75f},
                                .foreground = platform::Rgb{0, 0, 0}});
        return def;
    }());
    showOnScreen("frmText");
    HWND window = handle("frmText");
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const RECT label = platform::controlRect(form("frmText").window().control("lblDescription"));
    // The rows of the label that have some text drawn in them.
    HDC dc = GetDC(window);
    std::vector<int> inked;
    for (int y = label.top; y < label.bottom; ++y) {
        // Takes every second column and stops at the first ink, so a row is listed at most once.
        // The rows are visited downwards, which makes the last entry the lowest row with text.
        for (int x = label.left; x < label.right; x += 2) {
            if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                inked.push_back(y - label.top);
                break;
            }
        }
    }
    ReleaseDC(window, dc);
    ASSERT_FALSE(inked.empty());
    // The font's line height, as DrawText spaces the lines.
    HDC measuring = GetDC(window);
    LOGFONTW description{};
    // A point is 1/72 inch, so 9.75 points are 13 pixels at 96 DPI. The negative sign asks for
    // that height of the characters themselves, not of the line with its leading.
    description.lfHeight = -static_cast<LONG>(std::lround(9.75 * dpi("frmText") / 72.0));
    lstrcpynW(description.lfFaceName,
              platform::toWide(platform::fontFamilyFor("Century Gothic", platform::fontInstalled))
                  .c_str(),
              LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&description);
    HGDIOBJ old = SelectObject(measuring, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(measuring, &metrics);
    // The font must be deselected before it is deleted, and the device context given back last.
    SelectObject(measuring, old);
    DeleteObject(font);
    ReleaseDC(window, measuring);
    const int height = label.bottom - label.top;
    ASSERT_GT(height % metrics.tmHeight, 0) << "the label must hold part of a further line";
    // The division drops the part line: with a line height of 16, for instance, 41 / 16 * 16 is
    // 32, so text may reach row 31 at most.
    const int whole = height / metrics.tmHeight * metrics.tmHeight;
    EXPECT_LT(inked.back(), whole);
    // The counterpart to the check before it: dropping one line too many would leave the last
    // whole line empty.
    EXPECT_GE(inked.back(), whole - metrics.tmHeight) << "the last whole line is drawn";
}

// Under Wine, as on a machine without Office, Century Gothic's stand-in has no
// CJK glyphs: two labels of different CJK characters would show the same row
// of missing-glyph boxes, and show different characters instead.
TEST_F(Win32WindowSystem, CjkCharactersTheLabelFontLacksShowAsThemselves) {
    define([] {
        platform::WindowDef def{.name = "frmCjk",
                                .client_width = 6000,
                                .client_height = 1500,
                                .background = platform::Rgb{255, 255, 255}};
        // The two labels differ only in name, position and text, so a difference between their
        // pixels can come from the characters alone.
        const auto label = [](const char* name, Twips top, const char* text) {
            return ControlDef{.kind = ControlKind::Label,
                              .name = name,
                              .left = 150,
                              .top = top,
                              .width = 3000,
                              .height = 300,
                              .text = text,
                              .font = platform::Font{.family = "Century Gothic", .points = 9.75f},
                              .foreground = platform::Rgb{0, 0, 0}};
        };
        // Four different characters against the first of them repeated four times. The first place
        // looks alike in both labels, and the differences have to come from the other three.
        def.controls.push_back(label("lblNews", 150, "\u65B0\u95FB\u65E5\u672C"));
        def.controls.push_back(label("lblSame", 600, "\u65B0\u65B0\u65B0\u65B0"));
        return def;
    }());
    showOnScreen("frmCjk");
    HWND window = handle("frmCjk");
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ScriptedForm& cjk = form("frmCjk");
    const RECT news = platform::controlRect(cjk.window().control("lblNews"));
    const RECT same = platform::controlRect(cjk.window().control("lblSame"));
    // The rectangles are compared pixel by pixel at equal offsets, which needs equal sizes. Edges
    // are rounded separately, so this is checked and not assumed.
    ASSERT_EQ(news.right - news.left, same.right - same.left);
    ASSERT_EQ(news.bottom - news.top, same.bottom - same.top);
    HDC dc = GetDC(window);
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < news.bottom - news.top; ++y) {
        for (int x = 0; x < news.right - news.left; ++x) {
            const COLORREF a = GetPixel(dc, news.left + x, news.top + y);
            const COLORREF b = GetPixel(dc, same.left + x, same.top + y);
            // Two rows of identical missing-glyph boxes would leave this count at zero.
            differing += a != b ? 1 : 0;
            inked += a != RGB(255, 255, 255) ? 1 : 0;
        }
    }
    ReleaseDC(window, dc);
    // Guards against labels that were not drawn at all.
    EXPECT_GT(inked, 0);
    // A CJK glyph differs from another in dozens of pixels.
    EXPECT_GT(differing, 50);
}
