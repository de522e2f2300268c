/*
 * Converts text between UTF-8 and UTF-16, finds the message text for an error code, and converts
 * between system clock times and FILETIME. Both text conversions call the API twice, first to
 * measure and then to fill, and systemMessage returns its result through toUtf8.
 */
#include "platform/win32/win32_text.h"

#include <cstdint>

namespace platform {

std::wstring toWide(std::string_view utf8) {
    // The API treats a zero input length as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // With an explicit size no terminator is counted: the two bytes of "é" give a length of 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int size = static_cast<int>(utf16.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string systemMessage(DWORD error, HMODULE module) {
    wchar_t* buffer = nullptr;
    const auto format = [&](DWORD source, HMODULE from) {
        // With ALLOCATE_BUFFER the system stores the address of its own buffer in `buffer`, hence
        // the cast.
        return FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              from, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    };
    DWORD length = module ? format(FORMAT_MESSAGE_FROM_HMODULE, module) : 0;
    if (length == 0)
        length = format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr);
    if (length == 0)
        return "error " + std::to_string(error);
    // Copied before LocalFree, which releases the system's buffer.
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // Full stops and spaces go too: "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return toUtf8(text);
}

namespace {

using FileTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
/// The FILETIME ticks from 1601 to 1970, where the system clock starts.
constexpr FileTimeTicks ticks_before_1970{116444736000000000};

} // namespace

std::optional<FILETIME> toFileTime(std::chrono::system_clock::time_point time) {
    const FileTimeTicks ticks =
        std::chrono::duration_cast<FileTimeTicks>(time.time_since_epoch()) + ticks_before_1970;
    // A negative count would wrap to a huge unsigned value below.
    if (ticks.count() < 0)
        return std::nullopt;
    const auto value = static_cast<std::uint64_t>(ticks.count());
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

std::chrono::system_clock::time_point fromFileTime(const FILETIME& time) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const auto value = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    const FileTimeTicks ticks(static_cast<std::int64_t>(value));
    // 116444736010000000 ticks leave 10,000,000, one second after 1970.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(ticks - ticks_before_1970));
}

} // namespace platform
