// Fuzzes the way from the bytes of a download to what the main window shows: the check
// that decides whether the body is a feed to keep, then the presentation (the RSS scan or
// the Atom reading) over the window's five slots, then a click on every item link. The
// local copy comes from a web server, so any bytes at all may arrive here; whatever they
// are, the check's verdict may not depend on how the bytes arrive, the labels must be text
// that can be shown, and a click may hand nothing but an absolute web address to the
// desktop.
#include "feed/presentation.h"
#include "mainwindow/open_url.h"
#include "feed/uri.h"
#include "download/download_rules.h"
#include "platform/linux/linux_services.h"
#include "platform/services.h"
#include "text_checks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz::checkLabel;
using fuzz::fail;
using fuzz::Lines;
using fuzz::textFault;

constexpr int slot_count = 5; // the main window's item slots
constexpr std::string_view feed_address = "http://www.wendryworks.example/feed.php?id=4";

class RecordingOpener final : public platform::LinkOpener {
public:
    void open(const std::string& address) override { opened.push_back(address); }
    std::vector<std::string> opened;
};

bool isPrintableAscii(std::string_view text) {
    for (const char c : text) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

/// A click on an item's title: either exactly the address that linkToOpen lets through
/// reaches the desktop, and that address is an absolute web address with a host, in ASCII
/// without blanks, that passes the check again unchanged, or nothing does.
void checkLink(const std::string& link) {
    if (const char* fault = textFault(link, Lines::None))
        fail(std::string("link: ") + fault, link);

    RecordingOpener opener;
    mainwindow::OpenURL(opener, link, feed_address);
    const std::optional<std::string> passed = mainwindow::linkToOpen(link, feed_address);
    if (opener.opened.empty()) {
        if (passed)
            fail("link: linkToOpen lets it through, but a click opened nothing", link, *passed);
        return;
    }
    if (opener.opened.size() != 1)
        fail("link: one click opened more than one address", link);
    const std::string& address = opener.opened.front();
    if (!isPrintableAscii(address))
        fail("link: the opener got an address with blanks or outside printable ASCII", link,
             address);
    const std::optional<mainwindow::uri::Reference> parsed = mainwindow::uri::parse(address);
    if (!parsed || !parsed->scheme)
        fail("link: the opener got an address that is not absolute", link, address);
    if (*parsed->scheme != "http" && *parsed->scheme != "https")
        fail("link: the opener got an address that is neither http nor https", link, address);
    if (!parsed->authority || parsed->authority->host.empty())
        fail("link: the opener got an address without a host", link, address);
    if (!passed)
        fail("link: a click opened an address that linkToOpen refuses", link, address);
    if (*passed != address)
        fail("link: a click opened another address than linkToOpen gives", link,
             address + " vs " + *passed);
    if (mainwindow::linkToOpen(address) != address)
        fail("link: the address handed on does not pass the check again unchanged", link, address);
}

/// The feed check's verdict and format on the whole body and on the same bytes in pieces
/// whose sizes the body's first byte chooses: they must agree.
void checkFeedCheck(std::string_view bytes) {
    namespace rules = platform::download_rules;
    rules::FeedCheck whole;
    whole.add(bytes);
    rules::FeedCheck pieces;
    const std::size_t piece = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 61;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        pieces.add(bytes.substr(at, piece));
    if (whole.verdict() != pieces.verdict() || whole.format() != pieces.format())
        fail("FeedCheck: the verdict depends on how the body arrives", std::string(bytes));
    if ((whole.verdict() == rules::FeedVerdict::NotAFeed) != !whole.format())
        fail("FeedCheck: a format without a feed, or a feed without a format", std::string(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto decoder = platform::makeQtTextDecoder();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    feed::ScanState state;
    state.feed_text = bytes;

    checkFeedCheck(bytes);
    const feed::Presentation presentation =
        feed::present(state, slot_count, *decoder, feed_address);

    if (state.feed_text != bytes)
        fail("present() changed feed_text", state.feed_text);
    if (presentation.titles.size() != slot_count || presentation.links.size() != slot_count ||
        presentation.descriptions.size() != slot_count)
        fail("present() did not fill every slot", bytes);

    checkLabel("heading", presentation.heading, Lines::None);
    for (int slot = 0; slot < slot_count; ++slot) {
        const std::string which = " " + std::to_string(slot);
        checkLabel("title" + which, presentation.titles[slot], Lines::None);
        checkLabel("description" + which, presentation.descriptions[slot], Lines::Allowed);
        checkLink(presentation.links[slot]);
    }
    return 0;
}
