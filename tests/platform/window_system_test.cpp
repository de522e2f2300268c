#include "platform/qt_window_system.h"

#include "platform/errors.h"
#include "support/recorders.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using platform::ControlDef;
using platform::ControlKind;
using platform::Twips;

/// A window whose handlers are whatever the test puts in.
class ScriptedForm : public platform::Form {
public:
    ScriptedForm(platform::WindowSystem& system, const platform::WindowDef& def)
        : Form(system), def_(def) {}
    const platform::WindowDef& definition() const override { return def_; }
    void Form_Load() override {
        ++loads;
        if (on_load)
            on_load(*this);
    }
    void Form_Resize() override {
        ++resizes;
        if (on_resize)
            on_resize(*this);
    }
    void Form_Unload() override { ++unloads; }
    void Click(std::string_view control, int index) override {
        if (on_click)
            on_click(*this, std::string(control), index);
    }
    std::string publicText(std::string_view member) const override {
        return member == "alias" ? alias : std::string();
    }

    int loads = 0;
    int resizes = 0;
    int unloads = 0;
    std::string alias;
    std::function<void(ScriptedForm&)> on_load;
    std::function<void(ScriptedForm&)> on_resize;
    std::function<void(ScriptedForm&, const std::string&, int)> on_click;

private:
    const platform::WindowDef& def_;
};

platform::WindowDef plainWindow(const std::string& name) {
    platform::WindowDef def{.name = name, .client_width = 6000, .client_height = 4500};
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblText",
                            .left = 150,
                            .top = 300,
                            .width = 1500,
                            .height = 255,
                            .text = "designed"});
    for (int i = 0; i < 3; ++i)
        def.controls.push_back({.kind = ControlKind::Label,
                                .name = "lblItem",
                                .index = i,
                                .left = 0,
                                .top = static_cast<Twips>(600 + 300 * i),
                                .width = 3000,
                                .height = 255});
    def.controls.push_back({.kind = ControlKind::PictureBox,
                            .name = "picTrough",
                            .left = 360,
                            .top = 2160,
                            .width = 6255,
                            .height = 375,
                            .border = platform::Border::Sunken,
                            .scale_width = 200,
                            .scale_height = 315});
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblBar",
                            .container = "picTrough",
                            .left = 0,
                            .top = 0,
                            .width = 15.0f / (6195.0f / 200.0f),
                            .height = 375,
                            .background = platform::SystemColour::Highlight,
                            .opaque = true});
    return def;
}

class WindowSystemTest : public ::testing::Test {
protected:
    WindowSystemTest() {
        auto services = test_support::makeTestServices();
        message_box = services.message_box;
        windows = platform::makeQtWindowSystem(std::move(services.services));
        for (const char* name : {"frmOne", "frmTwo"}) {
            definitions[name] = plainWindow(name);
            windows->define(name, [this, name](platform::WindowSystem& system) {
                auto form = std::make_unique<ScriptedForm>(system, definitions[name]);
                made[name] = form.get();
                if (auto setup = setups.find(name); setup != setups.end())
                    setup->second(*form);
                return form;
            });
        }
    }

    ScriptedForm& loaded(const std::string& name) {
        windows->load(name);
        return *made.at(name);
    }

