/*
 * Pins down which link texts OpenURL passes to the desktop's link opener, and in what form. The
 * tests are mostly tables of a text, a base address and the expected result; expectCases runs each
 * row through openedBy, which gives it a recorder of its own. An address that does arrive is put
 * through linkToOpen as well and has to come back unchanged. The tables cover accepted and refused
 * addresses, relative links, text outside ASCII, length limits, blanks and letter case. The last
 * test swaps the recorder for an opener that throws.
 */
#include "mainwindow/open_url.h"

#include "support/recorders.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The base for most relative links below. It has both a file name and a query, so a case can show
// which of them a link replaces and which it keeps.
constexpr const char* feed_address = "http://www.wendryworks.example/feed.php?id=4";

struct LinkCase {
    const char* what;
    std::string text;
    std::string base;
    /// Empty: nothing may reach the opener.
    std::string opened;
};

// The recorder lives for one call only, so an address opened by an earlier case cannot satisfy a
// later one.
std::vector<std::string> openedBy(const std::string& text, const std::string& base) {
    test_support::RecordingLinkOpener opener;
    mainwindow::OpenURL(opener, text, base);
    return opener.opened;
}

void expectCases(const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
        // All rows fail on the same source lines, so the trace has to name the row. Cutting the
        // text at 80 bytes keeps the 100 KB case from flooding the output.
        SCOPED_TRACE(::testing::Message()
                     << c.what << ": \"" << c.text.substr(0, 80) << "\" base \"" << c.base << "\"");
        const std::vector<std::string> opened = openedBy(c.text, c.base);
        if (c.opened.empty()) {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty vector.
            EXPECT_TRUE(opened.empty()) << "opened " << opened.front();
            continue;
        }
        // A failure here leaves expectCases at once, since front() below needs an element; the
        // remaining rows of that table do not run.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front(), c.opened);
        // What was handed on is a checked address already: it passes again as it is.
        EXPECT_EQ(mainwindow::linkToOpen(opened.front()), opened.front());
    }
}

// `length` counts the whole address and must be at least the 31 characters of `start`; a smaller
// value would wrap the unsigned subtraction. For 2048 it appends 2017 letters.
std::string longAddress(std::size_t length) {
    const std::string start = "http://www.wendryworks.example/";
    return start + std::string(length - start.size(), 'a');
}

/// `ascii` bytes of address followed by `accents` two-byte characters.
std::string accented(std::size_t ascii, int accents) {
    // For accented(1000, 600) this gives 1000 + 2 × 600 = 2200 bytes but only 1600 characters,
    // which tells a limit in bytes from one in characters.
    std::string address = longAddress(ascii);
    for (int i = 0; i < accents; ++i)
        address += "é";
    return address;
}

// Apart from the trimmed blanks and the percent-encoded characters, these addresses have to arrive
// exactly as written. The base is empty in all rows but one, because an absolute address needs
// none.
TEST(OpenURL, HandsOnAbsoluteWebAddresses) {
    const std::string plain = "http://www.wendryworks.example/news.php?id=101";
    const std::string secure = "https://www.wendryworks.example/";
    const std::string query = "http://www.wendryworks.example/search?q=lathe&page=2#top";
    const std::string non_ascii = "https://www.wendryworks.example/straße/café?q=größe";
    const std::string non_ascii_encoded =
        "https://www.wendryworks.example/stra%C3%9Fe/caf%C3%A9?q=gr%C3%B6%C3%9Fe";
    const std::string port = "http://127.0.0.1:8080/feed.php?id=4";
    // The limit is inclusive: 2048 bytes pass here, and 2049 are refused in the next test.
    const std::string longest = longAddress(2048);
    expectCases({
        {"http", plain, "", plain},
        {"https", secure, "", secure},
        {"a query and a fragment", query, "", query},
        {"non-ASCII characters", non_ascii, "", non_ascii_encoded},
        {"a host with a port", port, "", port},
        {"an absolute link ignores the feed's address", secure, feed_address, secure},
        {"blanks and line breaks around it are trimmed", "  \t" + plain + " \r\n", "", plain},
        {"exactly 2 KB", longest, "", longest},
    });
}

