// The program's own four windows as the Qt backend builds them: what they
// look like whatever the desktop's theme, the pictures they show and when the
// program's icon is read.
#include "platform/linux/program_windows.h"

#include "platform/linux/linux_services.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace program_windows;
using platform::ControlKind;

// ---------------------------------------------------------------------------
// Colours

/// Relative luminance, as the contrast ratio of accessibility guidelines defines it.
double luminance(const QColor& colour) {
    // Undoes the sRGB gamma of one channel in the range 0 to 1. Values near black lie on a
    // straight line, the rest on a power curve, so 0 stays 0 and 1 stays 1.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0, white gives 1 and pure blue only 0.0722.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// Symmetric in its arguments, since the lighter colour always goes on top. The result runs from 1
// for equal colours to 21 for black and white: (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// What lies behind a widget: the nearest of it and its ancestors that fills its background.
QColor behind(const QWidget& widget) {
    // A window ends the search even when it does not set autoFillBackground, because Qt paints a
    // window's background from its palette anyway. A child that does not fill is transparent, so
    // its parent's colour shows through.
    for (const QWidget* at = &widget; at; at = at->parentWidget()) {
        if (at->autoFillBackground() || at->isWindow())
            return at->palette().color(at->backgroundRole());
    }
    // An invalid colour, left for the case that no ancestor fills and none is a window. A widget
    // without a parent is a window, so a label inside one gets its answer from the loop.
    return {};
}

// Qt derives the remaining roles from the button and window colours given to the constructor. The
// texts are then set to near white, so a label that took its colour from the desktop would differ
// from the designed black, blue or pure white.
QPalette darkPalette(const QColor& window) {
    QPalette dark(QColor(0x35, 0x35, 0x35), window);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::BrightText})
        dark.setColor(role, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    dark.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    return dark;
}

/// Sets the application's palette for the test's length.
class DesktopPalette {
public:
    // The old palette is saved in the initialiser list, before the body replaces it.
    explicit DesktopPalette(const QPalette& palette) : before_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~DesktopPalette() { QApplication::setPalette(before_); }
    // Leaves before_ alone, so the destructor still restores the palette from before the test,
    // however often this is called.
    void change(const QPalette& palette) { QApplication::setPalette(palette); }

private:
    QPalette before_;
};

// One row of the table of designed colours. The window is held as a function and not as a
// reference, so its definition is first asked for when a test runs and not while this file's
// globals are being initialised.
struct LabelColours {
    const platform::WindowDef& (*window)();
    const char* label;
    QColor text;       ///< as designed
    QColor background; ///< as designed: what lies behind the label
};

// These constants must stand above label_colours: globals of one file are initialised from top to
// bottom, and the table copies their values.
const QColor black(0, 0, 0);
const QColor white(255, 255, 255);
const QColor blue(0, 0, 255);
const QColor button_face(0xF0, 0xF0, 0xF0);
const QColor highlight(0x00, 0x78, 0xD7);

// Every label of the four windows; an indexed set stands for all its elements.
const LabelColours label_colours[] = {
    {mainDefinition, "lblHeading", black, button_face},
    {mainDefinition, "lblTitle", blue, button_face},
    {mainDefinition, "lblDescription", black, button_face},
    {mainDefinition, "lblFooter", blue, button_face},
    {ostrelDefinition, "Label1", black, white},
    {ostrelDefinition, "lblLoading", black, white},
    {ostrelDefinition, "lblCopyright", black, white},
    {ostrelDefinition, "lblCompany", blue, white},
    {ostrelDefinition, "lblProgress", black, highlight},
    {kelvaneDefinition, "Label1", white, black},
    {kelvaneDefinition, "lblLoading", white, black},
    {kelvaneDefinition, "lblCopyright", white, black},
    {kelvaneDefinition, "lblProgress", black, highlight},
    {wendryDefinition, "Label1", black, white},
    {wendryDefinition, "lblLoading", black, white},
    {wendryDefinition, "lblCopyright", black, white},
    {wendryDefinition, "lblProgress", black, highlight},
};

