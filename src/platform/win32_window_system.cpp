// The window system over the Win32 API. Each loaded window is one top-level
// window; its controls are not windows of their own but rectangles that the
// window draws with GDI in their stacking order (so a label without a
// background really shows what lies below it) and hit-tests for clicks and
// the cursor. Lengths are kept in twips, as set, and turned into pixels at
// the window's monitor DPI only when drawn or handed to Windows.
#include "platform/win32_window_system.h"

#include "platform/errors.h"
#include "platform/win32_accessibility.h"
#include "platform/win32_resources.h"
#include "platform/win32_text.h"
#include "platform/win32_timer.h"
#include "platform/window_table.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// There are 1440 twips to the inch, so the result is inches times DPI, rounded to the nearest
// pixel with halves away from zero: 15 twips are 1 pixel at 96 DPI, and 1.5, so 2 pixels, at 144.
int twipsToPixels(Twips twips, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / 1440.0));
}

// The inverse, but without rounding to whole twips here: 1 pixel is 15 twips at 96 DPI and 10 at
// 144. Converting the result back at the same DPI gives the same pixel count, which sized() relies
// on.
Twips pixelsToTwips(int pixels, UINT dpi) {
    return static_cast<Twips>(static_cast<double>(pixels) * 1440.0 / dpi);
}

namespace {

// Messages from WM_APP up are free for a program's own use. A tick goes to the form's window with
// the timer control's id in wparam; bury_message goes to the hidden window of the window system.
constexpr UINT tick_message = WM_APP + 1;
constexpr UINT bury_message = WM_APP + 2;
/// A link followed by assistive technology; wparam is the control's id.
constexpr UINT follow_message = WM_APP + 3;
constexpr const wchar_t* form_class = L"prjRssForm";
constexpr const wchar_t* system_class = L"prjRssWindowSystem";
/// A picture box's sunken border on each side, 2 pixels at 96 DPI.
constexpr Twips picture_box_border = 30;

HINSTANCE module() {
    return GetModuleHandleW(nullptr);
}

// System colours are looked up at each call and not stored, so a repaint after a change of scheme
// picks up the new ones. An enumerator without a case ends as 0, which is black.
COLORREF resolve(const Colour& colour) {
    if (const auto* rgb = std::get_if<Rgb>(&colour))
        return RGB(rgb->red, rgb->green, rgb->blue);
    switch (std::get<SystemColour>(colour)) {
    case SystemColour::ButtonFace:
        return GetSysColor(COLOR_BTNFACE);
    case SystemColour::ButtonText:
        return GetSysColor(COLOR_BTNTEXT);
    case SystemColour::WindowText:
        return GetSysColor(COLOR_WINDOWTEXT);
    case SystemColour::ActiveBorder:
        return GetSysColor(COLOR_ACTIVEBORDER);
    case SystemColour::Highlight:
        return GetSysColor(COLOR_HIGHLIGHT);
    }
    return 0;
}

} // namespace

// Without high contrast the designed colour is used as it is. With it the design is set aside and
// the ink, meaning the part that is being drawn, picks a colour from the user's scheme; the
// designed colour is then only the fallback for an ink without a case.
COLORREF inkColour(Ink ink, const Colour& designed, bool high_contrast) {
    if (!high_contrast)
        return resolve(designed);
    switch (ink) {
    case Ink::Background:
        return GetSysColor(COLOR_WINDOW);
    case Ink::Text:
    case Ink::Line:
        return GetSysColor(COLOR_WINDOWTEXT);
    case Ink::Link:
        return GetSysColor(COLOR_HOTLIGHT);
    case Ink::Bar:
        return GetSysColor(COLOR_HIGHLIGHT);
    }
    return resolve(designed);
}

namespace {

/// Whether the user has turned high contrast on.
bool highContrastOn() {
    HIGHCONTRASTW settings{};
    settings.cbSize = sizeof settings;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof settings, &settings, 0) &&
           (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The question goes through this pointer so that it can be swapped. A window asks when it is
// constructed and again on WM_SYSCOLORCHANGE or WM_SETTINGCHANGE, and keeps the answer in between.
bool (*high_contrast_query)() = highContrastOn;
} // namespace

// A null query restores the real one. Windows already loaded keep the answer they hold until one
// of the two settings messages reaches them.
void askHighContrastWith(bool (*query)()) {
    high_contrast_query = query ? query : highContrastOn;
}

namespace {

// FillRect leaves out the right and bottom edges, which matches the half-open rectangles that
// rect() returns, so neighbours do not paint over each other.
void fill(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// DT_NOPREFIX keeps an ampersand in a text as a character instead of underlining the next one. A
// single line is for labels that size themselves to their text; other labels wrap at word ends.
UINT drawTextFlags(Alignment alignment, bool single_line) {
    UINT flags = DT_NOPREFIX | DT_TOP | (single_line ? DT_SINGLELINE : DT_WORDBREAK);
    switch (alignment) {
    case Alignment::Left:
        return flags | DT_LEFT;
    case Alignment::Centre:
        return flags | DT_CENTER;
    case Alignment::Right:
        return flags | DT_RIGHT;
    }
    return flags;
}

/// A decoded picture as a device-independent bitmap.
struct Picture {
    // Owned by this object and deleted with it. Copying is disabled because two copies would
    // delete the same bitmap.
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
    /// Picture pixels per logical pixel: 2 for an "@2x" picture.
    int scale = 1;
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        if (bitmap)
            DeleteObject(bitmap);
    }
};

/// ":/logos/wendry.jpg" is the BITMAP resource LOGOS_WENDRY_JPG (see
/// win32_resources.rc.in, which names them so).
std::wstring resourceName(const std::string& path) {
    std::string name = path.rfind(":/", 0) == 0 ? path.substr(2) : path;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        if (c >= 'a' && c <= 'z')
            return static_cast<char>(c - 'a' + 'A');
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return kept ? static_cast<char>(c) : '_';
    });
    return toWide(name);
}

