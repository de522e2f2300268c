// The program's start on the Qt backend: the platform Qt opens its windows on,
// the QApplication with the names the desktop knows the edition by, the real
// Linux services, and the window system.
#include "platform/application.h"

#include "build_config.h"
#include "platform/linux/linux_services.h"
#include "platform/services.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

/// The platform that Qt is asked for, and what the program says when Qt cannot start it.
struct PlatformChoice {
    /// Given to Qt as `-platform`; empty: the user's choice in QT_QPA_PLATFORM stands.
    QByteArray platform;
    /// "cannot open the X display :0 (DISPLAY)": what could not be opened or started.
    std::string failure;
};

/// The windows are fixed pixel designs that the program places itself, which a Wayland
/// compositor lets no client do: an X server, where one is named (XWayland in a Wayland
/// session), comes before the Wayland display, which is the fallback. A platform that the
/// user chose in QT_QPA_PLATFORM is taken as it is. Nothing when no display is named: Qt
/// would find none to open.
std::optional<PlatformChoice> choosePlatform() {
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!chosen.isEmpty())
        return PlatformChoice{{},
                              "cannot start the platform \"" + chosen.toStdString() +
                                  "\" that QT_QPA_PLATFORM names"};
    QStringList platforms;
    QStringList displays;
    if (const QString x = qEnvironmentVariable("DISPLAY"); !x.isEmpty()) {
        platforms << QStringLiteral("xcb");
        displays << QStringLiteral("the X display %1 (DISPLAY)").arg(x);
    }
    if (const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY"); !wayland.isEmpty()) {
        platforms << QStringLiteral("wayland");
        displays << QStringLiteral("the Wayland display %1 (WAYLAND_DISPLAY)").arg(wayland);
    }
    if (platforms.isEmpty())
        return std::nullopt;
    return PlatformChoice{platforms.join(QLatin1Char(';')).toUtf8(),
                          "cannot open " + displays.join(QStringLiteral(" or ")).toStdString()};
}

/// The report of the message handler below, one line.
std::string unopened_report;
QtMessageHandler qt_message_handler = nullptr;

/// Qt reports a platform that it cannot start as a fatal message, which blames the
/// installation ("Reinstalling the application may fix this problem"), and aborts. The
/// program says instead what it could not open and ends as any failed start does; Qt's own
/// warnings, which come first, say why.
void reportUnopenedPlatform(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type != QtFatalMsg) {
        qt_message_handler(type, context, message);
        return;
    }
    std::fputs(unopened_report.c_str(), stderr);
    // Inside the QApplication's constructor, which cannot go on: nothing is left to unwind
    // or flush (standard error is unbuffered).
    std::_Exit(1);
}

/// Holds reportUnopenedPlatform in place while the QApplication starts its platform.
class PlatformStartReport {
public:
    explicit PlatformStartReport(std::string report) {
        unopened_report = std::move(report);
        qt_message_handler = qInstallMessageHandler(reportUnopenedPlatform);
    }
    ~PlatformStartReport() { qInstallMessageHandler(qt_message_handler); }
    PlatformStartReport(const PlatformStartReport&) = delete;
    PlatformStartReport& operator=(const PlatformStartReport&) = delete;
};

} // namespace

bool showCommandLineAnswer(std::string_view, std::string_view, std::string_view) {
    return false;
}

int runApplication(int argc, char** argv, const ProgramIdentity& identity,
                   const std::function<void(WindowSystem&)>& define, std::string_view startup) {
    const std::optional<PlatformChoice> choice = choosePlatform();
    if (!choice) {
        std::fprintf(stderr, "%s: cannot open the display: set DISPLAY or WAYLAND_DISPLAY\n",
                     identity.executable.c_str());
        return 1;
    }
    // Qt takes its platform from the command line, which, unlike the environment, the
    // programs started from here (the browser) do not inherit.
    QByteArray platform_option("-platform");
    QByteArray platform = choice->platform;
    std::vector<char*> arguments(argv, argv + argc);
    if (!platform.isEmpty()) {
        arguments.push_back(platform_option.data());
        arguments.push_back(platform.data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    std::optional<PlatformStartReport> report(std::in_place,
                                              identity.executable + ": " + choice->failure + "\n");
    QApplication app(count, arguments.data());
    report.reset();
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
