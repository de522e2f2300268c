// The Qt window system: the shared contract driven through real widgets (mouse
// events, resizes, window states, close, timer events), and what only real
// widgets show: pixels at 15 twips each and labels that take no markup.
#include "platform/linux/qt_window_system.h"

#include "platform/window_system_contract.h"
#include "support/paint_counter.h"
#include "support/recorders.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Twips;

QWidget* topLevel(platform::WindowSystem& system, std::string_view window) {
    platform::Form* form = system.form(window);
    return form ? platform::widgetOf(form->window()) : nullptr;
}

/// A user acts on what is on the screen, which shows the windows as they
/// were when control last went back to the event loop.
void eventLoopComesRound() {
    QCoreApplication::sendPostedEvents();
}

/// Every show and hide of a named top-level widget that Qt carries out, in order.
class ScreenWatch : public QObject {
public:
    ScreenWatch() { qApp->installEventFilter(this); }
    ~ScreenWatch() override { qApp->removeEventFilter(this); }
    std::vector<std::string> entries;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->spontaneous() || !widget || !widget->isWindow() ||
            widget->objectName().isEmpty())
            return false;
        entries.push_back(widget->objectName().toStdString() +
                          (event->type() == QEvent::Show ? " shown" : " hidden"));
        return false;
    }
};

/// Delivers the contract's events as the platform would.
class QtBackend : public contract::Backend {
public:
    std::unique_ptr<platform::WindowSystem> make(platform::Services services) override {
        auto made = platform::makeQtWindowSystem(std::move(services));
        watch_.entries.clear();
        return made;
    }

    // Pressed and released where the control lies on the window: whatever is
    // on top there gets the click, and what is hidden cannot be hit.
    void click(platform::WindowSystem& system, std::string_view window, std::string_view control,
               int index) override {
        eventLoopComesRound();
        QWidget* top = topLevel(system, window);
        if (!top || !top->isVisible())
            return;
        QWidget* target = platform::widgetOf(system.form(window)->window().control(control, index));
        const QPoint at = target->mapTo(top, target->rect().center());
        QWidget* hit = top->childAt(at);
        if (!hit)
            hit = top;
        const QPointF inside = hit->mapFrom(top, at);
        const QPointF global = hit->mapToGlobal(inside);
        QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(hit, &press);
        QCoreApplication::sendEvent(hit, &release);
    }

    void resize(platform::WindowSystem& system, std::string_view window, Twips width,
                Twips height) override {
        eventLoopComesRound();
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        const QSize frame = top->frameGeometry().size() - top->size();
        top->resize(static_cast<int>(std::lround(width / 15)) - frame.width(),
                    static_cast<int>(std::lround(height / 15)) - frame.height());
        QCoreApplication::processEvents();
    }

    void changeState(platform::WindowSystem& system, std::string_view window,
                     platform::WindowState state) override {
        eventLoopComesRound();
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        switch (state) {
        case platform::WindowState::Normal:
            top->setWindowState(Qt::WindowNoState);
            break;
        case platform::WindowState::Minimized:
            top->setWindowState(Qt::WindowMinimized);
            break;
        case platform::WindowState::Maximized:
            top->setWindowState(Qt::WindowMaximized);
            break;
        }
        QCoreApplication::processEvents();
    }

    void requestClose(platform::WindowSystem& system, std::string_view window) override {
        eventLoopComesRound();
        if (QWidget* top = topLevel(system, window); top && top->isVisible())
            top->close();
    }

    // Queued as the window manager's request is: the event loop delivers it.
    void postClose(platform::WindowSystem& system, std::string_view window) override {
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        QMetaObject::invokeMethod(
            top, [top] { top->close(); }, Qt::QueuedConnection);
    }

    // The timer's own event, as the event loop delivers it when the interval
    // is up; a stopped timer has none coming.
    void tick(platform::WindowSystem& system, std::string_view window,
              std::string_view /*timer*/) override {
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        const auto timers = top->findChildren<QTimer*>();
        ASSERT_EQ(timers.size(), 1) << "the contract's windows have one timer";
        QTimer* timer = timers.front();
        if (!timer->isActive())
            return;
        QTimerEvent event(timer->timerId());
        QCoreApplication::sendEvent(timer, &event);
    }

    void settle(platform::WindowSystem& /*system*/) override { eventLoopComesRound(); }
    std::vector<std::string> screen() override { return watch_.entries; }

private:
    ScreenWatch watch_;
};

} // namespace

namespace contract {

INSTANTIATE_TEST_SUITE_P(Qt, WindowSystemContract,
                         ::testing::Values(BackendMaker{
                             "Qt", [] { return std::make_unique<QtBackend>(); }}),
                         backendName);

} // namespace contract

