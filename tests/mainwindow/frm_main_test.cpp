// The main window on the headless window system: what its load finds and
// shows, how it lays itself out, what its clicks open and how it closes.
// Clicks, resizes, state changes and closing come as the window system's
// events, so the routes through it are tested too; the splash windows are
// small stand-ins that only hold a key.
#include "mainwindow/frm_main.h"

#include "build_config.h"
#include "feed/background_retrieval.h"
#include "feed/edition.h"
#include "mainwindow/main_window_fixture.h"
#include "feed/uri.h"
#include "platform/errors.h"
#include "platform/headless/headless_window_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace main_window_test {
namespace {

using mainwindow::FrmMain;
using platform::ErrorKind;
using platform::Twips;
using platform::WindowState;

// Puts the fixture's tests on the headless window system, where a user's click, resize, change of
// state or close request is a plain call whose effect can be checked on the next line. The Qt
// tests derive from the same fixture and override the same factory.
class MainWindowTest : public MainWindowFixture {
protected:
    std::unique_ptr<platform::WindowSystem> makeWindows(platform::Services services) override {
        return platform::makeHeadlessWindowSystem(std::move(services));
    }
    // The cast is unchecked and rests on windows_ holding what makeWindows above returned. It must
    // not be called after a test has reset windows_, as the test of the abandoned download does at
    // its end.
    platform::HeadlessWindowSystem& headless() const {
        return static_cast<platform::HeadlessWindowSystem&>(*windows_);
    }
    /// A user's click on a control of the main window; whether it reached the handler.
    bool click(const char* control, int index = -1) const {
        // An index of -1 means a control outside the indexed sets, such as lblHeading or
        // lblFooter; the titles, descriptions and separators take 0 to 4.
        return headless().click(main_name, control, index);
    }
};

// ---------------------------------------------------------------------------
// The edition table

/// The window as the edition step leaves it, seen from inside the download.
struct AtDownload {
    // What the downloader was asked for. It is kept apart from feed_url, which is what the form
    // holds at that moment, so that the test can compare the two.
    std::string url;
    std::string caption;
    Twips width = 0;
    Twips height = 0;
    bool footer_visible = false;
    std::string site_title;
    std::string feed_url;
    // Starts as false, so a download that never ran cannot pass for a window with empty slots.
    bool items_empty = false;
};

// The download is the moment when the edition is decided but no feed is on the labels yet. The
// scripted downloader therefore takes a snapshot of the window from inside its own call, and the
// test compares that snapshot, and then the finished window, with the row.
TEST_F(MainWindowTest, EditionTableFindsTheKeyAndTitlesTheWindow) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys; // splash, alias
        std::string site_title;
        int feed_id; // 0: no row, an empty address
        bool footer_visible;
    };
    // The rows fix three rules. A key counts only when it matches to the letter, case and blanks
    // included; it counts only in its own edition's splash window; and kelvane_moor comes before
    // ostrel, which comes before wendry. The last two rows hold the losing key first, so the order
    // in which keys were set cannot explain the result. Without a match the title and the address
    // are empty and the footer stays visible.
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
    // The edition step narrows the window to 5470 twips but leaves its height alone, so the
    // expected height comes from the definition and not from a number written here.
    const Twips height_at_creation = mainwindow::frmMainDefinition().client_height;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a program of its own: the counts of requests and of splash windows made
        // are checked per row and would otherwise add up.
        startProgram();
        for (const auto& [splash, alias] : c.keys)
            holdKey(splash, alias);
        AtDownload seen;
        const auto feed = test_support::serves(readFixture("six_items.xml"));
        // The behaviour refers to `seen` and `feed` of this round by reference, so the download
        // has to be over before the round ends. loadMain below sees to that, and `seen` is read
        // right after it.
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
            // Set to true here and then combined with all ten captions, so a single filled title
            // or description turns it false.
            seen.items_empty = true;
            for (int i = 0; i < 5; ++i) {
                seen.items_empty = seen.items_empty &&
                                   window.control("lblTitle", i).caption().empty() &&
                                   window.control("lblDescription", i).caption().empty();
            }
            // The snapshot is done; the fixture is served after all, so that the load completes
            // and the finished window can be checked too.
            return feed(url, file);
        };

        loadMain();
        // One request is expected in the rows without an edition as well, where the address is
        // empty. Were there none, `seen` would hold nothing but its defaults, so the test stops
        // here.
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
        // Title and channel are joined by " - " even when no edition was found: the empty title
        // then gives a caption that begins with " - ".
        EXPECT_EQ(window.caption(), c.site_title + " - " + fixture_channel);

        // The keys were only read: no splash window was made, loaded or shown for it.
        for (const char* splash : splash_names) {
            SCOPED_TRACE(splash);
            const bool held = std::any_of(c.keys.begin(), c.keys.end(),
                                          [&](const auto& key) { return key.first == splash; });
            // holdKey has to make the window that holds the key, which accounts for the 1. A 2
            // would mean that the load made another, and a 1 for a splash without a key that
            // looking for the key had created it.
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
    // The definition is read from a window already shown at the edition's width. That is sound for
    // these values because the layout stretches widths and moves the footer and the bottom line,
    // but leaves the slots at their heights.
    platform::Window& window = showWendry().window();
    for (const char* set : {"lblTitle", "lblDescription", "Line_sep"})
        EXPECT_EQ(window.count(set), 5) << set;
    struct Slot {
        Twips title_top;
        Twips description_top;
        Twips separator_y;
    };
    // The slots repeat every 1080 twips: a description starts 240 below its title and the
    // separator lies 960 below it. Slot 0 gives 720, 960 and 1680, slot 1 gives 1800, 2040 and
    // 2760. A description ends 105 twips above its separator (960 + 615 = 1575).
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
    // Five slots means indexes 0 to 4. Asking for the next one raises an error and does not hand
    // back an empty control.
    EXPECT_EQ(errorOf([&] { window.control("lblTitle", 5); }), ErrorKind::OutOfRange);
    EXPECT_EQ(window.control("Line1").y1(), 600);
    EXPECT_EQ(window.control("lblHeading").top(), 120);
}

