/*
 * Builds the definitions of the splash windows and runs the sequence of the one that was loaded.
 * Each window's differences sit in a Look, which makeDefinition turns into the static Variant that
 * its form refers to. Form_Load prepares the edition and its download and enables tmrLoad; from
 * there the ticks drive everything, with the width of lblProgress as the only record of progress.
 * They load frmMain, let it show its feed and hand over to it. The enabled state of tmrLoad also
 * tells Form_Unload whether the animation was cut short, so it must be kept accurate.
 */
#include "splash/frm_splash.h"

#include "build_config.h"
#include "feed/edition.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/open_url.h"
#include "splash/connectivity.h"

#include <string>
#include <utility>
#include <vector>

namespace splash {
namespace {

using platform::Border;
using platform::Colour;
using platform::ControlDef;
using platform::ControlKind;
using platform::ControlRole;
using platform::CursorShape;
using platform::Font;
using platform::Rgb;
using platform::SystemColour;
using platform::Twips;

constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};
constexpr Rgb blue{0, 0, 255};

// The trough counts 200 units across its inner width, 6195 twips (the box
// less its 30-twip border on each side), and one unit per twip down.
constexpr float trough_units_across = 200;
constexpr float trough_units_down = 315;
// 6195 / 200 gives 30.975 twips to a unit. The 6195 comes from picProgress's width of 6255, so the
// two have to change together.
constexpr float twips_per_unit = 6195.0f / trough_units_across;

constexpr const char* timer_name = "tmrLoad";

struct Box {
    Twips left, top, width, height;
};

/// The values in which the three windows differ.
struct Look {
    // Names the window and, through logoText, also picks the edition whose title describes the
    // logo.
    const char* name;
    Twips client_width, client_height;
    Rgb background;
    Box frame;
    Border frame_border;
    Twips content_top; ///< picProgress, Label1 and lblLoading move down together in one window
    Colour text_colour;
    const char* loading_caption;
    const char* logo_name;
    Box logo;
    const char* logo_picture;
    bool logo_stretched;
    // Decides whether lblCompany is built at all; stacking has to name it as well, or it is left
    // out of the window.
    bool has_company;
    /// Topmost first inside Frame1.
    std::vector<const char*> stacking;
};

/// What the maker label opens: the maker's home page, as a folder.
std::string makerLabelAddress() {
    // Shared by the link target set in Form_Load and by the click, so the address announced is the
    // address opened.
    return std::string(build_config::maker_home_page) + "/";
}

/// What a screen reader reads for the logo of the edition that starts with `window`.
std::string logoText(std::string_view window) {
    // The lookup gives null for a window that starts no edition; the logo then gets an empty text.
    const feed::Edition* edition = feed::editionStartedBy(window);
    return edition ? std::string(edition->display_title) + " logo" : std::string();
}

// Works on its own copy, so a definition written in place as the argument can be completed and
// handed back.
ControlDef inFrame(ControlDef control) {
    control.container = "Frame1";
    return control;
}

// Collects the children of Frame1 in one list first, then copies them into the definition in the
// order of look.stacking. That keeps the stacking, which differs between windows, apart from the
// geometry, which they mostly share.
platform::WindowDef makeDefinition(const Look& look) {
    const Font small_arial{.family = "Arial", .points = 8.25f, .weight = 400};
    const Twips top = look.content_top;
    std::vector<ControlDef> frame_children;
    // With content_top at 1560 the trough starts at 2160 and ends at 2535; with 2040 it starts at
    // 2640. Its name is also the container of lblProgress below, and its two scales set the units
    // in which the bar is measured.
    frame_children.push_back(inFrame({.kind = ControlKind::PictureBox,
                                      .name = "picProgress",
                                      .left = 360,
                                      .top = top + 600,
                                      .width = 6255,
                                      .height = 375,
                                      .text = "Loading",
                                      .background = SystemColour::ButtonFace,
                                      .border = Border::Sunken,
                                      .role = ControlRole::ProgressBar,
                                      .scale_width = trough_units_across,
                                      .scale_height = trough_units_down}));
    // Label1 is 375 high but lblLoading starts only 240 below its top, so the two overlap by 135
    // twips and their order in stacking decides which one lies over the other.
    frame_children.push_back(inFrame({.kind = ControlKind::Label,
                                      .name = "Label1",
                                      .left = 360,
                                      .top = top,
                                      .width = 1935,
                                      .height = 375,
                                      .text = "Now loading...",
                                      .foreground = look.text_colour}));
    // This caption is only the first one: tmrLoad_Timer finds the label by name and replaces its
    // text from the tenth tick on.
    frame_children.push_back(inFrame({.kind = ControlKind::Label,
                                      .name = "lblLoading",
                                      .left = 360,
                                      .top = top + 240,
                                      .width = 3615,
                                      .height = 255,
                                      .text = look.loading_caption,
                                      .foreground = look.text_colour}));
    frame_children.push_back(inFrame({.kind = ControlKind::Label,
                                      .name = "lblCopyright",
                                      .left = 4560,
                                      .top = 3060,
                                      .width = 2415,
                                      .height = 255,
                                      .text = "Copyright \u00a9 2026 Tavistel",
                                      .font = small_arial,
                                      .foreground = look.text_colour}));
    frame_children.push_back(inFrame({.kind = ControlKind::Image,
                                      .name = look.logo_name,
                                      .left = look.logo.left,
                                      .top = look.logo.top,
                                      .width = look.logo.width,
                                      .height = look.logo.height,
                                      .text = logoText(look.name),
                                      .picture = look.logo_picture,
                                      .stretch = look.logo_stretched}));
    if (look.has_company) {
        Font link_font = small_arial;
        link_font.underline = true;
        // The name ties this label to its behaviour: Form_Load looks for it to set the link target
        // and Click compares against it. Renaming it here alone would leave a link that does
        // nothing.
        frame_children.push_back(inFrame({.kind = ControlKind::Label,
                                          .name = "lblCompany",
                                          .left = 4560,
                                          .top = 3270,
                                          .width = 2415,
                                          .height = 255,
                                          .text = "Tavistel Software",
                                          .font = link_font,
                                          .foreground = blue,
                                          .cursor = CursorShape::Hand,
                                          .role = ControlRole::Link}));
    }

    platform::WindowDef def{
        .name = look.name,
        .frame = platform::FrameStyle::Splash,
        .client_width = look.client_width,
        .client_height = look.client_height,
        .background = look.background,
        .font = std::nullopt,
        .icon_base = {},
        .controls = {},
    };
    // Containers are listed before the controls that name them: Frame1 before its children, and
    // picProgress before lblProgress.
    def.controls.push_back({.kind = ControlKind::Frame,
                            .name = "Frame1",
                            .left = look.frame.left,
                            .top = look.frame.top,
                            .width = look.frame.width,
                            .height = look.frame.height,
                            .background = look.background,
                            .border = look.frame_border});
    // A name without a matching child adds nothing, and a child that stacking does not name is
    // dropped without an error. A new control therefore needs an entry in the list of every Look
    // that should show it.
    for (const char* name : look.stacking) {
        for (const ControlDef& control : frame_children) {
            if (control.name == name)
                def.controls.push_back(control);
        }
    }
    // Its geometry is in the trough's own units; 375 down is more than the
    // inner height, so the bar always fills the trough from top to bottom.
    def.controls.push_back({.kind = ControlKind::Label,
                            .name = "lblProgress",
                            .container = "picProgress",
                            .left = 0,
                            .top = 0,
                            .width = initialBarWidth(),
                            .height = 375,
                            .background = SystemColour::Highlight,
                            .opaque = true});
    // Form_Load enables the timer once there is something to animate. At 10 ms a tick, the 200
    // ticks of a full run take at least about two seconds.
    def.controls.push_back(
        inFrame({.kind = ControlKind::Timer, .name = timer_name, .interval_ms = 10}));
    return def;
}

Variant makeVariant(std::string key, const Look& look) {
    return Variant{std::move(key), makeDefinition(look)};
}

constexpr Box wide_frame{150, 60, 7080, 4050};

} // namespace