    void click(platform::Control& control) {
        QWidget* widget = platform::widgetOf(control);
        const QPointF inside(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }

    std::map<std::string, platform::WindowDef> definitions;
    std::map<std::string, ScriptedForm*> made;
    std::map<std::string, std::function<void(ScriptedForm&)>> setups;
    test_support::RecordingMessageBox* message_box = nullptr;
    std::unique_ptr<platform::WindowSystem> windows;
};

TEST_F(WindowSystemTest, LoadRunsTheLoadStepOnceAndKeepsTheWindowHidden) {
    ScriptedForm& form = loaded("frmOne");
    windows->load("frmOne");
    EXPECT_EQ(form.loads, 1);
    EXPECT_TRUE(windows->isLoaded("frmOne"));
    EXPECT_FALSE(windows->isVisible("frmOne"));
    EXPECT_FALSE(windows->isLoaded("frmTwo"));

    windows->show("frmOne");
    windows->hide("frmOne");
    windows->show("frmOne");
    EXPECT_EQ(form.loads, 1);
    EXPECT_TRUE(windows->isVisible("frmOne"));
}

/// Counts the shows and hides of one widget that reach the window system.
class ScreenLog : public QObject {
public:
    explicit ScreenLog(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<std::string> entries;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            entries.push_back("shown");
        if (event->type() == QEvent::Hide)
            entries.push_back("hidden");
        return false;
    }
};

TEST_F(WindowSystemTest, TheScreenFollowsTheLastVisibilityAskedForOnceTheLoopComesRound) {
    ScriptedForm& one = loaded("frmOne");
    QWidget* widget = platform::widgetOf(one.window());
    ScreenLog screen(widget);

    windows->show("frmOne");
    windows->hide("frmOne");
    EXPECT_FALSE(windows->isVisible("frmOne"));
    windows->show("frmOne");
    EXPECT_TRUE(windows->isVisible("frmOne"));
    EXPECT_TRUE(one.window().visible());
    EXPECT_FALSE(widget->isVisible());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(screen.entries, std::vector<std::string>{"shown"});

    // Hidden and shown again within one handler: nothing reaches the screen.
    screen.entries.clear();
    windows->hide("frmOne");
    EXPECT_FALSE(one.window().visible());
    windows->show("frmOne");
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(screen.entries.empty());

    windows->hide("frmOne");
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(screen.entries, std::vector<std::string>{"hidden"});
}

TEST_F(WindowSystemTest, AClosedWindowLeavesTheScreenAtOnceAndAPendingShowDoesNotBringItBack) {
    ScriptedForm& one = loaded("frmOne");
    loaded("frmTwo");
    QWidget* widget = platform::widgetOf(one.window());
    windows->show("frmOne");
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(widget->isVisible());
    ScreenLog screen(widget);

    windows->hide("frmOne");
    windows->show("frmOne");
    windows->close("frmOne");
    EXPECT_EQ(screen.entries, std::vector<std::string>{"hidden"});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(screen.entries, std::vector<std::string>{"hidden"});
    EXPECT_FALSE(windows->isLoaded("frmOne"));
}

TEST_F(WindowSystemTest, PublicMembersReadEmptyUntilTheWindowIsLoaded) {
    setups["frmTwo"] = [](ScriptedForm& form) { form.alias = "wendry"; };
    EXPECT_EQ(windows->publicText("frmTwo", "alias"), "");
    EXPECT_FALSE(windows->isLoaded("frmTwo"));
    windows->load("frmTwo");
    EXPECT_EQ(windows->publicText("frmTwo", "alias"), "wendry");
    EXPECT_EQ(windows->publicText("frmTwo", "other"), "");
    windows->close("frmTwo");
    EXPECT_EQ(windows->publicText("frmTwo", "alias"), "");
}

TEST_F(WindowSystemTest, TheProgramEndsWhenTheLastLoadedWindowCloses) {
    ScriptedForm& one = loaded("frmOne");
    ScriptedForm& two = loaded("frmTwo");
    windows->show("frmOne");

    windows->close("frmTwo"); // hidden, still counts as loaded until closed
    EXPECT_EQ(two.unloads, 1);
    EXPECT_FALSE(windows->ended());

    windows->close("frmTwo");
    windows->close("frmOne");
    EXPECT_EQ(one.unloads, 1);
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 0);
}

TEST_F(WindowSystemTest, TheProgramEndsAlsoWhenTheLastWindowWasHidden) {
    loaded("frmOne");
    windows->show("frmOne");
    windows->hide("frmOne");
    EXPECT_FALSE(windows->ended());
    windows->close("frmOne");
    EXPECT_TRUE(windows->ended());
}

TEST_F(WindowSystemTest, ClosingAWindowThatIsNotLoadedDoesNothing) {
    ScriptedForm& one = loaded("frmOne");
    windows->close("frmTwo");
    windows->close("frmNobody");
    EXPECT_FALSE(windows->ended());
    EXPECT_TRUE(windows->isLoaded("frmOne"));
    EXPECT_EQ(one.unloads, 0);
}

TEST_F(WindowSystemTest, AUserCloseRunsTheCloseHandlerOnceAndDestroysTheWindow) {
    ScriptedForm& one = loaded("frmOne");
    windows->show("frmOne");
    platform::widgetOf(one.window())->close();
    EXPECT_EQ(one.unloads, 1);
    EXPECT_FALSE(windows->isLoaded("frmOne"));
    EXPECT_TRUE(windows->ended());
}

