// The program's start on the Qt backend: the QApplication with the names the
// desktop knows the edition by, the real Linux services, and the window system.
#include "platform/application.h"

#include "build_config.h"
#include "platform/linux_services.h"
#include "platform/services.h"

#include <QApplication>

namespace platform {

int runApplication(int argc, char** argv, const ProgramIdentity& identity,
                   const std::function<void(WindowSystem&)>& define, std::string_view startup) {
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
