// The main window on the real Qt window system: what its load finds and
// shows, how it lays itself out, what its clicks open and how it closes.
// Events are sent to the real widgets, so the platform's routes are tested
// with it; the splash windows are small stand-ins that only hold a key.
#include "mainwindow/frm_main.h"

#include "build_config.h"
#include "feed/retrieval.h"
#include "mainwindow/uri.h"
#include "platform/errors.h"
#include "platform/qt_window_system.h"
#include "support/recorders.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using mainwindow::FrmMain;
using platform::ErrorKind;
using platform::Twips;

constexpr const char* main_name = "frmMain";
constexpr std::array<const char*, 3> splash_names{"frmSplash", "frmSplash_kelvane",
                                                  "frmSplash_wendry"};

// ---------------------------------------------------------------------------
// Stand-ins and the fixture

/// Outlives the form, so that the tests can count after it is gone.
struct MainCounts {
    int resize_passes = 0;
    int depth = 0;
    int deepest = 0;
    int unloads = 0;
};

/// The real main window, counting its layout passes, how deeply they nest,
/// and its close handler.
class CountingFrmMain : public FrmMain {
public:
    CountingFrmMain(platform::WindowSystem& system, MainCounts& counts)
        : FrmMain(system), counts_(counts) {}

    void Form_Resize() override {
        ++counts_.resize_passes;
        ++counts_.depth;
        counts_.deepest = std::max(counts_.deepest, counts_.depth);
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{counts_.depth};
        FrmMain::Form_Resize();
    }
    void Form_Unload() override {
        ++counts_.unloads;
        FrmMain::Form_Unload();
    }

private:
    MainCounts& counts_;
};

/// What one splash stand-in holds and what happened to it.
struct SplashRecord {
    std::string alias;
    /// When set, the window has a label lblGo whose click runs this.
    std::function<void(platform::WindowSystem&)> on_click;
    int made = 0;
    int unloads = 0;
};

/// A splash window reduced to its public `alias`.
class StandInSplash : public platform::Form {
public:
    StandInSplash(platform::WindowSystem& system, const std::string& name, SplashRecord& record)
        : Form(system), record_(record) {
        ++record_.made;
        definition_.name = name;
        definition_.client_width = 4500;
        definition_.client_height = 3000;
        if (record_.on_click)
            definition_.controls.push_back({.kind = platform::ControlKind::Label,
                                            .name = "lblGo",
                                            .width = 3000,
                                            .height = 600,
                                            .text = "Go"});
    }

    const platform::WindowDef& definition() const override { return definition_; }
    void Form_Unload() override { ++record_.unloads; }
    void Click(std::string_view control, int) override {
        if (control == "lblGo" && record_.on_click)
            record_.on_click(system());
    }
    std::string publicText(std::string_view member) const override {
        return member == "alias" ? record_.alias : std::string();
    }

private:
    SplashRecord& record_;
    platform::WindowDef definition_;
};

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(RSS_FIXTURES_DIR) + "/mainwindow/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// What tests/fixtures/mainwindow/six_items.xml shows in the five slots.
struct ShownItem {
    const char* title;
    const char* link;
    const char* description;
    const char* opened; ///< what a click on the title hands to the desktop
};
constexpr const char* fixture_channel = "Workshop News";
constexpr std::array<ShownItem, 5> fixture_items{{
    {"New lathe arrives", "http://www.wendryworks.example/news.php?id=101",
     "A second lathe joins the shop floor.", "http://www.wendryworks.example/news.php?id=101"},
    {"Open day on Saturday", "https://www.wendryworks.example/news.php?id=102",
     "Doors open at ten.", "https://www.wendryworks.example/news.php?id=102"},
    {"Fish & Chips Friday", "http://www.wendryworks.example/news.php?id=103&page=2",
     "The canteen changes its menu.", "http://www.wendryworks.example/news.php?id=103&page=2"},
    {"Café corner", "http://www.wendryworks.example/café", "Coffee by the loading bay.",
     "http://www.wendryworks.example/caf%C3%A9"},
    {"Apprentices wanted", "http://www.wendryworks.example/jobs.php",
     "Three places for the autumn.", "http://www.wendryworks.example/jobs.php"},
}};