// 15 / 30.975 is about 0.484 units. If the bar keeps the fraction, tick n leaves it at n + 0.484,
// so tick 10 is the first to exceed 10 and tick 200 the first to exceed 200.
float initialBarWidth() {
    return 15.0f / twips_per_unit;
}

// The local static is built on the first call and lives until the program ends, which is what lets
// FrmSplash hold a plain reference to it. The logo ends at 240 + 915 = 1155, well above the
// captions at 1560.
const Variant& ostrelVariant() {
    static const Variant variant =
        makeVariant("ostrel", Look{.name = frm_splash,
                                   .client_width = 7380,
                                   .client_height = 4245,
                                   .background = white,
                                   .frame = wide_frame,
                                   .frame_border = Border::Etched,
                                   .content_top = 1560,
                                   .text_colour = SystemColour::ButtonText,
                                   .loading_caption = "App",
                                   .logo_name = "imgLogo",
                                   // The picture's own size, 433 x 61 pixels.
                                   .logo = {360, 240, 6495, 915},
                                   .logo_picture = ":/logos/ostrel.jpg",
                                   .logo_stretched = false,
                                   .has_company = true,
                                   .stacking = {"picProgress", "lblLoading", "Label1", "imgLogo",
                                                "lblCopyright", "lblCompany"}});
    return variant;
}