// Refusal is silent: the opener is not called at all. The rows with a base matter most when
// resolution changes. "javascript:" has a scheme of its own and must not be treated as relative,
// "--help" is refused although it could be read as a file name beside the feed, and "/etc/passwd"
// against a file: base yields an address that is not http or https.
TEST(OpenURL, DropsEverythingThatIsNoWebAddress) {
    expectCases({
        {"empty text", "", "", ""},
        {"only blanks", " \t\n ", "", ""},
        {"file", "file:///etc/passwd", "", ""},
        {"file in capitals", "FILE:///etc/passwd", "", ""},
        {"javascript", "javascript:alert(1)", "", ""},
        {"smb", "smb://server/share", "", ""},
        {"data", "data:text/html,<b>hello</b>", "", ""},
        {"ftp", "ftp://www.wendryworks.example/file", "", ""},
        {"mailto", "mailto:someone@wendryworks.example", "", ""},
        {"a local path", "/etc/passwd", "", ""},
        {"a desktop file", "/usr/share/applications/reader.desktop", "", ""},
        {"a bare desktop file", "reader.desktop", "", ""},
        {"text that is no address", "not an address", "", ""},
        {"a shell line", "http://x/ & id >/tmp/p & echo", "", ""},
        {"an option", "--help", "", ""},
        {"an inner blank", "http://www.wendry works.example/", "", ""},
        {"an inner tab", "http://www.wendryworks.example/a\tb", "", ""},
        {"an inner line break", "http://www.wendryworks.example/a\nb", "", ""},
        {"a control character", "http://www.wendryworks.example/\x01", "", ""},
        {"delete", "http://www.wendryworks.example/\x7f", "", ""},
        {"a right-to-left override", "http://www.wendryworks.example/\u202Etxt.exe", "", ""},
        {"a broken escape", "http://www.wendryworks.example/%zz", "", ""},
        {"an unclosed address literal", "http://[::1/", "", ""},
        {"a scheme without a host", "http://", "", ""},
        {"an empty host", "http:///news.php", "", ""},
        {"over 2 KB", longAddress(2049), "", ""},
        {"over 2 KB in UTF-8, in fewer characters", accented(1000, 600), "", ""},
        {"100 KB", longAddress(100 * 1024), "", ""},
        {"a relative link without a feed address", "/news.php?id=7", "", ""},
        {"javascript beside a feed address", "javascript:alert(1)", feed_address, ""},
        {"an option beside a feed address", "--help", feed_address, ""},
        {"a relative link against a local feed", "/etc/passwd", "file:///tmp/feed.xml", ""},
    });
}

// Resolution follows the usual rules for URI references. "?id=5" keeps the feed's path and
// replaces its query, while "#comments" keeps both. "../x.php?y#z" starts in the folder /a/b/,
// goes up to /a/ and ends as /a/x.php?y#z; going up stops at the root, however many ".." there
// are. The base is normalised too: its host is lower-cased or turned into Punycode, and its
// fragment is dropped.
TEST(OpenURL, ResolvesRelativeLinksAgainstTheFeedsAddress) {
    expectCases({
        {"from the root", "/news.php?id=7", feed_address,
         "http://www.wendryworks.example/news.php?id=7"},
        {"beside the feed", "news.php?id=8", feed_address,
         "http://www.wendryworks.example/news.php?id=8"},
        {"only a query", "?id=5", feed_address, "http://www.wendryworks.example/feed.php?id=5"},
        {"another host, same scheme", "//cdn.wendryworks.example/a", feed_address,
         "http://cdn.wendryworks.example/a"},
        {"trimmed first", "  /news.php?id=9 ", feed_address,
         "http://www.wendryworks.example/news.php?id=9"},
        {"only a fragment", "#comments", feed_address,
         "http://www.wendryworks.example/feed.php?id=4#comments"},
        {"dot segments", "./a/../b/./c.php", feed_address,
         "http://www.wendryworks.example/b/c.php"},
        {"above the root", "../../../news.php", feed_address,
         "http://www.wendryworks.example/news.php"},
        {"from a folder", "../x.php?y#z", "https://www.wendryworks.example/a/b/feed.xml",
         "https://www.wendryworks.example/a/x.php?y#z"},
        {"from a feed at the root", "news.php", "http://www.wendryworks.example",
         "http://www.wendryworks.example/news.php"},
        {"with the feed's port", "/a", "http://127.0.0.1:8080/feed.php", "http://127.0.0.1:8080/a"},
        {"from a feed with a fragment", "?id=6", "http://www.wendryworks.example/feed.php#x",
         "http://www.wendryworks.example/feed.php?id=6"},
        {"text outside ASCII", "café/menü.php", feed_address,
         "http://www.wendryworks.example/caf%C3%A9/men%C3%BC.php"},
        {"a feed address outside ASCII", "a.php", "http://bücher.example/neu/feed.xml",
         "http://xn--bcher-kva.example/neu/a.php"},
        {"a feed address in capitals", "a.php", "HTTP://WWW.Wendryworks.EXAMPLE/Feed/x.xml",
         "http://www.wendryworks.example/Feed/a.php"},
    });
}

