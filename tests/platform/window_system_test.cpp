// The Qt window system: the shared contract driven through real widgets (mouse
// events, resizes, window states, close, timer events), and what only real
// widgets show: pixels at 15 twips each and labels that take no markup.
#include "platform/qt_window_system.h"

#include "platform/window_system_contract.h"
#include "support/recorders.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using platform::Twips;

// Looks the window up by name through its form and gives null when the system has no such form.
// Callers choose what that means: click and requestClose do nothing, while resize, changeState and
// tick fail the test.
QWidget* topLevel(platform::WindowSystem& system, std::string_view window) {
    platform::Form* form = system.form(window);
    return form ? platform::widgetOf(form->window()) : nullptr;
}

/// Delivers the contract's events as the platform would.
class QtBackend : public contract::Backend {
public:
    std::unique_ptr<platform::WindowSystem> make(platform::Services services) override {
        return platform::makeQtWindowSystem(std::move(services));
    }

    // Pressed and released where the control lies on the window: whatever is
    // on top there gets the click, and what is hidden cannot be hit.
    void click(platform::WindowSystem& system, std::string_view window, std::string_view control,
               int index) override {
        QWidget* top = topLevel(system, window);
        if (!top || !top->isVisible())
            return;
        QWidget* target = platform::widgetOf(system.form(window)->window().control(control, index));
        // The point is worked out in the window's coordinates even for a hidden control, so the
        // click still lands where that control would be.
        const QPoint at = target->mapTo(top, target->rect().center());
        // childAt finds visible children only. A click on a hidden control therefore goes to
        // whatever lies beneath it, or to the window itself when no child is there.
        QWidget* hit = top->childAt(at);
        if (!hit)
            hit = top;
        // sendEvent hands the event straight to the widget without any translation, so the
        // position must already be in the coordinates of the widget that was hit.
        const QPointF inside = hit->mapFrom(top, at);
        const QPointF global = hit->mapToGlobal(inside);
        QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The held buttons are those after the event: left for the press, none for the release.
        QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(hit, &press);
        QCoreApplication::sendEvent(hit, &release);
    }

    void resize(platform::WindowSystem& system, std::string_view window, Twips width,
                Twips height) override {
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        // QWidget::resize takes the size without the frame, but the contract gives the outer size.
        // With a frame of 10 × 30 pixels, 3000 × 1500 twips are 200 × 100 pixels outside, so the
        // widget is resized to 190 × 70.
        const QSize frame = top->frameGeometry().size() - top->size();
        top->resize(static_cast<int>(std::lround(width / 15)) - frame.width(),
                    static_cast<int>(std::lround(height / 15)) - frame.height());
        // Lets pending events run, so that their handlers have been called before the test looks
        // at the result.
        QCoreApplication::processEvents();
    }

    void changeState(platform::WindowSystem& system, std::string_view window,
                     platform::WindowState state) override {
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        // setWindowState replaces the whole state, so Normal clears minimized and maximized alike.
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
        if (QWidget* top = topLevel(system, window); top && top->isVisible())
            top->close();
    }

    // The timer's own event, as the event loop delivers it when the interval
    // is up; a stopped timer has none coming.
    void tick(platform::WindowSystem& system, std::string_view window,
              std::string_view /*timer*/) override {
        QWidget* top = topLevel(system, window);
        ASSERT_NE(top, nullptr);
        // The search goes by type through all descendants and ignores the timer's name, which is
        // unambiguous only while the window has exactly one timer.
        const auto timers = top->findChildren<QTimer*>();
        ASSERT_EQ(timers.size(), 1) << "the contract's windows have one timer";
        QTimer* timer = timers.front();
        if (!timer->isActive())
            return;
        // QTimer ignores a timer event whose id is not its own, and it has a valid id only while
        // active, hence the check before this.
        QTimerEvent event(timer->timerId());
        QCoreApplication::sendEvent(timer, &event);
    }
};

} // namespace

namespace contract {

// backendName makes the test names end in "Qt" instead of an index.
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
        // define only registers how to make the form; load below needs that registration. The
        // script stays empty, so the form's handlers just count into the record.
        windows->define("frmOne", [this](platform::WindowSystem& system) {
            return std::make_unique<contract::ScriptedForm>(system, contract::plainWindow("frmOne"),
                                                            script, record);
        });
        windows->load("frmOne");
    }
    platform::Window& window() { return windows->form("frmOne")->window(); }

    contract::Script script;
    contract::Record record;
    // Declared last so that it is destroyed first: forms made by the factory refer to script and
    // record.
    std::unique_ptr<platform::WindowSystem> windows;
};

TEST_F(QtWindowTest, GeometryShowsAtFifteenTwipsAPixel) {
    platform::Control& bar = window().control("lblBar");
    // Each step reads back the width set before it, so rounding would add up. One unit is 6195 /
    // 200 = 30.975 twips, about 2.07 pixels, and rounding to whole pixels at each step would miss
    // the final width.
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
    // QRect::right() is left + width - 1, so one is added to get the outer edge.
    EXPECT_EQ(shown.right() + 1, 282); // (1234.5 + 3000) / 15 = 282.3
}

TEST_F(QtWindowTest, SettingTheOuterSizeResizesTheRealWindow) {
    window().setWidth(5000);
    EXPECT_EQ(platform::widgetOf(window())->width(), 333);
    window().setHeight(4000.5f);
    // 4000.5 / 15 = 266.7, which tells rounding (267) from cutting off (266).
    EXPECT_EQ(platform::widgetOf(window())->height(), 267);
}

TEST_F(QtWindowTest, LabelsShowTheirTextAsPlainText) {
    platform::Control& text = window().control("lblText");
    text.setCaption("Fish & Chips <b>&&</b>");
    auto* label = qobject_cast<QLabel*>(platform::widgetOf(text));
    ASSERT_NE(label, nullptr);
    // text() returns the string as it was set whatever the format, so this check is the one that
    // shows the tags are not rendered; QLabel's default format would guess from the content.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString("Fish & Chips <b>&&</b>"));
    // The program must read back exactly what it set, with no escaping of the ampersands or tags.
    EXPECT_EQ(text.caption(), "Fish & Chips <b>&&</b>");
}

} // namespace
