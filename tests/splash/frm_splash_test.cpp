#include "splash/frm_splash.h"

#include "build_config.h"
#include "platform/errors.h"
#include "platform/qt_window_system.h"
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
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* waiting_caption = nullptr; // the caption the window was designed with
const std::vector<std::string> all_splashes{"frmSplash", "frmSplash_kelvane", "frmSplash_wendry"};

int px(float twips) {
    return static_cast<int>(std::lround(twips / 15.0f));
}

QRect pxRect(float left, float top, float width, float height) {
    return {px(left), px(top), px(width), px(height)};
}

// ---------------------------------------------------------------------------
// Fixtures

/// Every show and hide of a top-level window, in the order they happen.
class WindowLog : public QObject {
public:
    WindowLog() { qApp->installEventFilter(this); }
    ~WindowLog() override { qApp->removeEventFilter(this); }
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

/// What the stand-in main window saw of the splash while it was loading.
struct MainRecord {
    int loads = 0;
    std::string splash_caption_at_load;
    bool splash_visible_at_load = false;
    bool fail_load = false;
};

/// frmMain without the feed: counts its loads and looks at the splash meanwhile.
class StandInMain : public platform::Form {
public:
    StandInMain(platform::WindowSystem& system, MainRecord& record, std::string splash)
        : Form(system), record_(record), splash_(std::move(splash)) {}

    const platform::WindowDef& definition() const override {
        static const platform::WindowDef def{
            .name = "frmMain", .client_width = 6000, .client_height = 6000};
        return def;
    }
    void Form_Load() override {
        ++record_.loads;
        if (platform::Form* splash = system().form(splash_)) {
            record_.splash_caption_at_load = splash->window().control("lblLoading").caption();
            record_.splash_visible_at_load = system().isVisible(splash_);
        }
        if (record_.fail_load)
            throw platform::Error(platform::ErrorKind::FileNotFound, "no copy of the feed");
    }

private:
    MainRecord& record_;
    std::string splash_;
};

/// The variants and how each one is meant to look.
struct VariantCase {
    const char* window;
    const char* key;
    platform::FormFactory factory;
    const char* designed_caption;
    float client_width, client_height;
    QColor background;
    QRect frame; ///< pixels
    bool etched;
    QRect trough;
    std::optional<QColor> text_colour; ///< none: the system button text colour
    const char* logo;
    QRect logo_box;
    QSize picture;
    bool stretched;
    bool has_company;
    std::vector<std::string> stacking; ///< topmost first
};

std::vector<VariantCase> variantCases() {
    return {
        {"frmSplash",
         "ostrel",
         splash::makeFrmSplash,
         "App",
         7380,
         4245,
         Qt::white,
         pxRect(150, 60, 7080, 4050),
         true,
         pxRect(360, 2160, 6255, 375),
         std::nullopt,
         "imgLogo",
         pxRect(360, 240, 6495, 915),
         {433, 61},
         false,
         true,
         {"picProgress", "lblLoading", "Label1", "imgLogo", "lblCopyright", "lblCompany"}},
        {"frmSplash_kelvane",
         "kelvane_moor",
         splash::makeFrmSplashKelvane,
         "",
         7380,
         4245,
         Qt::black,
         pxRect(150, 60, 7080, 4050),
         true,
         pxRect(360, 2160, 6255, 375),
         QColor(Qt::white),
         "Image1",
         pxRect(2040, 120, 3015, 2205),
         {793, 699},
         true,
         false,
         {"picProgress", "Label1", "Image1", "lblCopyright", "lblLoading"}},
        {"frmSplash_wendry",
         "wendry",
         splash::makeFrmSplashWendry,
         "App",
         7320,
         4290,
         Qt::white,
         pxRect(120, 0, 7200, 4170),
         false,
         pxRect(360, 2640, 6255, 375),
         std::nullopt,
         "imgLogo",
         pxRect(360, 120, 6375, 1875),
         {634, 213},
         true,
         false,
         {"picProgress", "lblLoading", "Label1", "imgLogo", "lblCopyright"}},
    };
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const VariantCase& v, std::ostream* out) {
    *out << v.window;
}

std::string variantName(const ::testing::TestParamInfo<VariantCase>& info) {
    return info.param.window;
}

/// A real window system with the three real splash windows and a stand-in frmMain.
struct Harness {
    explicit Harness(const std::string& splash, int connectivity_answer = 1)
        : ts(test_support::makeTestServices()) {
        ts.connectivity->answer = connectivity_answer;
        windows = platform::makeQtWindowSystem(std::move(ts.services));
        windows->define("frmMain", [this, splash](platform::WindowSystem& system) {
            return std::make_unique<StandInMain>(system, main, splash);
        });
        for (const VariantCase& variant : variantCases()) {
            const std::string name = variant.window;
            windows->define(
                name, [this, name, factory = variant.factory](platform::WindowSystem& system) {
                    ++splash_loads[name];
                    return factory(system);
                });
        }
    }

