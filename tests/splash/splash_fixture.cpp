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
    if (platform::Form* splash = system().form(splash_)) {
        record_.splash_caption_at_load = splash->window().control("lblLoading").caption();
        record_.splash_visible_at_load = system().isVisible(splash_);
    }
    if (record_.fail_load)
        throw platform::Error(platform::ErrorKind::FileNotFound, "no copy of the feed");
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