/// A press and release of the left button inside the widget, as a user's click.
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

template <class Body> std::optional<ErrorKind> errorOf(Body&& body) {
    try {
        body();
        return std::nullopt;
    } catch (const platform::Error& error) {
        return error.kind();
    }
}

/// "http://" + a host + "/feed.php?id=" + id: the hosts are settings of the build.
bool isFeedAddress(const std::string& address, int id) {
    const std::string start = "http://";
    const std::string end = "/feed.php?id=" + std::to_string(id);
    if (address.size() <= start.size() + end.size())
        return false;
    if (!address.starts_with(start) || !address.ends_with(end))
        return false;
    const std::string host =
        address.substr(start.size(), address.size() - start.size() - end.size());
    return host.find('/') == std::string::npos;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cache_.isValid());
        had_cache_home_ = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
        saved_cache_home_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
        QCoreApplication::setOrganizationName(QStringLiteral("Tavistel"));
        QCoreApplication::setApplicationName(QStringLiteral("mainwindow_tests"));
        startProgram();
    }

    void TearDown() override {
        windows_.reset();
        if (had_cache_home_)
            qputenv("XDG_CACHE_HOME", saved_cache_home_);
        else
            qunsetenv("XDG_CACHE_HOME");
    }

    /// A fresh window system with recorders for its services, as a new run.
    void startProgram() {
        windows_.reset();
        // Each test has a folder of its own, so no test sees another's copy.
        auto services = test_support::makeTestServices(QFile::encodeName(cache_.path()).toStdString());
        box_ = services.message_box;
        links_ = services.link_opener;
        downloader_ = services.downloader;
        windows_ = platform::makeQtWindowSystem(std::move(services.services));
        counts_ = {};
        windows_->define(main_name, [this](platform::WindowSystem& system) {
            return std::make_unique<CountingFrmMain>(system, counts_);
        });
        for (const char* name : splash_names) {
            SplashRecord& record = splashes_[name];
            record = {};
            windows_->define(name, [name, &record](platform::WindowSystem& system) {
                return std::make_unique<StandInSplash>(system, name, record);
            });
        }
    }

    /// Loads a splash stand-in holding `alias`, as the splash that started the run.
    void holdKey(const std::string& splash, const std::string& alias) {
        splashes_.at(splash).alias = alias;
        windows_->load(splash);
    }

    void serveFixture() {
        downloader_->behaviour = test_support::serves(readFixture("six_items.xml"));
    }

    FrmMain& mainForm() const {
        auto* form = dynamic_cast<FrmMain*>(windows_->form(main_name));
        if (!form)
            throw std::logic_error("frmMain is not loaded");
        return *form;
    }

    /// The Wendry Works edition, loaded with the fixture feed, shown.
    FrmMain& showWendry() {
        holdKey("frmSplash_wendry", "wendry");
        serveFixture();
        windows_->show(main_name);
        return mainForm();
    }

    QTemporaryDir cache_;
    bool had_cache_home_ = false;
    QByteArray saved_cache_home_;
    MainCounts counts_;
    std::map<std::string, SplashRecord> splashes_;
    test_support::RecordingMessageBox* box_ = nullptr;
    test_support::RecordingLinkOpener* links_ = nullptr;
    test_support::ScriptedDownloader* downloader_ = nullptr;
    std::unique_ptr<platform::WindowSystem> windows_;
};

// ---------------------------------------------------------------------------
// The edition table

/// The window as the edition step leaves it, seen from inside the download.
struct AtDownload {
    std::string url;
    std::string caption;
    Twips width = 0;
    Twips height = 0;
    bool footer_visible = false;
    std::string site_title;
    std::string feed_url;
    bool items_empty = false;
};

