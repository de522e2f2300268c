/*
 * Converts between UTF-8 bytes and code points, one character at a time. decodeUtf8 reports
 * malformed input along with a length to skip, codePoints repeats it over a text and refuses the
 * whole at the first malformed sequence, and appendUtf8 does the reverse.
 */
#include "feed/utf8.h"

namespace feed {

// `at` must be inside `text`, as the first byte is read unchecked.
Decoded decodeUtf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t extra = 0;
    char32_t value = 0;
    // The second byte's range also rules out overlong forms, surrogates and values past
    // U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only encode values below 0x80, which take one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        // E0 9F BF would be 0x7FF, which fits two bytes, and ED A0 80 would be the surrogate
        // 0xD800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {replacement_character, 1, false};
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (at + k >= text.size())
            return {replacement_character, k, false};
        const auto next = static_cast<unsigned char>(text[at + k]);
        // The length k covers only the bytes accepted so far, so the offending byte is read again
        // as a possible lead.
        if (next < low || next > high)
            return {replacement_character, k, false};
        // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
        // The narrowed range applies to the second byte only.
        low = 0x80;
        high = 0xBF;
    }
    return {value, extra + 1};
}

std::optional<std::u32string> codePoints(std::string_view text) {
    std::u32string decoded;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded next = decodeUtf8(text, at);
        if (!next.valid)
            return std::nullopt;
        decoded += next.code_point;
        at += next.length;
    }
    return decoded;
}

// The size of the value picks the length, always the shortest form: 0xE9 gives C3 A9.
void appendUtf8(std::string& out, char32_t code_point) {
    const auto byte = [&out](char32_t value) { out += static_cast<char>(value); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

} // namespace feed