TEST_F(MainWindowTest, FooterTextKeepsItsTrailingBlank) {
    // Of the three editions this is the one that shows the footer, so its visibility can be
    // checked along with its text.
    holdKey("frmSplash", "ostrel");
    serveFixture();
    showMain();
    platform::Control& footer = mainForm().window().control("lblFooter");
    EXPECT_EQ(footer.caption(), "Built by Tavistel Software ");
    EXPECT_TRUE(footer.visible());
    EXPECT_TRUE(windows_->isVisible(main_name));
}

// ---------------------------------------------------------------------------
// The feed onto the window

TEST_F(MainWindowTest, LoadShowsTheFeedOnTheLabels) {
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    loadMain();
    FrmMain& form = mainForm();
    platform::Window& window = form.window();

    EXPECT_EQ(window.control("lblHeading").caption(), fixture_channel);
    EXPECT_EQ(window.caption(), std::string("Wendry Works - ") + fixture_channel);
    EXPECT_EQ(window.control("lblHeading").left(), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        const ShownItem& item = fixture_items[static_cast<std::size_t>(i)];
        platform::Control& title = window.control("lblTitle", i);
        platform::Control& description = window.control("lblDescription", i);
        EXPECT_EQ(title.caption(), item.title);
        EXPECT_EQ(description.caption(), item.description);
        // The form keeps the link as the feed gave it. What a click opens is worked out from it
        // and can differ, which is why the fixture lists `link` and `opened` separately.
        EXPECT_EQ(form.item_links[static_cast<std::size_t>(i)], item.link);
    }
    // The links table is longer than the five slots: index 10 is still valid in it. The load must
    // leave the entries without a label empty.
    for (std::size_t i = 5; i < form.item_links.size(); ++i)
        EXPECT_EQ(form.item_links[i], "") << "entry " << i;
    EXPECT_FALSE(windows_->isVisible(main_name));
    // Read no more once shown: its memory is given back, not only its length.
    EXPECT_EQ(form.scan.feed_text.capacity(), std::string().capacity());
    // A default-made string may have a capacity above zero, because short texts are stored inside
    // the object. The comparison is therefore with a fresh string and not with 0; clear() alone
    // would keep the large buffer and fail here.
    EXPECT_EQ(form.scan.tag_value.capacity(), std::string().capacity());
}

// A splash may have started the download before the main window is loaded. The load must then take
// that retrieval over and not begin a second one.
TEST_F(MainWindowTest, LoadTakesOverTheRetrievalThatItsKeyHolderStarted) {
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    const feed::Edition* edition = feed::editionStartedBy("frmSplash_wendry");
    ASSERT_NE(edition, nullptr);
    const std::string address = feed::feedAddress(*edition);
    SplashRecord& splash = splashes_.at("frmSplash_wendry");
    // The retrieval is started for the very address that the load will work out for this edition,
    // since the splash is asked for it by address.
    splash.retrieval = std::make_unique<feed::BackgroundRetrieval>(
        *windows_->services().downloader, *windows_->services().store, address);

    loadMain();

    // One question with the right address, and then an empty pointer: ownership has passed to the
    // main window. The single request below was made by the splash's retrieval, so the load added
    // none.
    EXPECT_EQ(splash.retrieval_asked_for, std::vector<std::string>{address});
    EXPECT_EQ(splash.retrieval, nullptr);
    EXPECT_EQ(downloader_->requested, std::vector<std::string>{address});
    EXPECT_EQ(mainForm().window().control("lblTitle", 0).caption(), fixture_items[0].title);
}

