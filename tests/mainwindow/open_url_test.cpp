#include "mainwindow/open_url.h"

#include "support/recorders.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* feed_address = "http://www.wendryworks.example/feed.php?id=4";

struct LinkCase {
    const char* what;
    std::string text;
    std::string base;
    /// Empty: nothing may reach the opener.
    std::string opened;
};

std::vector<QUrl> openedBy(const std::string& text, const std::string& base) {
    test_support::RecordingLinkOpener opener;
    mainwindow::OpenURL(opener, text, base);
    return opener.opened;
}

void expectCases(const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.what << ": \"" << c.text.substr(0, 80) << "\" base \"" << c.base << "\"");
        const std::vector<QUrl> opened = openedBy(c.text, c.base);
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty()) << "opened " << opened.front().toString().toStdString();
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        const QUrl expected(QString::fromStdString(c.opened), QUrl::StrictMode);
        ASSERT_TRUE(expected.isValid());
        EXPECT_EQ(opened.front(), expected) << opened.front().toString().toStdString();
        EXPECT_EQ(opened.front().toEncoded(), expected.toEncoded());
    }
}

std::string longAddress(std::size_t length) {
    const std::string start = "http://www.wendryworks.example/";
    return start + std::string(length - start.size(), 'a');
}

/// `ascii` bytes of address followed by `accents` two-byte characters.
std::string accented(std::size_t ascii, int accents) {
    std::string address = longAddress(ascii);
    for (int i = 0; i < accents; ++i)
        address += "é";
    return address;
}

TEST(OpenURL, HandsOnAbsoluteWebAddressesUnchanged) {
    const std::string plain = "http://www.wendryworks.example/news.php?id=101";
    const std::string secure = "https://www.wendryworks.example/";
    const std::string query = "http://www.wendryworks.example/search?q=lathe&page=2#top";
    const std::string non_ascii = "https://www.wendryworks.example/straße/café?q=größe";
    const std::string port = "http://127.0.0.1:8080/feed.php?id=4";
    const std::string longest = longAddress(2048);
    expectCases({
        {"http", plain, "", plain},
        {"https", secure, "", secure},
        {"a query and a fragment", query, "", query},
        {"non-ASCII characters", non_ascii, "", non_ascii},
        {"a host with a port", port, "", port},
        {"an absolute link ignores the feed's address", secure, feed_address, secure},
        {"blanks and line breaks around it are trimmed", "  \t" + plain + " \r\n", "", plain},
        {"exactly 2 KB", longest, "", longest},
    });
}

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
    });
}

class ThrowingOpener : public platform::LinkOpener {
public:
    int calls = 0;
    void open(const QUrl&) override {
        ++calls;
        throw std::runtime_error("no handler for this address");
    }
};

TEST(OpenURL, AbsorbsAFailingOpener) {
    ThrowingOpener opener;
    EXPECT_NO_THROW(mainwindow::OpenURL(opener, "http://www.wendryworks.example/"));
    EXPECT_EQ(opener.calls, 1);
}

} // namespace