// Here the captions run into the logo: it starts 2040 from the left, while Label1 reaches 2295 and
// lblLoading 3975. Label1 is stacked above the logo and stays whole; lblLoading is stacked below
// it.
const Variant& kelvaneMoorVariant() {
    static const Variant variant = makeVariant(
        "kelvane_moor",
        Look{.name = frm_splash_kelvane,
             .client_width = 7380,
             .client_height = 4245,
             .background = black,
             .frame = wide_frame,
             .frame_border = Border::Etched,
             .content_top = 1560,
             .text_colour = white,
             .loading_caption = "",
             .logo_name = "Image1",
             .logo = {2040, 120, 3015, 2205},
             .logo_picture = ":/logos/kelvane_moor.jpg",
             .logo_stretched = true,
             .has_company = false,
             // The logo covers the right of a long stage caption.
             .stacking = {"picProgress", "Label1", "Image1", "lblCopyright", "lblLoading"}});
    return variant;
}

// The tall logo ends at 120 + 1875 = 1995, hence the lower content_top of 2040, which keeps the
// captions and the trough clear of it.
const Variant& wendryVariant() {
    static const Variant variant = makeVariant(
        "wendry",
        Look{.name = frm_splash_wendry,
             .client_width = 7320,
             .client_height = 4290,
             .background = white,
             .frame = {120, 0, 7200, 4170},
             .frame_border = Border::None,
             .content_top = 2040,
             .text_colour = SystemColour::ButtonText,
             .loading_caption = "App",
             .logo_name = "imgLogo",
             .logo = {360, 120, 6375, 1875},
             .logo_picture = ":/logos/wendry.jpg",
             .logo_stretched = true,
             .has_company = false,
             .stacking = {"picProgress", "lblLoading", "Label1", "imgLogo", "lblCopyright"}});
    return variant;
}

void FrmSplash::Form_Load() {
    // Has to come first: the edition lookup below reads alias through its callback, and an empty
    // key would be all it got.
    alias = variant_.edition_key;
    // Where the maker label leads, told to assistive technology before any click.
    for (const ControlDef& control : definition().controls) {
        // Going through the definition means that a window built without this label is never asked
        // for it. If linkToOpen gives no link, the target is set to empty text.
        if (control.name == "lblCompany")
            window()
                .control(control.name)
                .setLinkTarget(mainwindow::linkToOpen(makerLabelAddress()).value_or(""));
    }
    if (CheckInternetConnection()) {
        // This window's key names the edition, as frmMain will find it; the
        // download then runs while the animation plays.
        const feed::Edition* edition = feed::findEdition(
            [this](std::string_view holder) { return holder == name() ? alias : std::string(); });
        // Without a matching edition no download is started, but the animation still runs;
        // takeRetrieval then has nothing to hand out.
        if (edition) {
            platform::Services& services = system().services();
            retrieval_ = std::make_unique<feed::BackgroundRetrieval>(
                *services.downloader, *services.store, feed::feedAddress(*edition));
        }
        // Enabled last, when alias and the retrieval are in place. From here on, closing this
        // window counts as cutting the animation short and takes frmMain along.
        window().control(timer_name).setEnabled(true);
        return;
    }
    system().services().message_box->showError(
        "You have no current Internet connection, please check and re-start",
        "No Internet Connection");
    // tmrLoad has not been enabled on this path, so Form_Unload leaves frmMain to the next line. A
    // window closed through WindowTable is destroyed only at bury(), so this form can still be
    // used after its own close.
    system().close(name());
    system().close(mainwindow::frm_main);
}

// The timer serves as the flag here: it is enabled from a successful Form_Load until just before
// the closing step of the last tick, and that span includes the wait for the feed.
void FrmSplash::Form_Unload() {
    // frmMain, loaded hidden and never to be shown, would keep the program alive.
    if (window().control(timer_name).enabled())
        system().close(mainwindow::frm_main);
}

void FrmSplash::Timer(std::string_view timer) {
    if (timer == timer_name)
        tmrLoad_Timer();
}

void FrmSplash::Click(std::string_view control, int /*index*/) {
    if (control == "lblCompany")
        lblCompany_Click();
}

std::string FrmSplash::publicText(std::string_view member) const {
    if (member == "alias")
        return alias;
    return {};
}