TEST_F(MainWindowTest, FirstRunWithoutDownloadFailsNamingTheAddress) {
    // Neither serveFixture nor a behaviour of its own is set, so the download fails, and there is
    // no copy from an earlier run to fall back on.
    holdKey("frmSplash_wendry", "wendry");
    // Caught by hand and not through errorOf, which yields just the kind: here the message must
    // also contain the address that was tried.
    try {
        loadMain();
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
    // Loading may return while the download is still running. The handler therefore also waits for
    // the feed, so that the failure is raised inside the click and takes the road of an error in
    // an event handler.
    splash.on_click = [](platform::WindowSystem& system) {
        system.load(main_name);
        dynamic_cast<FrmMain&>(*system.form(main_name))
            .ShowRetrievedFeed(mainwindow::FeedWait::UntilRetrieved);
    };
    holdKey("frmSplash_wendry", "wendry");
    windows_->show("frmSplash_wendry");

    // The click counts as delivered although its handler failed. The error does not come out of
    // this call: it ends in a message box and an exit status of 1, where an ordinary close gives
    // 0.
    EXPECT_TRUE(headless().click("frmSplash_wendry", "lblGo"));

    ASSERT_EQ(downloader_->requested.size(), 1u);
    ASSERT_EQ(box_->shown.size(), 1u);
    EXPECT_NE(box_->shown.front().text.find(downloader_->requested.front()), std::string::npos)
        << box_->shown.front().text;
    EXPECT_TRUE(windows_->ended());
    EXPECT_EQ(windows_->exitStatus(), 1);
    EXPECT_TRUE(links_->opened.empty());
    EXPECT_FALSE(windows_->isVisible("frmSplash_wendry"));
    EXPECT_FALSE(headless().wasEverShown(main_name));
}

TEST_F(MainWindowTest, FailedLaterRunShowsTheEarlierCopy) {
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    loadMain();

    startProgram(); // same cache folder; this run's download fails
    holdKey("frmSplash_wendry", "wendry");
    loadMain();
    // An existing copy does not spare the download: the second run asks once as well and turns to
    // the copy after that has failed. The user gets the earlier news and no message box.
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

// Old news must never pass for new: when the download failed and an earlier run's copy is
// shown, the caption (and so the name a screen reader says) tells which copy and its date.
TEST_F(MainWindowTest, CaptionTellsWhenTheNewsIsAnEarlierRunsCopy) {
    using namespace std::chrono;
    using platform::DownloadFailure;
    using platform::DownloadOutcome;
    const std::string feed = readFixture("six_items.xml");
    // The returned function copies the failure and the reason. It is stored in the table and
    // called long after `fails` has returned, so references to these parameters would dangle.
    const auto fails = [](DownloadFailure failure, std::string reason) {
        return [=](const std::string&, const std::filesystem::path&) {
            return DownloadOutcome{false, reason, failure};
        };
    };
    struct Case {
        const char* what;
        bool earlier_copy;
        std::function<DownloadOutcome(const std::string&, const std::filesystem::path&)> download;
        std::string caption;
    };
    const std::string plain = std::string("Wendry Works - ") + fixture_channel;
    // The date belongs in the caption exactly when the download failed and a copy was shown. A
    // fresh download and an answer that the copy is current both leave the caption plain. With
    // neither download nor copy nothing is shown, and the caption stays at the edition's title.
    const std::vector<Case> cases = {
        {"a fresh download over the copy", true, test_support::serves(feed), plain},
        {"the site says the copy is current", true,
         [](const std::string&, const std::filesystem::path&) {
             // Reports success without writing a file, so the labels must be filled from the copy
             // already on disk, which the site has just confirmed.
             DownloadOutcome outcome{true, {}};
             outcome.not_modified = true;
             return outcome;
         },
         plain},
        {"the site refused the connection", true,
         fails(DownloadFailure::Refused, "curl: Couldn't connect to server"),
         plain + " (saved copy of 18 December 2026)"},
        {"the site answered with something that is not the feed", true,
         fails(DownloadFailure::NotAFeed, "the server's answer is not a feed"),
         plain + " (saved copy of 18 December 2026)"},
        {"no copy and no download", false,
         fails(DownloadFailure::Refused, "curl: Couldn't connect to server"), "Wendry Works"},
    };
    const std::filesystem::path copy = cache_.path() / "feed.xml";
    // The copy is dated noon UTC on this day. For offsets from UTC-12 up to just under UTC+12 the
    // local date is then the 18th too, so the expected text does not hang on the machine's time
    // zone.
    const sys_days copy_day = year{2026} / December / 18;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the row before left behind, or the last row would find a copy after all.
        // Removing a file that is not there is no error.
        std::filesystem::remove(copy);
        if (c.earlier_copy) {
            // The stream is a temporary and closes at the end of this statement. It has to be
            // closed before the time is set, as a later flush would put the present time back on
            // the file.
            std::ofstream(copy, std::ios::binary) << feed;
            std::filesystem::last_write_time(
                copy,
                file_clock::from_sys(time_point_cast<system_clock::duration>(copy_day + 12h)));
        }
        startProgram();
        holdKey("frmSplash_wendry", "wendry");
        downloader_->behaviour = c.download;

        // Catches the error in place of letting it end the test, since the last row is meant to
        // fail and the others are not.
        const std::optional<ErrorKind> error = errorOf([&] { loadMain(); });

        // Without a copy the load fails with the report, the window unfilled.
        if (!c.earlier_copy) {
            EXPECT_EQ(error, ErrorKind::FileNotFound);
            // The main window is still loaded after the failure and shows how far the load came:
            // the edition's title is set, with no " - " and no channel after it.
            EXPECT_EQ(mainForm().window().caption(), c.caption);
            continue;
        }
        ASSERT_EQ(error, std::nullopt);
        EXPECT_EQ(mainForm().window().caption(), c.caption);
        EXPECT_EQ(mainForm().window().control("lblTitle", 0).caption(), fixture_items[0].title);
    }
}

// ---------------------------------------------------------------------------
// A download that is still under way

/// A downloader behaviour that holds the download until `released`, then does what `then`
/// does; abandoned before that, it fails and says so in `abandoned`.
platform::DownloadOutcome
heldDownload(test_support::ScriptedDownloader& downloader, const std::atomic<bool>& released,
             std::atomic<bool>& abandoned,
             const std::function<platform::DownloadOutcome(const std::string&,
                                                           const std::filesystem::path&)>& then,
             const std::string& url, const std::filesystem::path& file) {
    // Runs on the retrieval's thread while the test goes on, hence the atomic flags. Once
    // `released` is set the loop ends and `then` decides the outcome, even if a stop is asked for
    // later.
    while (!released) {
        // The stop is looked for before each sleep, so giving up takes about a millisecond. It
        // returns without calling `then`, which means that nothing is written to the file.
        if (downloader.stop.stop_requested()) {
            abandoned = true;
            return {false, "abandoned", platform::DownloadFailure::Network};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return then(url, file);
}

TEST_F(MainWindowTest, LoadLeavesARunningDownloadForTheSplashToWaitFor) {
    holdKey("frmSplash_wendry", "wendry");
    // Both flags and `feed` are used by the download through references, so they must live until
    // it has ended. In this test the second ShowRetrievedFeed waits for that.
    std::atomic<bool> released{false};
    std::atomic<bool> abandoned{false};
    const auto feed = test_support::serves(readFixture("six_items.xml"));
    downloader_->behaviour = [&](const std::string& url, const std::filesystem::path& file) {
        return heldDownload(*downloader_, released, abandoned, feed, url, file);
    };

    // The bare load returns although the download is held, and the test itself makes the calls to
    // ShowRetrievedFeed that follow. Were the load to wait, it would hang here, as nothing has set
    // `released` yet.
    windows_->load(main_name);

    FrmMain& form = mainForm();
    platform::Window& window = form.window();
    EXPECT_EQ(window.caption(), "Wendry Works");
    EXPECT_EQ(window.width(), 5470);
    EXPECT_EQ(window.control("lblTitle", 0).caption(), "");
    // IfRetrieved asks without waiting. It answers false and leaves the labels alone, so the
    // heading still has the text it had before any feed.
    EXPECT_FALSE(form.ShowRetrievedFeed(mainwindow::FeedWait::IfRetrieved));
    EXPECT_EQ(window.control("lblHeading").caption(), "Feed title");
    // The hand-over shows and hides it, and so lays it out, before the feed is there.
    windows_->show(main_name);
    windows_->hide(main_name);

    // The posted call runs when the window system next handles its events, which happens inside
    // the wait below. A wait that blocked the event queue would never see `released` set and would
    // hang the test.
    headless().post([&] { released = true; }); // while the splash waits
    EXPECT_TRUE(form.ShowRetrievedFeed(mainwindow::FeedWait::UntilRetrieved));

    EXPECT_TRUE(released);
    EXPECT_EQ(window.control("lblHeading").caption(), fixture_channel);
    EXPECT_EQ(window.caption(), std::string("Wendry Works - ") + fixture_channel);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "slot " << i);
        const ShownItem& item = fixture_items[static_cast<std::size_t>(i)];
        EXPECT_EQ(window.control("lblTitle", i).caption(), item.title);
        EXPECT_EQ(form.item_links[static_cast<std::size_t>(i)], item.link);
    }
    // As after a feed that came before the first layout pass: the heading spans the window.
    EXPECT_EQ(window.control("lblHeading").left(), 0);
    // The window was already laid out once with the placeholder heading. Filling in the channel's
    // name afterwards must not leave the label at the width of its text.
    EXPECT_EQ(window.control("lblHeading").width(), window.width());
    EXPECT_EQ(form.scan.feed_text.capacity(), std::string().capacity());
    // Shown once: asking again changes nothing and downloads nothing.
    window.control("lblTitle", 0).setCaption("kept");
    EXPECT_TRUE(form.ShowRetrievedFeed(mainwindow::FeedWait::UntilRetrieved));
    EXPECT_EQ(window.control("lblTitle", 0).caption(), "kept");
    EXPECT_EQ(downloader_->requested.size(), 1u);
    EXPECT_FALSE(abandoned);
    EXPECT_FALSE(windows_->ended());
    EXPECT_TRUE(box_->shown.empty());
}

TEST_F(MainWindowTest, ACloseWhileTheSplashWaitsAbandonsTheDownloadAndEndsTheProgram) {
    const std::string earlier = readFixture("six_items.xml");
    std::filesystem::create_directories(cache_.path());
    // An earlier copy lies in the cache before the run, so the end of the test can tell whether
    // the abandoned download touched it.
    std::ofstream(cache_.path() / "feed.xml", std::ios::binary) << earlier;
    holdKey("frmSplash_wendry", "wendry");
    windows_->show("frmSplash_wendry");
    std::atomic<bool> released{false};
    std::atomic<bool> abandoned{false};
    downloader_->behaviour = [&](const std::string& url, const std::filesystem::path& file) {
        // Would serve a text different from the copy, so that a download wrongly carried through
        // would show in the file.
        return heldDownload(*downloader_, released, abandoned,
                            test_support::serves("<rss>a later feed</rss>"), url, file);
    };
    windows_->load(main_name);
    FrmMain& form = mainForm();
    bool close_taken = false;
    // Posted and not called at once, because the close has to arrive in the middle of the wait.
    // The result is kept for later, when the wait is over.
    headless().post([&] { close_taken = headless().requestClose("frmSplash_wendry"); });

    // False here means that the wait was broken off and no feed was shown. The main window is
    // unloaded by then, so `form` is not used again below.
    EXPECT_FALSE(form.ShowRetrievedFeed(mainwindow::FeedWait::UntilRetrieved));

    EXPECT_TRUE(close_taken);
    EXPECT_FALSE(windows_->isLoaded(main_name));
    EXPECT_FALSE(windows_->isLoaded("frmSplash_wendry"));
    EXPECT_EQ(splashes_.at("frmSplash_wendry").unloads, 1);
    EXPECT_EQ(counts_.unloads, 1);
    EXPECT_TRUE(windows_->ended());
    // Closing during the wait is the user's wish and no failure: the status is 0 and no message
    // appears, unlike the failed first run with its status of 1.
    EXPECT_EQ(windows_->exitStatus(), 0);
    EXPECT_TRUE(box_->shown.empty());

    windows_.reset(); // the retrieval has stopped once its window is gone
    EXPECT_TRUE(abandoned);
    // Read back whole and in binary, as it was written, so that the comparison is byte for byte.
    std::ifstream copy(cache_.path() / "feed.xml", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), earlier);
}

