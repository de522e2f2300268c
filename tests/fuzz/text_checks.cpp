/*
 * Checks texts meant for labels and ends the process with a report on the first fault. checkLabel
 * runs textFault, for encoding and control characters, and then foldFault, for blanks; both return
 * a fixed message, or null if they find nothing. fail prints the message with the escaped text and
 * aborts, which a fuzzer records as a crash. The UTF-8 decoding is done here by hand, independent
 * of the feed codec.
 */
#include "text_checks.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// Quotes and backslashes are escaped too, so the output is unambiguous: the bytes of "é" appear as
// \xC3\xA9.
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

} // namespace

[[noreturn]] void fail(std::string_view what, std::string_view text, std::string_view detail) {
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    std::fprintf(stderr, "\nfuzzer: %.*s\n  text (%zu bytes): ", static_cast<int>(what.size()),
                 what.data(), text.size());
    printEscaped(text);
    if (!detail.empty()) {
        std::fputs("\n  ", stderr);
        printEscaped(detail);
    }
    std::fputc('\n', stderr);
    std::abort();
}

// The index stands at the start of a character on every round, and the first fault ends the scan.
const char* textFault(std::string_view text, Lines lines) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t code_point = lead;
        // The least value that needs this length. C0 AF decodes to 0x2F, below 0x80, and is
        // therefore overlong.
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
        // Must come before the loop, which reads the continuation bytes without a bounds check.
        if (text.size() - i < length)
            return "not UTF-8: the last character is cut off";
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return "not UTF-8: a character misses a continuation byte";
            // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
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
        // Tested before the control range, which would otherwise catch the line break even where
        // it is allowed.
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

// Blanks and line breaks count alike, so a blank next to a line break is also a run.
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

} // namespace fuzz
