// The main window in real Qt widgets: what only the widgets show (the
// labels' text and alignment, the title bar, cursors, stacking, pixels) and
// the real events of the platform where Qt has its own ways (mouse buttons,
// a resize below the minimum without a window manager, maximizing). The
// windows' logic itself is tested on the headless window system
// (frm_main_test.cpp); how a user's close and a change of state reach a
// window, in the window-system contract.
#include "mainwindow/frm_main.h"

#include "mainwindow/main_window_fixture.h"
#include "platform/linux/qt_window_system.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace main_window_test {
namespace {

using mainwindow::FrmMain;
using platform::Twips;

class MainWindowQtTest : public MainWindowFixture {
protected:
    std::unique_ptr<platform::WindowSystem> makeWindows(platform::Services services) override {
        return platform::makeQtWindowSystem(std::move(services));
    }
};

/// A press and release of a mouse button inside the widget, as a user's click.
void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(widget, nullptr);
    const QPointF inside(3, 3);
    const QPointF global = widget->mapToGlobal(inside);
    QMouseEvent press(QEvent::MouseButtonPress, inside, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// ---------------------------------------------------------------------------
// What the widgets show

TEST_F(MainWindowQtTest, TheFooterWidgetShowsOnlyInTheEditionsThatShowIt) {
    const std::pair<const char*, const char*> editions[] = {{"frmSplash", "ostrel"},
                                                            {"frmSplash_kelvane", "kelvane_moor"},
                                                            {"frmSplash_wendry", "wendry"}};
    for (const auto& [splash, key] : editions) {
        SCOPED_TRACE(key);
        startProgram();
        holdKey(splash, key);
        serveFixture();
        showMain();
        // The screen follows once control is back in the event loop.
        QCoreApplication::processEvents();
        platform::Control& footer = mainForm().window().control("lblFooter");
        EXPECT_EQ(widgetOf(footer)->isHidden(), !footer.visible());
        EXPECT_EQ(widgetOf(footer)->isVisible(), footer.visible());
    }
}

TEST_F(MainWindowQtTest, TheFooterIsARightAlignedLabelKeepingItsTrailingBlank) {
    holdKey("frmSplash", "ostrel");
    serveFixture();
    showMain();
    QCoreApplication::processEvents();
    platform::Control& footer = mainForm().window().control("lblFooter");
    EXPECT_EQ(footer.caption(), "Built by Tavistel Software ");
    auto* label = qobject_cast<QLabel*>(widgetOf(footer));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Built by Tavistel Software "));
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    EXPECT_TRUE(label->isVisible());
}

TEST_F(MainWindowQtTest, TheFeedReachesTheLabelsAndTheTitleBar) {
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    loadMain();
    FrmMain& form = mainForm();
    platform::Window& window = form.window();

    EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(window.control("lblHeading")))->text(),
              QString::fromUtf8(fixture_channel));
    EXPECT_EQ(widgetOf(window)->windowTitle(), QStringLiteral("Wendry Works - Workshop News"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        const ShownItem& item = fixture_items[static_cast<std::size_t>(i)];
        platform::Control& title = window.control("lblTitle", i);
        platform::Control& description = window.control("lblDescription", i);
        EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(title))->text(), QString::fromUtf8(item.title));
        EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(description))->text(),
                  QString::fromUtf8(item.description));
    }
    EXPECT_FALSE(widgetOf(window)->isVisible());
}

TEST_F(MainWindowQtTest, OnlyTitlesAndFooterShowTheHandCursor) {
    platform::Window& window = showWendry().window();
    std::vector<std::pair<std::string, platform::Control*>> hand{
        {"lblFooter", &window.control("lblFooter")}};
    std::vector<std::pair<std::string, platform::Control*>> arrow{
        {"lblHeading", &window.control("lblHeading")},
        {"Line1", &window.control("Line1")},
        {"bottom_line", &window.control("bottom_line")}};
    for (int i = 0; i < 5; ++i) {
        const std::string index = "(" + std::to_string(i) + ")";
        hand.emplace_back("lblTitle" + index, &window.control("lblTitle", i));
        arrow.emplace_back("lblDescription" + index, &window.control("lblDescription", i));
        arrow.emplace_back("Line_sep" + index, &window.control("Line_sep", i));
    }
    for (const auto& [name, control] : hand) {
        SCOPED_TRACE(name);
        const QCursor cursor = widgetOf(*control)->cursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), QPoint(12, 1));
        EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32));
    }
    for (const auto& [name, control] : arrow) {
        SCOPED_TRACE(name);
        QWidget* widget = widgetOf(*control);
        EXPECT_FALSE(widget->testAttribute(Qt::WA_SetCursor));
        EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
    }
}

TEST_F(MainWindowQtTest, LabelsShowTheirTextLiterally) {
    platform::Window& window = showWendry().window();
    const std::pair<const char*, const char*> texts[] = {
        {"lblTitle", "Fish & Chips"},
        {"lblTitle", "Salt && Vinegar"},
        {"lblDescription", "<b>not bold</b> &amp; not decoded"},
        {"lblHeading", "R&D"},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(text);
        platform::Control& control =
            std::string_view(name) == "lblHeading" ? window.control(name) : window.control(name, 0);
        control.setCaption(text);
        auto* label = qobject_cast<QLabel*>(widgetOf(control));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(text));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(control.caption(), text);
    }
}