// ---------------------------------------------------------------------------
// Links

TEST_F(MainWindowTest, ClickOnEachTitleOpensItsLink) {
    showWendry();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "title " << i);
        links_->opened.clear();
        EXPECT_TRUE(click("lblTitle", i));
        ASSERT_EQ(links_->opened.size(), 1u);
        EXPECT_EQ(links_->opened.front(), fixture_items[static_cast<std::size_t>(i)].opened);
    }
    links_->opened.clear();
    // The description and the heading take the click, but it opens nothing; a list of links that
    // stays empty is the proof, not the value that click returns.
    EXPECT_TRUE(click("lblDescription", 0));
    EXPECT_TRUE(click("lblHeading"));
    EXPECT_TRUE(links_->opened.empty());
    EXPECT_TRUE(box_->shown.empty());
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowTest, ClickOnTitleResolvesOrDropsWhatTheFeedGave) {
    FrmMain& form = showWendry();
    // The expected host is taken from the form's own feed address, so the test does not have to
    // repeat the address.
    const std::optional<mainwindow::uri::Reference> feed = mainwindow::uri::parse(form.feed_url);
    ASSERT_TRUE(feed && feed->authority) << form.feed_url;

    // Written after the load, which shows that the click reads the table at that moment. The link
    // has no scheme or host and must get both from the feed's address, while its path and query
    // stay as they are.
    form.item_links[1] = "/news.php?id=7";
    EXPECT_TRUE(click("lblTitle", 1));
    ASSERT_EQ(links_->opened.size(), 1u);
    const std::optional<mainwindow::uri::Reference> resolved =
        mainwindow::uri::parse(links_->opened.front());
    ASSERT_TRUE(resolved) << links_->opened.front();
    EXPECT_EQ(resolved->scheme, "http");
    EXPECT_EQ(resolved->authority, feed->authority);
    EXPECT_EQ(resolved->path, "/news.php");
    EXPECT_EQ(resolved->query, "id=7");
    // No fragment at all, which is not the same as an empty one: an empty one would put a bare #
    // at the end of the address.
    EXPECT_EQ(resolved->fragment, std::nullopt);

    links_->opened.clear();
    // An empty link and schemes that are not for the browser are dropped in silence: the click is
    // taken, nothing opens, no message appears and the program goes on.
    for (const char* dropped : {"", "file:///etc/passwd", "javascript:alert(1)"}) {
        SCOPED_TRACE(dropped);
        form.item_links[2] = dropped;
        EXPECT_TRUE(click("lblTitle", 2));
    }
    EXPECT_TRUE(links_->opened.empty());
    EXPECT_TRUE(box_->shown.empty());
    EXPECT_FALSE(windows_->ended());
}

