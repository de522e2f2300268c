// The program's start on the Qt backend: the QApplication with the names the
// desktop knows the edition by, the real Linux services, and the window system.
#include "platform/application.h"

#include "build_config.h"
#include "platform/linux_services.h"
#include "platform/services.h"

#include <QApplication>

#include <cstdio>

namespace platform {
namespace {

/// Whether Qt has a display to open. With no platform chosen in QT_QPA_PLATFORM it opens an
/// X11 or Wayland display, which it finds only through these variables; without them it
/// aborts the process from inside the QApplication's constructor.
bool displayNamed() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

bool showCommandLineAnswer(std::string_view, std::string_view, std::string_view) {
    return false;
}

int runApplication(int argc, char** argv, const ProgramIdentity& identity,
                   const std::function<void(WindowSystem&)>& define, std::string_view startup) {
    if (!displayNamed()) {
        std::fprintf(stderr, "%s: cannot open the display: set DISPLAY or WAYLAND_DISPLAY\n",
                     identity.executable.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // Qt also names the windows' class (WM_CLASS) after it, as the desktop
    // entry's StartupWMClass does.
    QApplication::setApplicationName(QString::fromStdString(identity.executable));
    QApplication::setApplicationVersion(build_config::version);
    // Lets the desktop match the window to the installed .desktop file.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build_config::app_id_prefix) +
                                        QString::fromStdString(identity.executable));

    auto windows = makeQtWindowSystem(makeLinuxServices(identity), identity.title);
    define(*windows);
    return windows->run(startup);
}

} // namespace platform