TEST_F(MainWindowTest, EditionTableFindsTheKeyAndTitlesTheWindow) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys; // splash, alias
        std::string site_title;
        int feed_id; // 0: no row, an empty address
        bool footer_visible;
    };
    const Case cases[] = {
        {"Kelvane Moor", {{"frmSplash_kelvane", "kelvane_moor"}}, "Kelvane Moor", 3, false},
        {"ostrel", {{"frmSplash", "ostrel"}}, "ostrel", 2, true},
        {"Wendry Works", {{"frmSplash_wendry", "wendry"}}, "Wendry Works", 4, false},
        {"no key at all", {}, "", 0, true},
        {"one letter in upper case", {{"frmSplash_wendry", "Wendry"}}, "", 0, true},
        {"ostrel in capitals", {{"frmSplash", "OSTREL"}}, "", 0, true},
        {"one letter of kelvane_moor", {{"frmSplash_kelvane", "kelvane_Moor"}}, "", 0, true},
        {"a trailing blank", {{"frmSplash_wendry", "wendry "}}, "", 0, true},
        {"a key in another edition's window", {{"frmSplash_wendry", "ostrel"}}, "", 0, true},
        {"ostrel is tried before wendry",
         {{"frmSplash_wendry", "wendry"}, {"frmSplash", "ostrel"}},
         "ostrel",
         2,
         true},
        {"kelvane_moor is tried first",
         {{"frmSplash", "ostrel"}, {"frmSplash_kelvane", "kelvane_moor"}},
         "Kelvane Moor",
         3,
         false},
    };
    const Twips height_at_creation = mainwindow::frmMainDefinition().client_height;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startProgram();
        for (const auto& [splash, alias] : c.keys)
            holdKey(splash, alias);
        AtDownload seen;
        const auto feed = test_support::serves(readFixture("six_items.xml"));
        downloader_->behaviour = [&](const std::string& url, const std::filesystem::path& file) {
            FrmMain& form = mainForm();
            platform::Window& window = form.window();
            seen.url = url;
            seen.caption = window.caption();
            seen.width = window.width();
            seen.height = window.height();
            seen.footer_visible = window.control("lblFooter").visible();
            seen.site_title = form.site_title;
            seen.feed_url = form.feed_url;
            seen.items_empty = true;
            for (int i = 0; i < 5; ++i) {
                seen.items_empty = seen.items_empty &&
                                   window.control("lblTitle", i).caption().empty() &&
                                   window.control("lblDescription", i).caption().empty();
            }
            return feed(url, file);
        };

        windows_->load(main_name);
        ASSERT_EQ(downloader_->requested.size(), 1u);
        FrmMain& form = mainForm();
        platform::Window& window = form.window();

        EXPECT_EQ(seen.site_title, c.site_title);
        EXPECT_EQ(seen.caption, c.site_title);
        EXPECT_EQ(seen.width, 5470);
        EXPECT_EQ(seen.height, height_at_creation);
        EXPECT_EQ(seen.footer_visible, c.footer_visible);
        EXPECT_TRUE(seen.items_empty);
        EXPECT_EQ(seen.url, seen.feed_url);
        if (c.feed_id == 0)
            EXPECT_EQ(seen.feed_url, "");
        else
            EXPECT_TRUE(isFeedAddress(seen.feed_url, c.feed_id)) << seen.feed_url;

        // Nothing later in the load changes what the edition decided.
        EXPECT_EQ(form.site_title, c.site_title);
        EXPECT_EQ(form.feed_url, seen.feed_url);
        EXPECT_EQ(window.width(), 5470);
        EXPECT_EQ(window.control("lblFooter").visible(), c.footer_visible);
        EXPECT_EQ(widgetOf(window.control("lblFooter"))->isHidden(), !c.footer_visible);
        EXPECT_EQ(window.caption(), c.site_title + " - " + fixture_channel);

        // The keys were only read: no splash window was made, loaded or shown for it.
        for (const char* splash : splash_names) {
            SCOPED_TRACE(splash);
            const bool held = std::any_of(c.keys.begin(), c.keys.end(),
                                          [&](const auto& key) { return key.first == splash; });
            EXPECT_EQ(splashes_.at(splash).made, held ? 1 : 0);
            EXPECT_EQ(windows_->isLoaded(splash), held);
            EXPECT_FALSE(windows_->isVisible(splash));
        }
        EXPECT_FALSE(windows_->isVisible(main_name));
    }
}

