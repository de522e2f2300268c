// The decoder that the tests without a toolkit use: what it knows, and how it
// replaces what is not UTF-8, since the windows' tests rely on both.
#include "support/utf8_latin1_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Latin1Decoder, KnowsUtf8AndLatin1Only) {
    const auto decoder = test_support::makeUtf8Latin1Decoder();
    for (const char* known : {"UTF-8", "utf-8", "ISO-8859-1", "iso-8859-1"})
        EXPECT_TRUE(decoder->readsAsciiAsAscii(known)) << known;
    // "UTF8" and the empty name check that the whole name is compared, not just a beginning.
    for (const char* unknown : {"UTF-16", "windows-1252", "UTF8", "", "latin1"})
        EXPECT_FALSE(decoder->readsAsciiAsAscii(unknown)) << unknown;
}

TEST(Utf8Latin1Decoder, ReplacesEachBrokenPartOfASequenceOnce) {
    const auto decoder = test_support::makeUtf8Latin1Decoder();
    const std::string r = "\uFFFD";
    struct Case {
        const char* what;
        std::string bytes;
        const char* encoding;
        bool cut;
        std::string text;
    };
    // The number of marks follows from where the check stops: after ED, A0 is above the 9F allowed
    // there, so ED, A0 and 80 get one each, while E6 97 is a sound start and gets one for both
    // bytes. In a new row, a hex escape takes in any hex digit after it, so a letter that follows
    // directly must lie outside a to f.
    const Case cases[] = {
        {"valid UTF-8 stays", "Caf\u00e9 \u65e5\u672c \U0001F600", "UTF-8", false,
         "Caf\u00e9 \u65e5\u672c \U0001F600"},
        {"a lone continuation byte", "a\x80z", "UTF-8", false, "a" + r + "z"},
        {"an overlong slash", "\xC0\xAF", "UTF-8", false, r + r},
        {"a surrogate", "\xED\xA0\x80", "UTF-8", false, r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "UTF-8", false, r + r + r + r},
        {"a character broken off inside", "\xE6\x97x", "UTF-8", false, r + "x"},
        {"a character cut at the end", "ab\xE6\x97", "UTF-8", false, "ab" + r},
        {"a character cut at the end, cut", "ab\xE6\x97", "UTF-8", true, "ab"},
        {"an invalid end is no cut character", "ab\xFF", "UTF-8", true, "ab" + r},
        {"an unknown name reads as UTF-8", "caf\xE9", "windows-1252", false, "caf" + r},
        {"Latin-1", "Caf\xE9 \xFF\x80", "ISO-8859-1", false, "Caf\u00e9 \u00ff\u0080"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since EXPECT_EQ lets the loop go on.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decoder->toUtf8(c.bytes, c.encoding, c.cut), c.text);
    }
}

} // namespace
