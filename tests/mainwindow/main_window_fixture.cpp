#include "mainwindow/main_window_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace main_window_test {
namespace {

/// A splash window reduced to its public `alias` and a retrieval to hand over.
class StandInSplash : public platform::Form, public feed::RetrievalHolder {
public:
    StandInSplash(platform::WindowSystem& system, const std::string& name, SplashRecord& record)
        : Form(system), record_(record) {
        ++record_.made;
        definition_.name = name;
        definition_.client_width = 4500;
        definition_.client_height = 3000;
        // The label is decided at construction, so a test has to set on_click before the splash is
        // loaded.
        if (record_.on_click)
            definition_.controls.push_back({.kind = platform::ControlKind::Label,
                                            .name = "lblGo",
                                            .width = 3000,
                                            .height = 600,
                                            .text = "Go"});
    }

    const platform::WindowDef& definition() const override { return definition_; }
    void Form_Unload() override { ++record_.unloads; }
    void Click(std::string_view control, int) override {
        if (control == "lblGo" && record_.on_click)
            record_.on_click(system());
    }
    std::string publicText(std::string_view member) const override {
        return member == "alias" ? record_.alias : std::string();
    }
    // The move empties the record: a second request gets a null pointer, but its address is still
    // noted.
    std::unique_ptr<feed::BackgroundRetrieval> takeRetrieval(const std::string& feed_url) override {
        record_.retrieval_asked_for.push_back(feed_url);
        return std::move(record_.retrieval);
    }

private:
    SplashRecord& record_;
    platform::WindowDef definition_;
    // Declared last and so destroyed first, while the members above still exist.
    feed::Published<feed::RetrievalHolder> retrieval_holder_{*this, *this};
};

} // namespace

// A pass that sets off another before it returns takes depth from 1 to 2 and leaves deepest at 2;
// passes that merely follow each other leave it at 1.
void CountingFrmMain::Form_Resize() {
    ++counts_.resize_passes;
    ++counts_.depth;
    counts_.deepest = std::max(counts_.deepest, counts_.depth);
    // A destructor does the decrement so that depth also returns to its old value when the base
    // handler throws.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{counts_.depth};
    FrmMain::Form_Resize();
}

void CountingFrmMain::Form_Unload() {
    ++counts_.unloads;
    FrmMain::Form_Unload();
}

// `opened` differs from `link` only for the café item, whose é becomes its two UTF-8 bytes,
// %C3%A9.
const std::array<ShownItem, 5> fixture_items{{
    {"New lathe arrives", "http://www.wendryworks.example/news.php?id=101",
     "A second lathe joins the shop floor.", "http://www.wendryworks.example/news.php?id=101"},
    {"Open day on Saturday", "https://www.wendryworks.example/news.php?id=102",
     "Doors open at ten.", "https://www.wendryworks.example/news.php?id=102"},
    {"Fish & Chips Friday", "http://www.wendryworks.example/news.php?id=103&page=2",
     "The canteen changes its menu.", "http://www.wendryworks.example/news.php?id=103&page=2"},
    {"Café corner", "http://www.wendryworks.example/café", "Coffee by the loading bay.",
     "http://www.wendryworks.example/caf%C3%A9"},
    {"Apprentices wanted", "http://www.wendryworks.example/jobs.php",
     "Three places for the autumn.", "http://www.wendryworks.example/jobs.php"},
}};

// Binary mode keeps the bytes as stored, line endings included. A file that cannot be opened
// throws, so it is not mistaken for an empty feed.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(RSS_FIXTURES_DIR) + "/mainwindow/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isFeedAddress(const std::string& address, int id) {
    const std::string start = "http://";
    const std::string end = "/feed.php?id=" + std::to_string(id);
    // Rules out an empty host and keeps the length passed to substr below from wrapping. For id 4
    // the two parts take 7 and 14 characters, so 22 is the shortest match.
    if (address.size() <= start.size() + end.size())
        return false;
    if (!address.starts_with(start) || !address.ends_with(end))
        return false;
    const std::string host =
        address.substr(start.size(), address.size() - start.size() - end.size());
    return host.find('/') == std::string::npos;
}

