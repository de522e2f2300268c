// What every text that reaches a label must be, whatever bytes the feed
// held; shared by the fuzzers, which abort with a message when one is not.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

enum class Lines {
    None,    ///< one-line label or link: no line break at all
    Allowed, ///< description: line breaks between paragraphs
};

/// Ends the run so that libFuzzer keeps the input; the message says which promise broke and
/// on which text, since a crash file alone does not tell which of the checks fired.
[[noreturn]] void fail(std::string_view what, std::string_view text, std::string_view detail = {});

/// Why `text` cannot be shown as it is, or nullptr. Decodes UTF-8 strictly (no overlong
/// forms, no surrogates, nothing past U+10FFFF) and refuses every C0 control but the line
/// break where one is allowed, DEL and the C1 controls.
const char* textFault(std::string_view text, Lines lines);

/// Labels fold every run of blanks and line breaks to a single one and trim the ends; a
/// blank or line break next to another, or at either end, means a run escaped the folding.
const char* foldFault(std::string_view text);

/// Fails unless `text` passes both checks.
void checkLabel(std::string_view what, const std::string& text, Lines lines);

} // namespace fuzz
