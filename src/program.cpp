#include "program.h"

#include "build_config.h"
#include "mainwindow/frm_main.h"
#include "splash/frm_splash.h"

#include <QApplication>
#include <QIcon>

#include <array>

namespace program {
namespace {

struct Build {
    std::string_view startup_window;
    const char* executable;
    const char* display_title;
};

constexpr std::array<Build, 3> builds{{
    {"frmSplash", "ostrel", "ostrel"},
    {"frmSplash_kelvane", "kelvanemoor", "Kelvane Moor"},
    {"frmSplash_wendry", "wendryworks", "Wendry Works"},
}};

} // namespace

void defineWindows(platform::WindowSystem& system) {
    system.define(mainwindow::frm_main, mainwindow::makeFrmMain);
    system.define("frmSplash", splash::makeFrmSplash);
    system.define("frmSplash_kelvane", splash::makeFrmSplashKelvane);
    system.define("frmSplash_wendry", splash::makeFrmSplashWendry);
}

int run(int argc, char** argv, std::string_view startup_window) {
    const Build* build = &builds.back();
    for (const Build& candidate : builds) {
        if (candidate.startup_window == startup_window)
            build = &candidate;
    }
    QApplication app(argc, argv);
    // The cache folder of the local copy is named after these.
    QApplication::setOrganizationName(build_config::company_name);
    QApplication::setApplicationName(build->executable);
    QApplication::setApplicationVersion(build_config::version);
    // Lets the desktop match the window to the installed .desktop file.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tavistel.") + build->executable);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/prjrss-32.png")));

    const std::string user_agent = std::string(build_config::product_name) + "/" +
                                   build_config::version_text + " (" + build->display_title + ")";
    auto windows = platform::makeQtWindowSystem(platform::makeDefaultServices(user_agent),
                                                build->display_title);
    defineWindows(*windows);
    return windows->run(startup_window);
}

} // namespace program