// ---------------------------------------------------------------------------
// The definition

TEST_F(MainWindowTest, DefinitionHasFiveItemSlotsAtTheirTops) {
    platform::Window& window = showWendry().window();
    for (const char* set : {"lblTitle", "lblDescription", "Line_sep"})
        EXPECT_EQ(window.count(set), 5) << set;
    struct Slot {
        Twips title_top;
        Twips description_top;
        Twips separator_y;
    };
    const Slot slots_table[] = {
        {720, 960, 1680},   {1800, 2040, 2760}, {2880, 3120, 3840},
        {3960, 4200, 4920}, {5040, 5280, 6000},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        const Slot& slot = slots_table[i];
        platform::Control& title = window.control("lblTitle", i);
        platform::Control& description = window.control("lblDescription", i);
        platform::Control& separator = window.control("Line_sep", i);
        EXPECT_EQ(title.top(), slot.title_top);
        EXPECT_EQ(title.height(), 255);
        EXPECT_EQ(description.top(), slot.description_top);
        EXPECT_EQ(description.height(), 615);
        EXPECT_EQ(separator.x1(), 0);
        EXPECT_EQ(separator.y1(), slot.separator_y);
        EXPECT_EQ(separator.y2(), slot.separator_y);
    }
    EXPECT_EQ(errorOf([&] { window.control("lblTitle", 5); }), ErrorKind::OutOfRange);
    EXPECT_EQ(window.control("Line1").y1(), 600);
    EXPECT_EQ(window.control("lblHeading").top(), 120);
}

TEST_F(MainWindowTest, FooterTextKeepsItsTrailingBlank) {
    holdKey("frmSplash", "ostrel");
    serveFixture();
    windows_->show(main_name);
    platform::Control& footer = mainForm().window().control("lblFooter");
    EXPECT_EQ(footer.caption(), "Built by Tavistel Software ");
    auto* label = qobject_cast<QLabel*>(widgetOf(footer));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Built by Tavistel Software "));
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    EXPECT_TRUE(label->isVisible());
}

TEST_F(MainWindowTest, OnlyTitlesAndFooterShowTheHandCursor) {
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

TEST_F(MainWindowTest, LabelsShowTheirTextLiterally) {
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

TEST_F(MainWindowTest, ControlsAreStackedAsDefined) {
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
// The feed onto the window

TEST_F(MainWindowTest, LoadShowsTheFeedOnTheLabels) {
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    windows_->load(main_name);
    FrmMain& form = mainForm();
    platform::Window& window = form.window();

    EXPECT_EQ(window.control("lblHeading").caption(), fixture_channel);
    EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(window.control("lblHeading")))->text(),
              QString::fromUtf8(fixture_channel));
    EXPECT_EQ(window.caption(), std::string("Wendry Works - ") + fixture_channel);
    EXPECT_EQ(widgetOf(window)->windowTitle(), QStringLiteral("Wendry Works - Workshop News"));
    EXPECT_EQ(window.control("lblHeading").left(), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        const ShownItem& item = fixture_items[static_cast<std::size_t>(i)];
        platform::Control& title = window.control("lblTitle", i);
        platform::Control& description = window.control("lblDescription", i);
        EXPECT_EQ(title.caption(), item.title);
        EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(title))->text(), QString::fromUtf8(item.title));
        EXPECT_EQ(description.caption(), item.description);
        EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(description))->text(),
                  QString::fromUtf8(item.description));
        EXPECT_EQ(form.item_links[static_cast<std::size_t>(i)], item.link);
    }
    for (std::size_t i = 5; i < form.item_links.size(); ++i)
        EXPECT_EQ(form.item_links[i], "") << "entry " << i;
    EXPECT_FALSE(windows_->isVisible(main_name));
}