void MainWindowFixture::startProgram() {
    // The old windows go first, while the counters and records they refer to still hold the old
    // run's values; an unload at this point cannot count towards the new run.
    windows_.reset();
    auto services = test_support::makeTestServices(cache_.path());
    box_ = services.message_box;
    links_ = services.link_opener;
    downloader_ = services.downloader;
    windows_ = makeWindows(std::move(services.services));
    counts_ = {};
    windows_->define(main_name, [this](platform::WindowSystem& system) {
        return std::make_unique<CountingFrmMain>(system, counts_);
    });
    for (const char* name : splash_names) {
        // References to std::map elements stay valid when others are inserted, so the factory
        // below can keep this one. The reset also clears alias, retrieval and on_click, which a
        // test therefore sets after startProgram.
        SplashRecord& record = splashes_[name];
        record = {};
        windows_->define(name, [name, &record](platform::WindowSystem& system) {
            return std::make_unique<StandInSplash>(system, name, record);
        });
    }
}

void MainWindowFixture::holdKey(const std::string& splash, const std::string& alias) {
    // `at` throws for a name that is not in splash_names instead of quietly adding a record no
    // window uses.
    splashes_.at(splash).alias = alias;
    windows_->load(splash);
}

void MainWindowFixture::serveFixture() {
    // Scripts the current run's downloader only; after another startProgram this has to be called
    // again.
    downloader_->behaviour = test_support::serves(readFixture("six_items.xml"));
}

void MainWindowFixture::loadMain() {
    windows_->load(main_name);
    mainForm().ShowRetrievedFeed(mainwindow::FeedWait::UntilRetrieved);
}

void MainWindowFixture::showMain() {
    loadMain();
    windows_->show(main_name);
}

mainwindow::FrmMain& MainWindowFixture::mainForm() const {
    // A null form and a form of another type both give null here and end in the exception.
    auto* form = dynamic_cast<mainwindow::FrmMain*>(windows_->form(main_name));
    if (!form)
        throw std::logic_error("frmMain is not loaded");
    return *form;
}

mainwindow::FrmMain& MainWindowFixture::showWendry() {
    // showMain waits for the feed, so the key and the downloader's answer have to be in place
    // before it.
    holdKey("frmSplash_wendry", "wendry");
    serveFixture();
    showMain();
    return mainForm();
}

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << "{left " << g.left << ", top " << g.top << ", width " << g.width << ", height "
               << g.height << ", (" << g.x1 << ", " << g.y1 << ")-(" << g.x2 << ", " << g.y2
               << ")}";
}

Layout layoutOf(platform::Window& window) {
    Layout layout;
    for (const platform::ControlDef& def : mainwindow::frmMainDefinition().controls) {
        platform::Control& c = window.control(def.name, def.index);
        layout[{def.name, def.index}] = {c.left(), c.top(), c.width(), c.height(),
                                         c.x1(),   c.y1(),  c.x2(),    c.y2()};
    }
    return layout;
}

// Works on its own copy. With W = 6000 and H = 5000 the footer is 5640 wide at top 4145, and
// bottom_line runs at y 4145 to x 6000. A misspelt name would add an entry, which the size check
// in expectLayout reports.
Layout laidOut(Layout before, platform::Twips W, platform::Twips H) {
    before[{"lblHeading", -1}].width = W;
    before[{"Line1", -1}].x2 = W;
    Geometry& footer = before[{"lblFooter", -1}];
    footer.width = W - 360;
    footer.top = H - 855;
    Geometry& bottom_line = before[{"bottom_line", -1}];
    bottom_line.y1 = footer.top;
    bottom_line.y2 = footer.top;
    bottom_line.x2 = W;
    for (int i = 0; i < 5; ++i) {
        before[{"lblTitle", i}].left = 20;
        before[{"lblTitle", i}].width = W;
        before[{"lblDescription", i}].left = 20;
        before[{"lblDescription", i}].width = W;
        before[{"Line_sep", i}].x2 = W;
    }
    return before;
}

void expectLayout(const Layout& actual, const Layout& expected) {
    // Equal sizes and a lookup of each expected key together show that neither side has a control
    // the other lacks.
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [key, geometry] : expected) {
        SCOPED_TRACE(::testing::Message() << key.first << "(" << key.second << ")");
        EXPECT_EQ(actual.at(key), geometry);
    }
}

} // namespace main_window_test
