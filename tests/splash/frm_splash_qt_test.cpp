// The splash windows in real Qt widgets: the fixed frameless window centred
// on the screen, colours, fonts, pictures, stacking, the progress bar in
// pixels, the real timer's interval and a real mouse click on the maker's
// label. The sequence itself, with what reaches the screen, is tested on the
// headless window system (frm_splash_test.cpp); the rules of the screen that
// every window system keeps, in the window-system contract.
#include "splash/frm_splash.h"

#include "build_config.h"
#include "platform/errors.h"
#include "platform/linux/qt_window_system.h"
#include "splash/splash_fixture.h"
#include "support/recorders.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace splash_test {
namespace {

int px(float twips) {
    return static_cast<int>(std::lround(twips / 15.0f));
}

QRect pxRect(float left, float top, float width, float height) {
    return {px(left), px(top), px(width), px(height)};
}

// The system colours as the windows were designed, whatever the desktop's theme.
const QColor designed_button_face(0xF0, 0xF0, 0xF0);
const QColor designed_button_text(0x00, 0x00, 0x00);
const QColor designed_highlight(0x00, 0x78, 0xD7);

/// How each variant is meant to look on the screen.
struct Look {
    QColor background;
    QRect frame; ///< pixels
    bool etched;
    QRect trough;
    std::optional<QColor> text_colour; ///< none: the designed button text colour
    QRect logo_box;
    QSize picture; ///< as stored: the size the logo is shown at
    bool stretched;
    std::vector<std::string> stacking; ///< topmost first
};

const Look& lookOf(const std::string& window) {
    static const std::map<std::string, Look> looks{
        {"frmSplash",
         {Qt::white,
          pxRect(150, 60, 7080, 4050),
          true,
          pxRect(360, 2160, 6255, 375),
          std::nullopt,
          pxRect(360, 240, 6495, 915),
          {433, 61},
          false,
          {"picProgress", "lblLoading", "Label1", "imgLogo", "lblCopyright", "lblCompany"}}},
        {"frmSplash_kelvane",
         {Qt::black,
          pxRect(150, 60, 7080, 4050),
          true,
          pxRect(360, 2160, 6255, 375),
          QColor(Qt::white),
          pxRect(2040, 120, 3015, 2205),
          {201, 147},
          true,
          {"picProgress", "Label1", "Image1", "lblCopyright", "lblLoading"}}},
        {"frmSplash_wendry",
         {Qt::white,
          pxRect(120, 0, 7200, 4170),
          false,
          pxRect(360, 2640, 6255, 375),
          std::nullopt,
          pxRect(360, 120, 6375, 1875),
          {425, 125},
          true,
          {"picProgress", "lblLoading", "Label1", "imgLogo", "lblCopyright"}}},
    };
    return looks.at(window);
}

/// A real window system with the three real splash windows and a stand-in frmMain.
struct Harness {
    explicit Harness(const std::string& splash) : ts(test_support::makeTestServices()) {
        windows = platform::makeQtWindowSystem(std::move(ts.services));
        windows->define("frmMain", [this, splash](platform::WindowSystem& system) {
            return std::make_unique<StandInMain>(system, main, splash);
        });
        for (const Variant& variant : variants())
            windows->define(variant.window, variant.factory);
    }

    /// As the program starts: load, then show when still loaded, and the
    /// event loop comes round.
    splash::FrmSplash& start(const std::string& name) {
        windows->load(name);
        if (windows->isLoaded(name))
            windows->show(name);
        QCoreApplication::sendPostedEvents();
        return dynamic_cast<splash::FrmSplash&>(*windows->form(name));
    }

    test_support::TestServices ts;
    MainRecord main;
    std::unique_ptr<platform::WindowSystem> windows;
};

std::vector<std::string> childOrderBottomUp(const QWidget& parent) {
    std::vector<std::string> names;
    for (QObject* child : parent.children()) {
        if (child->isWidgetType())
            names.push_back(child->objectName().toStdString());
    }
    return names;
}

void click(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    const QPointF global = widget.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// ---------------------------------------------------------------------------
// The windows as created

class SplashWidgets : public ::testing::TestWithParam<Variant> {};

TEST_P(SplashWidgets, IsAFixedFramelessWindowCentredOnTheScreen) {
    const Variant& v = GetParam();
    const Look& look = lookOf(v.window);
    Harness h(v.window);
    splash::FrmSplash& form = h.start(v.window);
    QWidget& widget = *platform::widgetOf(form.window());

    EXPECT_EQ(widget.windowType(), Qt::SplashScreen);
    EXPECT_TRUE(widget.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(widget.windowTitle().isEmpty());
    const QSize client(px(v.client_width), px(v.client_height));
    EXPECT_EQ(widget.size(), client);
    EXPECT_EQ(widget.minimumSize(), client);
    EXPECT_EQ(widget.maximumSize(), client);
    EXPECT_EQ(widget.palette().color(QPalette::Window), look.background);

    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint centre = widget.frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - screen_centre.x()), 1);
    EXPECT_LE(std::abs(centre.y() - screen_centre.y()), 1);
}

TEST_P(SplashWidgets, FrameHoldsEveryControlInItsStackingOrder) {
    const Variant& v = GetParam();
    const Look& look = lookOf(v.window);
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    auto* frame = qobject_cast<QFrame*>(platform::widgetOf(window.control("Frame1")));
    ASSERT_NE(frame, nullptr);

    EXPECT_EQ(frame->geometry(), look.frame);
    EXPECT_EQ(frame->frameShape() != QFrame::NoFrame, look.etched);
    EXPECT_EQ(frame->palette().color(QPalette::Window), look.background);

    std::vector<std::string> bottom_up(look.stacking.rbegin(), look.stacking.rend());
    EXPECT_EQ(childOrderBottomUp(*frame), bottom_up);
    if (!v.has_company) {
        EXPECT_THROW(window.control("lblCompany"), platform::Error);
    }
}

TEST_P(SplashWidgets, TextsAndColours) {
    const Variant& v = GetParam();
    const Look& look = lookOf(v.window);
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    const QColor text = look.text_colour.value_or(designed_button_text);

    struct Line {
        const char* control;
        std::optional<std::string> text; ///< none: ours to choose, only not empty
    };
    for (const Line& line :
         {Line{"Label1", "Now loading..."}, Line{"lblLoading", v.designed_caption},
          Line{"lblCopyright", std::nullopt}}) {
        SCOPED_TRACE(line.control);
        auto* label = qobject_cast<QLabel*>(platform::widgetOf(window.control(line.control)));
        ASSERT_NE(label, nullptr);
        if (line.text)
            EXPECT_EQ(label->text().toStdString(), *line.text);
        else
            EXPECT_FALSE(label->text().isEmpty());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), text);
        // Transparent: what lies below shows through.
        EXPECT_FALSE(label->autoFillBackground());
    }
    auto* copyright = platform::widgetOf(window.control("lblCopyright"));
    EXPECT_DOUBLE_EQ(copyright->font().pointSizeF(), 8.25);
    EXPECT_FALSE(copyright->font().bold());
    EXPECT_EQ(copyright->geometry(), pxRect(4560, 3060, 2415, 255));
}