TEST_F(MainWindowTest, FirstRunWithoutDownloadFailsNamingTheAddress) {
    holdKey("frmSplash_wendry", "wendry");
    try {
        windows_->load(main_name);
        FAIL() << "the load went through without a feed";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::FileNotFound);
        ASSERT_EQ(downloader_->requested.size(), 1u);
        const std::string& address = downloader_->requested.front();
        EXPECT_TRUE(isFeedAddress(address, 4)) << address;
        EXPECT_NE(std::string(error.what()).find(address), std::string::npos) << error.what();
    }
}

TEST_F(MainWindowTest, FailedFirstRunInAHandlerIsReportedAndEndsTheProgram) {
    SplashRecord& splash = splashes_.at("frmSplash_wendry");
    splash.on_click = [](platform::WindowSystem& system) { system.load(main_name); };
    holdKey("frmSplash_wendry", "wendry");
    windows_->show("frmSplash_wendry");
    platform::Window& splash_window = windows_->form("frmSplash_wendry")->window();

    click(widgetOf(splash_window.control("lblGo")));

    ASSERT_EQ(downloader_->requested.size(), 1u);
    ASSERT_EQ(box_->shown.size(), 1u);
    EXPECT_NE(box_->shown.front().text.find(downloader_->requested.front()), std::string::npos)
        << box_->shown.front().text;
    EXPECT_TRUE(windows_->ended());
    EXPECT_EQ(windows_->exitStatus(), 1);
    EXPECT_TRUE(links_->opened.empty());
}

TEST_F(MainWindowTest, FailedLaterRunShowsTheEarlierCopy) {
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    windows_->load(main_name);

    startProgram(); // same cache folder; this run's download fails
    holdKey("frmSplash_wendry", "wendry");
    windows_->load(main_name);
    ASSERT_EQ(downloader_->requested.size(), 1u);
    FrmMain& form = mainForm();
    EXPECT_EQ(form.window().control("lblHeading").caption(), fixture_channel);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        const ShownItem& item = fixture_items[static_cast<std::size_t>(i)];
        EXPECT_EQ(form.window().control("lblTitle", i).caption(), item.title);
        EXPECT_EQ(form.item_links[static_cast<std::size_t>(i)], item.link);
    }
    EXPECT_TRUE(box_->shown.empty());
}

// ---------------------------------------------------------------------------
// Links

TEST_F(MainWindowTest, ClickOnEachTitleOpensItsLink) {
    FrmMain& form = showWendry();
    platform::Window& window = form.window();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "title " << i);
        links_->opened.clear();
        click(widgetOf(window.control("lblTitle", i)));
        ASSERT_EQ(links_->opened.size(), 1u);
        EXPECT_EQ(links_->opened.front(), fixture_items[static_cast<std::size_t>(i)].opened);
    }
    links_->opened.clear();
    click(widgetOf(window.control("lblTitle", 0)), Qt::RightButton);
    click(widgetOf(window.control("lblDescription", 0)));
    click(widgetOf(window.control("lblHeading")));
    EXPECT_TRUE(links_->opened.empty());
    EXPECT_TRUE(box_->shown.empty());
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowTest, ClickOnTitleResolvesOrDropsWhatTheFeedGave) {
    FrmMain& form = showWendry();
    platform::Window& window = form.window();
    const std::optional<mainwindow::uri::Reference> feed = mainwindow::uri::parse(form.feed_url);
    ASSERT_TRUE(feed && feed->authority) << form.feed_url;

    form.item_links[1] = "/news.php?id=7";
    click(widgetOf(window.control("lblTitle", 1)));
    ASSERT_EQ(links_->opened.size(), 1u);
    const std::optional<mainwindow::uri::Reference> resolved =
        mainwindow::uri::parse(links_->opened.front());
    ASSERT_TRUE(resolved) << links_->opened.front();
    EXPECT_EQ(resolved->scheme, "http");
    EXPECT_EQ(resolved->authority, feed->authority);
    EXPECT_EQ(resolved->path, "/news.php");
    EXPECT_EQ(resolved->query, "id=7");
    EXPECT_EQ(resolved->fragment, std::nullopt);

    links_->opened.clear();
    for (const char* dropped : {"", "file:///etc/passwd", "javascript:alert(1)"}) {
        SCOPED_TRACE(dropped);
        form.item_links[2] = dropped;
        click(widgetOf(window.control("lblTitle", 2)));
    }
    EXPECT_TRUE(links_->opened.empty());
    EXPECT_TRUE(box_->shown.empty());
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowTest, TitleIndexOutsideTheTableIsRefused) {
    FrmMain& form = showWendry();
    form.item_links[10] = "http://www.wendryworks.example/ten";

    EXPECT_EQ(errorOf([&] { form.lblTitle_Click(10); }), std::nullopt);
    ASSERT_EQ(links_->opened.size(), 1u);
    EXPECT_EQ(links_->opened.front(), "http://www.wendryworks.example/ten");

    // Never written: empty, opens nothing and is no error.
    EXPECT_EQ(errorOf([&] { form.lblTitle_Click(5); }), std::nullopt);
    EXPECT_EQ(links_->opened.size(), 1u);

    for (int index : {11, -1, 32767, -32768}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(errorOf([&] { form.lblTitle_Click(index); }), ErrorKind::OutOfRange);
    }
    EXPECT_EQ(links_->opened.size(), 1u);
}

