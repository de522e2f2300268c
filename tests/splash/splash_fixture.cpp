/*
 * Stands in for the main window in the splash tests and lists the splash variants that they run
 * over. Form_Load and ShowRetrievedFeed both lead to showFeed, and what they meet goes into the
 * MainRecord that the test holds and steers. A test that wants the wait must clear `retrieved`
 * before the window loads.
 */
#include "splash/splash_fixture.h"

#include "platform/errors.h"
#include "splash/frm_splash.h"

namespace splash_test {

const platform::WindowDef& StandInMain::definition() const {
    static const platform::WindowDef def{
        .name = "frmMain", .client_width = 6000, .client_height = 6000};
    return def;
}

void StandInMain::Form_Load() {
    ++record_.loads;
    // With no splash form to find, the record keeps its defaults: an empty caption and not
    // visible.
    if (platform::Form* splash = system().form(splash_)) {
        record_.splash_caption_at_load = splash->window().control("lblLoading").caption();
        record_.splash_visible_at_load = system().isVisible(splash_);
    }
    tell("frmMain loaded");
    if (record_.retrieved)
        showFeed();
}

bool StandInMain::ShowRetrievedFeed(mainwindow::FeedWait wait) {
    if (shown_)
        return true;
    if (!record_.retrieved) {
        if (wait == mainwindow::FeedWait::IfRetrieved)
            return false;
        tell("waiting for the feed");
        // False means that the wait ended without the feed; both windows are then closed, the
        // splash first.
        if (!system().waitResponsive([this] { return record_.retrieved; })) {
            tell("closed during the wait");
            system().close(splash_);
            system().close("frmMain");
            return false;
        }
    }
    showFeed();
    return true;
}

void StandInMain::tell(const std::string& what) const {
    if (record_.note)
        record_.note(what);
}

void StandInMain::showFeed() {
    // Set before the failure check: after a throw, a later ShowRetrievedFeed returns true without
    // trying again.
    shown_ = true;
    if (record_.fail_load) {
        tell("no feed");
        throw platform::Error(platform::ErrorKind::FileNotFound, "no copy of the feed");
    }
    tell("feed shown");
}

std::vector<Variant> variants() {
    return {
        {"frmSplash", "ostrel", splash::makeFrmSplash, "App", 7380, 4245, "imgLogo", true},
        {"frmSplash_kelvane", "kelvane_moor", splash::makeFrmSplashKelvane, "", 7380, 4245,
         "Image1", false},
        {"frmSplash_wendry", "wendry", splash::makeFrmSplashWendry, "App", 7320, 4290, "imgLogo",
         false},
    };
}

std::vector<std::string> otherSplashes(const std::string& own) {
    std::vector<std::string> others;
    for (const Variant& variant : variants()) {
        if (variant.window != own)
            others.emplace_back(variant.window);
    }
    return others;
}

} // namespace splash_test
