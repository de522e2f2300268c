// What the splash windows' tests share on either window system: the three
// variants and what sets them apart, and frmMain reduced to what the splash
// sequence needs of it.
#pragma once

#include "platform/window_system.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace splash_test {

/// What the stand-in main window saw of the splash while it was loading.
struct MainRecord {
    int loads = 0;
    std::string splash_caption_at_load;
    bool splash_visible_at_load = false;
    bool fail_load = false;
};

/// frmMain without the feed: counts its loads and looks at the splash meanwhile.
class StandInMain : public platform::Form {
public:
    StandInMain(platform::WindowSystem& system, MainRecord& record, std::string splash)
        : Form(system), record_(record), splash_(std::move(splash)) {}
    const platform::WindowDef& definition() const override;
    void Form_Load() override;

private:
    MainRecord& record_;
    std::string splash_;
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
