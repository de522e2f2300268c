#include "mainwindow/frm_main.h"

#include "build_config.h"
#include "feed/edition.h"
#include "feed/presentation.h"
#include "feed/report.h"
#include "mainwindow/open_url.h"
#include "platform/errors.h"

#include <cmath>
#include <memory>

namespace mainwindow {
namespace {

using platform::Alignment;
using platform::ControlDef;
using platform::ControlKind;
using platform::ControlRole;
using platform::CursorShape;
using platform::Font;
using platform::Rgb;
using platform::SystemColour;
using platform::Twips;

constexpr Rgb blue{0, 0, 255};
constexpr int item_slots = 5;

platform::WindowDef makeDefinition() {
    const Font window_font{.family = "Century Gothic", .points = 9.75f};
    platform::WindowDef def{
        .name = frm_main,
        .frame = platform::FrameStyle::Sizable,
        .client_width = 13110,
        .client_height = 8355,
        .min_width = minimum_width,
        .min_height = minimum_height,
        .background = SystemColour::ButtonFace,
        .font = window_font,
        .icon_base = ":/icons/prjrss",
        .controls = {},
    };
    auto& controls = def.controls;
    // Topmost first: the footer and its line over everything, the lower item
    // slot_count over the upper ones (slot 0 the other way round), the heading last.
    controls.push_back({.kind = ControlKind::Line,
                        .name = "bottom_line",
                        .x1 = 0,
                        .y1 = 7800,
                        .x2 = 9480,
                        .y2 = 7800,
                        .foreground = SystemColour::WindowText});
    controls.push_back(
        {.kind = ControlKind::Label,
         .name = "lblFooter",
         .left = 0,
         .top = 7920,
         .width = 9495,
         .height = 255,
         .text = "Built by Tavistel Software ",
         .font = Font{.family = "Century Gothic", .points = 8.25f, .underline = true},
         .foreground = blue,
         .background = SystemColour::ButtonFace,
         .opaque = true,
         .alignment = Alignment::Right,
         .cursor = CursorShape::Hand,
         .role = ControlRole::Link});
    const auto title = [](int i) {
        return ControlDef{
            .kind = ControlKind::Label,
            .name = "lblTitle",
            .index = i,
            .left = 0,
            .top = static_cast<Twips>(720 + 1080 * i),
            .width = 10695,
            .height = 255,
            .font =
                Font{.family = "Century Gothic", .points = 9.75f, .weight = 700, .underline = true},
            .foreground = blue,
            .background = SystemColour::ButtonFace,
            .opaque = true,
            .cursor = CursorShape::Hand,
            .role = ControlRole::Link};
    };
    const auto description = [](int i) {
        return ControlDef{.kind = ControlKind::Label,
                          .name = "lblDescription",
                          .index = i,
                          .left = 0,
                          .top = static_cast<Twips>(960 + 1080 * i),
                          .width = 10695,
                          .height = 615,
                          .foreground = SystemColour::ButtonText,
                          .background = SystemColour::ButtonFace,
                          .opaque = true};
    };
    const auto separator = [](int i) {
        const auto y = static_cast<Twips>(1680 + 1080 * i);
        return ControlDef{.kind = ControlKind::Line,
                          .name = "Line_sep",
                          .index = i,
                          .x1 = 0,
                          .y1 = y,
                          .x2 = 10800,
                          .y2 = y,
                          .foreground = SystemColour::ActiveBorder};
    };
    for (int i = item_slots - 1; i >= 1; --i) {
        controls.push_back(title(i));
        controls.push_back(description(i));
        controls.push_back(separator(i));
    }
    controls.push_back(separator(0));
    controls.push_back(description(0));
    controls.push_back(title(0));
    controls.push_back({.kind = ControlKind::Line,
                        .name = "Line1",
                        .x1 = 0,
                        .y1 = 600,
                        .x2 = 10680,
                        .y2 = 600,
                        .foreground = SystemColour::WindowText});
    controls.push_back({.kind = ControlKind::Label,
                        .name = "lblHeading",
                        .left = 0,
                        .top = 120,
                        .width = 1695,
                        .height = 465,
                        .text = "Feed title",
                        .font = Font{.family = "Century Gothic", .points = 14.25f, .weight = 700},
                        .foreground = SystemColour::ButtonText,
                        .alignment = Alignment::Centre,
                        .autosize = true,
                        .role = ControlRole::Heading});
    return def;
}

/// One step of the presentation: a step that fails is skipped and the next runs.
template <class Step> void step(Step&& body) {
    try {
        body();
    } catch (const platform::Error&) {
    }
}

Twips checkedDifference(Twips value, Twips less) {
    const Twips result = value - less;
    if (!std::isfinite(result))
        throw platform::Error(platform::ErrorKind::Overflow, "the window size is out of range");
    return result;
}

} // namespace

const platform::WindowDef& frmMainDefinition() {
    static const platform::WindowDef definition = makeDefinition();
    return definition;
}

void FrmMain::Form_Load() {
    platform::WindowSystem& windows = system();
    const feed::Edition* edition = feed::findEdition(
        [&](std::string_view holder) { return windows.publicText(holder, "alias"); });
    if (edition) {
        site_title = std::string(edition->display_title);
        feed_url = feed::feedAddress(*edition);
        if (edition->hide_footer)
            window().control("lblFooter").setVisible(false);
    }
    window()
        .control("lblFooter")
        .setLinkTarget(linkToOpen(build_config::maker_home_page).value_or(""));
    window().setCaption(site_title);
    window().setWidth(minimum_width);

    if (edition) {
        if (auto* holder = feed::Published<feed::RetrievalHolder>::in(windows, edition->key_holder))
            retrieval_ = holder->takeRetrieval(feed_url);
    }
    if (!retrieval_)
        retrieval_ = std::make_unique<feed::BackgroundRetrieval>(
            *windows.services().downloader, *windows.services().store, feed_url);
    // The download goes on behind the splash's animation; the splash asks for the feed
    // tick by tick and waits for it only before it shows this window.
    if (retrieval_->finished())
        ShowFeedFromRetrieval();
}

bool FrmMain::ShowRetrievedFeed(FeedWait wait) {
    if (!retrieval_)
        return true;
    if (!retrieval_->finished()) {
        if (wait == FeedWait::IfRetrieved)
            return false;
        // No handler of ours runs until the download is done, while the windows go on
        // painting and answering the window manager.
        if (!system().waitResponsive([this] { return retrieval_->finished(); })) {
            // The user closed a window meanwhile: the download is abandoned, the copy
            // stays as it was, and every window goes at once, so the program ends once
            // the retrieval has stopped, which is waited for with the windows gone.
            retrieval_->abandon();
            for (const feed::Edition& row : feed::editionTable())
                system().close(row.key_holder);
            system().close(frm_main);
            retrieval_.reset();
            return false;
        }
    }
    ShowFeedFromRetrieval();
    // The hand-over shows this window, and so lays it out, before the feed may have come:
    // the heading has sized itself to its new text since, and takes the window's width again.
    Form_Resize();
    return true;
}

void FrmMain::ShowFeedFromRetrieval() {
    const std::unique_ptr<feed::BackgroundRetrieval> retrieval = std::move(retrieval_);
    scan.feed_text = retrieval->text();
    ShowFeed(feed::savedCopyNote(retrieval->origin(), *system().services().dates));
    // The windows' logic reads the feed's text, and the last value cut out of
    // it, no more; a large feed's memory goes back to the system now rather
    // than for as long as the window lives.
    scan.feed_text.clear();
    scan.feed_text.shrink_to_fit();
    scan.tag_value.clear();
    scan.tag_value.shrink_to_fit();
}

void FrmMain::ShowFeed(std::string_view caption_note) {
    platform::Window& form = window();
    const int slot_count = form.count("lblTitle");
    const feed::Presentation shown =
        feed::present(scan, slot_count, *system().services().decoder, feed_url);

    step([&] { form.control("lblHeading").setCaption(shown.heading); });
    step([&] {
        form.setCaption(site_title + " - " + form.control("lblHeading").caption() +
                        std::string(caption_note));
    });
    for (int i = 0; i < slot_count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        step([&] { form.control("lblTitle", i).setCaption(shown.titles.at(slot)); });
        step([&] {
            if (slot >= item_links.size())
                throw platform::Error(platform::ErrorKind::OutOfRange,
                                      "the link table has no entry " + std::to_string(i));
            item_links[slot] = shown.links.at(slot);
        });
        step([&] {
            form.control("lblTitle", i)
                .setLinkTarget(linkToOpen(item_links[slot], feed_url).value_or(""));
        });
        step([&] { form.control("lblDescription", i).setCaption(shown.descriptions.at(slot)); });
    }
    step([&] { form.control("lblHeading").setLeft(0); });
}

void FrmMain::Form_Resize() {
    platform::Window& form = window();
    // A minimized or maximized window has the size the window manager gives it.
    if (form.state() == platform::WindowState::Normal) {
        if (form.width() < minimum_width)
            form.setWidth(minimum_width);
        if (form.height() < minimum_height)
            form.setHeight(minimum_height);
    }
    // Nothing below changes the size, so one reading serves the whole pass.
    const Twips W = form.width();
    const Twips H = form.height();
    form.control("lblHeading").setWidth(W);
    form.control("Line1").setX2(W);
    platform::Control& footer = form.control("lblFooter");
    footer.setWidth(checkedDifference(W, 360));
    footer.setTop(checkedDifference(H, 855));
    platform::Control& bottom_line = form.control("bottom_line");
    bottom_line.setY1(footer.top());
    bottom_line.setY2(footer.top());
    bottom_line.setX2(W);

    const int count = form.count("lblTitle");
    for (int i = 0; i < count; ++i) {
        form.control("lblTitle", i).setLeft(20);
        form.control("lblDescription", i).setLeft(20);
        form.control("lblTitle", i).setWidth(W);
        form.control("lblDescription", i).setWidth(W);
        form.control("Line_sep", i).setX2(W);
    }
}

void FrmMain::Form_Unload() {
    system().close("frmSplash");
    system().close(frm_main);
}

void FrmMain::Click(std::string_view control, int index) {
    if (control == "lblTitle")
        lblTitle_Click(index);
    else if (control == "lblFooter")
        lblFooter_Click();
}

void FrmMain::lblTitle_Click(int Index) {
    if (Index < 0 || Index > 10)
        throw platform::Error(platform::ErrorKind::OutOfRange,
                              "there is no link number " + std::to_string(Index));
    OpenURL(*system().services().link_opener, item_links[static_cast<std::size_t>(Index)],
            feed_url);
}

void FrmMain::lblFooter_Click() {
    OpenURL(*system().services().link_opener, build_config::maker_home_page);
}

std::unique_ptr<platform::Form> makeFrmMain(platform::WindowSystem& system) {
    return std::make_unique<FrmMain>(system);
}

} // namespace mainwindow