// Compares sets of names in both directions, so a label without a row fails and so does a row
// whose label is gone. Elements of an indexed set share a name and collapse into one entry.
TEST(DesignedColours, TheTableCoversEveryLabelOfTheFourWindows) {
    for (const auto* def :
         {&mainDefinition(), &ostrelDefinition(), &kelvaneDefinition(), &wendryDefinition()}) {
        SCOPED_TRACE(def->name);
        std::set<std::string> labels;
        for (const platform::ControlDef& control : def->controls) {
            if (control.kind == ControlKind::Label)
                labels.insert(control.name);
        }
        std::set<std::string> listed;
        for (const LabelColours& row : label_colours) {
            // Compares addresses, not contents. This works because a definition function returns a
            // reference to the same object on each call.
            if (&row.window() == def)
                listed.insert(row.label);
        }
        EXPECT_EQ(listed, labels);
    }
}

TEST(DesignedColours, EveryLabelKeepsItsDesignedContrastUnderADarkDesktop) {
    // Declared before the windows, so they are built under the dark palette and are destroyed
    // before the old one comes back.
    DesktopPalette desktop(darkPalette(QColor(0x20, 0x20, 0x20)));
    ProgramWindows windows;
    // Loads all four windows before the first check. In the second round the palette then changes
    // under windows that already exist, which is a different path from building them under it.
    for (const LabelColours& row : label_colours)
        windows.window(row.window());
    // A theme changed while the program runs reaches the windows too.
    for (const char* when : {"built under a dark palette", "after a change of dark palette"}) {
        SCOPED_TRACE(when);
        if (std::string_view(when).starts_with("after"))
            desktop.change(darkPalette(QColor(0x10, 0x18, 0x28)));
        for (const LabelColours& row : label_colours) {
            platform::Window& window = windows.window(row.window());
            const int count = window.count(row.label);
            // Walks an indexed set from 0 to count - 1. With a count of 0 it runs once with i =
            // -1, which stands for a control without an index: -1 < max(0, 0) holds, then i
            // becomes 0 and the loop ends.
            for (int i = count > 0 ? 0 : -1; i < std::max(count, 0); ++i) {
                SCOPED_TRACE(::testing::Message()
                             << row.window().name << " " << row.label << " " << i);
                platform::Control& control =
                    i < 0 ? window.control(row.label) : window.control(row.label, i);
                const QWidget* label = platform::widgetOf(control);
                ASSERT_NE(label, nullptr);
                // Asks for the role the label really paints its text with, as it need not be
                // WindowText.
                const QColor text = label->palette().color(label->foregroundRole());
                const QColor background = behind(*label);
                // Compared as "#rrggbb" strings, which makes a failure readable and leaves alpha
                // out of the comparison.
                EXPECT_EQ(text.name().toStdString(), row.text.name().toStdString());
                EXPECT_EQ(background.name().toStdString(), row.background.name().toStdString());
                // Only pairs designed to reach 4.5 have to keep it. The closest one in the table
                // is black on highlight: the blue has a luminance of about 0.183, so (0.183 +
                // 0.05) / 0.05 gives about 4.7.
                if (contrast(row.text, row.background) >= 4.5) {
                    EXPECT_GE(contrast(text, background), 4.5)
                        << text.name().toStdString() << " on " << background.name().toStdString();
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fonts

/// Sets the application's font, the desktop's as Qt reads it, for the test's length.
class DesktopFont {
public:
    // Works like DesktopPalette: the old font is saved before the new one is set, and the
    // destructor puts it back.
    explicit DesktopFont(const QFont& font) : before_(QApplication::font()) {
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(before_); }

private:
    QFont before_;
};

// The splash labels that name no font were drawn for a default font of 8.25 points: a larger
// desktop font keeps its family but not its size, and every text fits its box.
TEST(DesignedFonts, SplashLabelsThatNameNoFontTakeTheDesktopsFamilyAtTheDesignedSize) {
    // One size below the designed 8.25 points, one slightly above and one about twice as large, so
    // a label that followed the desktop's size would be caught in either direction.
    for (const qreal desktop_points : {6.0, 9.0, 16.0}) {
        SCOPED_TRACE(desktop_points);
        QFont desktop(QStringLiteral("DejaVu Sans"));
        desktop.setPointSizeF(desktop_points);
        // Has to be in place before the windows are built, and a new ProgramWindows is made for
        // each size so that each build reads the current font.
        const DesktopFont font(desktop);
        ProgramWindows windows;
        for (const auto* def : {&ostrelDefinition(), &kelvaneDefinition(), &wendryDefinition()}) {
            SCOPED_TRACE(def->name);
            platform::Window& splash = windows.window(*def);
            // The longest stage caption that the start-up sequence shows.
            splash.control("lblLoading").setCaption("Checking Internet Connection");
            for (const char* name : {"Label1", "lblLoading"}) {
                SCOPED_TRACE(name);
                const auto* label =
                    qobject_cast<const QLabel*>(platform::widgetOf(splash.control(name)));
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->font().family(), desktop.family());
                EXPECT_EQ(label->font().pointSizeF(), 8.25);
                // Measured without word wrap, so a caption wider than its box fails here even if
                // the label could have broken it into lines.
                const QSize text = QFontMetrics(label->font()).size(0, label->text());
                EXPECT_LE(text.width(), label->width()) << label->text().toStdString();
                EXPECT_LE(text.height(), label->height()) << label->text().toStdString();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Pictures and the program's icon

TEST(SplashLogos, AreStoredAtTheSizeTheyAreShownAndLeftOutOfThePixmapCache) {
    // Pictures that earlier tests left in the cache would blur the check on cache keys below, so
    // it starts empty.
    QPixmapCache::clear();
    ProgramWindows windows;
    for (const auto* def : {&ostrelDefinition(), &kelvaneDefinition(), &wendryDefinition()}) {
        SCOPED_TRACE(def->name);
        const platform::ControlDef& logo = logoOf(*def);
        auto* label =
            qobject_cast<QLabel*>(platform::widgetOf(windows.window(*def).control(logo.name)));
        ASSERT_NE(label, nullptr);
        const QPixmap shown = label->pixmap();
        EXPECT_EQ(shown.devicePixelRatio(), 1.0);
        // Drawn pixel for pixel: nothing is scaled.
        EXPECT_EQ(shown.size(), label->size());
        // Loaded by its name, a picture comes out of the cache when one was put there.
        EXPECT_NE(QPixmap(QString::fromStdString(logo.picture)).cacheKey(), shown.cacheKey());
    }
    // Loading the pictures by name in the loop put them into the cache, so it is emptied again for
    // the tests that follow.
    QPixmapCache::clear();
}

TEST(ProgramIcon, IsReadWithTheFirstWindowThatShowsItInEveryInstalledSize) {
    // A widget without an icon of its own reports the application's icon. One left by an earlier
    // test would therefore look like an icon of the splash windows.
    QApplication::setWindowIcon(QIcon());
    ProgramWindows windows;
    for (const auto* def : {&ostrelDefinition(), &kelvaneDefinition(), &wendryDefinition()}) {
        SCOPED_TRACE(def->name);
        EXPECT_TRUE(platform::widgetOf(windows.window(*def))->windowIcon().isNull());
        EXPECT_TRUE(QApplication::windowIcon().isNull());
    }
    // The lists are compared in order, so the icon must offer exactly these sizes from smallest to
    // largest.
    const QList<QSize> installed{{16, 16}, {32, 32}, {48, 48}, {256, 256}};
    const QWidget* main = platform::widgetOf(windows.window(mainDefinition()));
    EXPECT_EQ(main->windowIcon().availableSizes(), installed);
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), installed);
    QApplication::setWindowIcon(QIcon());
}

// A message box that comes before the main window (the offline message) shows the program's
// icon all the same, as does one after it.
TEST(ProgramIcon, IsTheMessageBoxsIconBeforeAndAfterTheMainWindow) {
    QApplication::setWindowIcon(QIcon());
    const QList<QSize> installed{{16, 16}, {32, 32}, {48, 48}, {256, 256}};
    const std::unique_ptr<platform::MessageBox> messages = platform::makeQtMessageBox();
    // Shows one error box and returns the sizes of its icon. It relies on showError running an
    // event loop until the box is closed: the timer fires inside that loop, while the locals it
    // refers to are still alive.
    const auto iconSizesShown = [&] {
        QList<QSize> sizes;
        // Tells a box without an icon from a box that was never the active modal widget; both
        // would leave the list of sizes empty.
        bool shown = false;
        // Read while the box is up, then dismissed as the user would.
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shown = true;
                sizes = box->windowIcon().availableSizes();
                box->close();
            }
        });
        messages->showError("You have no current Internet connection", "No Internet Connection");
        EXPECT_TRUE(shown);
        return sizes;
    };
    EXPECT_EQ(iconSizesShown(), installed);
    // The box carries the icon itself. Showing it must not set the application's icon, which comes
    // with the main window.
    EXPECT_TRUE(QApplication::windowIcon().isNull());

    ProgramWindows windows;
    windows.window(mainDefinition());
    EXPECT_EQ(iconSizesShown(), installed);
    QApplication::setWindowIcon(QIcon());
}

// ---------------------------------------------------------------------------
// What a screen reader is told

QAccessibleInterface* accessible(platform::Control& control) {
    // Qt keeps the interface and owns it, so callers must not delete it. The result can be null,
    // which is why the tests assert on it before use.
    return QAccessible::queryAccessibleInterface(platform::widgetOf(control));
}

QAccessibleInterface* accessible(platform::Window& window) {
    return QAccessible::queryAccessibleInterface(platform::widgetOf(window));
}

/// The objects behind a container's children, in the order a screen reader reads them.
std::vector<QObject*> readingOrder(QAccessibleInterface& container) {
    std::vector<QObject*> read;
    for (int i = 0; i < container.childCount(); ++i) {
        QAccessibleInterface* child = container.child(i);
        read.push_back(child ? child->object() : nullptr);
        // Checks that the tree agrees with itself both ways: each child reports the container as
        // its parent and is found again at the index it was read from. A missing child is recorded
        // as null and fails the parent check.
        EXPECT_EQ(container.indexOfChild(child), i);
        EXPECT_EQ(child ? child->parent() : nullptr, &container);
    }
    return read;
}

// A label that acts as a link. An index of -1 means the control is not part of an indexed set, the
// same value its click reports.
struct LinkCase {
    const platform::WindowDef& (*window)();
    const char* control;
    int index;
};

// The same labels that label_colours lists in blue, with lblTitle written out as its five
// elements.
const LinkCase link_cases[] = {
    {mainDefinition, "lblTitle", 0},      {mainDefinition, "lblTitle", 1},
    {mainDefinition, "lblTitle", 2},      {mainDefinition, "lblTitle", 3},
    {mainDefinition, "lblTitle", 4},      {mainDefinition, "lblFooter", -1},
    {ostrelDefinition, "lblCompany", -1},
};

TEST(ScreenReader, LinksAreNamedByTheirTextAndAPressIsTheirClick) {
    ProgramWindows windows;
    for (const LinkCase& c : link_cases) {
        SCOPED_TRACE(::testing::Message() << c.window().name << " " << c.control << " " << c.index);
        platform::Window& window = windows.window(c.window());
        platform::Control& control =
            c.index < 0 ? window.control(c.control) : window.control(c.control, c.index);
        // An empty caption would let the comparison of names pass with nothing in it, so such a
        // control gets a text of its own, for example "Item 3".
        if (control.caption().empty())
            control.setCaption("Item " + std::to_string(c.index));
        QAccessibleInterface* link = accessible(control);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->role(), QAccessible::Link);
        EXPECT_EQ(link->text(QAccessible::Name).toStdString(), control.caption());
        EXPECT_FALSE(link->state().focusable);
        QAccessibleActionInterface* actions = link->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        // The press names the address it opens, once there is one.
        const QString press = QAccessibleActionInterface::pressAction();
        // Kept so that clearing the target can be shown to bring back exactly this wording.
        const QString before = actions->localizedActionDescription(press);
        EXPECT_FALSE(before.contains(QStringLiteral("http")));
        control.setLinkTarget("https://news.example/item?id=4");
        EXPECT_EQ(actions->localizedActionDescription(press),
                  QStringLiteral("Opens https://news.example/item?id=4"));
        control.setLinkTarget("");
        EXPECT_EQ(actions->localizedActionDescription(press), before);

        // The list gathers clicks from all windows, so those of earlier rows are dropped before
        // this press.
        windows.clicks.clear();
        actions->doAction(QAccessibleActionInterface::pressAction());
        // Raised once control is back in the event loop, as the mouse's is.
        EXPECT_TRUE(windows.clicks.empty());
        // Delivers the queued click without running a full event loop. The comparison after it
        // demands exactly one click, with the right name and index.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(windows.clicks, (std::vector<SeenClick>{{c.control, c.index}}));
    }
}

TEST(ScreenReader, OtherLabelsAreNoLinksAndHaveNothingToPress) {
    ProgramWindows windows;
    platform::Window& main = windows.window(mainDefinition());
    platform::Window& splash = windows.window(ostrelDefinition());
    main.control("lblHeading").setCaption("News of the week");
    const std::pair<platform::Control*, QAccessible::Role> cases[] = {
        {&main.control("lblHeading"), QAccessible::Heading},
        {&main.control("lblDescription", 0), QAccessible::StaticText},
        {&splash.control("Label1"), QAccessible::StaticText},
        {&splash.control("lblLoading"), QAccessible::StaticText},
        {&splash.control("lblCopyright"), QAccessible::StaticText},
    };
    for (const auto& [control, role] : cases) {
        SCOPED_TRACE(platform::widgetOf(*control)->objectName().toStdString());
        QAccessibleInterface* label = accessible(*control);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->role(), role);
        EXPECT_EQ(label->text(QAccessible::Name).toStdString(), control->caption());
        EXPECT_FALSE(label->state().linked);
        // A label may have no action interface at all or one that offers no actions; both leave
        // nothing to press.
        EXPECT_TRUE(!label->actionInterface() || label->actionInterface()->actionNames().isEmpty());
    }
}

TEST(ScreenReader, TheMainWindowReadsEachTitleBeforeItsDescription) {
    ProgramWindows windows;
    platform::Window& main = windows.window(mainDefinition());
    // The expected list has 12 entries: the heading, five pairs of title and description, and the
    // footer. As whole lists are compared, an additional child of the window fails as well.
    std::vector<QObject*> expected{platform::widgetOf(main.control("lblHeading"))};
    for (int i = 0; i < 5; ++i) {
        expected.push_back(platform::widgetOf(main.control("lblTitle", i)));
        expected.push_back(platform::widgetOf(main.control("lblDescription", i)));
    }
    expected.push_back(platform::widgetOf(main.control("lblFooter")));
    QAccessibleInterface* window = accessible(main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(readingOrder(*window), expected);
}

struct SplashCase {
    const platform::WindowDef& (*window)();
    const char* logo_text;
    std::vector<const char*> frame_order; ///< what Frame1 reads, in order
};

// lblProgress is absent from each frame_order and the bar must report no children: the reader
// hears the filled part as the value of picProgress and not as a label.
TEST(ScreenReader, ASplashWindowIsNamedAfterTheProgramAndReadsItsLogoAndProgress) {
    const SplashCase cases[] = {
        {ostrelDefinition,
         "ostrel logo",
         {"imgLogo", "Label1", "lblLoading", "picProgress", "lblCopyright", "lblCompany"}},
        {kelvaneDefinition,
         "Kelvane Moor logo",
         {"Image1", "Label1", "lblLoading", "picProgress", "lblCopyright"}},
        {wendryDefinition,
         "Wendry Works logo",
         {"imgLogo", "Label1", "lblLoading", "picProgress", "lblCopyright"}},
    };
    ProgramWindows windows;
    for (const SplashCase& c : cases) {
        SCOPED_TRACE(c.window().name);
        platform::Window& splash = windows.window(c.window());
        QAccessibleInterface* window = accessible(splash);
        ASSERT_NE(window, nullptr);
        // The program's title, which ProgramWindows gives its window system.
        EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Wendry Works"));

        // Found by its kind, because the control's name differs between the windows: imgLogo in
        // two of them, Image1 in the third.
        QAccessibleInterface* logo = accessible(splash.control(logoOf(c.window()).name));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->role(), QAccessible::Graphic);
        EXPECT_EQ(logo->text(QAccessible::Name).toStdString(), c.logo_text);

        QAccessibleInterface* frame = accessible(splash.control("Frame1"));
        ASSERT_NE(frame, nullptr);
        std::vector<QObject*> expected;
        for (const char* name : c.frame_order)
            expected.push_back(platform::widgetOf(splash.control(name)));
        EXPECT_EQ(readingOrder(*frame), expected);

        QAccessibleInterface* bar = accessible(splash.control("picProgress"));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Loading"));
        EXPECT_EQ(bar->childCount(), 0);
        QAccessibleValueInterface* value = bar->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->minimumValue().toDouble(), 0.0);
        EXPECT_EQ(value->maximumValue().toDouble(), 100.0);
        // lblProgress measures 200 units across the trough.
        platform::Control& filled = splash.control("lblProgress");
        // The value is the filled width as a percentage of the 200 units, which is half the width.
        EXPECT_NEAR(value->currentValue().toDouble(), filled.width() / 2, 1e-4);
        filled.setWidth(100);
        EXPECT_NEAR(value->currentValue().toDouble(), 50.0, 1e-4);
        // 230 units would come to 115 percent; the value has to stop at the maximum of 100.
        filled.setWidth(230);
        EXPECT_EQ(value->currentValue().toDouble(), 100.0);
    }
}

} // namespace
