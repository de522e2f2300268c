#include "program.h"

#include "build_config.h"
#include "feed/edition.h"
#include "mainwindow/frm_main.h"
#include "splash/frm_splash.h"

#include <QApplication>
#include <QIcon>

#include <algorithm>
#include <array>

namespace program {
namespace {

/// The executable of each edition, by its start-up window; the edition's
/// title comes from the edition table, whose rows name the same windows.
struct Build {
    std::string_view startup_window;
    const char* executable;
};

constexpr std::array<Build, 3> builds{{
    {splash::frm_splash, "ostrel"},
    {splash::frm_splash_kelvane, "kelvanemoor"},
    {splash::frm_splash_wendry, "wendryworks"},
}};

const feed::Edition& editionStartedBy(std::string_view startup_window) {
    const auto editions = feed::editionTable();
    return *std::find_if(editions.begin(), editions.end(), [&](const feed::Edition& edition) {
        return edition.key_holder == startup_window;
    });
}

} // namespace

void defineWindows(platform::WindowSystem& system) {
    system.define(mainwindow::frm_main, mainwindow::makeFrmMain);
    system.define(splash::frm_splash, splash::makeFrmSplash);
    system.define(splash::frm_splash_kelvane, splash::makeFrmSplashKelvane);
    system.define(splash::frm_splash_wendry, splash::makeFrmSplashWendry);
}

int run(int argc, char** argv, std::string_view startup_window) {
    const Build& build = *std::find_if(builds.begin(), builds.end(), [&](const Build& candidate) {
        return candidate.startup_window == startup_window;
    });
    const std::string title(editionStartedBy(startup_window).display_title);
    QApplication app(argc, argv);
    // The cache folder of the local copy is named after these.
    QApplication::setOrganizationName(build_config::company_name);
    QApplication::setApplicationName(build.executable);
    QApplication::setApplicationVersion(build_config::version);
    // Lets the desktop match the window to the installed .desktop file.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tavistel.") + build.executable);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/prjrss-32.png")));

    const std::string user_agent = std::string(build_config::product_name) + "/" +
                                   build_config::version_text + " (" + title + ")";
    auto windows = platform::makeQtWindowSystem(platform::makeDefaultServices(user_agent), title);
    defineWindows(*windows);
    return windows->run(startup_window);
}

} // namespace program
