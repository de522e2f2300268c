// The main window: the feed's channel title as a heading, five item slots
// (a clickable title, a description, a separator) and a footer link.
//
// Data flow: Form_Load finds the edition from the splash windows' `alias`,
// downloads the feed into the local copy and reads it whole into
// `scan.feed_text`; ShowFeed cuts the values out with the tag scanner and
// fills the labels and `item_links`; a click on a title opens its link.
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
    /// `feed_text`, `search_pos` and `tag_value`.
    feed::ScanState scan;
    std::array<std::string, 11> item_links;

private:
    void ShowFeed();
};

std::unique_ptr<platform::Form> makeFrmMain(platform::WindowSystem& system);

} // namespace mainwindow
