// The main window: the feed's channel title as a heading, five item slots
// (a clickable title, a description, a separator) and a footer link.
//
// Data flow: Form_Load finds the edition from the splash windows' `alias` and
// takes over the feed's retrieval that the edition's splash started (or starts
// its own); once the download into the local copy and the read of the copy are
// done, the copy's text goes into `scan.feed_text` and ShowFeed cuts the values
// out with the tag scanner (readAtom for an Atom feed) and fills the labels and
// `item_links`, after which the text is released. That happens in Form_Load
// when the retrieval is done by then, otherwise later, when the splash asks for
// it (PendingFeed); a click on a title opens its link.
#pragma once

#include "feed/background_retrieval.h"
#include "feed/published.h"
#include "feed/tag_scanner.h"
#include "platform/window_system.h"

#include <array>
#include <memory>
#include <string>

namespace mainwindow {

inline constexpr const char* frm_main = "frmMain";
inline constexpr platform::Twips minimum_width = 5470;
inline constexpr platform::Twips minimum_height = 5775;

/// The controls of the main window as they are when it is created.
const platform::WindowDef& frmMainDefinition();

/// Whether the main window may wait for its feed's retrieval.
enum class FeedWait {
    /// Only a feed that is retrieved already is shown.
    IfRetrieved,
    /// The retrieval is waited for first.
    UntilRetrieved,
};

/// The main window's feed, which its load may have left to come; the splash asks for it
/// (feed::Published<PendingFeed>::in(system, frm_main)).
class PendingFeed {
public:
    /// Shows the feed once its retrieval is done. True when the window is filled, now or
    /// before. With FeedWait::IfRetrieved it returns false at once while the download runs;
    /// with UntilRetrieved it waits for it, no handler of ours running meanwhile
    /// (WindowSystem::waitResponsive), and when the user closes a window during the wait,
    /// the download is abandoned and every window is closed, so the program ends with
    /// status 0, the window unfilled, and it returns false. With no copy to show, the
    /// error of feed::retrieveFeed goes on to the caller, once.
    virtual bool ShowRetrievedFeed(FeedWait wait) = 0;

protected:
    ~PendingFeed() = default;
};

class FrmMain : public platform::Form, public PendingFeed {
public:
    explicit FrmMain(platform::WindowSystem& system) : Form(system) {}

    const platform::WindowDef& definition() const override { return frmMainDefinition(); }
    /// Titles the window from its edition and takes over the retrieval of its feed, or
    /// starts it. A feed that is retrieved already is shown here, and its error, when there
    /// is no copy to show, goes on to the caller; otherwise ShowRetrievedFeed shows it
    /// later. Never waits. When the download failed and an earlier run's copy is shown,
    /// the caption says so, with the copy's date.
    void Form_Load() override;
    bool ShowRetrievedFeed(FeedWait wait) override;
    /// Keeps the minimum size (while the window is neither minimized nor
    /// maximized) and stretches the heading, items, lines and footer to it.
    void Form_Resize() override;
    /// Closes frmSplash if it is still loaded; the close always goes on.
    void Form_Unload() override;
    void Click(std::string_view control, int index) override;

    /// Opens `item_links[Index]`; an index outside 0 to 10 is the out-of-range error.
    void lblTitle_Click(int Index);
    /// Opens the maker's home page.
    void lblFooter_Click();

    std::string site_title;
    std::string feed_url;
    /// `feed_text`, `search_pos` and `tag_value` (both texts empty again once the window is
    /// filled).
    feed::ScanState scan;
    std::array<std::string, 11> item_links;

private:
    /// Takes the retrieval's text into `scan.feed_text`, runs ShowFeed and releases the text.
    void ShowFeedFromRetrieval();
    /// `caption_note` ends the caption: what feed::savedCopyNote says of the copy shown.
    void ShowFeed(std::string_view caption_note);

    /// The retrieval whose feed is still to be shown; none once it has been.
    std::unique_ptr<feed::BackgroundRetrieval> retrieval_;
    feed::Published<PendingFeed> pending_feed_{*this, *this};
};

std::unique_ptr<platform::Form> makeFrmMain(platform::WindowSystem& system);

} // namespace mainwindow