/// The picture from the executable's resources, where the build keeps it
/// decoded already, so that no image decoder is loaded before the first
/// paint; nullptr when the resource is missing, which shows nothing, like an
/// empty image.
std::unique_ptr<Picture> loadPicture(const std::string& path) {
    // Held in a unique_ptr from the start, so the early return below also frees a bitmap that
    // loaded but reports no usable size. The scale stays 1 here; LoadedWindow::picture sets it for
    // a doubled picture.
    auto picture = std::make_unique<Picture>();
    picture->bitmap = static_cast<HBITMAP>(
        LoadImageW(module(), resourceName(path).c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    BITMAP size{};
    if (!picture->bitmap || !GetObjectW(picture->bitmap, sizeof size, &size) || size.bmWidth <= 0 ||
        size.bmHeight <= 0)
        return nullptr;
    picture->width = size.bmWidth;
    picture->height = size.bmHeight;
    return picture;
}

} // namespace

std::string pictureResource(const std::string& path, UINT dpi) {
    if (dpi <= USER_DEFAULT_SCREEN_DPI)
        return path;
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name and is no extension, so such a path has
    // no place for the "@2x".
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    std::string doubled = path.substr(0, dot) + "@2x" + path.substr(dot);
    // This only looks the resource up; nothing is loaded or decoded yet.
    const bool held = FindResourceW(module(), resourceName(doubled).c_str(), RT_BITMAP) != nullptr;
    return held ? doubled : path;
}

std::string fontFamilyFor(const std::string& family,
                          const std::function<bool(const std::string&)>& installed) {
    if (installed(family))
        return family;
    struct StandIns {
        const char* designed;
        std::vector<std::string> families;
    };
    static const std::vector<StandIns> table{
        {"Century Gothic", {"URW Gothic", "Verdana", "DejaVu Sans"}},
        {"Arial", {"Liberation Sans", "Arimo"}},
    };
    for (const StandIns& row : table) {
        // The comparison ignores case, as Windows does with font names, so "arial" finds the row
        // for "Arial".
        if (lstrcmpiA(row.designed, family.c_str()) != 0)
            continue;
        for (const std::string& stand_in : row.families) {
            if (installed(stand_in))
                return stand_in;
        }
    }
    return family;
}

// Enumerates the fonts with this face name in any character set; the callback runs only if there
// is one. It has no captures, as a C callback requires, so the flag travels through the LPARAM.
bool fontInstalled(const std::string& family) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // Cuts the name to the 31 characters and terminator that lfFaceName can hold.
    lstrcpynW(wanted.lfFaceName, toWide(family).c_str(), LF_FACESIZE);
    HDC dc = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found_flag) -> int {
            *reinterpret_cast<bool*>(found_flag) = true;
            // Zero ends the enumeration, since one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

HCURSOR handCursor(UINT dpi) {
    // Loaded once per DPI and kept: the cursor stays in use while any window shows it.
    static std::map<UINT, HCURSOR> cursors;
    // A new DPI creates a null entry that is filled below. If loading fails the entry stays null,
    // and the next call tries again.
    HCURSOR& cursor = cursors[dpi];
    if (!cursor) {
        // The cursor is 32 pixels at 96 DPI and grows with it: 48 at 144, 64 at 192.
        const int size = MulDiv(32, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
        cursor = static_cast<HCURSOR>(
            LoadImageW(module(), MAKEINTRESOURCEW(RSS_CURSOR_HAND), IMAGE_CURSOR, size, size, 0));
    }
    return cursor;
}

namespace {

class Win32WindowSystem;
class LoadedWindow;

// One control of a LoadedWindow, which owns it. It holds the current text, geometry and
// visibility, starting from the definition, and keeps lengths in the units of its container;
// rect() turns them into client pixels when needed. Its setters store the value, invalidate the
// window and report to assistive technology; drawing happens later, when the window paints.
class Win32Control : public Control {
public:
    Win32Control(LoadedWindow& window, const ControlDef& definition, WPARAM id);

    const ControlDef& definition() const { return def_; }
    Win32Control* container() const { return container_; }
    void placeIn(Win32Control* container);
    TickTimer* timer() const { return timer_.get(); }
    // The control's index in the window's list, given by build(). Tick and link messages carry it
    // in wparam, and the window looks the control up by it.
    WPARAM id() const { return id_; }
    HWND windowHandle() const;
    LoadedWindow& window() const { return window_; }
    void stopTimer() {
        if (timer_)
            timer_->stop();
    }

    /// Where it is drawn, in client pixels; for a line the box around its ends.
    RECT rect() const;
    /// Where the children of a frame or picture box sit and are clipped to.
    RECT childArea() const;
    void paint(HDC dc) const;
    /// Images: where `picture` is drawn, in client pixels.
    RECT pictureTarget(const Picture& picture) const;
    const std::string& text() const { return text_; }
    /// Shown, and so is every container holding it.
    bool shown() const { return visible_ && (!container_ || container_->shown()); }
    // The bar has no value of its own: how far its children reach across it is the progress, as
    // percent() works out.
    bool isProgressBar() const {
        return def_.kind == ControlKind::PictureBox && def_.role == ControlRole::ProgressBar;
    }
    /// Progress bars: how far, 0 to 100 percent, the children reach across.
    long percent() const;
    /// The percent last told to assistive technology, so that only changes are told.
    long reported_percent = -1;

    std::string caption() const override { return text_; }
    void setCaption(std::string_view text) override;
    // Kept only: the accessible object offers no address for a link.
    std::string linkTarget() const override { return link_target_; }
    void setLinkTarget(std::string_view address) override { link_target_ = std::string(address); }
    Twips left() const override { return left_; }
    void setLeft(Twips value) override { set(left_, value); }
    Twips top() const override { return top_; }
    void setTop(Twips value) override { set(top_, value); }
    Twips width() const override { return width_; }
    void setWidth(Twips value) override { set(width_, value); }
    Twips height() const override { return height_; }
    void setHeight(Twips value) override { set(height_, value); }
    Twips x1() const override { return x1_; }
    Twips y1() const override { return y1_; }
    void setY1(Twips value) override { set(y1_, value); }
    Twips x2() const override { return x2_; }
    void setX2(Twips value) override { set(x2_, value); }
    Twips y2() const override { return y2_; }
    void setY2(Twips value) override { set(y2_, value); }
    bool visible() const override { return visible_; }
    void setVisible(bool value) override;
    // Reports whether a timer runs. A control of another kind has no timer and gives false,
    // whatever was set.
    bool enabled() const override { return timer_ && timer_->running(); }
    void setEnabled(bool value) override;

private:
    // Shared by the geometry setters; `field` is one of this control's own lengths.
    void set(Twips& field, Twips value);
    /// Twips of this control's units, across and down, inside its container.
    Twips unitsX(Twips units) const { return units * twips_per_unit_x_; }
    Twips unitsY(Twips units) const { return units * twips_per_unit_y_; }
    POINT origin() const;

    // The window owns its controls and clears them first in its destructor, so this reference
    // holds for the control's whole life.
    LoadedWindow& window_;
    ControlDef def_;
    WPARAM id_;
    // Not owned: another control in the same window's list, or null for a control that lies
    // directly on the window.
    Win32Control* container_ = nullptr;
    // Stays 1, meaning plain twips, unless the container is a picture box with a scale of its own;
    // see placeIn().
    float twips_per_unit_x_ = 1;
    float twips_per_unit_y_ = 1;
    // Set for controls of kind Timer and null for the others, so the methods use it as the test
    // for being a timer.
    std::unique_ptr<TickTimer> timer_;
    Twips left_, top_, width_, height_;
    Twips x1_, y1_, x2_, y2_;
    std::string text_;
    std::string link_target_;
    bool visible_;
};

// One loaded form with its top-level window, and the owner of its controls, fonts, pictures and
// icons. Windows messages come in through formProcedure to handle(), which paints, hit-tests and
// turns them into form events; these run through the window system's dispatch. It is also the
// source from which the accessibility server reads names, elements and positions.
class LoadedWindow : public Window, private accessibility::Source {
public:
    LoadedWindow(Win32WindowSystem& system, std::unique_ptr<Form> form);
    ~LoadedWindow() override;

    Form& form() { return *form_; }
    HWND handle() const { return hwnd_; }
    /// The window's handle from its first message on, before CreateWindowExW returns.
    void adopt(HWND hwnd) { hwnd_ = hwnd; }
    const std::string& name() const { return form_->definition().name; }
    bool shownOnce() const { return shown_once_; }
    void markShown() { shown_once_ = true; }
    UINT dpi() const { return dpi_; }
    // Called when the window is closed or the program fails, because the object lives on for a
    // while after that and should not go on ticking.
    void stopTimers() {
        for (auto& control : controls_)
            control->stopTimer();
    }
    // Only marks the whole client area as out of date; painting comes with a later WM_PAINT, so
    // several changes in one handler cost one drawing. No erase is asked for because paint()
    // covers the full area.
    void redraw() const { InvalidateRect(hwnd_, nullptr, FALSE); }
    HFONT fontFor(const std::optional<Font>& font);
    const Picture* picture(const std::string& path);
    /// How `designed` is drawn in this window now.
    COLORREF colour(Ink ink, const Colour& designed) const {
        return inkColour(ink, designed, high_contrast_);
    }
    /// The controls that `container` holds.
    std::vector<const Win32Control*> children(const Win32Control& container) const {
        // Direct children only, in definition order; what lies deeper is found by asking a child
        // in turn.
        std::vector<const Win32Control*> held;
        for (const auto& control : controls_) {
            if (control->container() == &container)
                held.push_back(control.get());
        }
        return held;
    }

    std::string caption() const override { return caption_; }
    void setCaption(std::string_view text) override {
        caption_ = std::string(text);
        SetWindowTextW(hwnd_, toWide(text).c_str());
        accessible_.windowNameChanged();
    }
    Twips width() const override { return width_; }
    void setWidth(Twips value) override;
    Twips height() const override { return height_; }
    void setHeight(Twips value) override;
    // Asked of Windows each time. last_state_ is something else: the state that sized() saw last,
    // kept to notice a change.
    WindowState state() const override {
        if (IsIconic(hwnd_))
            return WindowState::Minimized;
        if (IsZoomed(hwnd_))
            return WindowState::Maximized;
        return WindowState::Normal;
    }
    bool visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
    // Index -1 stands for a control that is not part of an array, so this finds "name" but not
    // "name(0)".
    Control& control(std::string_view name) override { return control(name, -1); }
    Control& control(std::string_view name, int index) override {
        for (auto& control : controls_) {
            if (control->definition().name == name && control->definition().index == index)
                return *control;
        }
        std::string what(name);
        if (index >= 0)
            what += "(" + std::to_string(index) + ")";
        // A name or index that the form does not define is an error for the caller and never
        // yields null. The message shows an array index in brackets, as in "box(3)".
        throw Error(ErrorKind::OutOfRange,
                    "the window " + this->name() + " has no control " + what);
    }
    // Counts the elements of a control array. A single control outside an array has a negative
    // index and gives 0.
    int count(std::string_view name) const override {
        return static_cast<int>(
            std::count_if(controls_.begin(), controls_.end(), [&](const auto& c) {
                return c->definition().name == name && c->definition().index >= 0;
            }));
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    /// What assistive technology is told when a control's text, geometry or visibility changed.
    void textChanged(const Win32Control& control) const;
    void geometryChanged(const Win32Control& control) const;
    void visibilityChanged(const Win32Control& control) const;

private:
    /// The controls that assistive technology reads, in reading order: labels,
    /// images and progress bars (not what lies inside one); lines, timers and
    /// the frames and boxes that only hold others are left out.
    std::vector<const Win32Control*> readingOrder() const;
    std::optional<std::size_t> readingIndex(const Win32Control& control) const;
    HWND accessibleWindow() const override { return hwnd_; }
    std::wstring accessibleName() const override;
    std::vector<accessibility::Element> accessibleElements() const override;
    std::optional<std::size_t> accessibleElementAt(POINT client_point) const override;
    bool followLink(std::size_t index) override;
    void click(const Win32Control& control);

    void build();
    DWORD style() const;
    DWORD extendedStyle() const;
    /// Pixels that the frame adds to the client area, across and down.
    SIZE frameExtra() const;
    void resizeOuter();
    void sized(UINT kind, SIZE client);
    void dpiChanged(UINT dpi, const RECT& suggested);
    /// The designed minimum outer size at the window's DPI, so that a drag
    /// stops there rather than jumping back after Form_Resize.
    void keepMinimum(MINMAXINFO& limits) const;
    void loadIcons();
    void paint();
    void paintChildren(HDC dc, const Win32Control* container) const;
    /// The topmost shown control under `point` that takes the mouse; lines do not.
    Win32Control* hit(POINT point) const;

    Win32WindowSystem& system_;
    std::unique_ptr<Form> form_;
    HWND hwnd_ = nullptr;
    // The DPI of the monitor the window is on. Fonts, pictures and icons are made for this value,
    // so dpiChanged() renews them along with it.
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    std::vector<std::unique_ptr<Win32Control>> controls_; ///< in definition order
    // Keyed by family, points, weight and underline, or "system" where no font is set. The handles
    // belong to this map; they are deleted on a DPI change and with the window.
    std::map<std::string, HFONT> fonts_;
    // Keyed by the resource actually chosen, with or without "@2x". A null entry records a picture
    // that could not be loaded.
    std::map<std::string, std::unique_ptr<Picture>> pictures_;
    HICON big_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    std::string caption_;
    // The outer size in twips, frame included. It keeps the exact value that was set, which pixels
    // alone could not give back.
    Twips width_ = 0;
    Twips height_ = 0;
    // The client size in pixels that was last asked for or accepted. sized() compares with it to
    // recognise an announcement that holds nothing new.
    SIZE requested_client_{};
    WindowState last_state_ = WindowState::Normal;
    // The label on which the left button went down, until the button is released or the capture is
    // lost.
    Win32Control* pressed_ = nullptr;
    // True while this code calls SetWindowPos itself. WM_SIZE is sent from inside that call, so
    // sized() can tell it from a resize by the user.
    bool resizing_ = false;
    // Set at the end of build(). Until then WM_SIZE is ignored, because the controls that
    // Form_Resize would lay out are not ready.
    bool built_ = false;
    bool shown_once_ = false;
    bool high_contrast_ = high_contrast_query();
    // Declared last, so it is constructed after and destroyed before the other members.
    accessibility::Server accessible_{*this};
};

// Routes messages to the LoadedWindow stored in the window's user data. While none is stored,
// which is so for messages before WM_NCCREATE and after the destructor has cleared it, Windows'
// default handling answers.
LRESULT CALLBACK formProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* window = static_cast<LoadedWindow*>(create->lpCreateParams);
        // CreateWindowExW has not returned yet, but handle() already needs hwnd_ for the messages
        // sent during creation.
        window->adopt(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<LoadedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    return window->handle(message, wparam, lparam);
}

LRESULT CALLBACK systemProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

void registerClasses() {
    // A static local runs this once per process; registering the same class name a second time
    // would fail.
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        // The second press of a double click arrives as WM_LBUTTONDBLCLK, which handle() leaves to
        // Windows. No press is noted for it, so a double click on a label gives one Click and not
        // two.
        form.style = CS_DBLCLKS;
        form.lpfnWndProc = formProcedure;
        form.hInstance = module();
        form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        form.lpszClassName = form_class;
        RegisterClassExW(&form);
        WNDCLASSEXW system{};
        system.cbSize = sizeof system;
        system.lpfnWndProc = systemProcedure;
        system.hInstance = module();
        system.lpszClassName = system_class;
        RegisterClassExW(&system);
        return true;
    }();
    (void)registered;
}

// Keeps the loaded windows by name, runs the message loop and calls the forms' handlers. Handlers
// started by messages go through dispatch(), which counts nesting in depth_ and catches errors. A
// closed window is only hidden and set aside at first, and is destroyed by bury() once no handler
// is running, since the handler may belong to that very form.
class Win32WindowSystem : public WindowSystem {
public:
    Win32WindowSystem(Services services, std::string program_title)
        : WindowSystem(std::move(services)), program_title_(std::move(program_title)) {
        registerClasses();
        // Hidden, and only for the deferred destruction of closed windows.
        messages_ = CreateWindowExW(0, system_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    module(), nullptr);
        SetWindowLongPtrW(messages_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Win32WindowSystem() override {
        // The windows go first: each holds a reference to this object.
        windows_.clear();
        DestroyWindow(messages_);
    }

    void define(const std::string& name, FormFactory factory) override {
        windows_.define(name, std::move(factory));
    }

    // Does nothing if the window is loaded already, so callers may load without asking first.
    void load(std::string_view name) override {
        if (find(name))
            return;
        auto window = std::make_unique<LoadedWindow>(*this, windows_.makeForm(*this, name));
        // The form is attached to its window, and the window entered in the table, before
        // Form_Load runs, because that handler may already use its window or controls.
        attach(window->form(), window.get());
        windows_.add(std::move(window)).form().Form_Load();
    }

    void show(std::string_view name) override {
        load(name);
        // Looked up again after load(), because Form_Load may have closed its own window; then
        // there is nothing to show.
        LoadedWindow* window = find(name);
        if (!window)
            return;
        const bool first = !window->shownOnce();
        // A splash window has no frame to move it by and is centred once, before it first appears,
        // so that it is not seen jumping. Other windows keep the place that Windows chose.
        if (first && window->form().definition().frame == FrameStyle::Splash)
            centreOnWorkArea(window->handle());
        window->markShown();
        ShowWindow(window->handle(), SW_SHOW);
        // The first showing is followed by one Form_Resize, so that the form can lay out its
        // controls even if no size change arrives.
        if (first)
            window->form().Form_Resize();
    }

    void hide(std::string_view name) override {
        // Hiding or enabling a window that is not loaded loads it first, and Form_Load runs as
        // well.
        load(name);
        if (LoadedWindow* window = find(name))
            ShowWindow(window->handle(), SW_HIDE);
    }

    void enable(std::string_view name) override {
        load(name);
        if (LoadedWindow* window = find(name))
            EnableWindow(window->handle(), TRUE);
    }

    // Stops the timers and hides the window at once, but leaves its destruction for later. Closing
    // a name that is not loaded does nothing. When no loaded window is left, the program ends with
    // status 0.
    void close(std::string_view name) override {
        const bool closed = windows_.close(name, [](LoadedWindow& window) {
            window.stopTimers();
            ShowWindow(window.handle(), SW_HIDE);
        });
        if (!closed)
            return;
        // The form may be running one of its own handlers right now; it is
        // destroyed once control is back in the message loop.
        PostMessageW(messages_, bury_message, 0, 0);
        if (windows_.empty())
            end(0);
    }

    bool isLoaded(std::string_view name) const override { return find(name) != nullptr; }
    bool isVisible(std::string_view name) const override {
        const LoadedWindow* window = find(name);
        return window && window->visible();
    }
    Form* form(std::string_view name) const override {
        LoadedWindow* window = find(name);
        return window ? &window->form() : nullptr;
    }

    int run(std::string_view startup) override {
        // Start-up goes through dispatch(), so an error in loading the first form is reported like
        // one in any handler. The form is shown only if it is still loaded, since Form_Load may
        // close it.
        dispatch("starting the program", [&] {
            load(startup);
            if (isLoaded(startup))
                show(startup);
        });
        // Start-up may have ended the program already, by an error or by closing the last window;
        // the status is then known and the loop is not entered.
        if (ended_)
            return status_;
        MSG message;
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; either ends the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return status_;
    }
    bool ended() const override { return ended_; }
    int exitStatus() const override { return status_; }

    // Waits until `done` is true while the windows keep answering. Gives false if the user asked
    // to close a window meanwhile, even if `done` came true as well, and true otherwise. The
    // caller is a handler still under way and has to act on a false itself, because the close was
    // not carried out.
    bool waitResponsive(const std::function<bool()>& done) override {
        if (done())
            return true;
        // While this is above zero, dispatch() runs no handler and WM_CLOSE only sets
        // close_requested_.
        ++holding_;
        // The waiting handler is still under way: nothing is destroyed under it meanwhile.
        ++depth_;
        // Every message is handled as usual, so the windows are painted and the system
        // sees them answer; what would run a handler of ours is dropped at dispatch, and
        // WM_CLOSE is remembered. `done` cannot wake the wait, so a short time-out does.
        std::optional<WPARAM> quit;
        while (!done() && !close_requested_ && !quit) {
            // Wakes for new input or after 2 milliseconds, whichever comes first.
            // MWMO_INPUTAVAILABLE also returns for input that was already seen but is still in the
            // queue, which would otherwise wait for the time-out.
            MsgWaitForMultipleObjectsEx(0, nullptr, 2, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG message;
            while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    // PeekMessageW has removed WM_QUIT from the queue, so its status is kept here
                    // and posted again after the wait; without that run() would never see it.
                    quit = message.wParam;
                    break;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        // The program's own message loop is the one to end.
        if (quit)
            PostQuitMessage(static_cast<int>(*quit));
        --depth_;
        --holding_;
        // The request is reset as it is read, so that it does not cut short the next wait.
        return !std::exchange(close_requested_, false);
    }

    /// Runs one event handler; an error that leaves it ends the program. Nothing while a
    /// handler waits in waitResponsive.
    void dispatch(const std::string& what, const std::function<void()>& handler) {
        // After the program has ended, messages may still arrive until the loop stops; their
        // handlers are dropped.
        if (ended_ || holding_ > 0)
            return;
        // Only the outermost handler clears away windows closed earlier. With a handler further up
        // the stack, its own form could be among them.
        if (depth_ == 0)
            bury();
        ++depth_;
        try {
            handler();
        } catch (const Error& error) {
            untrapped(what, std::string(describe(error.kind())), error.what());
        } catch (const std::exception& error) {
            untrapped(what, "Error", error.what());
        }
        --depth_;
    }

    // If bury_message arrives while a handler is running, for example from a nested message loop,
    // nothing happens; the next outermost dispatch() makes up for it.
    void bury() {
        if (depth_ == 0)
            windows_.bury();
    }

private:
    LoadedWindow* find(std::string_view name) const { return windows_.find(name); }

    // Uses the work area, which leaves out the task bar. On a work area from 0 to 1920 a window
    // 480 wide starts at 720. The area's own left and top are added because a second monitor does
    // not start at 0.
    static void centreOnWorkArea(HWND window) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        RECT frame{};
        GetWindowRect(window, &frame);
        const RECT& work = monitor.rcWork;
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The end for an error that a handler let out. The windows are only hidden, not destroyed,
    // because the failed handler's caller is still on the stack.
    void untrapped(const std::string& what, const std::string& kind, const std::string& message) {
        // The user is told what failed; where in the program it happened is for the log.
        std::fprintf(stderr, "%s: %s (while %s)\n", kind.c_str(), message.c_str(), what.c_str());
        for (const auto& window : windows_.loaded()) {
            window->stopTimers();
            ShowWindow(window->handle(), SW_HIDE);
        }
        // Set before the message is shown, so that dispatch() drops whatever arrives while the
        // user reads it.
        ended_ = true;
        status_ = 1;
        services().message_box->showError(message, program_title_);
        PostQuitMessage(status_);
    }

    // Only records the status and posts WM_QUIT. Code that is running goes on to its end, and the
    // loop stops when it gets to the message.
    void end(int status) {
        ended_ = true;
        status_ = status;
        PostQuitMessage(status);
    }

    std::string program_title_;
    HWND messages_ = nullptr;
    WindowTable<LoadedWindow> windows_;
    // How many handlers, or waits inside them, are on the stack. Closed windows may be destroyed
    // only at 0.
    int depth_ = 0;
    int holding_ = 0;
    bool close_requested_ = false;
    bool ended_ = false;
    int status_ = 0;

    friend class LoadedWindow;
};

// Serves the hidden message window. The user data is set only after that window exists, so the
// messages of its creation go to the default handling.
LRESULT CALLBACK systemProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == bury_message) {
        if (auto* system =
                reinterpret_cast<Win32WindowSystem*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            system->bury();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- Controls ------------------------------------------------------------------

Win32Control::Win32Control(LoadedWindow& window, const ControlDef& definition, WPARAM id)
    : window_(window), def_(definition), id_(id), left_(definition.left), top_(definition.top),
      width_(definition.width), height_(definition.height), x1_(definition.x1), y1_(definition.y1),
      x2_(definition.x2), y2_(definition.y2), text_(definition.text), visible_(definition.visible) {
    // The timer reports to the form's window, whose handle must exist by now: build() creates the
    // window before the controls. The id tells handle() which timer a tick belongs to.
    if (def_.kind == ControlKind::Timer)
        timer_ = std::make_unique<TickTimer>(window.handle(), tick_message, id);
}

HWND Win32Control::windowHandle() const {
    return window_.handle();
}

// Sets the container and, for a picture box with its own scale, how many twips one unit is. A box
// 3060 twips wide loses 30 on each side to the border; with a scale width of 100, one unit is 3000
// / 100 = 30 twips. The designed size is used, so resizing the box later does not stretch the
// units.
void Win32Control::placeIn(Win32Control* container) {
    container_ = container;
    if (!container || container->def_.kind != ControlKind::PictureBox)
        return;
    const ControlDef& box = container->def_;
    if (box.scale_width > 0)
        twips_per_unit_x_ = (box.width - 2 * picture_box_border) / box.scale_width;
    if (box.scale_height > 0)
        twips_per_unit_y_ = (box.height - 2 * picture_box_border) / box.scale_height;
}

// The client position from which this control's lengths count: the inner corner of the container,
// or the window's corner without one. childArea() asks for the container's rect() in turn, so
// nested containers add up.
POINT Win32Control::origin() const {
    if (!container_)
        return {0, 0};
    const RECT area = container_->childArea();
    return {area.left, area.top};
}

RECT Win32Control::rect() const {
    const UINT dpi = window_.dpi();
    const POINT at = origin();
    if (def_.kind == ControlKind::Line) {
        const int ax = twipsToPixels(unitsX(x1_), dpi);
        const int ay = twipsToPixels(unitsY(y1_), dpi);
        const int bx = twipsToPixels(unitsX(x2_), dpi);
        const int by = twipsToPixels(unitsY(y2_), dpi);
        // The ends may come in either order, so the smaller coordinate goes first. The right and
        // bottom edges of a RECT are exclusive; the extra pixel takes in the last point and keeps
        // a level or upright line from having an empty box.
        return {at.x + std::min(ax, bx), at.y + std::min(ay, by), at.x + std::max(ax, bx) + 1,
                at.y + std::max(ay, by) + 1};
    }
    // Edges are rounded, not sizes, so neighbouring controls meet without gaps.
    const int x = twipsToPixels(unitsX(left_), dpi);
    const int y = twipsToPixels(unitsY(top_), dpi);
    // A negative width or height gives an empty rectangle at the left or top edge instead of an
    // inverted one.
    const int right = std::max(x, twipsToPixels(unitsX(left_ + width_), dpi));
    const int bottom = std::max(y, twipsToPixels(unitsY(top_ + height_), dpi));
    return {at.x + x, at.y + y, at.x + right, at.y + bottom};
}

// A picture box gives up its border, 2 pixels a side at 96 DPI and 3 at 144. A frame's children
// may use its full rectangle, etched edge included.
RECT Win32Control::childArea() const {
    RECT area = rect();
    if (def_.kind == ControlKind::PictureBox) {
        const int border = twipsToPixels(picture_box_border, window_.dpi());
        InflateRect(&area, -border, -border);
    }
    return area;
}

// Stores first, so that the window reads the new value when it works out the progress. The same
// value set again still invalidates the window; geometryChanged() is what filters out reports
// without news.
void Win32Control::set(Twips& field, Twips value) {
    field = value;
    window_.redraw();
    window_.geometryChanged(*this);
}

void Win32Control::setVisible(bool value) {
    // Compares the control's own flag, not shown(): a control inside a hidden container can still
    // be switched and appears with its container.
    if (value == visible_)
        return;
    visible_ = value;
    window_.redraw();
    window_.visibilityChanged(*this);
}

// The furthest right edge among the children, in the box's units, over the width available to
// them. With a scale width of 100, a label at 0 and 45 wide gives 45 percent. Without a scale, the
// box's designed width less its borders counts: 1500 of 3000 twips gives 50. Hidden children count
// too, and a box with no width gives 0 instead of dividing by it.
long Win32Control::percent() const {
    Twips reach = 0;
    for (const Win32Control* child : window_.children(*this))
        reach = std::max(reach, child->left() + child->width());
    const Twips across =
        def_.scale_width > 0 ? def_.scale_width : def_.width - 2 * picture_box_border;
    if (across <= 0)
        return 0;
    return std::clamp(std::lround(static_cast<double>(reach) / across * 100.0), 0L, 100L);
}

// Each start uses the interval from the definition. Controls that are not timers ignore the call.
void Win32Control::setEnabled(bool value) {
    if (!timer_)
        return;
    if (value)
        timer_->start(def_.interval_ms);
    else
        timer_->stop();
}

// Stores the text for any kind of control, but only labels draw it, so the others stop there. A
// label with autosize is measured afterwards and takes the size of its text on a single line.
void Win32Control::setCaption(std::string_view text) {
    text_ = std::string(text);
    if (def_.kind != ControlKind::Label)
        return;
    window_.redraw();
    window_.textChanged(*this);
    if (!def_.autosize)
        return;
    HDC dc = GetDC(window_.handle());
    // The measurement depends on the selected font, so it has to be the one that paint() uses. It
    // belongs to the window's cache and is only deselected here, not deleted.
    HGDIOBJ old = SelectObject(dc, window_.fontFor(def_.font));
    const std::wstring shown = toWide(text_);
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT makes this draw nothing and only fill in the rectangle. The other flags have to
    // agree with those used for drawing, or the box would not fit the text.
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &measured,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(window_.handle(), dc);
    // From pixels to twips and then to the container's units: 40 pixels at 96 DPI are 600 twips,
    // or 20 units at 30 twips each. The fields are written directly, since the whole window is
    // already invalidated and is painted later with the new size.
    width_ = pixelsToTwips(measured.right - measured.left, window_.dpi()) / twips_per_unit_x_;
    height_ = pixelsToTwips(measured.bottom - measured.top, window_.dpi()) / twips_per_unit_y_;
}

// A stretched picture fills the control's box. Otherwise it keeps its own size from the top left
// corner and may reach beyond the box; paint() then clips it.
RECT Win32Control::pictureTarget(const Picture& picture) const {
    const RECT area = rect();
    if (def_.stretch)
        return area;
    // The picture's own size is in logical pixels, 15 twips each.
    const UINT dpi = window_.dpi();
    // A "@2x" picture has two pixels to a logical one, so each counts 7.5 twips instead of 15. One
    // that is 200 pixels wide is 1500 twips, which is 100 pixels at 96 DPI and 200 at 192, where
    // it is drawn pixel for pixel.
    const Twips per_pixel = 15.0f / static_cast<Twips>(picture.scale);
    return {area.left, area.top,
            area.left + twipsToPixels(static_cast<Twips>(picture.width) * per_pixel, dpi),
            area.top + twipsToPixels(static_cast<Twips>(picture.height) * per_pixel, dpi)};
}

// Draws this control alone, in client coordinates. Visibility, stacking order, children and
// clipping to the container are the work of paintChildren().
void Win32Control::paint(HDC dc) const {
    RECT area = rect();
    switch (def_.kind) {
    case ControlKind::Label: {
        // A label that fills a progress bar is the bar.
        const bool bar = container_ && container_->isProgressBar();
        // Without a fill, whatever was drawn below stays visible behind the text.
        if (def_.opaque)
            fill(dc, area,
                 window_.colour(bar ? Ink::Bar : Ink::Background,
                                def_.background.value_or(SystemColour::ButtonFace)));
        const std::wstring shown = toWide(text_);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, window_.colour(def_.role == ControlRole::Link ? Ink::Link : Ink::Text,
                                        def_.foreground.value_or(SystemColour::WindowText)));
        HGDIOBJ old = SelectObject(dc, window_.fontFor(def_.font));
        if (!def_.autosize) {
            // Whole lines only: a line cut by the bottom edge would show as a stray
            // half line when the font is taller than the one the label was designed for.
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            if (metrics.tmHeight > 0) {
                // In a box 50 pixels high a font 20 high gets two lines, and the bottom moves up
                // to 40. In a box only 15 high the count is raised to one line, and the smaller of
                // the two bottoms keeps the text inside the box.
                const LONG lines = std::max<LONG>(1, (area.bottom - area.top) / metrics.tmHeight);
                area.bottom = std::min(area.bottom, area.top + lines * metrics.tmHeight);
            }
        }
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &area,
                  drawTextFlags(def_.alignment, def_.autosize));
        SelectObject(dc, old);
        return;
    }
    case ControlKind::Line: {
        const UINT dpi = window_.dpi();
        const POINT at = origin();
        const POINT from{at.x + twipsToPixels(unitsX(x1_), dpi),
                         at.y + twipsToPixels(unitsY(y1_), dpi)};
        const POINT to{at.x + twipsToPixels(unitsX(x2_), dpi),
                       at.y + twipsToPixels(unitsY(y2_), dpi)};
        const COLORREF colour =
            window_.colour(Ink::Line, def_.foreground.value_or(SystemColour::WindowText));
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
        // LineTo leaves out the last point; the line includes both ends.
        SetPixel(dc, to.x, to.y, colour);
        // The pen has to be deselected first: GDI does not delete an object that is still
        // selected.
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
    // A frame without a background is not filled, so what lies below it shows through, and without
    // an etched border it draws nothing of its own.
    case ControlKind::Frame:
        if (def_.background)
            fill(dc, area, window_.colour(Ink::Background, *def_.background));
        if (def_.border == Border::Etched)
            DrawEdge(dc, &area, EDGE_ETCHED, BF_RECT);
        return;
    case ControlKind::PictureBox:
        fill(dc, area,
             window_.colour(Ink::Background, def_.background.value_or(SystemColour::ButtonFace)));
        DrawEdge(dc, &area, EDGE_SUNKEN, BF_RECT);
        return;
    case ControlKind::Image: {
        const Picture* picture = window_.picture(def_.picture);
        // A picture that could not be loaded leaves the place as it was.
        if (!picture)
            return;
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, picture->bitmap);
        // HALFTONE averages pixels when the picture is scaled, where the default mode would drop
        // them. Setting it calls for a new brush origin, hence the next call.
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        const RECT target = pictureTarget(*picture);
        // An image the size of its own picture is clipped to its box.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        StretchBlt(dc, target.left, target.top, target.right - target.left,
                   target.bottom - target.top, source, 0, 0, picture->width, picture->height,
                   SRCCOPY);
        RestoreDC(dc, saved);
        // The cached bitmap must leave this DC: a bitmap can be selected into only one DC at a
        // time, and the next paint selects it again.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    case ControlKind::Timer:
        return;
    }
}

// --- Windows -------------------------------------------------------------------

LoadedWindow::LoadedWindow(Win32WindowSystem& system, std::unique_ptr<Form> form)
    : system_(system), form_(std::move(form)) {
    build();
}

LoadedWindow::~LoadedWindow() {
    // The controls go while the window still exists, because their timers were created for its
    // handle.
    controls_.clear();
    // From here formProcedure finds no object, so the messages that DestroyWindow sends do not
    // reach this half-destroyed one.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    for (auto& [key, font] : fonts_)
        DeleteObject(font);
    if (big_icon_)
        DestroyIcon(big_icon_);
    if (small_icon_)
        DestroyIcon(small_icon_);
}

// A splash window is a bare popup without caption or borders; other forms get the usual frame with
// its system buttons. frameExtra() uses the same styles, so the sizes agree.
DWORD LoadedWindow::style() const {
    if (form_->definition().frame == FrameStyle::Splash)
        return WS_POPUP | WS_CLIPCHILDREN;
    return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}

DWORD LoadedWindow::extendedStyle() const {
    // A tool window has no task-bar button.
    if (form_->definition().frame == FrameStyle::Splash)
        return WS_EX_TOOLWINDOW;
    return WS_EX_APPWINDOW;
}

// Grows an empty rectangle by the frame, so what comes back is the frame alone, for the current
// DPI and without a menu.
SIZE LoadedWindow::frameExtra() const {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, style(), FALSE, extendedStyle(), dpi_);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// Creates the window, gives it its designed size, then makes the controls and links them to their
// containers. A window or container that cannot be had is reported by an exception.
void LoadedWindow::build() {
    const WindowDef& def = form_->definition();
    // Created with no size, because the DPI, and with it the size in pixels, is known only once
    // Windows has placed the window on a monitor. The last argument hands `this` to formProcedure.
    hwnd_ = CreateWindowExW(extendedStyle(), form_class, L"", style(), CW_USEDEFAULT, CW_USEDEFAULT,
                            0, 0, nullptr, nullptr, module(), this);
    if (!hwnd_)
        throw std::runtime_error("cannot create the window " + def.name + ": " +
                                 systemMessage(GetLastError()));
    dpi_ = GetDpiForWindow(hwnd_);
    const SIZE extra = frameExtra();
    // The design gives the client size, while width_ and height_ are outer sizes, so the frame is
    // added in twips.
    width_ = def.client_width + pixelsToTwips(extra.cx, dpi_);
    height_ = def.client_height + pixelsToTwips(extra.cy, dpi_);
    requested_client_ = {twipsToPixels(def.client_width, dpi_),
                         twipsToPixels(def.client_height, dpi_)};
    resizing_ = true;
    SetWindowPos(hwnd_, nullptr, 0, 0, requested_client_.cx + extra.cx,
                 requested_client_.cy + extra.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    resizing_ = false;
    loadIcons();

    WPARAM id = 0;
    for (const ControlDef& control : def.controls)
        controls_.push_back(std::make_unique<Win32Control>(*this, control, id++));
    // A second pass, because a control may name a container that is defined after it. Only frames
    // and picture boxes count as holders; a control that names no container lies on the window
    // itself.
    for (auto& control : controls_) {
        const std::string& container = control->definition().container;
        if (container.empty())
            continue;
        auto holder = std::find_if(controls_.begin(), controls_.end(), [&](const auto& c) {
            return c->definition().name == container &&
                   (c->definition().kind == ControlKind::Frame ||
                    c->definition().kind == ControlKind::PictureBox);
        });
        if (holder == controls_.end())
            throw Error(ErrorKind::InvalidArgument, "the window " + def.name + " places " +
                                                        control->definition().name +
                                                        " in a container it does not have");
        control->placeIn(holder->get());
    }
    built_ = true;
}

// icon_base only decides whether there is an icon; the icon itself is the program's resource. It
// is loaded in the two sizes Windows uses at this DPI.
void LoadedWindow::loadIcons() {
    if (form_->definition().icon_base.empty())
        return;
    const auto load = [&](int metric_x, int metric_y) {
        return static_cast<HICON>(LoadImageW(module(), MAKEINTRESOURCEW(RSS_ICON_PROGRAM),
                                             IMAGE_ICON, GetSystemMetricsForDpi(metric_x, dpi_),
                                             GetSystemMetricsForDpi(metric_y, dpi_), 0));
    };
    HICON big = load(SM_CXICON, SM_CYICON);
    HICON small = load(SM_CXSMICON, SM_CYSMICON);
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    // WM_SETICON does not take ownership, so the window's old icons are destroyed here, and only
    // after the new ones have replaced them.
    if (big_icon_)
        DestroyIcon(big_icon_);
    if (small_icon_)
        DestroyIcon(small_icon_);
    big_icon_ = big;
    small_icon_ = small;
}

// The control's font, else the form's, else the system's message font. Fonts are made on first use
// and kept, so callers must not delete the handle or hold it across a DPI change.
HFONT LoadedWindow::fontFor(const std::optional<Font>& font) {
    const std::optional<Font>& chosen = font ? font : form_->definition().font;
    std::string key = "system";
    if (chosen)
        key = chosen->family + "|" + std::to_string(chosen->points) + "|" +
              std::to_string(chosen->weight) + "|" + (chosen->underline ? "u" : "");
    if (auto found = fonts_.find(key); found != fonts_.end())
        return found->second;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_);
    LOGFONTW description = metrics.lfMessageFont;
    if (chosen) {
        // A negative height asks for the size of the characters without the line's internal
        // leading, which is what points mean. At 72 points to the inch, 9 points are 12 pixels at
        // 96 DPI and 18 at 144.
        description.lfHeight = -static_cast<LONG>(std::lround(chosen->points * dpi_ / 72.0));
        // Width 0 lets GDI choose the width that fits the height; the message font's own width
        // would distort the new face.
        description.lfWidth = 0;
        description.lfWeight = chosen->weight;
        description.lfItalic = FALSE;
        description.lfUnderline = chosen->underline ? TRUE : FALSE;
        // Asked of GDI once per family: the fonts installed do not change while it runs.
        static std::map<std::string, std::wstring> families;
        auto known = families.find(chosen->family);
        if (known == families.end())
            known =
                families
                    .emplace(chosen->family, toWide(fontFamilyFor(chosen->family, fontInstalled)))
                    .first;
        const std::wstring& family = known->second;
        if (!family.empty())
            lstrcpynW(description.lfFaceName, family.c_str(), LF_FACESIZE);
    }
    HFONT made = CreateFontIndirectW(&description);
    fonts_.emplace(key, made);
    return made;
}

// Loads a picture on first use. A failed load is stored as null, so the resource is not sought at
// each paint. The pointer belongs to the cache and is void after a DPI change.
const Picture* LoadedWindow::picture(const std::string& path) {
    const std::string chosen = pictureResource(path, dpi_);
    auto found = pictures_.find(chosen);
    if (found == pictures_.end()) {
        std::unique_ptr<Picture> loaded = loadPicture(chosen);
        // A name other than the one asked for can only be the "@2x" variant, whose pixels count
        // half.
        if (loaded && chosen != path)
            loaded->scale = 2;
        found = pictures_.emplace(chosen, std::move(loaded)).first;
    }
    return found->second.get();
}

// Brings the real window to width_ and height_ without altering them. Sizes stay at 1 pixel or
// more, so zero or negative twips give a tiny window and not an invalid one.
void LoadedWindow::resizeOuter() {
    const SIZE extra = frameExtra();
    const int outer_width = std::max<int>(1, twipsToPixels(width_, dpi_));
    const int outer_height = std::max<int>(1, twipsToPixels(height_, dpi_));
    requested_client_ = {std::max<LONG>(1, outer_width - extra.cx),
                         std::max<LONG>(1, outer_height - extra.cy)};
    resizing_ = true;
    SetWindowPos(hwnd_, nullptr, 0, 0, requested_client_.cx + extra.cx,
                 requested_client_.cy + extra.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    resizing_ = false;
}

// sized() ignores the size message caused by this call unless the window state changes too, so the
// form is told directly. As with setHeight(), Form_Resize has run by the time this returns.
void LoadedWindow::setWidth(Twips value) {
    width_ = value;
    resizeOuter();
    form_->Form_Resize();
}

void LoadedWindow::setHeight(Twips value) {
    height_ = value;
    resizeOuter();
    form_->Form_Resize();
}

// Decides whether a WM_SIZE is news for the form. Going to or from minimized or maximized always
// is; otherwise our own resizing, repeats while minimized, and a client size already on record are
// dropped.
void LoadedWindow::sized(UINT kind, SIZE client) {
    const WindowState now = kind == SIZE_MINIMIZED   ? WindowState::Minimized
                            : kind == SIZE_MAXIMIZED ? WindowState::Maximized
                                                     : WindowState::Normal;
    const bool state_changed = now != last_state_;
    last_state_ = now;
    if (!state_changed && (resizing_ || now == WindowState::Minimized))
        return;
    // Our own size changes have been notified already and must not overwrite
    // the exact twips value.
    if (!state_changed && client.cx == requested_client_.cx && client.cy == requested_client_.cy)
        return;
    // The size of a minimized window says nothing about the form, so the last real size is kept
    // for its return.
    if (now != WindowState::Minimized) {
        requested_client_ = client;
        RECT outer{};
        GetWindowRect(hwnd_, &outer);
        const int outer_width = outer.right - outer.left;
        const int outer_height = outer.bottom - outer.top;
        // Compared in pixels, to keep the exact twips where they still fit: a width of 1000 twips
        // is 67 pixels at 96 DPI, and reading those 67 back would make it 1005.
        if (outer_width != twipsToPixels(width_, dpi_))
            width_ = pixelsToTwips(outer_width, dpi_);
        if (outer_height != twipsToPixels(height_, dpi_))
            height_ = pixelsToTwips(outer_height, dpi_);
    }
    system_.dispatch("laying out " + name(), [&] { form_->Form_Resize(); });
}

void LoadedWindow::dpiChanged(UINT dpi, const RECT& suggested) {
    // The twips stay; what they come to in pixels changes with the monitor.
    dpi_ = dpi;
    // Fonts are made for one DPI. No control keeps a handle of its own, so emptying the cache is
    // enough; fontFor() makes them anew.
    for (auto& [key, font] : fonts_)
        DeleteObject(font);
    fonts_.clear();
    // Chosen again for the new DPI when next drawn.
    pictures_.clear();
    loadIcons();
    const SIZE extra = frameExtra();
    requested_client_ = {suggested.right - suggested.left - extra.cx,
                         suggested.bottom - suggested.top - extra.cy};
    // Windows proposes the rectangle that suits the new monitor. As only the pixels change and not
    // the form's layout in twips, the flag keeps sized() from calling Form_Resize for it.
    resizing_ = true;
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    resizing_ = false;
    redraw();
}

void LoadedWindow::keepMinimum(MINMAXINFO& limits) const {
    const WindowDef& def = form_->definition();
    // The limits are outer sizes in pixels, hence the conversion at the current DPI. A minimum of
    // zero leaves the one that Windows has filled in.
    if (def.min_width > 0)
        limits.ptMinTrackSize.x = twipsToPixels(def.min_width, dpi_);
    if (def.min_height > 0)
        limits.ptMinTrackSize.y = twipsToPixels(def.min_height, dpi_);
}

// Draws the controls held by `container`, null meaning the window, and goes down into frames and
// picture boxes. A hidden container is skipped with all it holds.
void LoadedWindow::paintChildren(HDC dc, const Win32Control* container) const {
    // Topmost first in the definition: draw from the bottom up.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        const Win32Control& control = **it;
        if (control.container() != container || !control.visible() ||
            control.definition().kind == ControlKind::Timer)
            continue;
        control.paint(dc);
        const ControlKind kind = control.definition().kind;
        if (kind != ControlKind::Frame && kind != ControlKind::PictureBox)
            continue;
        // Children are cut off at the container's inner area, and the clip is undone before the
        // next sibling is drawn. Nested clips intersect, so a grandchild stays inside both. The
        // origin need not move, as rect() already gives client coordinates.
        const int saved = SaveDC(dc);
        const RECT area = control.childArea();
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        paintChildren(dc, &control);
        RestoreDC(dc, saved);
    }
}

void LoadedWindow::paint() {
    PAINTSTRUCT painting;
    // BeginPaint also marks the area as painted; without it Windows would go on sending WM_PAINT.
    HDC target = BeginPaint(hwnd_, &painting);
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Drawn off screen first, so that a tick of the progress bar does not flicker.
    HDC dc = CreateCompatibleDC(target);
    // Made to match the window's DC and not the memory DC, which starts out with a monochrome
    // bitmap and would give one as well. The size is at least 1 by 1, even when the client area is
    // empty.
    HBITMAP canvas = CreateCompatibleBitmap(target, std::max<LONG>(1, client.right),
                                            std::max<LONG>(1, client.bottom));
    HGDIOBJ old = SelectObject(dc, canvas);
    fill(dc, client, colour(Ink::Background, form_->definition().background));
    paintChildren(dc, nullptr);
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The canvas is taken out of the DC before it is deleted, since a selected bitmap cannot be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    EndPaint(hwnd_, &painting);
}

Win32Control* LoadedWindow::hit(POINT point) const {
    // Children before their container, and topmost first among siblings: the
    // deepest control under the point wins.
    std::function<Win32Control*(const Win32Control*)> search =
        [&](const Win32Control* container) -> Win32Control* {
        // Runs from the front of the list, the topmost control, while paintChildren() runs from
        // the back, so a click goes to what the user sees on top.
        for (const auto& control : controls_) {
            const ControlKind kind = control->definition().kind;
            if (control->container() != container || !control->visible() ||
                kind == ControlKind::Timer || kind == ControlKind::Line)
                continue;
            const RECT area = control->rect();
            if (!PtInRect(&area, point))
                continue;
            if (kind == ControlKind::Frame || kind == ControlKind::PictureBox) {
                const RECT inner = control->childArea();
                // Children count only inside the inner area, just as they are clipped when drawn.
                // A point on the border, or inside but on no child, hits the container itself.
                if (PtInRect(&inner, point)) {
                    if (Win32Control* child = search(control.get()))
                        return child;
                }
            }
            return control.get();
        }
        return nullptr;
    };
    return search(nullptr);
}

// Used for mouse clicks and followed links alike, so the form cannot tell them apart. It gets the
// control's name and array index.
void LoadedWindow::click(const Win32Control& pressed) {
    const std::string control = pressed.definition().name;
    const int index = pressed.definition().index;
    system_.dispatch("handling a click on " + control, [&] { form_->Click(control, index); });
}

// Sorted by top edge, then by left edge, in whole pixels; the stable sort leaves controls at the
// same spot in definition order. Hidden controls are kept, so showing or hiding one does not shift
// the positions of the others. What lies inside a progress bar is left out because the bar speaks
// for it.
std::vector<const Win32Control*> LoadedWindow::readingOrder() const {
    const auto insideProgressBar = [](const Win32Control& control) {
        for (const Win32Control* holder = control.container(); holder;
             holder = holder->container()) {
            if (holder->isProgressBar())
                return true;
        }
        return false;
    };
    std::vector<const Win32Control*> order;
    for (const auto& control : controls_) {
        const ControlKind kind = control->definition().kind;
        const bool read =
            kind == ControlKind::Label || kind == ControlKind::Image || control->isProgressBar();
        if (read && !insideProgressBar(*control))
            order.push_back(control.get());
    }
    std::stable_sort(order.begin(), order.end(), [](const Win32Control* a, const Win32Control* b) {
        const RECT first = a->rect();
        const RECT second = b->rect();
        return std::pair(first.top, first.left) < std::pair(second.top, second.left);
    });
    return order;
}

// The position is worked out anew at each call, because moving a control can change the order. A
// control that is not read out, such as a frame or line, has none.
std::optional<std::size_t> LoadedWindow::readingIndex(const Win32Control& control) const {
    const std::vector<const Win32Control*> order = readingOrder();
    const auto found = std::find(order.begin(), order.end(), &control);
    if (found == order.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - order.begin());
}

std::wstring LoadedWindow::accessibleName() const {
    // A splash window has no caption; the program's title names it.
    return toWide(caption_.empty() ? system_.program_title_ : caption_);
}

std::vector<accessibility::Element> LoadedWindow::accessibleElements() const {
    std::vector<accessibility::Element> elements;
    // The elements stand in readingOrder(), so their positions are the indexes that the change
    // reports and followLink() use. A label gives its current text, an image the text from its
    // definition, and a progress bar has a value such as "45%" but no name.
    for (const Win32Control* control : readingOrder()) {
        accessibility::Element element{.rect = control->rect(), .visible = control->shown()};
        const ControlDef& def = control->definition();
        if (control->isProgressBar()) {
            element.role = accessibility::Role::ProgressBar;
            element.value = std::to_wstring(control->percent()) + L"%";
        } else if (def.kind == ControlKind::Image) {
            element.role = accessibility::Role::Graphic;
            element.name = toWide(def.text);
        } else {
            element.role = def.role == ControlRole::Link ? accessibility::Role::Link
                                                         : accessibility::Role::Text;
            element.name = toWide(control->text());
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

// Climbs from the control under the point to the first one that is read out. A point on the label
// inside a progress bar thus gives the bar, and one on a plain frame gives nothing.
std::optional<std::size_t> LoadedWindow::accessibleElementAt(POINT client_point) const {
    for (const Win32Control* under = hit(client_point); under; under = under->container()) {
        if (const auto index = readingIndex(*under))
            return index;
    }
    return std::nullopt;
}

// Refuses an index out of range, a control that is not a link and a link that is not shown.
bool LoadedWindow::followLink(std::size_t index) {
    const std::vector<const Win32Control*> order = readingOrder();
    if (index >= order.size())
        return false;
    const Win32Control& control = *order[index];
    if (control.definition().role != ControlRole::Link || !control.shown())
        return false;
    // Posted and not called, so that the assistive technology gets its answer before the form's
    // handler runs, however long that takes.
    PostMessageW(hwnd_, follow_message, control.id(), 0);
    return true;
}

void LoadedWindow::textChanged(const Win32Control& control) const {
    if (const auto index = readingIndex(control))
        accessible_.nameChanged(*index);
}

// Only a change inside a progress bar is told, and only when the rounded percent differs. Growing
// from 45.1 to 45.3 percent says nothing. reported_percent starts at -1, outside the possible
// range, so the first change is told even at 0.
void LoadedWindow::geometryChanged(const Win32Control& control) const {
    Win32Control* box = control.container();
    if (!box || !box->isProgressBar())
        return;
    const long now = box->percent();
    if (now == std::exchange(box->reported_percent, now))
        return;
    if (const auto index = readingIndex(*box))
        accessible_.valueChanged(*index);
}

void LoadedWindow::visibilityChanged(const Win32Control& control) const {
    if (const auto index = readingIndex(control))
        accessible_.visibilityChanged(*index, control.visible());
}

// Handles the messages that concern the form. A case that returns has dealt with its message; one
// that breaks lets Windows' default handling follow.
LRESULT LoadedWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is erased. paint() copies a finished picture over the whole client
        // area, and erasing first would flicker.
        return 1;
    case WM_SIZE:
        if (built_)
            sized(static_cast<UINT>(wparam), {LOWORD(lparam), HIWORD(lparam)});
        return 0;
    case WM_DPICHANGED:
        dpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
        return 0;
    case WM_GETOBJECT:
        if (const auto answer = accessible_.answer(wparam, lparam))
            return *answer;
        break;
    case follow_message:
        // Checked again on arrival, because the link may have been hidden between the posting and
        // now.
        if (wparam < controls_.size() && controls_[wparam]->shown())
            click(*controls_[wparam]);
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        // High contrast on or off, or another scheme: drawn afresh from the new colours.
        high_contrast_ = high_contrast_query();
        redraw();
        break;
    case WM_GETMINMAXINFO:
        keepMinimum(*reinterpret_cast<MINMAXINFO*>(lparam));
        return 0;
    case WM_CLOSE:
        // A handler is waiting in waitResponsive(), so the window may not close under it; the
        // request is noted and makes that wait return false.
        if (system_.holding_ > 0) {
            system_.close_requested_ = true;
            return 0;
        }
        // Closing is ours: the window is hidden and destroyed by the window system.
        system_.dispatch("closing " + name(), [&] { system_.close(name()); });
        return 0;
    case WM_SETCURSOR:
        // Only the client area is ours; over the frame the default handling shows the resizing
        // arrows.
        if (LOWORD(lparam) == HTCLIENT) {
            POINT point;
            GetCursorPos(&point);
            ScreenToClient(hwnd_, &point);
            const Win32Control* under = hit(point);
            const bool hand = under && under->definition().cursor == CursorShape::Hand;
            SetCursor(hand ? handCursor(dpi_) : LoadCursorW(nullptr, IDC_ARROW));
            // TRUE tells Windows that the cursor is set; otherwise the class's arrow would replace
            // the hand.
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN: {
        // These macros keep the sign, which matters because a captured mouse can be left of or
        // above the window and then has negative coordinates.
        Win32Control* under = hit({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        // Only labels take clicks. A press on anything else is noted as null, so its release does
        // nothing.
        pressed_ = under && under->definition().kind == ControlKind::Label ? under : nullptr;
        // With the capture the release arrives here even if the pointer has left the window.
        SetCapture(hwnd_);
        return 0;
    }
    case WM_LBUTTONUP: {
        // Releasing the mouse reports a capture change, which forgets the press.
        Win32Control* pressed = std::exchange(pressed_, nullptr);
        ReleaseCapture();
        // A click needs press and release on the same control, so the user can still back out by
        // moving off the label before letting go.
        if (!pressed || hit({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != pressed)
            return 0;
        click(*pressed);
        return 0;
    }
    case WM_CAPTURECHANGED:
        pressed_ = nullptr;
        return 0;
    case tick_message: {
        if (wparam >= controls_.size())
            return 0;
        Win32Control& control = *controls_[wparam];
        // The tick's lparam goes to the timer, which decides whether this tick still counts; one
        // that it turns down runs no handler.
        if (!control.timer() || !control.timer()->take(lparam))
            return 0;
        const std::string timer = control.definition().name;
        system_.dispatch("handling the timer " + timer, [&] { form_->Timer(timer); });
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

} // namespace

std::unique_ptr<WindowSystem> makeWin32WindowSystem(Services services, std::string program_title) {
    return std::make_unique<Win32WindowSystem>(std::move(services), std::move(program_title));
}

HWND windowHandle(Window& window) {
    // The cast is not checked, so this holds only for windows made by this window system; the same
    // goes for the controls in the functions below.
    return static_cast<LoadedWindow&>(window).handle();
}

RECT controlRect(Control& control) {
    return static_cast<Win32Control&>(control).rect();
}

// Gives the area the picture covers, before clipping to the control's box, and the picture's own
// size in its pixels. A control that is not an image, or one whose picture cannot be loaded, gives
// an empty result.
DrawnPicture drawnPicture(Control& image) {
    auto& control = static_cast<Win32Control&>(image);
    if (control.definition().kind != ControlKind::Image)
        return {};
    const Picture* picture = control.window().picture(control.definition().picture);
    if (!picture)
        return {};
    return {control.pictureTarget(*picture), {picture->width, picture->height}};
}

// Delivers one tick without waiting for the interval. SendMessageW returns only after the window
// has handled it, so the form's handler has run by then unless dispatch() dropped it. The current
// generation goes along in lparam, where take() reads it; a stopped timer gets no tick.
void deliverTick(Control& timer) {
    auto& control = static_cast<Win32Control&>(timer);
    if (!control.timer() || !control.timer()->running())
        return;
    SendMessageW(control.windowHandle(), tick_message, control.id(), control.timer()->generation());
}

} // namespace platform