TEST_F(WindowSystemTest, GeometryReadsBackExactlyAsSetAndShowsAtFifteenTwipsAPixel) {
    platform::Window& window = loaded("frmOne").window();
    platform::Control& bar = window.control("lblBar");
    const Twips start = 15.0f / (6195.0f / 200.0f);
    EXPECT_EQ(bar.width(), start);
    Twips expected = start;
    for (int tick = 0; tick < 200; ++tick) {
        bar.setWidth(bar.width() + 1);
        expected += 1;
        ASSERT_EQ(bar.width(), expected) << "after tick " << tick + 1;
    }
    // 200 units fill the trough's inner width: 6195 twips, 413 pixels.
    EXPECT_EQ(platform::widgetOf(bar)->width(), 413 + 1);

    platform::Control& text = window.control("lblText");
    text.setLeft(1234.5f);
    text.setWidth(3000);
    EXPECT_EQ(text.left(), 1234.5f);
    const QRect shown = platform::widgetOf(text)->geometry();
    EXPECT_EQ(shown.x(), 82); // 1234.5 / 15 = 82.3
    EXPECT_EQ(shown.y(), 20);
    EXPECT_EQ(shown.right() + 1, 282); // (1234.5 + 3000) / 15 = 282.3
}

TEST_F(WindowSystemTest, SettingTheOuterSizeRaisesTheResizeBeforeReturning) {
    setups["frmOne"] = [](ScriptedForm& form) {
        // Like a minimum size: the handler pushes the size back up, nested.
        form.on_resize = [](ScriptedForm& self) {
            if (self.window().width() < 5000)
                self.window().setWidth(5000);
        };
    };
    ScriptedForm& one = loaded("frmOne");
    const int before = one.resizes;
    one.window().setWidth(3000);
    EXPECT_EQ(one.resizes, before + 2);
    EXPECT_EQ(one.window().width(), 5000);
    EXPECT_EQ(platform::widgetOf(one.window())->width(), 333);

    one.window().setHeight(4000.5f);
    EXPECT_EQ(one.resizes, before + 3);
    EXPECT_EQ(one.window().height(), 4000.5f);
}

TEST_F(WindowSystemTest, AUserResizeIsNotifiedWithTheNewOuterSize) {
    ScriptedForm& one = loaded("frmOne");
    windows->show("frmOne");
    const int before = one.resizes;
    QWidget* widget = platform::widgetOf(one.window());
    widget->resize(500, 320);
    QCoreApplication::processEvents();
    EXPECT_GT(one.resizes, before);
    // The outer size includes whatever frame the platform draws around the client area.
    const QSize frame = widget->frameGeometry().size() - widget->size();
    EXPECT_EQ(one.window().width(), static_cast<Twips>((500 + frame.width()) * 15));
    EXPECT_EQ(one.window().height(), static_cast<Twips>((320 + frame.height()) * 15));
}

TEST_F(WindowSystemTest, IndexedSetsCountTheirElementsAndRefuseOthers) {
    platform::Window& window = loaded("frmOne").window();
    EXPECT_EQ(window.count("lblItem"), 3);
    EXPECT_EQ(window.count("lblText"), 0);
    EXPECT_EQ(window.control("lblItem", 2).top(), 1200);
    try {
        window.control("lblItem", 3);
        ADD_FAILURE() << "element 3 does not exist";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), platform::ErrorKind::OutOfRange);
    }
    EXPECT_THROW(window.control("lblMissing"), platform::Error);
}

TEST_F(WindowSystemTest, ClicksCarryTheElementIndex) {
    std::vector<std::pair<std::string, int>> clicks;
    setups["frmOne"] = [&](ScriptedForm& form) {
        form.on_click = [&](ScriptedForm&, const std::string& name, int index) {
            clicks.emplace_back(name, index);
        };
    };
    platform::Window& window = loaded("frmOne").window();
    windows->show("frmOne");
    click(window.control("lblItem", 2));
    click(window.control("lblText"));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], (std::pair<std::string, int>{"lblItem", 2}));
    EXPECT_EQ(clicks[1], (std::pair<std::string, int>{"lblText", -1}));
}

TEST_F(WindowSystemTest, LabelsShowTheirTextAsPlainText) {
    platform::Control& text = loaded("frmOne").window().control("lblText");
    text.setCaption("Fish & Chips <b>&&</b>");
    auto* label = qobject_cast<QLabel*>(platform::widgetOf(text));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString("Fish & Chips <b>&&</b>"));
    EXPECT_EQ(text.caption(), "Fish & Chips <b>&&</b>");
}

