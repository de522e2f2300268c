// The main window: the feed's channel title as a heading, five item slots
// (a clickable title, a description, a separator) and a footer link.
//
// Data flow: Form_Load finds the edition from the splash windows' `alias`,
// takes over the feed's retrieval that the edition's splash started (or
// starts its own), waits for the download into the local copy and reads the
// copy whole into `scan.feed_text`; ShowFeed cuts the values out with the tag
// scanner and fills the labels and `item_links`, after which the text is
// released; a click on a title opens its link.
#pragma once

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

class FrmMain : public platform::Form {
public:
    explicit FrmMain(platform::WindowSystem& system) : Form(system) {}

    const platform::WindowDef& definition() const override { return frmMainDefinition(); }
    /// Titles the window from its edition and shows the feed; when the download failed and
    /// an earlier run's copy is shown, the caption says so, with the copy's date. While the
    /// download runs no handler of ours does (WindowSystem::waitResponsive); when the user
    /// closes a window meanwhile, the download is abandoned and every window is closed, so
    /// the program ends with status 0, the window unfilled. With no copy to show, the
    /// error of feed::retrieveFeed goes on to the caller.
    void Form_Load() override;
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
    void ShowFeed();

    /// Ends the caption when the news shown is an earlier run's copy (feed::savedCopyNote).
    std::string caption_note_;
};

std::unique_ptr<platform::Form> makeFrmMain(platform::WindowSystem& system);

} // namespace mainwindow
