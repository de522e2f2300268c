#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

namespace platform {
namespace {

/// Owned by the active window, so that the box stays in front of it and the
/// window takes no input until the box is dismissed.
class Win32MessageBox : public MessageBox {
public:
    void showError(std::string_view text, std::string_view title) override {
        MessageBoxW(GetActiveWindow(), toWide(text).c_str(), toWide(title).c_str(),
                    MB_ICONERROR | MB_OK);
    }
};

} // namespace

std::unique_ptr<MessageBox> makeWin32MessageBox() {
    return std::make_unique<Win32MessageBox>();
}

} // namespace platform
