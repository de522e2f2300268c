// The UTF-8 codec at the edges of each form: the first and last value of
// every length, the forms that are no UTF-8 (overlong, surrogates, past
// U+10FFFF, broken off), and how much of a bad sequence one U+FFFD takes.
#include "feed/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using feed::replacement_character;

// The length tells a reader how far to move on. It is at least 1 even for a bad sequence, so a
// loop over damaged text still advances.
TEST(Utf8Codec, DecodingReadsEachFormAndReplacesTheLongestValidBeginningOfABadOne) {
    // The valid flag is needed beside the code point, because a genuine U+FFFD in the text decodes
    // to the same value as a replacement.
    struct Case {
        const char* what;
        std::string bytes;
        char32_t code_point;
        std::size_t length;
        bool valid;
    };
    // In E2 82 41 the 82 may follow E2 but 41 may not come third, so the replacement takes two
    // bytes and leaves the "A" to be read. In ED A0 80 the A0 already cannot follow ED, so only
    // the lead is taken.
    for (const Case& c : {
             // Naming the type in the first row gives the list its element type, which bare braces
             // could not.
             Case{"ASCII", "A", U'A', 1, true},
             {"the last one-byte value", "\x7f", 0x7F, 1, true},
             {"the first two-byte value", "\xc2\x80", 0x80, 2, true},
             {"the last two-byte value", "\xdf\xbf", 0x7FF, 2, true},
             {"the first three-byte value", "\xe0\xa0\x80", 0x800, 3, true},
             {"the last value before the surrogates", "\xed\x9f\xbf", 0xD7FF, 3, true},
             {"the first value after them", "\xee\x80\x80", 0xE000, 3, true},
             {"U+FFFD itself", "\xef\xbf\xbd", replacement_character, 3, true},
             {"the first four-byte value", "\xf0\x90\x80\x80", 0x10000, 4, true},
             {"the last value", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
             {"a lone continuation byte", "\x80", replacement_character, 1, false},
             {"an overlong two-byte lead", "\xc0\xaf", replacement_character, 1, false},
             {"the other overlong two-byte lead", "\xc1\xbf", replacement_character, 1, false},
             {"an overlong three-byte form", "\xe0\x9f\xbf", replacement_character, 1, false},
             {"an encoded surrogate", "\xed\xa0\x80", replacement_character, 1, false},
             {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", replacement_character, 1, false},
             {"past U+10FFFF", "\xf4\x90\x80\x80", replacement_character, 1, false},
             {"a lead past F4", "\xf5\x80\x80\x80", replacement_character, 1, false},
             {"FF", "\xff", replacement_character, 1, false},
             {"two of three bytes, then ASCII",
              "\xe2\x82"
              "A",
              replacement_character, 2, false},
             {"three of four bytes at the end", "\xf0\x9f\x98", replacement_character, 3, false},
             {"a lead alone at the end", "\xc3", replacement_character, 1, false},
         }) {
        SCOPED_TRACE(c.what);
        const feed::Decoded decoded = feed::decodeUtf8(c.bytes, 0);
        EXPECT_EQ(decoded.code_point, c.code_point);
        EXPECT_EQ(decoded.length, c.length);
        EXPECT_EQ(decoded.valid, c.valid);
    }
}

// Unlike decodeUtf8, codePoints replaces nothing. An empty text gives an empty string, not
// nullopt, and a genuine U+FFFD is accepted.
TEST(Utf8Codec, CodePointsAreTheWholeTextsOrNothingWhenAnyByteIsNoUtf8) {
    EXPECT_EQ(feed::codePoints(""), std::u32string());
    EXPECT_EQ(feed::codePoints("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd"),
              std::u32string(U"a\u00e9\u20ac\U0001F600\uFFFD"));
    // The literal is split before "b" because the hexadecimal escape would otherwise swallow it as
    // another digit.
    for (const std::string bad : {"caf\xc3", "\xc0\xaf",
                                  "a\xed\xa0\x80"
                                  "b",
                                  "\xf4\x90\x80\x80", "ok\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(feed::codePoints(bad), std::nullopt);
    }
}

TEST(Utf8Codec, AppendingWritesWhatDecodeUtf8Reads) {
    // The pairs 7F/80, 7FF/800 and FFFF/10000 are where the length grows by a byte. U+0000 must
    // become one zero byte and not an empty string.
    for (const char32_t code_point : {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\ud7ff',
                                      U'\ue000', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
        SCOPED_TRACE(static_cast<unsigned>(code_point));
        std::string bytes;
        feed::appendUtf8(bytes, code_point);
        const feed::Decoded decoded = feed::decodeUtf8(bytes, 0);
        EXPECT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.code_point, code_point);
        // Equal lengths show that nothing was appended beyond the one character.
        EXPECT_EQ(decoded.length, bytes.size());
    }
}

} // namespace