namespace {

/// frmOne of the contract on the Qt window system, loaded.
class QtWindowTest : public ::testing::Test {
protected:
    QtWindowTest() {
        windows = platform::makeQtWindowSystem(test_support::makeTestServices().services);
        windows->define("frmOne", [this](platform::WindowSystem& system) {
            return std::make_unique<contract::ScriptedForm>(system, contract::plainWindow("frmOne"),
                                                            script, record);
        });
        windows->load("frmOne");
    }
    platform::Window& window() { return windows->form("frmOne")->window(); }

    contract::Script script;
    contract::Record record;
    std::unique_ptr<platform::WindowSystem> windows;
};

TEST_F(QtWindowTest, GeometryShowsAtFifteenTwipsAPixel) {
    platform::Control& bar = window().control("lblBar");
    for (int tick = 0; tick < 200; ++tick)
        bar.setWidth(bar.width() + 1);
    // 200 units fill the trough's inner width: 6195 twips, 413 pixels.
    EXPECT_EQ(platform::widgetOf(bar)->width(), 413 + 1);

    platform::Control& text = window().control("lblText");
    text.setLeft(1234.5f);
    text.setWidth(3000);
    const QRect shown = platform::widgetOf(text)->geometry();
    EXPECT_EQ(shown.x(), 82); // 1234.5 / 15 = 82.3
    EXPECT_EQ(shown.y(), 20);
    EXPECT_EQ(shown.right() + 1, 282); // (1234.5 + 3000) / 15 = 282.3
}

TEST_F(QtWindowTest, SettingTheOuterSizeResizesTheRealWindow) {
    window().setWidth(5000);
    EXPECT_EQ(platform::widgetOf(window())->width(), 333);
    window().setHeight(4000.5f);
    EXPECT_EQ(platform::widgetOf(window())->height(), 267);
}

TEST_F(QtWindowTest, LabelsShowTheirTextAsPlainText) {
    platform::Control& text = window().control("lblText");
    text.setCaption("Fish & Chips <b>&&</b>");
    auto* label = qobject_cast<QLabel*>(platform::widgetOf(text));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString("Fish & Chips <b>&&</b>"));
    EXPECT_EQ(text.caption(), "Fish & Chips <b>&&</b>");
}

// A program may end before its event loop runs (a start refused by Form_Load);
// an event loop that comes later, a message box's, still runs until its own end.
TEST_F(QtWindowTest, AProgramEndedOutsideTheEventLoopLeavesLaterLoopsRunning) {
    windows->close("frmOne");
    ASSERT_TRUE(windows->ended());
    QEventLoop loop;
    bool ran = false;
    QTimer::singleShot(0, &loop, [&] {
        ran = true;
        loop.exit(7);
    });
    EXPECT_EQ(loop.exec(), 7);
    EXPECT_TRUE(ran);
}

TEST(QtBorders, FramesAndPictureBoxesDrawTheBorderTheirDefinitionAsks) {
    using platform::Border;
    using platform::ControlKind;
    struct Case {
        ControlKind kind;
        Border border;
        QFrame::Shape shape;
        QFrame::Shadow shadow;
        int width; ///< pixels
    };
    const Case cases[] = {
        {ControlKind::Frame, Border::None, QFrame::NoFrame, QFrame::Plain, 0},
        {ControlKind::Frame, Border::Etched, QFrame::Box, QFrame::Sunken, 2},
        {ControlKind::Frame, Border::Sunken, QFrame::Panel, QFrame::Sunken, 2},
        {ControlKind::PictureBox, Border::None, QFrame::NoFrame, QFrame::Plain, 0},
        {ControlKind::PictureBox, Border::Etched, QFrame::Box, QFrame::Sunken, 2},
        {ControlKind::PictureBox, Border::Sunken, QFrame::Panel, QFrame::Sunken, 2},
    };
    platform::WindowDef def{.name = "frmBoxes", .client_width = 6000, .client_height = 4500};
    for (int i = 0; i < std::ssize(cases); ++i) {
        const std::string box = "box" + std::to_string(i);
        def.controls.push_back({.kind = cases[i].kind,
                                .name = box,
                                .left = 150,
                                .top = static_cast<Twips>(150 + 600 * i),
                                .width = 1500,
                                .height = 450,
                                .border = cases[i].border});
        def.controls.push_back({.kind = ControlKind::Label,
                                .name = "lblIn" + std::to_string(i),
                                .container = box,
                                .width = 300,
                                .height = 150});
    }
    contract::Script script;
    contract::Record record;
    auto windows = platform::makeQtWindowSystem(test_support::makeTestServices().services);
    windows->define("frmBoxes", [&](platform::WindowSystem& system) {
        return std::make_unique<contract::ScriptedForm>(system, def, script, record);
    });
    windows->load("frmBoxes");
    platform::Window& window = windows->form("frmBoxes")->window();

    for (int i = 0; i < std::ssize(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        auto* box =
            qobject_cast<QFrame*>(platform::widgetOf(window.control("box" + std::to_string(i))));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->frameShape(), c.shape);
        if (c.shape != QFrame::NoFrame) {
            EXPECT_EQ(box->frameShadow(), c.shadow);
        }
        EXPECT_EQ(box->frameWidth(), c.width);
        // A picture box's children start inside its border; a frame's at its outer corner.
        const QPoint child_origin =
            platform::widgetOf(window.control("lblIn" + std::to_string(i)))->mapTo(box, QPoint());
        const int inset = c.kind == ControlKind::PictureBox ? c.width : 0;
        EXPECT_EQ(child_origin, QPoint(inset, inset));
    }
}

