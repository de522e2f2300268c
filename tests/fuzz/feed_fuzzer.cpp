// Fuzzes the way from the bytes of the local copy to what the main window shows: the
// presentation scan over the window's five slots, then a click on every item link. The
// local copy comes from a web server, so any bytes at all may arrive here; whatever they
// are, the labels must be text that can be shown, and a click may hand nothing but an
// absolute web address to the desktop.
#include "feed/presentation.h"
#include "mainwindow/open_url.h"
#include "mainwindow/uri.h"
#include "platform/linux_services.h"
#include "platform/services.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSlots = 5; // the main window's item slots
constexpr std::string_view kFeedAddress = "http://www.wendryworks.example/feed.php?id=4";

void printEscaped(std::string_view text) {
    std::fputc('"', stderr);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02X", byte);
    }
    std::fputc('"', stderr);
}

/// Ends the run so that libFuzzer keeps the input; the message says which promise broke and
/// on which text, since a crash file alone does not tell which of the checks fired.
[[noreturn]] void fail(std::string_view what, std::string_view text, std::string_view detail = {}) {
    std::fprintf(stderr, "\nfeed_fuzzer: %.*s\n  text (%zu bytes): ", static_cast<int>(what.size()),
                 what.data(), text.size());
    printEscaped(text);
    if (!detail.empty()) {
        std::fputs("\n  ", stderr);
        printEscaped(detail);
    }
    std::fputc('\n', stderr);
    std::abort();
}

enum class Lines {
    None,    ///< one-line label or link: no line break at all
    Allowed, ///< description: line breaks between paragraphs
};

/// Why `text` cannot be shown as it is, or nullptr. Decodes UTF-8 strictly (no overlong
/// forms, no surrogates, nothing past U+10FFFF) and refuses every C0 control but the line
/// break where one is allowed, DEL and the C1 controls.
const char* textFault(std::string_view text, Lines lines) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t code_point = lead;
        char32_t smallest = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                length = 2;
                code_point = lead & 0x1F;
                smallest = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3;
                code_point = lead & 0x0F;
                smallest = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4;
                code_point = lead & 0x07;
                smallest = 0x10000;
            } else {
                return "not UTF-8: a byte that cannot start a character";
            }
        }
        if (text.size() - i < length)
            return "not UTF-8: the last character is cut off";
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return "not UTF-8: a character misses a continuation byte";
            code_point = (code_point << 6) | (next & 0x3F);
        }
        if (code_point < smallest)
            return "not UTF-8: overlong form";
        if (code_point > 0x10FFFF)
            return "not UTF-8: beyond U+10FFFF";
        if (code_point >= 0xD800 && code_point <= 0xDFFF)
            return "not UTF-8: an encoded surrogate";
        if (code_point == 0)
            return "NUL character";
        if (code_point == U'\n') {
            if (lines == Lines::None)
                return "line break in a one-line text";
        } else if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
            return "control character";
        }
        i += length;
    }
    return nullptr;
}

/// Labels fold every run of blanks and line breaks to a single one and trim the ends; a
/// blank or line break next to another, or at either end, means a run escaped the folding.
const char* foldFault(std::string_view text) {
    const auto isFolded = [](char c) { return c == ' ' || c == '\n'; };
    if (!text.empty() && (isFolded(text.front()) || isFolded(text.back())))
        return "blank or line break at an end of a label";
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (isFolded(text[i - 1]) && isFolded(text[i]))
            return "run of blanks or line breaks left unfolded in a label";
    }
    return nullptr;
}

void checkLabel(std::string_view what, const std::string& text, Lines lines) {
    if (const char* fault = textFault(text, lines))
        fail(std::string(what) + ": " + fault, text);
    if (const char* fault = foldFault(text))
        fail(std::string(what) + ": " + fault, text);
}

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
    mainwindow::OpenURL(opener, link, kFeedAddress);
    const std::optional<std::string> passed = mainwindow::linkToOpen(link, kFeedAddress);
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
    // Descriptions are rendered by Qt's HTML reader, which needs a GUI application; no
    // display is wanted. Qt strips the options it knows from the arguments it is given, so
    // it gets its own copy and libFuzzer's options stay as they are.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qt_argc = 1;
    static char* qt_argv[] = {(*argv)[0], nullptr};
    static QGuiApplication application(qt_argc, qt_argv);
    static const auto decoder = platform::makeQtTextDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    feed::ScanState state;
    state.feed_text = bytes;

    const feed::Presentation presentation = feed::present(state, kSlots, *decoder);

    if (state.feed_text != bytes)
        fail("present() changed feed_text", state.feed_text);
    if (presentation.titles.size() != kSlots || presentation.links.size() != kSlots ||
        presentation.descriptions.size() != kSlots)
        fail("present() did not fill every slot", bytes);

    checkLabel("heading", presentation.heading, Lines::None);
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string which = " " + std::to_string(slot);
        checkLabel("title" + which, presentation.titles[slot], Lines::None);
        checkLabel("description" + which, presentation.descriptions[slot], Lines::Allowed);
        checkLink(presentation.links[slot]);
    }
    return 0;
}