// A link is dropped when either side is unusable. "https:/news.php" carries a scheme, so it is not
// relative and does not borrow the feed's host. "1a:b.php" is neither kind: a scheme cannot start
// with a digit, and a relative path cannot have a colon in its first segment.
TEST(OpenURL, DropsRelativeLinksThatResolveToNoWebAddress) {
    expectCases({
        {"another scheme without a host", "https:/news.php", feed_address, ""},
        {"a feed address that is relative", "news.php", "/feed.php", ""},
        {"a feed address that does not parse", "news.php", "http://www.wendry works.example/", ""},
        {"a feed address with a broken escape", "news.php", "http://a.example/%G1", ""},
        {"a feed address without a host", "news.php", "http:feed.php", ""},
        {"a feed address of another kind", "news.php", "ftp://www.wendryworks.example/f", ""},
        {"a network path without a host", "///news.php", feed_address, ""},
        {"a network path with a bad port", "//cdn.wendryworks.example:99999/a", feed_address, ""},
        {"a relative link that does not parse", "a b.php", feed_address, ""},
        {"a first segment with a colon", "1a:b.php", feed_address, ""},
    });
}

// Two encodings meet here: host labels become Punycode one at a time, and the rest becomes
// percent-escaped UTF-8. Escapes in the host are decoded first, so "%57ww" turns into "Www" and
// then "www". Elsewhere existing escapes stay as they are, even in lower case, while new ones use
// capitals. A private-use character is accepted in the query, but the next test refuses it in the
// path, fragment and host.
TEST(OpenURL, WritesTextOutsideASCIIAsTheBrowserNeedsIt) {
    expectCases({
        {"a host name", "http://bücher.example/", "", "http://xn--bcher-kva.example/"},
        {"each label on its own", "https://www.straße.bücher.example:8443/a", "",
         "https://www.xn--strae-oqa.xn--bcher-kva.example:8443/a"},
        {"a host with capitals in ASCII", "http://Bücher.EXAMPLE/", "",
         "http://xn--bcher-kva.example/"},
        {"a host in Japanese", "http://3年B組金八先生.example/", "",
         "http://xn--3b-ww4c5e180e575a65lsy2b.example/"},
        {"a host escaped as UTF-8", "http://b%C3%BCcher.example/", "",
         "http://xn--bcher-kva.example/"},
        {"an escaped ASCII host", "http://%57ww.example/", "", "http://www.example/"},
        {"an A-label as it is", "http://XN--bcher-kva.example/", "",
         "http://xn--bcher-kva.example/"},
        {"a path beyond the first plane", "http://a.example/\U0001F600", "",
         "http://a.example/%F0%9F%98%80"},
        {"a private-use character in the query", "http://a.example/?q=\uE000", "",
         "http://a.example/?q=%EE%80%80"},
        {"user name, query and fragment", "http://jürgen@a.example/?q=ä#ö", "",
         "http://j%C3%BCrgen@a.example/?q=%C3%A4#%C3%B6"},
        {"escapes already there stay", "http://a.example/caf%c3%a9", "",
         "http://a.example/caf%c3%a9"},
    });
}