TEST_F(MainWindowTest, FooterOpensTheMakersHomePage) {
    holdKey("frmSplash", "ostrel");
    serveFixture();
    windows_->show(main_name);
    click(widgetOf(mainForm().window().control("lblFooter")));

    ASSERT_EQ(links_->opened.size(), 1u);
    const std::string& opened = links_->opened.front();
    EXPECT_EQ(opened, build_config::maker_home_page);
    const std::optional<mainwindow::uri::Reference> address = mainwindow::uri::parse(opened);
    ASSERT_TRUE(address && address->authority) << opened;
    EXPECT_EQ(address->scheme, "http");
    EXPECT_FALSE(address->authority->host.empty());
    EXPECT_TRUE(address->path.empty()) << opened;
    EXPECT_FALSE(opened.ends_with('/'));
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(MainWindowTest, ClosingEndsTheProgramAndClosesALoadedFrmSplash) {
    for (const bool splash_shown : {false, true}) {
        SCOPED_TRACE(splash_shown ? "frmSplash shown" : "frmSplash hidden");
        startProgram();
        holdKey("frmSplash", "ostrel");
        serveFixture();
        windows_->show(main_name);
        if (splash_shown)
            windows_->show("frmSplash");

        windows_->close(main_name);

        EXPECT_EQ(counts_.unloads, 1);
        EXPECT_EQ(splashes_.at("frmSplash").unloads, 1);
        EXPECT_FALSE(windows_->isLoaded("frmSplash"));
        EXPECT_FALSE(windows_->isLoaded(main_name));
        EXPECT_TRUE(windows_->ended());
        EXPECT_EQ(windows_->exitStatus(), 0);
    }
}

TEST_F(MainWindowTest, ClosingWithoutFrmSplashGoesOnTheSame) {
    // As in a real run: the starting splash has closed itself before the user can close.
    showWendry();
    windows_->close("frmSplash_wendry");
    ASSERT_FALSE(windows_->ended());

    windows_->close(main_name);

    EXPECT_EQ(counts_.unloads, 1);
    EXPECT_EQ(splashes_.at("frmSplash").made, 0);
    EXPECT_FALSE(windows_->isLoaded(main_name));
    EXPECT_TRUE(windows_->ended());
    EXPECT_EQ(windows_->exitStatus(), 0);
}

TEST_F(MainWindowTest, ClosingLeavesTheOtherSplashWindowsAlone) {
    holdKey("frmSplash_kelvane", "kelvane_moor");
    serveFixture();
    windows_->show(main_name);

    windows_->close(main_name);

    EXPECT_EQ(counts_.unloads, 1);
    EXPECT_EQ(splashes_.at("frmSplash_kelvane").unloads, 0);
    EXPECT_TRUE(windows_->isLoaded("frmSplash_kelvane"));
    EXPECT_FALSE(windows_->isLoaded(main_name));
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowTest, UsersCloseTakesTheSameRoad) {
    const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
        {"close event",
         [](QWidget* widget) {
             QCloseEvent event;
             QCoreApplication::sendEvent(widget, &event);
         }},
        {"QWidget::close", [](QWidget* widget) { widget->close(); }},
    };
    for (const auto& [what, close] : ways) {
        SCOPED_TRACE(what);
        startProgram();
        holdKey("frmSplash", "ostrel");
        serveFixture();
        windows_->show(main_name);

        close(widgetOf(mainForm().window()));
        QCoreApplication::processEvents();

        EXPECT_EQ(counts_.unloads, 1);
        EXPECT_EQ(splashes_.at("frmSplash").unloads, 1);
        EXPECT_FALSE(windows_->isLoaded("frmSplash"));
        EXPECT_FALSE(windows_->isLoaded(main_name));
        EXPECT_TRUE(windows_->ended());
        EXPECT_EQ(windows_->exitStatus(), 0);
        EXPECT_TRUE(box_->shown.empty());
    }
}

