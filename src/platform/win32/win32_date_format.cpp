// Dates in the user's locale and time zone, as the system's settings say.
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <iterator>

namespace platform {
namespace {

class Win32DateFormat : public DateFormat {
public:
    std::string longDate(std::chrono::system_clock::time_point when) const override {
        const std::optional<FILETIME> file_time = toFileTime(when);
        SYSTEMTIME universal{};
        SYSTEMTIME local{};
        if (!file_time || !FileTimeToSystemTime(&*file_time, &universal) ||
            !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
            return {};
        wchar_t text[128];
        const int length = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_LONGDATE, &local, nullptr,
                                           text, static_cast<int>(std::size(text)), nullptr);
        if (length <= 0)
            return {};
        // The length counts the terminating null.
        return toUtf8(std::wstring_view(text, static_cast<std::size_t>(length - 1)));
    }
};

} // namespace

std::unique_ptr<DateFormat> makeWin32DateFormat() {
    return std::make_unique<Win32DateFormat>();
}

} // namespace platform