    /// As the program starts: load, then show when still loaded.
    splash::FrmSplash& start(const std::string& name) {
        windows->load(name);
        if (windows->isLoaded(name))
            windows->show(name);
        return dynamic_cast<splash::FrmSplash&>(*windows->form(name));
    }

    WindowLog log;
    test_support::TestServices ts;
    MainRecord main;
    std::map<std::string, int> splash_loads;
    std::unique_ptr<platform::WindowSystem> windows;
};

std::vector<std::string> otherSplashes(const std::string& own) {
    std::vector<std::string> others;
    for (const std::string& name : all_splashes) {
        if (name != own)
            others.push_back(name);
    }
    return others;
}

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

class SplashWindow : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SplashWindow, IsAFixedFramelessWindowCentredOnTheScreen) {
    const VariantCase& v = GetParam();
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
    EXPECT_EQ(widget.palette().color(QPalette::Window), v.background);

    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint centre = widget.frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - screen_centre.x()), 1);
    EXPECT_LE(std::abs(centre.y() - screen_centre.y()), 1);
}

TEST_P(SplashWindow, FrameHoldsEveryControlInItsStackingOrder) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    auto* frame = qobject_cast<QFrame*>(platform::widgetOf(window.control("Frame1")));
    ASSERT_NE(frame, nullptr);

    EXPECT_EQ(frame->geometry(), v.frame);
    EXPECT_EQ(frame->frameShape() != QFrame::NoFrame, v.etched);
    EXPECT_EQ(frame->palette().color(QPalette::Window), v.background);

    std::vector<std::string> bottom_up(v.stacking.rbegin(), v.stacking.rend());
    EXPECT_EQ(childOrderBottomUp(*frame), bottom_up);
    if (!v.has_company) {
        EXPECT_THROW(window.control("lblCompany"), platform::Error);
    }
}

TEST_P(SplashWindow, TextsAndColours) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    const QColor text = v.text_colour.value_or(QApplication::palette().color(QPalette::ButtonText));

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

TEST_P(SplashWindow, LogoShowsItsPicture) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    auto* logo = qobject_cast<QLabel*>(platform::widgetOf(window.control(v.logo)));
    ASSERT_NE(logo, nullptr);
    // A wrong resource path gives a null picture, which this catches.
    EXPECT_EQ(logo->pixmap().size(), v.picture);
    EXPECT_EQ(logo->hasScaledContents(), v.stretched);
    EXPECT_EQ(logo->geometry(), v.logo_box);
}