// What a link tells assistive technology before a click is what the click opens: the checked
// and resolved address, or nothing where a click opens nothing.
TEST_F(MainWindowTest, EachLinkOffersTheAddressThatAClickOnItOpens) {
    // One link for each of the five slots. The second value is the address expected on the label:
    // empty where a click opens nothing, nullptr where it depends on the feed's address. The é is
    // the bytes C3 A9 in UTF-8 and so becomes %C3%A9.
    const std::pair<const char*, const char*> links[] = {
        {"http://www.wendryworks.example/news.php?id=1",
         "http://www.wendryworks.example/news.php?id=1"},
        {"/news.php?id=7", nullptr}, // resolved against the feed's address, checked below
        {"http://www.wendryworks.example/café", "http://www.wendryworks.example/caf%C3%A9"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
    };
    std::string feed = "<rss><channel><title>Links</title>";
    // The links go into the XML as they stand, so none in the table may contain & or <.
    for (const auto& [link, offered] : links)
        feed += std::string("<item><title>t</title><link>") + link +
                "</link><description>d</description></item>";
    feed += "</channel></rss>";
    holdKey("frmSplash_wendry", "wendry");
    downloader_->behaviour = test_support::serves(feed);
    showMain();
    FrmMain& form = mainForm();
    platform::Window& window = form.window();

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(::testing::Message() << "title " << i << ": " << links[i].first);
        const std::string offered = window.control("lblTitle", i).linkTarget();
        if (links[i].second) {
            EXPECT_EQ(offered, links[i].second);
        }
        links_->opened.clear();
        EXPECT_TRUE(click("lblTitle", i));
        // Ties the offer to the click in every row, including the one whose address is not in the
        // table: an empty offer must open nothing, any other must open exactly itself.
        EXPECT_EQ(links_->opened,
                  offered.empty() ? std::vector<std::string>{} : std::vector<std::string>{offered});
    }
    // The feed's address is cut off before "/feed.php", which leaves scheme and host, and the
    // link's own path and query follow.
    EXPECT_EQ(window.control("lblTitle", 1).linkTarget(),
              form.feed_url.substr(0, form.feed_url.find("/feed.php")) + "/news.php?id=7");
    EXPECT_EQ(window.control("lblFooter").linkTarget(), build_config::maker_home_page);
    // Nothing that is no link offers an address.
    EXPECT_EQ(window.control("lblDescription", 0).linkTarget(), "");
    EXPECT_EQ(window.control("lblHeading").linkTarget(), "");
}

