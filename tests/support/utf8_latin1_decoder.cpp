/*
 * Decodes bytes to UTF-8 by one of two routes. toUtf8 sends ISO-8859-1 input through appendUtf8 a
 * byte at a time, which has no invalid case, and hands anything else to fromUtf8, which copies
 * whole characters and replaces broken ones. fromUtf8 asks sequenceOf what a lead byte demands,
 * then checks the bytes after it. The decoder holds no state, so a character split between two
 * calls is not joined.
 */
#include "support/utf8_latin1_decoder.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace test_support {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Compares without regard to case and over the full length, so "UTF8" does not match "UTF-8". The
// casts keep toupper from getting a negative char, which is undefined.
bool named(std::string_view encoding, std::string_view name) {
    return std::equal(encoding.begin(), encoding.end(), name.begin(), name.end(),
                      [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                      });
}

void appendUtf8(std::string& out, unsigned char latin1) {
    if (latin1 < 0x80) {
        out.push_back(static_cast<char>(latin1));
        return;
    }
    // A Latin-1 byte is its own code point, so two bytes are enough: 0xE9 gives 0xC0 | 3 = 0xC3,
    // then 0x80 | 0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (latin1 >> 6)));
    out.push_back(static_cast<char>(0x80 | (latin1 & 0x3F)));
}

/// The bytes of one character that starts with `lead`, and the range its second byte must
/// lie in (which rules out overlong forms, surrogates and values past U+10FFFF); 0 when
/// `lead` starts none.
struct Sequence {
    int length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

Sequence sequenceOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    // Must come before the 0xE1 to 0xEF test, which also covers 0xED and would let surrogates
    // through.
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4};
    return {};
}

std::string fromUtf8(std::string_view bytes, bool cut) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++at;
            continue;
        }
        const Sequence sequence = sequenceOf(lead);
        std::size_t valid = 1; // bytes of the sequence that are right so far
        while (sequence.length > 0 && valid < static_cast<std::size_t>(sequence.length) &&
               at + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[at + valid]);
            const unsigned char low = valid == 1 ? sequence.second_low : 0x80;
            const unsigned char high = valid == 1 ? sequence.second_high : 0xBF;
            if (next < low || next > high)
                break;
            ++valid;
        }
        if (sequence.length > 0 && valid == static_cast<std::size_t>(sequence.length)) {
            out.append(bytes.substr(at, valid));
        } else if (cut && sequence.length > 0 && at + valid == bytes.size()) {
            // The input ran out before a byte proved wrong, so the tail is dropped. A final 0xFF
            // has length 0 and is replaced instead.
            return out;
        } else {
            out.append(replacement);
        }
        // At least 1, so the loop advances. A byte that failed the check is not counted and is
        // read again as a lead: E6 97 78 becomes one U+FFFD, then "x".
        at += valid;
    }
    return out;
}

class Utf8Latin1Decoder : public platform::TextDecoder {
public:
    bool readsAsciiAsAscii(std::string_view encoding) const override {
        return named(encoding, "UTF-8") || named(encoding, "ISO-8859-1");
    }

    std::string toUtf8(std::string_view bytes, std::string_view encoding, bool cut) const override {
        if (!named(encoding, "ISO-8859-1"))
            return fromUtf8(bytes, cut);
        std::string out;
        out.reserve(bytes.size());
        for (char c : bytes)
            appendUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
};

} // namespace

std::unique_ptr<platform::TextDecoder> makeUtf8Latin1Decoder() {
    return std::make_unique<Utf8Latin1Decoder>();
}

} // namespace test_support
