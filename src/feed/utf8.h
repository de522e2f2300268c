// The program's one UTF-8 codec: reading one character at a time, whatever
// the bytes, or a whole text that must be UTF-8, and writing one character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace feed {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length;
    /// False when `code_point` is the U+FFFD that stands for bytes that are no UTF-8.
    bool valid = true;
};

/// The character that starts at `at` (inside `text`). A byte that starts no valid sequence,
/// and a sequence broken off, read as one U+FFFD over the bytes of their longest valid
/// beginning, so that a bad byte never takes the good ones after it along.
Decoded decodeUtf8(std::string_view text, std::size_t at);

/// The code points of `text`; nullopt when any of its bytes is not UTF-8 (overlong forms,
/// surrogates, values past U+10FFFF and a sequence broken off included).
std::optional<std::u32string> codePoints(std::string_view text);

/// `code_point` must be a Unicode scalar value (no surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t code_point);

} // namespace feed