TEST_P(SplashWindow, ProgressBarMeasuresTheTroughInTwoHundredUnits) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    auto* trough = qobject_cast<QFrame*>(platform::widgetOf(window.control("picProgress")));
    ASSERT_NE(trough, nullptr);
    EXPECT_EQ(trough->geometry(), v.trough);
    EXPECT_EQ(trough->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(trough->lineWidth(), 2);
    EXPECT_EQ(trough->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));

    platform::Control& bar = window.control("lblProgress");
    QWidget& bar_widget = *platform::widgetOf(bar);
    const QWidget& inner = *bar_widget.parentWidget();
    EXPECT_EQ(inner.geometry(), QRect(2, 2, 413, 21)); // 6195 x 315 twips

    // 15 twips in units of 6195 / 200 twips.
    EXPECT_FLOAT_EQ(bar.width(), 15.0f / 30.975f);
    EXPECT_FLOAT_EQ(bar.width(), splash::initialBarWidth());
    EXPECT_EQ(bar.left(), 0);
    EXPECT_EQ(bar.top(), 0);
    EXPECT_EQ(bar.height(), 375);
    EXPECT_EQ(bar_widget.geometry(), QRect(0, 0, 1, 25)); // a one-pixel sliver
    EXPECT_TRUE(bar_widget.autoFillBackground());
    EXPECT_EQ(bar_widget.palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Highlight));
    EXPECT_TRUE(qobject_cast<QLabel*>(&bar_widget)->text().isEmpty());

    bar.setWidth(200);
    EXPECT_EQ(bar_widget.width(), inner.width());
    EXPECT_GE(bar_widget.height(), inner.height());
    bar.setWidth(100);
    EXPECT_EQ(bar_widget.width(), 207); // 100 x 30.975 twips = 206.5 pixels
}

TEST_P(SplashWindow, TimerTicksEveryTenMilliseconds) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    const auto timers = platform::widgetOf(window)->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.front()->interval(), 10);
    EXPECT_TRUE(window.control("tmrLoad").enabled());
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashWindow, ::testing::ValuesIn(variantCases()), variantName);

TEST(SplashWindow, MakerLabelIsABlueUnderlinedLinkWithTheHandCursor) {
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
// Loading

class SplashLoad : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SplashLoad, StoresItsKeyAndStartsTheAnimation) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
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
    EXPECT_THAT(h.ts.message_box->shown, IsEmpty());
    EXPECT_THAT(h.log.entries, ElementsAre(std::string(v.window) + " shown"));
}

TEST_P(SplashLoad, WithoutAConnectionRefusesAndEndsWithoutShowingAWindow) {
    const VariantCase& v = GetParam();
    Harness h(v.window, 0);
    struct Seen {
        bool splash_loaded;
        bool splash_visible;
        bool timer_enabled;
        bool main_loaded;
        std::string alias;
        bool ended;
    };
    std::optional<Seen> seen;
    h.ts.message_box->on_show = [&] {
        platform::Form* form = h.windows->form(v.window);
        seen = Seen{form != nullptr,
                    h.windows->isVisible(v.window),
                    form && form->window().control("tmrLoad").enabled(),
                    h.windows->isLoaded("frmMain"),
                    h.windows->publicText(v.window, "alias"),
                    h.windows->ended()};
    };
    // Should the refusal leave a window loaded, run() would wait for events.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the program did not end";
        h.windows->close(v.window);
        h.windows->close("frmMain");
    });
    watchdog.start(10000);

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
    EXPECT_THAT(h.log.entries, IsEmpty());
    EXPECT_FALSE(h.windows->isLoaded(v.window));
    EXPECT_FALSE(h.windows->isLoaded("frmMain"));
    EXPECT_EQ(h.main.loads, 0);
    EXPECT_EQ(h.splash_loads[v.window], 1);
    for (const std::string& other : otherSplashes(v.window))
        EXPECT_EQ(h.splash_loads[other], 0) << other;
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashLoad, ::testing::ValuesIn(variantCases()), variantName);

// ---------------------------------------------------------------------------
// The animation, tick by tick

struct StageRange {
    int first_tick, last_tick;
    const char* caption;
    bool hand_over;
};

