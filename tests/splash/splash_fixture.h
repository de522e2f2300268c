// What the splash windows' tests share on either window system: the three
// variants and what sets them apart, and frmMain reduced to what the splash
// sequence needs of it.
#pragma once

#include "mainwindow/frm_main.h"
#include "platform/window_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace splash_test {

/// What the stand-in main window saw of the splash while it was loading, and how its
/// feed's retrieval goes.
struct MainRecord {
    int loads = 0;
    std::string splash_caption_at_load;
    bool splash_visible_at_load = false;
    /// Whether the retrieval is done; the test says when it is.
    bool retrieved = true;
    /// Showing the feed fails as with no copy to show.
    bool fail_load = false;
    /// Hears "frmMain loaded", "feed shown", "no feed", "waiting for the feed" and
    /// "closed during the wait".
    std::function<void(const std::string&)> note;
};

/// frmMain without the feed: counts its loads, looks at the splash meanwhile, and shows
/// its feed as frmMain does, once the test has said the retrieval is done.
class StandInMain : public platform::Form, public mainwindow::PendingFeed {
public:
    StandInMain(platform::WindowSystem& system, MainRecord& record, std::string splash)
        : Form(system), record_(record), splash_(std::move(splash)) {}
    const platform::WindowDef& definition() const override;
    void Form_Load() override;
    bool ShowRetrievedFeed(mainwindow::FeedWait wait) override;

private:
    void tell(const std::string& what) const;
    void showFeed();

    MainRecord& record_;
    std::string splash_;
    bool shown_ = false;
    feed::Published<mainwindow::PendingFeed> pending_feed_{*this, *this};
};

/// One splash window and how it is meant to start.
struct Variant {
    const char* window;
    const char* key;
    platform::FormFactory factory;
    const char* designed_caption; ///< of lblLoading
    float client_width, client_height;
    const char* logo;
    bool has_company;
};

std::vector<Variant> variants();
/// The splash windows other than `own`.
std::vector<std::string> otherSplashes(const std::string& own);

// Names the case in failure messages instead of dumping its bytes.
inline void PrintTo(const Variant& v, std::ostream* out) {
    *out << v.window;
}
inline std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
    return info.param.window;
}

} // namespace splash_test