TEST_F(MainWindowTest, TitleIndexOutsideTheTableIsRefused) {
    FrmMain& form = showWendry();
    // Entry 10 is the last of the table but has no label, as there are just five titles. It can
    // therefore be reached only by calling the handler directly and not through a click.
    form.item_links[10] = "http://www.wendryworks.example/ten";

    EXPECT_EQ(errorOf([&] { form.lblTitle_Click(10); }), std::nullopt);
    ASSERT_EQ(links_->opened.size(), 1u);
    EXPECT_EQ(links_->opened.front(), "http://www.wendryworks.example/ten");

    // Never written: empty, opens nothing and is no error.
    EXPECT_EQ(errorOf([&] { form.lblTitle_Click(5); }), std::nullopt);
    EXPECT_EQ(links_->opened.size(), 1u);

    // The first index past the end, the first before the start, and the two limits of a 16-bit
    // integer. All are refused with an error before any link is opened.
    for (int index : {11, -1, 32767, -32768}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(errorOf([&] { form.lblTitle_Click(index); }), ErrorKind::OutOfRange);
    }
    EXPECT_EQ(links_->opened.size(), 1u);
}

TEST_F(MainWindowTest, FooterOpensTheMakersHomePage) {
    holdKey("frmSplash", "ostrel");
    serveFixture();
    showMain();
    EXPECT_TRUE(click("lblFooter"));

    ASSERT_EQ(links_->opened.size(), 1u);
    const std::string& opened = links_->opened.front();
    // The address is opened as it is configured. The checks below fix its form: http, a host, no
    // path and no closing slash, so opening it must not add one.
    EXPECT_EQ(opened, build_config::maker_home_page);
    const std::optional<mainwindow::uri::Reference> address = mainwindow::uri::parse(opened);
    ASSERT_TRUE(address && address->authority) << opened;
    EXPECT_EQ(address->scheme, "http");
    EXPECT_FALSE(address->authority->host.empty());
    EXPECT_TRUE(address->path.empty()) << opened;
    EXPECT_FALSE(opened.ends_with('/'));
}