// Capitals are folded only in ASCII: "Bücher" passes above, but "BÜCHER" is refused, and so is its
// Ü written as %C3%9C. Escaped delimiters such as %2F are refused because decoding them would move
// the end of the host. Leading zeros do not hide a port of 80000. In the byte cases, \xed\xa0\x80
// would be the surrogate U+D800 and \xc0\xaf a two-byte form of "/". A \x escape takes in every
// hex digit after it, so letters added behind one can change the byte.
TEST(OpenURL, DropsHostsAndTextThatNoBrowserShouldGet) {
    expectCases({
        {"upper case outside ASCII in the host", "http://BÜCHER.example/", "", ""},
        {"a Greek capital in the host", "http://Ωmega.example/", "", ""},
        {"an escaped capital in the host", "http://b%C3%9Ccher.example/", "", ""},
        {"an escaped slash in the host", "http://a%2Fb.example/", "", ""},
        {"an escaped percent sign in the host", "http://a%25b.example/", "", ""},
        {"an escaped at sign in the host", "http://a%40b.example/", "", ""},
        {"an escaped colon in the host", "http://a%3Ab.example/", "", ""},
        {"an escaped blank in the host", "http://a%20b.example/", "", ""},
        {"an escaped NUL in the host", "http://a%00b.example/", "", ""},
        {"an escaped override in the host", "http://a%E2%80%AEb.example/", "", ""},
        {"an escape that is no UTF-8 in the host", "http://a%FFb.example/", "", ""},
        {"a raw percent sign in the host", "http://a%b.example/", "", ""},
        {"a question mark for a host", "http://?/", "", ""},
        {"a port over 65535", "http://a.example:65536/", "", ""},
        {"a port over 65535 behind zeros", "http://a.example:000000000000000000080000/", "", ""},
        {"a private-use character in the path", "http://a.example/\uE000", "", ""},
        {"a private-use character in the fragment", "http://a.example/?q#\uE000", "", ""},
        {"a private-use character in the host", "http://a\uE000.example/", "", ""},
        {"a replacement character", "http://a.example/\uFFFD", "", ""},
        {"a non-character", "http://a.example/\uFDD0", "", ""},
        {"a byte that is no UTF-8", "http://a.example/\xff", "", ""},
        {"an encoded surrogate", "http://a.example/\xed\xa0\x80", "", ""},
        {"an overlong slash", "http://a.example/\xc0\xaf", "", ""},
        {"a cut-off character", "http://a.example/caf\xc3", "", ""},
        {"a broken escape before text outside ASCII", "http://a.example/%é", "", ""},
    });
}

// A name the domain name system could not carry never reaches the opener, whose own
// handling of it is anyone's guess; the limits count the name as it is sent, in ASCII.
TEST(OpenURL, KeepsTheLengthLimitsOfHostNames) {
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Four labels and three dots: 63 + 63 + 63 + 61 + 3 = 253 characters.
    const std::string name253 =
        label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // Its last label grows to 62 characters, still within 63, so only the length of the whole name
    // can be the reason for refusing it.
    const std::string name254 = name253 + "b";
    // 31 characters whose Punycode form is 67.
    const std::string long_a_label =
        "ありがとうございますドメイン名例テスト日本語のながいなまえです";
    // The root's dot does not count: the 253 characters still pass with it. Escapes count as what
    // they decode to, so "%61" and 62 letters are a label of 63 although 65 characters are
    // written. With a label of 64 the whole name has only 72 characters, so that row tests the
    // label limit alone.
    expectCases({
        {"a label of 63", "http://" + label63 + ".example/", "", "http://" + label63 + ".example/"},
        {"a name of 253", "http://" + name253 + "/a", "", "http://" + name253 + "/a"},
        {"a name of 253 and the root's dot", "http://" + name253 + "./a", "",
         "http://" + name253 + "./a"},
        {"a label of 63 once its escapes are decoded",
         "http://%61" + std::string(62, 'a') + ".example/", "", "http://" + label63 + ".example/"},
        {"a label of 64", "http://" + label64 + ".example/", "", ""},
        {"a last label of 64", "http://www." + label64 + "/", "", ""},
        {"a label of 300", "http://www." + std::string(300, 'x') + ".example/", "", ""},
        {"a name of 254", "http://" + name254 + "/a", "", ""},
        {"a name of 254 with the root's dot", "http://" + name254 + "./a", "", ""},
        {"a label over 63 only once in Punycode", "http://" + long_a_label + ".example/", "", ""},
        {"a relative link below a feed with too long a label", "news.php",
         "http://" + label64 + ".example/feed.php", ""},
        {"a network path to a name of 254", "//" + name254 + "/a", feed_address, ""},
    });
}

