// The code-page decoder: the encodings that feeds declare, by their IANA names
// and aliases, and the same fallbacks as the Linux decoder.
#include "platform/win32/win32_services.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Built at the first call and kept until the program ends, so the returned reference stays valid
// and the tests share one decoder.
const platform::TextDecoder& decoder() {
    static const auto instance = platform::makeWin32TextDecoder();
    return *instance;
}

TEST(Win32TextDecoder, DecodesTheDeclaredEncodings) {
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string utf8;
        // With a number here the row is skipped when the system lacks that code page; with zero
        // the row has to decode everywhere.
        UINT code_page = 0; ///< one that not every system has (Wine 8 lacks these)
    };
    // The s suffix on the UTF-16 rows keeps their zero bytes. In the last row the leading FF FE is
    // a byte order mark: it selects little-endian and is absent from the expected text. Byte 80 is
    // U+0080 in ISO-8859-1 but the euro sign in Windows-1252, so the two names must not be treated
    // as one.
    for (const Case& c : std::vector<Case>{
             {"UTF-8", "caf\xC3\xA9", "caf\u00e9"},
             {"utf8", "\xE2\x82\xAC", "\u20ac"},
             {"ISO-8859-1", "caf\xE9 \x80", "caf\u00e9 \u0080"},
             {"latin1", "\xFF", "\u00ff"},
             {"ISO-8859-2", "\xB1", "\u0105"},
             {"ISO-8859-5", "\xD0", "\u0430"},
             {"ISO-8859-7", "\xE1", "\u03b1"},
             {"ISO-8859-9", "\xFD", "\u0131"},
             {"ISO-8859-15", "\xA4", "\u20ac"},
             {"windows-1250", "\x8A", "\u0160"},
             {"windows-1251", "\xE0", "\u0430"},
             {"Windows-1252", "\x80\x93", "\u20ac\u201c"},
             {"cp1252", "\x85", "\u2026"},
             {"windows-1253", "\xE1", "\u03b1"},
             {"windows-1256", "\xC7", "\u0627"},
             {"KOI8-R", "\xC1", "\u0430"},
             {"KOI8-U", "\xA4", "\u0454"},
             {"Shift_JIS", "\x82\xA0", "\u3042"},
             {"EUC-JP", "\xA4\xA2\xA1\xDD", "\u3042\u2212"},
             {"ISO-2022-JP", "\x1B$B$\"\x1B(B", "\u3042", 50220},
             {"GB2312", "\xC4\xE3", "\u4f60"},
             {"GBK", "\x81\x40", "\u4e02"},
             {"GB18030", "\x81\x30\x81\x30", "\u0080", 54936},
             {"Big5", "\xA4\xA4", "\u4e2d"},
             {"EUC-KR", "\xB0\xA1", "\uac00"},
             {"US-ASCII", "ab", "ab"},
             {"UTF-16LE", "a\0\xAC\x20"s, "a\u20ac"},
             {"UTF-16BE", "\0a\x20\xAC"s, "a\u20ac"},
             {"UTF-16",
              "\xFF\xFE"
              "a\0"s,
              "a"},
         }) {
        SCOPED_TRACE(c.encoding);
        // A missing code page is printed, not failed, so the output still shows which encodings
        // went unchecked.
        if (c.code_page != 0 && !IsValidCodePage(c.code_page)) {
            std::printf("not checked: this system has no code page %u for %s\n", c.code_page,
                        c.encoding);
            continue;
        }
        EXPECT_EQ(decoder().toUtf8(c.bytes, c.encoding, false), c.utf8);
    }
}

TEST(Win32TextDecoder, FallsBackLikeTheLinuxDecoder) {
    // Unknown names read as UTF-8; invalid bytes become U+FFFD.
    EXPECT_EQ(decoder().toUtf8("caf\xC3\xA9", "x-no-such-encoding", false), "caf\u00e9");
    // C3 opens a two-byte character, but "(" cannot continue it: only C3 is replaced and "(" is
    // kept.
    EXPECT_EQ(decoder().toUtf8("a\xC3(b", "UTF-8", false), "a\ufffd(b");
    EXPECT_EQ(decoder().toUtf8("a\xFF", "UTF-8", false), "a\ufffd");
    EXPECT_EQ(decoder().toUtf8("a\x80", "US-ASCII", false), "a\ufffd");
    // 82 A0 is a whole character; the second 82 is a lead byte with nothing after it.
    EXPECT_EQ(decoder().toUtf8("\x82\xA0\x82", "Shift_JIS", false), "\u3042\ufffd");
    // A character split by a cut is dropped instead.
    EXPECT_EQ(decoder().toUtf8("caf\xC3", "UTF-8", true), "caf");
    // The same bytes as above; only the last argument, which says that the input was cut, decides
    // between dropping and U+FFFD.
    EXPECT_EQ(decoder().toUtf8("caf\xC3", "UTF-8", false), "caf\ufffd");
    EXPECT_EQ(decoder().toUtf8("\x82\xA0\x82", "Shift_JIS", true), "\u3042");
    // Three bytes: 61 00 is "a", and the lone 62 is half a code unit, which goes as the split end.
    EXPECT_EQ(decoder().toUtf8("a\0b"s, "UTF-16LE", true), "a");
}

// UTF-16 spends two bytes on an ASCII character, so it answers false. An unknown name does too,
// although toUtf8 falls back to UTF-8 for it.
TEST(Win32TextDecoder, KnowsWhichEncodingsReadAsciiAsAscii) {
    for (const char* encoding : {"UTF-8", "iso-8859-1", "windows-1252", "KOI8-R", "Shift_JIS",
                                 "EUC-JP", "GBK", "Big5", "EUC-KR", "US-ASCII"}) {
        SCOPED_TRACE(encoding);
        EXPECT_TRUE(decoder().readsAsciiAsAscii(encoding));
    }
    for (const char* encoding : {"UTF-16", "UTF-16LE", "UTF-16BE", "x-no-such-encoding", ""}) {
        SCOPED_TRACE(encoding);
        EXPECT_FALSE(decoder().readsAsciiAsAscii(encoding));
    }
}

} // namespace