// Hands over ownership of the download, but only to a caller that names the same feed address. On
// a mismatch the retrieval stays here and the caller gets null, as it does when none was started.
std::unique_ptr<feed::BackgroundRetrieval> FrmSplash::takeRetrieval(const std::string& feed_url) {
    if (!retrieval_ || retrieval_->feedUrl() != feed_url)
        return nullptr;
    // Moving from the member leaves it null, so the download can be taken once and a second
    // request gets null.
    return std::move(retrieval_);
}

bool FrmSplash::CheckInternetConnection() {
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument, and hides the free function.
    return splash::CheckInternetConnection(*system().services().connectivity);
}

void FrmSplash::tmrLoad_Timer() {
    platform::WindowSystem& windows = system();
    platform::Control& bar = window().control("lblProgress");
    bar.setWidth(bar.width() + 1);
    // The stage comes from the width read back, not from a separate counter, so anything else that
    // resized lblProgress would also move the sequence.
    const Twips width = bar.width();
    platform::Control& caption = window().control("lblLoading");

    // The stages are tested from the widest down, so each test needs only its lower bound. Put in
    // another order, a width of 170 would already match the test for 15 and never reach its own
    // caption.
    if (width > 200) {
        // frmMain is filled before it is shown: what is left of its download is waited
        // for here, with this window still on screen and painted.
        windows.load(mainwindow::frm_main);
        // False means that frmMain was not filled, for instance because the windows were closed
        // during the wait. The tick then has to stop before it touches any window.
        if (!mainWindowFilled(mainwindow::FeedWait::UntilRetrieved))
            return;
        windows.hide(name());
        windows.show(mainwindow::frm_main);
        // Must come before the close: Form_Unload would otherwise find the timer enabled, take
        // this for a user's close and close the frmMain that was just shown.
        window().control(timer_name).setEnabled(false);
        windows.close(name());
        return;
    }
    // The first tick that finds the download done fills frmMain, so that a failure is
    // reported where it becomes known, as it would have been by frmMain's load.
    mainWindowFilled(mainwindow::FeedWait::IfRetrieved);
    // Reached at 150.484, on tick 150. The caption follows the width alone, whether or not the
    // download has finished.
    if (width > 150) {
        caption.setCaption("Sorting RSS feed");
        return;
    }
    if (width > 60) {
        caption.setCaption("Application's RSS feed");
        return;
    }
    // Covers ticks 15 to 59, since 15.484 is the first width above 15 and 59.484 the last one not
    // above 60.
    if (width > 15) {
        caption.setCaption("User interface");
        return;
    }
    // Ticks 1 to 9 end here, with widths up to 9.484, so the bar is seen moving before frmMain is
    // loaded.
    if (width <= 10)
        return;
    // Loading frmMain starts nothing that waits (the download runs on behind the
    // animation); the caption changes only after the load has returned. The later
    // ticks of this stage repeat the steps harmlessly: the load does nothing then.
    windows.load(mainwindow::frm_main);
    caption.setCaption("Checking Internet Connection");
    // The four calls leave frmMain loaded, enabled and hidden, with this window on screen. Hiding
    // frmMain has to stay last, or it would be visible during the rest of the animation.
    windows.show(mainwindow::frm_main);
    windows.enable(mainwindow::frm_main);
    windows.show(name());
    windows.hide(mainwindow::frm_main);
}

bool FrmSplash::mainWindowFilled(mainwindow::FeedWait wait) {
    // The lookup gives null while frmMain is not loaded, so the ticks before the handover pass
    // through here without effect. Null counts as filled, because there is then no feed to wait
    // for.
    auto* pending = feed::Published<mainwindow::PendingFeed>::in(system(), mainwindow::frm_main);
    return !pending || pending->ShowRetrievedFeed(wait);
}

// Neither the timer nor the bar is touched, so the ticks carry on from the same width afterwards.
void FrmSplash::lblCompany_Click() {
    mainwindow::OpenURL(*system().services().link_opener, makerLabelAddress());
}

// This factory and the two below differ only in the variant they pass. Each variant is static, so
// it outlives the form as the constructor requires.
std::unique_ptr<platform::Form> makeFrmSplash(platform::WindowSystem& system) {
    return std::make_unique<FrmSplash>(system, ostrelVariant());
}

std::unique_ptr<platform::Form> makeFrmSplashKelvane(platform::WindowSystem& system) {
    return std::make_unique<FrmSplash>(system, kelvaneMoorVariant());
}

std::unique_ptr<platform::Form> makeFrmSplashWendry(platform::WindowSystem& system) {
    return std::make_unique<FrmSplash>(system, wendryVariant());
}

} // namespace splash