// ---------------------------------------------------------------------------
// The layout pass

struct Geometry {
    Twips left = 0, top = 0, width = 0, height = 0;
    Twips x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << "{left " << g.left << ", top " << g.top << ", width " << g.width << ", height "
               << g.height << ", (" << g.x1 << ", " << g.y1 << ")-(" << g.x2 << ", " << g.y2
               << ")}";
}

using ControlKey = std::pair<std::string, int>;
using Layout = std::map<ControlKey, Geometry>;

Layout layoutOf(platform::Window& window) {
    Layout layout;
    for (const platform::ControlDef& def : mainwindow::frmMainDefinition().controls) {
        platform::Control& c = window.control(def.name, def.index);
        layout[{def.name, def.index}] = {c.left(), c.top(), c.width(), c.height(),
                                         c.x1(),   c.y1(),  c.x2(),    c.y2()};
    }
    return layout;
}

/// What one pass at W × H makes of `before`: these values and nothing else.
Layout laidOut(Layout before, Twips W, Twips H) {
    before[{"lblHeading", -1}].width = W;
    before[{"Line1", -1}].x2 = W;
    Geometry& footer = before[{"lblFooter", -1}];
    footer.width = W - 360;
    footer.top = H - 855;
    Geometry& bottom_line = before[{"bottom_line", -1}];
    bottom_line.y1 = footer.top;
    bottom_line.y2 = footer.top;
    bottom_line.x2 = W;
    for (int i = 0; i < 5; ++i) {
        before[{"lblTitle", i}].left = 20;
        before[{"lblTitle", i}].width = W;
        before[{"lblDescription", i}].left = 20;
        before[{"lblDescription", i}].width = W;
        before[{"Line_sep", i}].x2 = W;
    }
    return before;
}

void expectLayout(const Layout& actual, const Layout& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [key, geometry] : expected) {
        SCOPED_TRACE(::testing::Message() << key.first << "(" << key.second << ")");
        EXPECT_EQ(actual.at(key), geometry);
    }
}

TEST_F(MainWindowTest, LayoutFollowsEverySizeAndKeepsTheMinimum) {
    enum class Side { Width, Height };
    struct Case {
        const char* what;
        Side side;
        Twips set;
        Twips kept;
        int passes;
    };
    const Case cases[] = {
        {"width far below", Side::Width, 100, 5470, 2},
        {"width just below", Side::Width, 5469, 5470, 2},
        {"width at the minimum", Side::Width, 5470, 5470, 1},
        {"width just above", Side::Width, 5471, 5471, 1},
        {"width with a fraction", Side::Width, 7777.5f, 7777.5f, 1},
        {"width as created", Side::Width, 13110, 13110, 1},
        {"height far below", Side::Height, 100, 5775, 2},
        {"height just below", Side::Height, 5774, 5775, 2},
        {"height at the minimum", Side::Height, 5775, 5775, 1},
        {"height just above", Side::Height, 5776, 5776, 1},
        {"height with a fraction", Side::Height, 9000.5f, 9000.5f, 1},
        {"height as created", Side::Height, 8355, 8355, 1},
    };
    platform::Window& window = showWendry().window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout before = layoutOf(window);
        const Twips other = c.side == Side::Width ? window.height() : window.width();
        counts_.resize_passes = 0;
        counts_.deepest = 0;

        if (c.side == Side::Width)
            window.setWidth(c.set);
        else
            window.setHeight(c.set);

        const Twips W = window.width();
        const Twips H = window.height();
        EXPECT_EQ(c.side == Side::Width ? W : H, c.kept);
        EXPECT_EQ(c.side == Side::Width ? H : W, other);
        EXPECT_EQ(counts_.resize_passes, c.passes);
        EXPECT_EQ(counts_.deepest, c.passes);
        expectLayout(layoutOf(window), laidOut(before, W, H));
    }
}

