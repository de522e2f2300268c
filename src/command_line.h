// The command line of an edition. Besides --help and --version the program
// takes no arguments; both are answered here, in portable code, before any
// window system starts, so that they work where no display can be opened.
#pragma once

#include "feed/edition.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace program {

/// The program's end, decided by its command line before it starts.
struct CommandLineAnswer {
    int status = 0;
    std::string out; ///< for standard output
    std::string err; ///< for standard error
};

/// The exit status of a command line that is wrong.
inline constexpr int usage_status = 2;

/// No arguments: nullopt, and the program starts. Otherwise the program ends here: an
/// argument that is not an option of the program is named on `err` with the status
/// usage_status, whatever else the line holds; else the first of --help and --version
/// has its text on `out`, with the status 0. On Windows "/?" asks for help too, and the help
/// names the copy's place there.
std::optional<CommandLineAnswer> answerCommandLine(std::span<const std::string_view> arguments,
                                                   const feed::Edition& edition);

} // namespace program