TEST_F(MainWindowTest, AHiddenFooterCannotBeClicked) {
    showWendry();
    // In this edition the footer is hidden. The click is not delivered at all, unlike one on the
    // heading, which is delivered and opens nothing.
    EXPECT_FALSE(click("lblFooter"));
    EXPECT_TRUE(links_->opened.empty());
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(MainWindowTest, ClosingEndsTheProgramAndClosesALoadedFrmSplash) {
    // A hidden splash is still loaded and would keep the program running, so closing the main
    // window has to close it as well, whether it is on the screen or not.
    for (const bool splash_shown : {false, true}) {
        SCOPED_TRACE(splash_shown ? "frmSplash shown" : "frmSplash hidden");
        startProgram();
        holdKey("frmSplash", "ostrel");
        serveFixture();
        showMain();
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
    // The main window is still loaded, and that alone keeps the program going after the splash has
    // closed.
    ASSERT_FALSE(windows_->ended());

    windows_->close(main_name);

    EXPECT_EQ(counts_.unloads, 1);
    // Closing frmSplash along with the main window must not first create it where it was never
    // loaded.
    EXPECT_EQ(splashes_.at("frmSplash").made, 0);
    EXPECT_FALSE(windows_->isLoaded(main_name));
    EXPECT_TRUE(windows_->ended());
    EXPECT_EQ(windows_->exitStatus(), 0);
}

TEST_F(MainWindowTest, ClosingLeavesTheOtherSplashWindowsAlone) {
    holdKey("frmSplash_kelvane", "kelvane_moor");
    serveFixture();
    showMain();

    windows_->close(main_name);

    EXPECT_EQ(counts_.unloads, 1);
    EXPECT_EQ(splashes_.at("frmSplash_kelvane").unloads, 0);
    EXPECT_TRUE(windows_->isLoaded("frmSplash_kelvane"));
    EXPECT_FALSE(windows_->isLoaded(main_name));
    // The program ends when no window is loaded any more. This splash is not closed along with the
    // main window, so the program is still running.
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowTest, UsersCloseTakesTheSameRoad) {
    holdKey("frmSplash", "ostrel");
    serveFixture();
    showMain();

    // Sent as the user's request to close and not as the program's own close. Both must unload the
    // same windows once each and end with the same status.
    EXPECT_TRUE(headless().requestClose(main_name));

    EXPECT_EQ(counts_.unloads, 1);
    EXPECT_EQ(splashes_.at("frmSplash").unloads, 1);
    EXPECT_FALSE(windows_->isLoaded("frmSplash"));
    EXPECT_FALSE(windows_->isLoaded(main_name));
    EXPECT_TRUE(windows_->ended());
    EXPECT_EQ(windows_->exitStatus(), 0);
    EXPECT_TRUE(box_->shown.empty());
}

// ---------------------------------------------------------------------------
// The layout pass

TEST_F(MainWindowTest, LayoutFollowsEverySizeAndKeepsTheMinimum) {
    enum class Side { Width, Height };
    struct Case {
        const char* what;
        Side side;
        Twips set;
        Twips kept;
        int passes;
    };
    // A side below its minimum takes two passes: at 5469 the first pass sets the width to 5470,
    // and that change starts the second from within the first. From the minimum upwards one pass
    // is enough. The rows at the minimum set a size the window already has from the row before and
    // still expect a pass. The fractions are halves, which a float holds exactly.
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
    // One window goes through all the rows, so each starts from the size the last one left. The
    // layout before and the other side's size are therefore read anew in every round.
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
        // The depth equals the number of passes, so the second pass runs inside the first and not
        // after it. Code in the resize handler that follows a change of size already sees the
        // finished layout.
        EXPECT_EQ(counts_.deepest, c.passes);
        expectLayout(layoutOf(window), laidOut(before, W, H));
    }
}

TEST_F(MainWindowTest, FooterMeetsTheFourthSeparatorAtTheMinimumHeight) {
    platform::Window& window = showWendry().window();
    window.setHeight(5775);
    // The footer lies 855 twips above the bottom edge: 5775 - 855 = 4920, exactly the height of
    // the fourth separator. Any lower minimum would push the footer up into the fourth item.
    EXPECT_EQ(window.control("lblFooter").top(), 4920);
    EXPECT_EQ(window.control("lblFooter").top(), window.control("Line_sep", 3).y1());
    EXPECT_EQ(window.control("bottom_line").y1(), 4920);
    EXPECT_EQ(window.control("bottom_line").y2(), 4920);
    EXPECT_EQ(window.control("lblFooter").width(), 5470 - 360);
}

TEST_F(MainWindowTest, UsersResizeBelowTheMinimumSnapsBackInThreePasses) {
    platform::Window& window = showWendry().window();
    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;
    counts_.deepest = 0;

    // A user's resize changes both sides at once, which explains the third pass: the first
    // corrects one side, the pass nested in it finds the other still too small and corrects that,
    // and the innermost finds both right.
    EXPECT_TRUE(headless().resize(main_name, 3000, 2250));

    EXPECT_EQ(counts_.resize_passes, 3);
    EXPECT_EQ(counts_.deepest, 3);
    EXPECT_EQ(window.width(), 5470);
    EXPECT_EQ(window.height(), 5775);
    expectLayout(layoutOf(window), laidOut(before, 5470, 5775));
}

TEST_F(MainWindowTest, UsersResizeAboveTheMinimumIsFollowed) {
    platform::Window& window = showWendry().window();
    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;

    EXPECT_TRUE(headless().resize(main_name, 9000, 7500.5f));

    EXPECT_EQ(window.width(), 9000);
    EXPECT_EQ(window.height(), 7500.5f);
    EXPECT_EQ(counts_.resize_passes, 1);
    expectLayout(layoutOf(window), laidOut(before, 9000, 7500.5f));
    // The fraction is carried through the layout without rounding: 7500.5 - 855 = 6645.5.
    EXPECT_EQ(window.control("lblFooter").top(), 7500.5f - 855);
}

TEST_F(MainWindowTest, MinimizedWindowKeepsTheSizeItIsGiven) {
    platform::Window& window = showWendry().window();
    ASSERT_TRUE(headless().changeState(main_name, WindowState::Minimized));
    ASSERT_EQ(window.state(), WindowState::Minimized);

    const Layout before = layoutOf(window);
    counts_.resize_passes = 0;
    // While the window is minimized the minimum does not apply: the width stays at 3000 after a
    // single pass, and the controls are still laid out to it.
    window.setWidth(3000);
    EXPECT_EQ(counts_.resize_passes, 1);
    EXPECT_EQ(window.width(), 3000);
    expectLayout(layoutOf(window), laidOut(before, 3000, window.height()));

    // Restored, the minimum holds again.
    counts_.resize_passes = 0;
    EXPECT_TRUE(headless().changeState(main_name, WindowState::Normal));
    EXPECT_EQ(window.state(), WindowState::Normal);
    EXPECT_EQ(window.width(), 5470);
    // Restoring starts one pass, which finds the width of 3000 too small, and setting it to 5470
    // starts the second. The height was never changed, so it needs no third.
    EXPECT_EQ(counts_.resize_passes, 2);
    EXPECT_FALSE(windows_->ended());
}

TEST_F(MainWindowTest, MaximizedWindowIsLaidOutToItsSize) {
    platform::Window& window = showWendry().window();
    const Layout before = layoutOf(window);
    // The window manager maximizes, then gives the window the screen's size.
    ASSERT_TRUE(headless().changeState(main_name, WindowState::Maximized));
    // At 15 twips to the pixel this is a screen of 1920 × 1080 pixels.
    ASSERT_TRUE(headless().resize(main_name, 28800, 16200));
    EXPECT_EQ(window.width(), 28800);
    EXPECT_EQ(window.height(), 16200);
    expectLayout(layoutOf(window), laidOut(before, 28800, 16200));

    // Maximized, even a size below the minimum is the window manager's to give.
    ASSERT_TRUE(headless().resize(main_name, 4500, 3000));
    EXPECT_EQ(window.width(), 4500);
    // Compared with the layout from before the window was maximized, two sizes ago. The result
    // must depend on the present size alone and not on the sizes passed through on the way.
    expectLayout(layoutOf(window), laidOut(before, 4500, 3000));

    ASSERT_TRUE(headless().changeState(main_name, WindowState::Normal));
    EXPECT_EQ(window.width(), 5470);
    EXPECT_EQ(window.height(), 5775);
    EXPECT_FALSE(windows_->ended());
}

/// The main window with its three indexed sets left out.
class FrmMainWithoutItems : public CountingFrmMain {
public:
    using CountingFrmMain::CountingFrmMain;
    const platform::WindowDef& definition() const override {
        // Returned by reference, so the reduced definition has to outlive the call; it is built
        // once, at the first use, from a copy of the real one.
        static const platform::WindowDef reduced = [] {
            platform::WindowDef def = mainwindow::frmMainDefinition();
            // Controls of an indexed set have an index of 0 or more, the single ones a negative
            // one, so this leaves the heading, the footer and the lines.
            std::erase_if(def.controls, [](const platform::ControlDef& c) { return c.index >= 0; });
            return def;
        }();
        return reduced;
    }
};

TEST_F(MainWindowTest, LayoutWithoutItemsStillStretchesTheRest) {
    // Replaces the way the main window is made under its usual name. It has to come before the
    // window is first loaded, which showMain does below.
    windows_->define(main_name, [this](platform::WindowSystem& system) {
        return std::make_unique<FrmMainWithoutItems>(system, counts_);
    });
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    showMain();
    platform::Window& window = mainForm().window();
    ASSERT_EQ(window.count("lblTitle"), 0);

    window.setWidth(6000);
    window.setHeight(7000);

    // The heading and the lines take the full width, the footer 360 twips less: 6000 - 360 = 5640.
    // Footer and bottom line share the height 7000 - 855 = 6145. The load and both passes have to
    // get by without a single title, description or separator.
    EXPECT_EQ(window.control("lblHeading").width(), 6000);
    EXPECT_EQ(window.control("Line1").x2(), 6000);
    EXPECT_EQ(window.control("lblFooter").width(), 5640);
    EXPECT_EQ(window.control("lblFooter").top(), 6145);
    EXPECT_EQ(window.control("bottom_line").y1(), 6145);
    EXPECT_EQ(window.control("bottom_line").x2(), 6000);
    EXPECT_FALSE(windows_->ended());
}

} // namespace
} // namespace main_window_test