TEST(OpenURL, DropsInvisibleCharactersAndInnerBlanksOfEveryKind) {
    struct Kind {
        const char* what;
        std::vector<const char*> characters;
    };
    // The listed characters are samples, several of them from the ends of a range, such as U+2066
    // and U+2069.
    const std::vector<Kind> kinds = {
        {"a format character",
         {"\u00AD", "\u0600", "\u061C", "\u08E2",     "\u180E",     "\u200B",    "\u200C", "\u200D",
          "\u200E", "\u200F", "\u202A", "\u202E",     "\u2060",     "\u2064",    "\u2066", "\u2069",
          "\u206F", "\uFEFF", "\uFFF9", "\U0001D173", "\U000E0001", "\U000E0041"}},
        {"white space",
         {"\u0085", "\u00A0", "\u1680", "\u2003", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
          "\x0b"}},
        {"a control character", {"\x1f", "\u0080", "\u009F"}},
    };
    std::vector<LinkCase> cases;
    for (const Kind& kind : kinds) {
        for (const char* inner : kind.characters) {
            // The character stands between two letters, where trimming cannot remove it. It is
            // joined at run time, because "\x1fb" in one literal would read the b as a further hex
            // digit.
            cases.push_back(
                {kind.what, "http://www.wendryworks.example/a" + std::string(inner) + "b", "", ""});
            // The same character again inside the host, which is decoded and checked differently
            // from the path.
            cases.push_back({kind.what, "http://a" + std::string(inner) + "b.example/", "", ""});
        }
    }
    // In front of a "-" a format character would hide the option.
    cases.push_back({"an option behind a zero-width space", "\u200B--help", "", ""});
    expectCases(cases);
}

// Trimming takes white space beyond ASCII from both ends, including U+0085, which the previous
// test refuses inside an address. A zero-width space is not white space, so it stays and the
// address is dropped. The last row is 2 + 2048 + 3 = 2053 bytes long before trimming, which shows
// that the limit applies afterwards.
TEST(OpenURL, TrimsWhiteSpaceOfEveryKind) {
    const std::string plain = "http://www.wendryworks.example/news.php?id=101";
    expectCases({
        {"no-break spaces", "\u00A0" + plain + "\u00A0", "", plain},
        {"ideographic space and line separators", "\u3000\u2028" + plain + "\u2029", "", plain},
        {"next line", "\u0085" + plain + "\u0085", "", plain},
        {"an option behind blanks", " \u00A0--help", "", ""},
        {"a zero-width space is no white space", "\u200B" + plain, "", ""},
        {"exactly 2 KB after trimming", "  " + longAddress(2048) + "\u3000", "", longAddress(2048)},
    });
}

// Path, query and fragment keep their case, since servers may tell capitals apart. Dot segments
// stay in an absolute address, whereas resolving a relative link removes them. An empty port or
// query is kept too, not tidied away.
TEST(OpenURL, LowerCasesSchemeAndHostAndKeepsTheRest) {
    expectCases({
        {"scheme and host", "HTTPS://WWW.Wendryworks.EXAMPLE/News.PHP?ID=1#Top", "",
         "https://www.wendryworks.example/News.PHP?ID=1#Top"},
        {"an address literal", "http://[FE80::1]:8080/A", "", "http://[fe80::1]:8080/A"},
        {"dot segments of an absolute address", "http://a.example/b/../c/./d", "",
         "http://a.example/b/../c/./d"},
        {"an empty port and query", "http://a.example:/?", "", "http://a.example:/?"},
        {"the highest port", "http://a.example:65535/", "", "http://a.example:65535/"},
        {"user and password", "http://user:pw@a.example/", "", "http://user:pw@a.example/"},
        {"sub-delimiters in the host", "http://a!$&'()*+,;=.example/", "",
         "http://a!$&'()*+,;=.example/"},
    });
}

class ThrowingOpener : public platform::LinkOpener {
public:
    int calls = 0;
    void open(const std::string&) override {
        // Counted before the throw, so that the call shows although it fails.
        ++calls;
        throw std::runtime_error("no handler for this address");
    }
};

TEST(OpenURL, AbsorbsAFailingOpener) {
    ThrowingOpener opener;
    EXPECT_NO_THROW(mainwindow::OpenURL(opener, "http://www.wendryworks.example/"));
    // Without this check the test would also pass if the address were dropped before it reached
    // the opener. The exact count rules out a second attempt after the failure.
    EXPECT_EQ(opener.calls, 1);
}

} // namespace