TEST_F(MainWindowTest, FooterMeetsTheFourthSeparatorAtTheMinimumHeight) {
    platform::Window& window = showWendry().window();
    window.setHeight(5775);
    EXPECT_EQ(window.control("lblFooter").top(), 4920);
    EXPECT_EQ(window.control("lblFooter").top(), window.control("Line_sep", 3).y1());
    EXPECT_EQ(window.control("bottom_line").y1(), 4920);
    EXPECT_EQ(window.control("bottom_line").y2(), 4920);
    EXPECT_EQ(window.control("lblFooter").width(), 5470 - 360);
}

TEST_F(MainWindowTest, UsersResizeBelowTheMinimumSnapsBackInThreePasses) {
    platform::Window& window = showWendry().window();
    QWidget* widget = widgetOf(window);
    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;
    counts_.deepest = 0;

    widget->resize(200, 150);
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

TEST_F(MainWindowTest, UsersResizeAboveTheMinimumIsFollowed) {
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

TEST_F(MainWindowTest, MinimizedWindowKeepsTheSizeItIsGiven) {
    platform::Window& window = showWendry().window();
    QWidget* widget = widgetOf(window);
    QCoreApplication::processEvents();
    widget->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.state(), platform::WindowState::Minimized);

    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;
    window.setWidth(3000);
    EXPECT_EQ(counts_.resize_passes, 1);
    EXPECT_EQ(window.width(), 3000);
    expectLayout(layoutOf(window), laidOut(before, 3000, window.height()));

    // Restored, the minimum holds again.
    widget->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.state(), platform::WindowState::Normal);
    EXPECT_EQ(window.width(), 5470);
    EXPECT_FALSE(windows_->ended());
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

TEST_F(MainWindowTest, MaximizedWindowIsLaidOutToItsSize) {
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
TEST_F(MainWindowTest, MaximizedRightAfterShowIsLaidOutToItsSize) {
    expectMaximizedLayout(showWendry().window());
}

/// The main window with its three indexed sets left out.
class FrmMainWithoutItems : public CountingFrmMain {
public:
    using CountingFrmMain::CountingFrmMain;
    const platform::WindowDef& definition() const override {
        static const platform::WindowDef reduced = [] {
            platform::WindowDef def = mainwindow::frmMainDefinition();
            std::erase_if(def.controls, [](const platform::ControlDef& c) { return c.index >= 0; });
            return def;
        }();
        return reduced;
    }
};

TEST_F(MainWindowTest, LayoutWithoutItemsStillStretchesTheRest) {
    windows_->define(main_name, [this](platform::WindowSystem& system) {
        return std::make_unique<FrmMainWithoutItems>(system, counts_);
    });
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    windows_->show(main_name);
    platform::Window& window = mainForm().window();
    ASSERT_EQ(window.count("lblTitle"), 0);

    window.setWidth(6000);
    window.setHeight(7000);

    EXPECT_EQ(window.control("lblHeading").width(), 6000);
    EXPECT_EQ(window.control("Line1").x2(), 6000);
    EXPECT_EQ(window.control("lblFooter").width(), 5640);
    EXPECT_EQ(window.control("lblFooter").top(), 6145);
    EXPECT_EQ(window.control("bottom_line").y1(), 6145);
    EXPECT_EQ(window.control("bottom_line").x2(), 6000);
    EXPECT_FALSE(windows_->ended());
}

} // namespace
