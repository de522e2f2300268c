// What the main window's tests share on either window system: the real main
// window counting its layout passes, splash windows reduced to the key they
// hold, the fixture feed and what it shows, and the layout a pass must leave.
#pragma once

#include "feed/background_retrieval.h"
#include "mainwindow/frm_main.h"
#include "platform/errors.h"
#include "support/recorders.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace main_window_test {

inline constexpr const char* main_name = "frmMain";
inline constexpr std::array<const char*, 3> splash_names{"frmSplash", "frmSplash_kelvane",
                                                         "frmSplash_wendry"};

/// Outlives the form, so that the tests can count after it is gone.
struct MainCounts {
    int resize_passes = 0;
    int depth = 0;
    int deepest = 0;
    int unloads = 0;
};

/// The real main window, counting its layout passes, how deeply they nest,
/// and its close handler.
class CountingFrmMain : public mainwindow::FrmMain {
public:
    CountingFrmMain(platform::WindowSystem& system, MainCounts& counts)
        : FrmMain(system), counts_(counts) {}
    void Form_Resize() override;
    void Form_Unload() override;

private:
    MainCounts& counts_;
};

/// What one splash stand-in holds and what happened to it.
struct SplashRecord {
    std::string alias;
    /// Handed to the first window that asks for a retrieval.
    std::unique_ptr<feed::BackgroundRetrieval> retrieval;
    std::vector<std::string> retrieval_asked_for;
    /// When set, the window has a label lblGo whose click runs this.
    std::function<void(platform::WindowSystem&)> on_click;
    int made = 0;
    int unloads = 0;
};

/// What tests/fixtures/mainwindow/six_items.xml shows in the five slots.
struct ShownItem {
    const char* title;
    const char* link;
    const char* description;
    const char* opened; ///< what a click on the title hands to the desktop
};
inline constexpr const char* fixture_channel = "Workshop News";
extern const std::array<ShownItem, 5> fixture_items;

/// The text of a fixture file under tests/fixtures/mainwindow.
std::string readFixture(const std::string& name);

/// "http://" + a host + "/feed.php?id=" + id: the hosts are settings of the build.
bool isFeedAddress(const std::string& address, int id);

/// The main window with the splash stand-ins on a window system of the
/// derived fixture's choice; each test has a copy folder of its own.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override { startProgram(); }
    void TearDown() override { windows_.reset(); }

    virtual std::unique_ptr<platform::WindowSystem> makeWindows(platform::Services services) = 0;

    /// A fresh window system with recorders for its services, as a new run; the copy
    /// folder stays.
    void startProgram();
    /// Loads a splash stand-in holding `alias`, as the splash that started the run.
    void holdKey(const std::string& splash, const std::string& alias);
    void serveFixture();
    /// Loads the main window and waits for its feed, as the splash does before it shows it.
    void loadMain();
    /// loadMain, then shows it.
    void showMain();
    mainwindow::FrmMain& mainForm() const;
    /// The Wendry Works edition, loaded with the fixture feed, shown.
    mainwindow::FrmMain& showWendry();

    test_support::TemporaryFolder cache_;
    MainCounts counts_;
    std::map<std::string, SplashRecord> splashes_;
    test_support::RecordingMessageBox* box_ = nullptr;
    test_support::RecordingLinkOpener* links_ = nullptr;
    test_support::ScriptedDownloader* downloader_ = nullptr;
    std::unique_ptr<platform::WindowSystem> windows_;
};

// ---------------------------------------------------------------------------
// The layout pass

struct Geometry {
    platform::Twips left = 0, top = 0, width = 0, height = 0;
    platform::Twips x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g);

using ControlKey = std::pair<std::string, int>;
using Layout = std::map<ControlKey, Geometry>;

/// The geometry of every control of the main window.
Layout layoutOf(platform::Window& window);
/// What one pass at W × H makes of `before`: these values and nothing else.
Layout laidOut(Layout before, platform::Twips W, platform::Twips H);
void expectLayout(const Layout& actual, const Layout& expected);

/// The kind of error that `body` throws, or nothing when it returns.
template <class Body> std::optional<platform::ErrorKind> errorOf(Body&& body) {
    try {
        body();
        return std::nullopt;
    } catch (const platform::Error& error) {
        return error.kind();
    }
}

} // namespace main_window_test
