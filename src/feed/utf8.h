// The UTF-8 that the display texts are made of: reading one character at a
// time, whatever the bytes, and writing one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace feed {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

/// The character that starts at `at` (inside `text`). A byte that starts no valid sequence,
/// and a sequence broken off, read as one U+FFFD over the bytes of their longest valid
/// beginning, so that a bad byte never takes the good ones after it along.
Decoded decodeUtf8(std::string_view text, std::size_t at);

/// `code_point` must be a Unicode scalar value (no surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t code_point);

} // namespace feed
