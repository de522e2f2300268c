// The splash windows, one per edition: a fixed frameless window with the
// edition's logo and a progress bar. It refuses to start without an Internet
// connection; otherwise it plays a tick-driven animation, loads frmMain
// hidden part-way through (that load fetches and shows the feed) and hands
// over to it when the bar is full.
//
// Data flow: Form_Load stores the edition key in `alias`, which frmMain reads
// to find its edition, and starts the feed's retrieval in the background,
// which frmMain's load takes over (feed::RetrievalHolder); each tick of
// tmrLoad widens lblProgress by one unit and derives the stage from the width
// read back from the bar, and once frmMain is loaded it asks frmMain for the
// feed (mainwindow::PendingFeed), waiting for it only before showing frmMain.
#pragma once

#include "feed/background_retrieval.h"
#include "feed/published.h"
#include "mainwindow/frm_main.h"
#include "platform/window_system.h"

#include <memory>
#include <string>
#include <string_view>

namespace splash {

inline constexpr const char* frm_splash = "frmSplash";
inline constexpr const char* frm_splash_kelvane = "frmSplash_kelvane";
inline constexpr const char* frm_splash_wendry = "frmSplash_wendry";

/// What sets one splash window apart from the others; the sequence is shared.
struct Variant {
    /// Stored in `alias` on load.
    std::string edition_key;
    /// The window as created; its name is the window's name.
    platform::WindowDef definition;
};

/// frmSplash ("ostrel"), the only one with the maker label lblCompany.
const Variant& ostrelVariant();
/// frmSplash_kelvane ("kelvane_moor"): white text on black.
const Variant& kelvaneMoorVariant();
/// frmSplash_wendry ("wendry").
const Variant& wendryVariant();

/// The width of lblProgress at creation, in picProgress's units: 15 twips.
float initialBarWidth();

class FrmSplash : public platform::Form, public feed::RetrievalHolder {
public:
    /// `variant` must outlive the form (the three above are static).
    FrmSplash(platform::WindowSystem& system, const Variant& variant)
        : Form(system), variant_(variant) {}

    const platform::WindowDef& definition() const override { return variant_.definition; }
    /// Stores the key in `alias` before anything else. With a connection it
    /// starts the retrieval of its edition's feed in the background, enables
    /// tmrLoad, and the window is then shown by whoever loaded it.
    /// Without one it reports so in the message box and, once that is
    /// dismissed, closes itself and frmMain: no window is left, nothing was
    /// ever shown and the program ends.
    void Form_Load() override;
    /// A close while the animation runs is the user's: frmMain goes too, its download
    /// abandoned, and the program ends with status 0. The close that ends the animation,
    /// and the one without a connection, find tmrLoad stopped and leave frmMain alone.
    void Form_Unload() override;
    void Timer(std::string_view timer) override;
    void Click(std::string_view control, int index) override;
    /// "alias": the edition key, empty until Form_Load. Anything else is empty.
    std::string publicText(std::string_view member) const override;
    std::unique_ptr<feed::BackgroundRetrieval> takeRetrieval(const std::string& feed_url) override;

    /// True only when the connectivity service answers exactly 1.
    bool CheckInternetConnection();
    /// One step of the animation. Widths are strict upper bounds of their
    /// stage: at most 10 waits; up to 15 hands over (loads frmMain on its
    /// first tick, keeps it hidden); up to 60, 150 and 200 set the stage
    /// captions; above 200 waits for frmMain's feed, then hides this window,
    /// shows frmMain, stops tmrLoad and closes this window. From frmMain's load
    /// on, every tick first lets frmMain show its feed if it has come. An error
    /// from frmMain's load or its feed ends the tick there, before the caption
    /// changes, and so does a close during the wait (every window has gone).
    void tmrLoad_Timer();
    /// Opens the maker's home page followed by "/"; the animation goes on.
    void lblCompany_Click();

    std::string alias;

private:
    const std::string& name() const { return variant_.definition.name; }
    /// Asks a loaded frmMain to show its feed (mainwindow::PendingFeed::ShowRetrievedFeed).
    /// True when frmMain is filled, or is not loaded.
    bool mainWindowFilled(mainwindow::FeedWait wait);

    const Variant& variant_;
    std::unique_ptr<feed::BackgroundRetrieval> retrieval_;
    feed::Published<feed::RetrievalHolder> retrieval_holder_{*this, *this};
};

std::unique_ptr<platform::Form> makeFrmSplash(platform::WindowSystem& system);
std::unique_ptr<platform::Form> makeFrmSplashKelvane(platform::WindowSystem& system);
std::unique_ptr<platform::Form> makeFrmSplashWendry(platform::WindowSystem& system);

} // namespace splash