TEST_P(SplashWidgets, LogoShowsItsPicture) {
    const Variant& v = GetParam();
    const Look& look = lookOf(v.window);
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    auto* logo = qobject_cast<QLabel*>(platform::widgetOf(window.control(v.logo)));
    ASSERT_NE(logo, nullptr);
    // A wrong resource path gives a null picture, which this catches.
    EXPECT_EQ(logo->pixmap().size(), look.picture);
    EXPECT_EQ(logo->hasScaledContents(), look.stretched);
    EXPECT_EQ(logo->geometry(), look.logo_box);
}

TEST_P(SplashWidgets, ProgressBarMeasuresTheTroughInTwoHundredUnits) {
    const Variant& v = GetParam();
    const Look& look = lookOf(v.window);
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    auto* trough = qobject_cast<QFrame*>(platform::widgetOf(window.control("picProgress")));
    ASSERT_NE(trough, nullptr);
    EXPECT_EQ(trough->geometry(), look.trough);
    EXPECT_EQ(trough->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(trough->lineWidth(), 2);
    EXPECT_EQ(trough->palette().color(QPalette::Window), designed_button_face);

    platform::Control& bar = window.control("lblProgress");
    QWidget& bar_widget = *platform::widgetOf(bar);
    const QWidget& inner = *bar_widget.parentWidget();
    EXPECT_EQ(inner.geometry(), QRect(2, 2, 413, 21)); // 6195 x 315 twips

    // The designed 15 twips (the bar's units are tested headless).
    EXPECT_EQ(bar_widget.geometry(), QRect(0, 0, 1, 25)); // a one-pixel sliver
    EXPECT_TRUE(bar_widget.autoFillBackground());
    EXPECT_EQ(bar_widget.palette().color(QPalette::Window), designed_highlight);
    EXPECT_TRUE(qobject_cast<QLabel*>(&bar_widget)->text().isEmpty());

    bar.setWidth(200);
    EXPECT_EQ(bar_widget.width(), inner.width());
    EXPECT_GE(bar_widget.height(), inner.height());
    bar.setWidth(100);
    EXPECT_EQ(bar_widget.width(), 207); // 100 x 30.975 twips = 206.5 pixels
}

TEST_P(SplashWidgets, TimerTicksEveryTenMilliseconds) {
    const Variant& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    const auto timers = platform::widgetOf(window)->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.front()->interval(), 10);
    EXPECT_TRUE(window.control("tmrLoad").enabled());
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashWidgets, ::testing::ValuesIn(variants()), variantName);

TEST(SplashWidgets, MakerLabelIsABlueUnderlinedLinkWithTheHandCursor) {
    Harness h("frmSplash");
    platform::Window& window = h.start("frmSplash").window();
    auto* label = qobject_cast<QLabel*>(platform::widgetOf(window.control("lblCompany")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Tavistel Software");
    EXPECT_TRUE(label->font().underline());
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 8.25);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(label->geometry(), pxRect(4560, 3270, 2415, 255));
    EXPECT_EQ(label->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(label->cursor().hotSpot(), QPoint(12, 1));
}

// ---------------------------------------------------------------------------
// The maker label

// What the click does is tested on the headless window system; here, that a
// user's click lands on the label and reaches it.
TEST(SplashWidgetsMakerLabel, ARealClickOnTheLabelOpensTheMakersHomePage) {
    Harness h("frmSplash");
    platform::Window& window = h.start("frmSplash").window();

    // Clicked where a user would: the label must be the topmost widget there.
    QWidget& top_level = *platform::widgetOf(window);
    QWidget& label = *platform::widgetOf(window.control("lblCompany"));
    QWidget* hit = top_level.childAt(label.mapTo(&top_level, label.rect().center()));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName(), "lblCompany");
    click(*hit);

    ASSERT_EQ(h.ts.link_opener->opened.size(), 1u);
    EXPECT_EQ(h.ts.link_opener->opened[0], std::string(build_config::maker_home_page) + "/");
}

} // namespace
} // namespace splash_test
