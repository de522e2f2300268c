// What the windows of the Win32 window system tell assistive technology (a
// screen reader) over Microsoft Active Accessibility. The controls are drawn,
// not child windows, so each window answers WM_GETOBJECT for its client area
// with an IAccessible of its own whose children are simple elements: the
// controls worth reading, in reading order (top to bottom, then left to
// right), with what they are (text, link, graphic, progress bar), their text
// or value, where they are, and whether they are shown. There is no UI
// Automation provider: UI Automation clients reach these objects through the
// system's MSAA bridge.
//
// Data flow: the window system's window is a Source; its Server creates the
// object on the first WM_GETOBJECT and asks the Source afresh on every call,
// so nothing read can be stale. The window tells its Server what changed,
// and the Server raises the WinEvents that readers follow.
#pragma once

#include "platform/win32/win32_api.h"

#include <oleacc.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::accessibility {

/// {618736E0-3C3D-11CF-810C-00AA00389B71}. Written here rather than taken from
/// the import library, whose symbol MinGW resolves to a thunk instead of the GUID.
inline constexpr IID iid_accessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

enum class Role { Text, Link, Graphic, ProgressBar };

/// One control as a reader sees it.
struct Element {
    Role role = Role::Text;
    std::wstring name{};
    /// Progress bars: how full, "0%" to "100%"; empty for the others.
    std::wstring value{};
    /// In client pixels.
    RECT rect{};
    /// False when it or a control holding it is hidden.
    bool visible = true;
};

/// What a window tells about itself; asked on the window's own thread.
class Source {
public:
    virtual ~Source() = default;
    virtual HWND accessibleWindow() const = 0;
    /// The caption, or for a window without one what names it.
    virtual std::wstring accessibleName() const = 0;
    /// In reading order: element i is child id i + 1.
    virtual std::vector<Element> accessibleElements() const = 0;
    /// The element under `client_point` (client pixels), or none.
    virtual std::optional<std::size_t> accessibleElementAt(POINT client_point) const = 0;
    /// Follows the link `index` as a click would, once control is back in the
    /// message loop, so that the reader has its answer first. False when the
    /// element has no action or is hidden.
    virtual bool followLink(std::size_t index) = 0;
};

class ClientObject;

/// The accessible object of one window, created when first asked for.
class Server {
public:
    explicit Server(Source& source) : source_(source) {}
    /// The object outlives its window while readers hold it; from then on
    /// every call on it fails with RPC_E_DISCONNECTED.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// The answer to WM_GETOBJECT: the client object for OBJID_CLIENT, nullopt
    /// for any other object, which the system answers itself.
    std::optional<LRESULT> answer(WPARAM wparam, LPARAM lparam);

    /// The window's own name changed.
    void windowNameChanged() const;
    /// Element `index`'s name, value or visibility changed.
    void nameChanged(std::size_t index) const;
    void valueChanged(std::size_t index) const;
    void visibilityChanged(std::size_t index, bool visible) const;

private:
    Source& source_;
    ClientObject* object_ = nullptr;
};

} // namespace platform::accessibility