TEST_F(MainWindowQtTest, ControlsAreStackedAsDefined) {
    platform::Window& window = showWendry().window();
    // Topmost first.
    std::vector<std::pair<std::string, QWidget*>> order{
        {"bottom_line", widgetOf(window.control("bottom_line"))},
        {"lblFooter", widgetOf(window.control("lblFooter"))}};
    for (int i = 4; i >= 1; --i) {
        for (const char* set : {"lblTitle", "lblDescription", "Line_sep"})
            order.emplace_back(std::string(set) + std::to_string(i),
                               widgetOf(window.control(set, i)));
    }
    for (const char* set : {"Line_sep", "lblDescription", "lblTitle"})
        order.emplace_back(std::string(set) + "0", widgetOf(window.control(set, 0)));
    order.emplace_back("Line1", widgetOf(window.control("Line1")));
    order.emplace_back("lblHeading", widgetOf(window.control("lblHeading")));

    // Among siblings the later child is drawn on top.
    const QObjectList children = widgetOf(window)->children();
    qsizetype above = children.size();
    for (const auto& [name, widget] : order) {
        SCOPED_TRACE(name);
        ASSERT_EQ(widget->parentWidget(), widgetOf(window));
        const qsizetype at = children.indexOf(widget);
        EXPECT_LT(at, above);
        above = at;
    }
}

// ---------------------------------------------------------------------------
// The platform's events

TEST_F(MainWindowQtTest, OnlyALeftClickOnATitleOpensItsLink) {
    platform::Window& window = showWendry().window();
    click(widgetOf(window.control("lblTitle", 3)));
    ASSERT_EQ(links_->opened.size(), 1u);
    EXPECT_EQ(links_->opened.front(), fixture_items[3].opened);

    links_->opened.clear();
    click(widgetOf(window.control("lblTitle", 0)), Qt::RightButton);
    click(widgetOf(window.control("lblTitle", 0)), Qt::MiddleButton);
    click(widgetOf(window.control("lblDescription", 0)));
    EXPECT_TRUE(links_->opened.empty());
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowQtTest, UsersResizeBelowTheMinimumSnapsBackInThreePasses) {
    platform::Window& window = showWendry().window();
    QCoreApplication::processEvents();
    QWidget* widget = widgetOf(window);
    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;
    counts_.deepest = 0;

    // As an X server without a window manager makes it: the window's minimum
    // size is only a hint to window managers, which QWidget::resize would keep.
    widget->windowHandle()->resize(200, 150);
    QCoreApplication::processEvents();

    EXPECT_EQ(counts_.resize_passes, 3);
    EXPECT_EQ(counts_.deepest, 3);
    EXPECT_EQ(window.width(), 5470);
    EXPECT_EQ(window.height(), 5775);
    expectLayout(layoutOf(window), laidOut(before, 5470, 5775));
    // The real window snapped back as well: 5470 × 5775 twips are 365 × 385 pixels.
    EXPECT_EQ(widget->frameGeometry().size(), QSize(365, 385));
    QWidget* footer = widgetOf(window.control("lblFooter"));
    EXPECT_EQ(footer->y(), 4920 / 15);
    EXPECT_EQ(footer->width(), std::lround((5470 - 360) / 15.0));
}

TEST_F(MainWindowQtTest, UsersResizeAboveTheMinimumIsFollowed) {
    platform::Window& window = showWendry().window();
    QWidget* widget = widgetOf(window);
    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;

    widget->resize(600, 500);
    QCoreApplication::processEvents();

    const QSize outer = widget->frameGeometry().size();
    EXPECT_EQ(window.width(), static_cast<Twips>(outer.width() * 15));
    EXPECT_EQ(window.height(), static_cast<Twips>(outer.height() * 15));
    EXPECT_EQ(counts_.resize_passes, 1);
    expectLayout(layoutOf(window), laidOut(before, window.width(), window.height()));
    // The footer follows the bottom edge.
    QWidget* footer = widgetOf(window.control("lblFooter"));
    EXPECT_EQ(footer->y(), outer.height() - 855 / 15);
}

/// Maximizes the shown main window the way the window manager does it, and
/// checks that the layout follows the size the window was given.
void expectMaximizedLayout(platform::Window& window) {
    QWidget* widget = widgetOf(window);
    const Layout before = layoutOf(window);
    widget->setWindowState(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.state(), platform::WindowState::Maximized);

    const QSize outer = widget->frameGeometry().size();
    EXPECT_EQ(window.width(), static_cast<Twips>(outer.width() * 15));
    EXPECT_EQ(window.height(), static_cast<Twips>(outer.height() * 15));
    expectLayout(layoutOf(window), laidOut(before, window.width(), window.height()));
}

TEST_F(MainWindowQtTest, MaximizedWindowIsLaidOutToItsSize) {
    platform::Window& window = showWendry().window();
    QCoreApplication::processEvents();
    expectMaximizedLayout(window);

    widgetOf(window)->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.state(), platform::WindowState::Normal);
    EXPECT_GE(window.width(), 5470);
    EXPECT_GE(window.height(), 5775);
    EXPECT_FALSE(windows_->ended());
}

// A window manager may maximize a window before the event loop has run once
// after it was shown; Qt then still delivers the resize event of the old size.
TEST_F(MainWindowQtTest, MaximizedRightAfterShowIsLaidOutToItsSize) {
    expectMaximizedLayout(showWendry().window());
}

} // namespace
} // namespace main_window_test
