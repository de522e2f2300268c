// The edge between the program's UTF-8 and the Windows API's UTF-16, and the
// system's own words for an error code.
#pragma once

#include "platform/win32/win32_api.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// UTF-16 for the API; invalid UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
/// UTF-8 for the program; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view utf16);
/// FormatMessageW's text for `error` (from `module`'s message table when it has
/// one for it, else the system's), without the trailing line break; "error N" when there is
/// no text for it.
std::string systemMessage(DWORD error, HMODULE module = nullptr);

/// The system clock's time as a FILETIME (100 ns since 1601, UTC); none before 1601.
std::optional<FILETIME> toFileTime(std::chrono::system_clock::time_point time);
/// A FILETIME as the system clock's time.
std::chrono::system_clock::time_point fromFileTime(const FILETIME& time);

} // namespace platform