// Counted from the start width of 15 twips, about 0.484 units.
constexpr StageRange schedule[] = {
    {1, 9, waiting_caption, false},        {10, 14, "Checking Internet Connection", true},
    {15, 59, "User interface", false},     {60, 149, "Application's RSS feed", false},
    {150, 199, "Sorting RSS feed", false},
};

class SplashTicks : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SplashTicks, FollowTheScheduleAndHandOverAtTheEnd) {
    const VariantCase& v = GetParam();
    const std::string own = v.window;
    Harness h(own);
    splash::FrmSplash& form = h.start(own);
    platform::Control& bar = form.window().control("lblProgress");
    platform::Control& caption = form.window().control("lblLoading");
    platform::Control& timer = form.window().control("tmrLoad");

    for (const StageRange& stage : schedule) {
        for (int tick = stage.first_tick; tick <= stage.last_tick; ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            h.log.entries.clear();
            form.tmrLoad_Timer();

            EXPECT_FLOAT_EQ(bar.width(), splash::initialBarWidth() + static_cast<float>(tick));
            EXPECT_EQ(caption.caption(), stage.caption ? stage.caption : v.designed_caption);
            EXPECT_TRUE(h.windows->isVisible(own));
            EXPECT_TRUE(timer.enabled());
            EXPECT_EQ(h.windows->isLoaded("frmMain"), tick >= 10);
            EXPECT_FALSE(h.windows->isVisible("frmMain"));
            EXPECT_EQ(h.main.loads, tick >= 10 ? 1 : 0);
            if (stage.hand_over)
                EXPECT_THAT(h.log.entries, ElementsAre("frmMain shown", "frmMain hidden"));
            else
                EXPECT_THAT(h.log.entries, IsEmpty());
        }
    }
    // frmMain loaded while the splash was on screen with its caption unchanged.
    EXPECT_EQ(h.main.splash_caption_at_load, v.designed_caption);
    EXPECT_TRUE(h.main.splash_visible_at_load);

    h.log.entries.clear();
    form.tmrLoad_Timer(); // tick 200: the bar passes 200 units

    EXPECT_THAT(h.log.entries, ElementsAre(own + " hidden", "frmMain shown"));
    EXPECT_FALSE(h.windows->isLoaded(own));
    EXPECT_TRUE(h.windows->isVisible("frmMain"));
    EXPECT_EQ(h.main.loads, 1);
    EXPECT_FALSE(h.windows->ended());
    EXPECT_EQ(h.splash_loads[own], 1);
    for (const std::string& other : otherSplashes(own))
        EXPECT_EQ(h.splash_loads[other], 0) << other;
}

TEST_P(SplashTicks, AFailingMainWindowLoadEndsTheTickBeforeTheCaptionChanges) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    h.main.fail_load = true;
    splash::FrmSplash& form = h.start(v.window);
    form.window().control("lblProgress").setWidth(10);

    EXPECT_THROW(form.tmrLoad_Timer(), platform::Error);
    EXPECT_EQ(form.window().control("lblLoading").caption(), v.designed_caption);
    EXPECT_FALSE(h.windows->isVisible("frmMain"));
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashTicks, ::testing::ValuesIn(variantCases()), variantName);

enum class Stage { Waiting, HandOver, Caption, Finish };