TEST_F(WindowSystemTest, FramesAndPictureBoxesDrawTheBorderTheirDefinitionAsks) {
    struct Case {
        ControlKind kind;
        platform::Border border;
        QFrame::Shape shape;
        QFrame::Shadow shadow;
        int width; ///< pixels
    };
    using platform::Border;
    const Case cases[] = {
        {ControlKind::Frame, Border::None, QFrame::NoFrame, QFrame::Plain, 0},
        {ControlKind::Frame, Border::Etched, QFrame::Box, QFrame::Sunken, 2},
        {ControlKind::Frame, Border::Sunken, QFrame::Panel, QFrame::Sunken, 2},
        {ControlKind::PictureBox, Border::None, QFrame::NoFrame, QFrame::Plain, 0},
        {ControlKind::PictureBox, Border::Etched, QFrame::Box, QFrame::Sunken, 2},
        {ControlKind::PictureBox, Border::Sunken, QFrame::Panel, QFrame::Sunken, 2},
    };
    auto& controls = definitions["frmOne"].controls;
    controls.clear();
    for (int i = 0; i < std::ssize(cases); ++i) {
        const std::string box = "box" + std::to_string(i);
        controls.push_back({.kind = cases[i].kind,
                            .name = box,
                            .left = 150,
                            .top = static_cast<Twips>(150 + 600 * i),
                            .width = 1500,
                            .height = 450,
                            .border = cases[i].border});
        controls.push_back({.kind = ControlKind::Label,
                            .name = "lblIn" + std::to_string(i),
                            .container = box,
                            .width = 300,
                            .height = 150});
    }
    platform::Window& window = loaded("frmOne").window();
    for (int i = 0; i < std::ssize(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        auto* box =
            qobject_cast<QFrame*>(platform::widgetOf(window.control("box" + std::to_string(i))));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->frameShape(), c.shape);
        if (c.shape != QFrame::NoFrame)
            EXPECT_EQ(box->frameShadow(), c.shadow);
        EXPECT_EQ(box->frameWidth(), c.width);
        // A picture box's children start inside its border; a frame's at its outer corner.
        const QPoint child_origin =
            platform::widgetOf(window.control("lblIn" + std::to_string(i)))->mapTo(box, QPoint());
        const int inset = c.kind == ControlKind::PictureBox ? c.width : 0;
        EXPECT_EQ(child_origin, QPoint(inset, inset));
    }
}

TEST_F(WindowSystemTest, AnUntrappedErrorKeepsWhatTheHandlerDidReportsAndEndsTheProgram) {
    setups["frmOne"] = [](ScriptedForm& form) {
        form.on_click = [](ScriptedForm& self, const std::string&, int) {
            self.window().control("lblText").setCaption("done before the error");
            throw platform::Error(platform::ErrorKind::FileNotFound, "the copy is missing");
        };
    };
    std::string caption_while_reported;
    message_box->on_show = [&] {
        caption_while_reported = made.at("frmOne")->window().control("lblText").caption();
    };
    platform::Window& window = loaded("frmOne").window();
    windows->show("frmOne");
    click(window.control("lblItem", 0));

    ASSERT_EQ(message_box->shown.size(), 1u);
    EXPECT_NE(message_box->shown[0].text.find("the copy is missing"), std::string::npos);
    EXPECT_NE(message_box->shown[0].text.find("File not found"), std::string::npos);
    EXPECT_EQ(caption_while_reported, "done before the error");
    EXPECT_TRUE(windows->ended());
    EXPECT_EQ(windows->exitStatus(), 1);

    // Once ended, nothing more is handled.
    click(window.control("lblItem", 0));
    EXPECT_EQ(message_box->shown.size(), 1u);
}

TEST_F(WindowSystemTest, AnErrorInTheStartUpLoadEndsTheRunBeforeAnyWindowShows) {
    setups["frmOne"] = [](ScriptedForm& form) {
        form.on_load = [](ScriptedForm&) {
            throw platform::Error(platform::ErrorKind::Overflow, "too big");
        };
    };
    bool shown_at_report = true;
    message_box->on_show = [&] { shown_at_report = windows->isVisible("frmOne"); };
    EXPECT_EQ(windows->run("frmOne"), 1);
    EXPECT_EQ(message_box->shown.size(), 1u);
    EXPECT_FALSE(shown_at_report);
}

TEST_F(WindowSystemTest, RunShowsTheStartUpWindowOnlyWhenItIsStillLoaded) {
    setups["frmOne"] = [this](ScriptedForm& form) {
        form.on_load = [this](ScriptedForm&) { windows->close("frmOne"); };
    };
    EXPECT_EQ(windows->run("frmOne"), 0);
    EXPECT_TRUE(windows->ended());
    EXPECT_FALSE(windows->isLoaded("frmOne"));
}

} // namespace