using test_support::PaintCounter;

// A handler that waits for another thread's work: the windows go on being
// painted and the event loop turns (a timer that is not a form's fires), but
// no handler of a form runs, neither a tick nor a click; a close asked for
// ends the wait early and is left to the caller, not carried out.
TEST_F(QtWindowTest, WaitingKeepsPaintingButRunsNoHandlerOfOurs) {
    windows->show("frmOne");
    QWidget* top = platform::widgetOf(window());
    window().control("tmrTick").setEnabled(true);
    QTimer* tick_timer = top->findChild<QTimer*>();
    ASSERT_NE(tick_timer, nullptr);
    const auto tick = [tick_timer] {
        QTimerEvent event(tick_timer->timerId());
        QCoreApplication::sendEvent(tick_timer, &event);
    };
    const auto click = [this] {
        QWidget* label = platform::widgetOf(window().control("lblItem", 0));
        const QPointF inside(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        QCoreApplication::sendEvent(label, &release);
    };
    QWidget* text = platform::widgetOf(window().control("lblText"));
    PaintCounter counter(text);

    int turns = 0;
    int paints_before_update = -1;
    bool done = false;
    QTimer others;
    others.setInterval(20);
    QObject::connect(&others, &QTimer::timeout, [&] {
        ++turns;
        if (turns == 1) {
            paints_before_update = counter.paints;
            text->update();
            tick();
            click();
        }
        if (turns == 5)
            top->close(); // as the window manager asks
        if (turns == 100)
            done = true; // should the close not end the wait
    });
    others.start();

    const bool nothing_asked = windows->waitResponsive([&done] { return done; });
    others.stop();

    EXPECT_FALSE(nothing_asked);
    EXPECT_EQ(turns, 5);
    EXPECT_GT(counter.paints, paints_before_update);
    EXPECT_EQ(record.ticks, 0);
    EXPECT_TRUE(record.clicks.empty());
    EXPECT_EQ(record.unloads, 0);
    EXPECT_TRUE(windows->isVisible("frmOne"));

    // Afterwards everything is handled again: the timer was held, never stopped.
    tick();
    click();
    EXPECT_EQ(record.ticks, 1);
    EXPECT_EQ(record.clicks.size(), 1u);
    // The close was answered once: a wait with nothing asked ends when the work is done.
    std::atomic<bool> worked{false};
    std::thread worker([&worked] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        worked = true;
    });
    EXPECT_TRUE(windows->waitResponsive([&worked] { return worked.load(); }));
    worker.join();
}

// A busy moment delays a timer's steps only until they have caught up: each tick after
// it makes up one that fell due meanwhile (two handler calls in one timeout), never
// more, so the event loop still runs between any two.
TEST(QtTimer, TicksMissedWhileBusyAreMadeUpOneWithEachLaterTick) {
    auto windows = platform::makeQtWindowSystem(test_support::makeTestServices().services);
    contract::Script script;
    contract::Record record;
    platform::WindowDef def = contract::plainWindow("frmOne");
    for (platform::ControlDef& control : def.controls) {
        if (control.kind == platform::ControlKind::Timer)
            control.interval_ms = 10;
    }
    windows->define("frmOne", [&](platform::WindowSystem& system) {
        return std::make_unique<contract::ScriptedForm>(system, def, script, record);
    });
    windows->load("frmOne");
    platform::Window& window = windows->form("frmOne")->window();
    platform::Control& timer = window.control("tmrTick");
    auto* native_timer = platform::widgetOf(window)->findChild<QTimer*>();
    ASSERT_NE(native_timer, nullptr);
    // Connected after the window system's own handling, so it counts finished timeouts.
    int timeouts = 0;
    QObject::connect(native_timer, &QTimer::timeout, [&timeouts] { ++timeouts; });
    std::map<int, int> calls_per_timeout;
    script.on_timer = [&](platform::Form&, const std::string&) {
        ++calls_per_timeout[timeouts];
        // Some ten ticks of 10 ms fall due meanwhile.
        if (record.ticks == 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (record.ticks == 60)
            timer.setEnabled(false);
    };
    timer.setEnabled(true);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (record.ticks < 60 && std::chrono::steady_clock::now() < give_up)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);

    ASSERT_EQ(record.ticks, 60);
    int made_up = 0;
    for (const auto& [timeout, calls] : calls_per_timeout) {
        EXPECT_LE(calls, 2) << "timeout " << timeout;
        made_up += calls - 1;
    }
    EXPECT_GE(made_up, 8);
}

} // namespace
