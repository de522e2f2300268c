// Starting another program of ours: its command line, which Windows hands over
// as one string for the program to split again.
#pragma once

#include <span>
#include <string>

namespace platform {

/// The command line whose splitting by the C runtime (and CommandLineToArgvW)
/// gives back each of `arguments` whole, the first being the program's path;
/// every argument is quoted, so that spaces, tabs, quotes and backslashes
/// arrive as they were. An argument cannot hold a NUL.
std::wstring commandLine(std::span<const std::wstring> arguments);

} // namespace platform