struct Boundary {
    float before; ///< the bar's width set before the tick
    Stage stage;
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

void PrintTo(const Boundary& boundary, std::ostream* out) {
    *out << "width " << boundary.before << " before the tick";
}

class SplashBoundaries : public ::testing::TestWithParam<std::tuple<VariantCase, Boundary>> {};

TEST_P(SplashBoundaries, WidthAfterTheStepChoosesTheStage) {
    const auto& [v, boundary] = GetParam();
    Harness h(v.window);
    splash::FrmSplash& form = h.start(v.window);
    platform::Control& bar = form.window().control("lblProgress");
    platform::Control& caption = form.window().control("lblLoading");
    bar.setWidth(boundary.before);
    h.log.entries.clear();

    form.tmrLoad_Timer();

    const std::string own = v.window;
    switch (boundary.stage) {
    case Stage::Finish:
        EXPECT_FALSE(h.windows->isLoaded(own));
        EXPECT_TRUE(h.windows->isVisible("frmMain"));
        EXPECT_THAT(h.log.entries, ElementsAre(own + " hidden", "frmMain shown"));
        return;
    case Stage::HandOver:
        EXPECT_EQ(h.main.loads, 1);
        EXPECT_THAT(h.log.entries, ElementsAre("frmMain shown", "frmMain hidden"));
        break;
    case Stage::Waiting:
    case Stage::Caption:
        EXPECT_FALSE(h.windows->isLoaded("frmMain"));
        EXPECT_THAT(h.log.entries, IsEmpty());
        break;
    }
    EXPECT_FLOAT_EQ(bar.width(), boundary.before + 1);
    EXPECT_EQ(caption.caption(), boundary.caption ? boundary.caption : v.designed_caption);
    EXPECT_TRUE(h.windows->isVisible(own));
    EXPECT_TRUE(form.window().control("tmrLoad").enabled());
}

std::string boundaryName(const ::testing::TestParamInfo<std::tuple<VariantCase, Boundary>>& info) {
    const VariantCase& v = std::get<0>(info.param);
    const Boundary& boundary = std::get<1>(info.param);
    return std::string(v.window) + "_from_" + std::to_string(static_cast<int>(boundary.before));
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashBoundaries,
                         ::testing::Combine(::testing::ValuesIn(variantCases()),
                                            ::testing::ValuesIn(boundaries)),
                         boundaryName);

// ---------------------------------------------------------------------------
// The maker label

TEST(SplashMakerLabel, ClickOpensTheMakersHomePageAndTheAnimationGoesOn) {
    Harness h("frmSplash");
    splash::FrmSplash& form = h.start("frmSplash");
    platform::Window& window = form.window();
    for (int tick = 0; tick < 20; ++tick)
        form.tmrLoad_Timer();
    const std::string caption = window.control("lblLoading").caption();

    // Clicked where a user would: the label must be the topmost widget there.
    QWidget& top_level = *platform::widgetOf(window);
    QWidget& label = *platform::widgetOf(window.control("lblCompany"));
    QWidget* hit = top_level.childAt(label.mapTo(&top_level, label.rect().center()));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName(), "lblCompany");
    click(*hit);

    ASSERT_EQ(h.ts.link_opener->opened.size(), 1u);
    EXPECT_EQ(h.ts.link_opener->opened[0], std::string(build_config::maker_home_page) + "/");
    EXPECT_TRUE(window.control("tmrLoad").enabled());
    EXPECT_EQ(window.control("lblLoading").caption(), caption);
    EXPECT_EQ(h.main.loads, 1);
    EXPECT_TRUE(h.windows->isVisible("frmSplash"));
    EXPECT_FALSE(h.windows->isVisible("frmMain"));
    EXPECT_FALSE(h.windows->ended());

    const float width = window.control("lblProgress").width();
    form.tmrLoad_Timer();
    EXPECT_FLOAT_EQ(window.control("lblProgress").width(), width + 1);
}

class SplashOtherLabels : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SplashOtherLabels, OpenNothingWhenClicked) {
    const VariantCase& v = GetParam();
    Harness h(v.window);
    platform::Window& window = h.start(v.window).window();
    for (const char* name : {"Label1", "lblLoading", "lblCopyright", "lblProgress"})
        click(*platform::widgetOf(window.control(name)));
    EXPECT_THAT(h.ts.link_opener->opened, IsEmpty());
    EXPECT_TRUE(h.windows->isVisible(v.window));
    EXPECT_FALSE(h.windows->ended());
}

INSTANTIATE_TEST_SUITE_P(Variants, SplashOtherLabels, ::testing::ValuesIn(variantCases()),
                         variantName);

} // namespace
