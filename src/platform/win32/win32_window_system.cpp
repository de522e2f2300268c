// The Win32 backend of the window system (backend.h): the rules of the
// windows are the window system's (window_system.h), this file draws them. Each
// loaded window is one top-level window; its controls are not windows of their
// own but rectangles that the window draws with GDI in their stacking order
// (so a label without a background really shows what lies below it) and
// hit-tests for clicks and the cursor. Lengths come in twips and are turned
// into pixels at the window's monitor DPI only when drawn or handed to Windows.
#include "platform/win32/win32_window_system.h"

#include "platform/backend.h"
#include "platform/win32/win32_accessibility.h"
#include "platform/win32/win32_first_paint.h"
#include "platform/win32/win32_font_fallback.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"

#include <mmsystem.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

int twipsToPixels(Twips twips, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / 1440.0));
}

Twips pixelsToTwips(int pixels, UINT dpi) {
    return static_cast<Twips>(static_cast<double>(pixels) * 1440.0 / dpi);
}

namespace {

/// A call posted to the event loop (Backend::post).
constexpr UINT call_message = WM_APP + 1;
/// A link followed by assistive technology; wparam is the control's number.
constexpr UINT follow_message = WM_APP + 2;
constexpr const wchar_t* form_class = L"prjRssForm";
constexpr const wchar_t* system_class = L"prjRssWindowSystem";
/// A picture box's sunken border on each side, 2 pixels at 96 DPI.
constexpr Twips picture_box_border = 30;

HINSTANCE module() {
    return GetModuleHandleW(nullptr);
}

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

bool (*high_contrast_query)() = highContrastOn;
} // namespace

void askHighContrastWith(bool (*query)()) {
    high_contrast_query = query ? query : highContrastOn;
}

namespace {

void fill(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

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
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    std::string doubled = path.substr(0, dot) + "@2x" + path.substr(dot);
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
        if (lstrcmpiA(row.designed, family.c_str()) != 0)
            continue;
        for (const std::string& stand_in : row.families) {
            if (installed(stand_in))
                return stand_in;
        }
    }
    return family;
}

bool fontInstalled(const std::string& family) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, toWide(family).c_str(), LF_FACESIZE);
    HDC dc = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found_flag) -> int {
            *reinterpret_cast<bool*>(found_flag) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

HCURSOR handCursor(UINT dpi) {
    // Loaded once per DPI and kept: the cursor stays in use while any window shows it.
    static std::map<UINT, HCURSOR> cursors;
    HCURSOR& cursor = cursors[dpi];
    if (!cursor) {
        const int size = MulDiv(32, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
        cursor = static_cast<HCURSOR>(
            LoadImageW(module(), MAKEINTRESOURCEW(RSS_CURSOR_HAND), IMAGE_CURSOR, size, size, 0));
    }
    return cursor;
}

namespace {

// timeBeginPeriod and timeEndPeriod must pair up; the count says how many
// timers of this program, started and not stopped, hold the 1 ms period that
// keeps a 10 ms interval. Timers live on the one UI thread.
int timers_holding_period = 0;

void holdPeriod() {
    if (timers_holding_period++ == 0)
        timeBeginPeriod(1);
}

void releasePeriod() {
    if (--timers_holding_period == 0)
        timeEndPeriod(1);
}

class Win32Backend;
class Win32Window;

/// A control: not a window of its own but a rectangle of its window, which draws it and
/// hit-tests it.
class Win32Control : public NativeControl {
public:
    Win32Control(Win32Window& window, const ControlDef& definition, std::size_t number,
                 Win32Control* container)
        : window_(window), def_(definition), number_(number), container_(container),
          text_(definition.text), visible_(definition.visible) {}
    ~Win32Control() override;

    const ControlDef& definition() const { return def_; }
    std::size_t number() const { return number_; }
    Win32Control* container() const { return container_; }
    Win32Window& window() const { return window_; }
    bool visible() const { return visible_; }
    /// Shown, and so is every container holding it.
    bool shown() const { return visible_ && (!container_ || container_->shown()); }
    const std::string& text() const { return text_; }
    bool isProgressBar() const {
        return def_.kind == ControlKind::PictureBox && def_.role == ControlRole::ProgressBar;
    }
    /// Progress bars: how full, 0 to 100 percent, as last told.
    long percent() const { return percent_; }

    /// Where it is drawn, in client pixels; for a line the box around its ends.
    RECT rect() const;
    /// Where the children of a frame or picture box sit and are clipped to.
    RECT childArea() const;
    void paint(HDC dc) const;
    /// Images: where `picture` is drawn, in client pixels.
    RECT pictureTarget(const Picture& picture) const;

    void place(Twips left, Twips top, Twips right, Twips bottom) override;
    void placeLine(Twips x1, Twips y1, Twips x2, Twips y2) override { place(x1, y1, x2, y2); }
    void setText(std::string_view text) override;
    // The accessible object offers no address for a link.
    void setLinkTarget(std::string_view) override {}
    void setVisible(bool visible) override;
    TextSize measure(std::string_view text) const override;
    Twips inset() const override {
        return def_.kind == ControlKind::PictureBox ? picture_box_border : 0;
    }
    void setProgress(double percent) override;

private:
    POINT origin() const;

    Win32Window& window_;
    const ControlDef& def_;
    std::size_t number_;
    Win32Control* container_;
    /// In twips of the container's inner area: left, top, right and bottom, or for a line
    /// its two ends.
    Twips x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    std::string text_;
    // As defined: the window system shows or hides it so at once, and nothing is told.
    bool visible_;
    long percent_ = 0;
};

class Win32Window : public NativeWindow, private accessibility::Source {
public:
    Win32Window(Win32Backend& backend, const WindowDef& def, WindowInput& input);
    ~Win32Window() override;

    HWND handle() const { return hwnd_; }
    /// The window's handle from its first message on, before CreateWindowExW returns.
    void adopt(HWND hwnd) { hwnd_ = hwnd; }
    UINT dpi() const { return dpi_; }
    void redraw() const { InvalidateRect(hwnd_, nullptr, FALSE); }
    HFONT fontFor(const std::optional<Font>& font);
    const Picture* picture(const std::string& path);
    /// How `designed` is drawn in this window now.
    COLORREF colour(Ink ink, const Colour& designed) const {
        return inkColour(ink, designed, high_contrast_);
    }
    void forget(std::size_t number) { controls_.at(number) = nullptr; }

    /// What assistive technology is told when a control's text, bar or visibility changed.
    void textChanged(const Win32Control& control) const;
    void progressChanged(const Win32Control& bar) const;
    void visibilityChanged(const Win32Control& control) const;

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    std::unique_ptr<NativeControl> createControl(const ControlDef& def, std::size_t number,
                                                 NativeControl* container) override;
    void setCaption(std::string_view text) override {
        caption_ = std::string(text);
        SetWindowTextW(hwnd_, toWide(text).c_str());
        accessible_.windowNameChanged();
    }
    void resize(Twips outer_width, Twips outer_height) override;
    void setVisible(bool visible) override;
    void enable() override { EnableWindow(hwnd_, TRUE); }
    void paintNow() override { UpdateWindow(hwnd_); }
    WindowState state() const override {
        if (IsIconic(hwnd_))
            return WindowState::Minimized;
        if (IsZoomed(hwnd_))
            return WindowState::Maximized;
        return WindowState::Normal;
    }
    std::optional<OuterSize> outerSize() const override { return OuterSize{width_, height_}; }
    void startTimer(std::size_t number, std::chrono::milliseconds delay) override;
    void stopTimer(std::size_t number) override;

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
    void centreOnWorkArea() const;
    void loadIcons();
    void paint();
    void paintChildren(HDC dc, const Win32Control* container) const;
    /// The topmost shown control under `point` that takes the mouse; lines do not.
    Win32Control* hit(POINT point) const;
    /// A WM_TIMER of timer `number`: its tick reported, and its repetition ended unless the
    /// tick's handling asked for the next (each start asks for one tick).
    void ticked(std::size_t number);
    /// A timer's id with SetTimer: never 0.
    static UINT_PTR timerId(std::size_t number) { return number + 1; }

    Win32Backend& backend_;
    const WindowDef& def_;
    WindowInput& input_;
    HWND hwnd_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    /// By number, in definition order; none for a timer, or before it is made.
    std::vector<Win32Control*> controls_;
    /// A started timer's SetTimer, which repeats every `period` from `set_at` while `running`.
    struct Cadence {
        std::chrono::steady_clock::time_point set_at;
        std::chrono::milliseconds period{0};
        bool running = false;
        /// A tick is asked for; one not asked for again in its handler ends the repetition.
        bool asked = false;
    };
    /// The timers started and not stopped since, each holding the 1 ms period.
    std::map<std::size_t, Cadence> timers_;
    std::map<std::string, HFONT> fonts_;
    std::map<std::string, std::unique_ptr<Picture>> pictures_;
    HICON big_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    std::string caption_;
    /// The outer size in twips, exactly as the program set it or as the system made it.
    Twips width_ = 0;
    Twips height_ = 0;
    SIZE requested_client_{};
    WindowState last_state_ = WindowState::Normal;
    Win32Control* pressed_ = nullptr;
    bool resizing_ = false;
    bool built_ = false;
    bool mapped_once_ = false;
    bool high_contrast_ = high_contrast_query();
    accessibility::Server accessible_{*this};
};

LRESULT CALLBACK formProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* window = static_cast<Win32Window*>(create->lpCreateParams);
        window->adopt(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    return window->handle(message, wparam, lparam);
}

LRESULT CALLBACK systemProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

void registerClasses() {
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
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

/// The message loop. The calls posted to it go through a hidden window of its own, one
/// message each; a timer's tick is a WM_TIMER, which Windows makes only when no posted
/// message, input or painting waits, and never more than one at a time.
class Win32Backend : public Backend {
public:
    explicit Win32Backend(std::string program_title) : program_title_(std::move(program_title)) {
        registerClasses();
        messages_ = CreateWindowExW(0, system_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    module(), nullptr);
        SetWindowLongPtrW(messages_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The messages still posted to the hidden window go with it.
    ~Win32Backend() override { DestroyWindow(messages_); }
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    const std::string& programTitle() const { return program_title_; }

    std::unique_ptr<NativeWindow> createWindow(const WindowDef& def, WindowInput& input) override {
        return std::make_unique<Win32Window>(*this, def, input);
    }
    void run() override {
        MSG message;
        while (!quit_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    void quit() override {
        quit_ = true;
        PostQuitMessage(0);
    }
    void post(std::function<void()> call) override {
        posted_.push_back(std::move(call));
        PostMessageW(messages_, call_message, 0, 0);
    }
    void pump() override {
        // Every message is handled as usual, so the windows are painted and the system sees
        // them answer; the window system takes what would run a handler of the program. A
        // short time-out returns to the window system, which asks whether the wait is over.
        MsgWaitForMultipleObjectsEx(0, nullptr, 2, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        // A quit taken here has been asked for already (quit): run ends at once.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) && message.message != WM_QUIT) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    /// The call that the oldest of the posted messages stands for.
    void runPosted() {
        if (posted_.empty())
            return;
        const std::function<void()> call = std::move(posted_.front());
        posted_.pop_front();
        call();
    }

private:
    std::string program_title_;
    HWND messages_ = nullptr;
    std::deque<std::function<void()>> posted_;
    bool quit_ = false;
};

LRESULT CALLBACK systemProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == call_message) {
        if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            backend->runPosted();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- Controls ------------------------------------------------------------------

Win32Control::~Win32Control() {
    window_.forget(number_);
}

POINT Win32Control::origin() const {
    if (!container_)
        return {0, 0};
    const RECT area = container_->childArea();
    return {area.left, area.top};
}

RECT Win32Control::rect() const {
    const UINT dpi = window_.dpi();
    const POINT at = origin();
    const int ax = twipsToPixels(x1_, dpi);
    const int ay = twipsToPixels(y1_, dpi);
    const int bx = twipsToPixels(x2_, dpi);
    const int by = twipsToPixels(y2_, dpi);
    if (def_.kind == ControlKind::Line)
        return {at.x + std::min(ax, bx), at.y + std::min(ay, by), at.x + std::max(ax, bx) + 1,
                at.y + std::max(ay, by) + 1};
    // Edges are rounded, not sizes, so neighbouring controls meet without gaps.
    return {at.x + ax, at.y + ay, at.x + std::max(ax, bx), at.y + std::max(ay, by)};
}

RECT Win32Control::childArea() const {
    RECT area = rect();
    const int border = twipsToPixels(inset(), window_.dpi());
    InflateRect(&area, -border, -border);
    return area;
}

void Win32Control::place(Twips left, Twips top, Twips right, Twips bottom) {
    x1_ = left;
    y1_ = top;
    x2_ = right;
    y2_ = bottom;
    window_.redraw();
}

void Win32Control::setText(std::string_view text) {
    text_ = std::string(text);
    if (def_.kind != ControlKind::Label)
        return;
    window_.redraw();
    window_.textChanged(*this);
}

void Win32Control::setVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    window_.redraw();
    window_.visibilityChanged(*this);
}

TextSize Win32Control::measure(std::string_view text) const {
    HDC dc = GetDC(window_.handle());
    HGDIOBJ old = SelectObject(dc, window_.fontFor(def_.font));
    const std::wstring shown = toWide(text);
    RECT measured{0, 0, 0, 0};
    drawTextWithFallback(dc, shown, measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(window_.handle(), dc);
    return {pixelsToTwips(measured.right - measured.left, window_.dpi()),
            pixelsToTwips(measured.bottom - measured.top, window_.dpi())};
}

void Win32Control::setProgress(double percent) {
    const long now = std::clamp(std::lround(percent), 0L, 100L);
    if (now == std::exchange(percent_, now))
        return;
    window_.progressChanged(*this);
}

RECT Win32Control::pictureTarget(const Picture& picture) const {
    const RECT area = rect();
    if (def_.stretch)
        return area;
    // The picture's own size is in logical pixels, 15 twips each.
    const UINT dpi = window_.dpi();
    const Twips per_pixel = 15.0f / static_cast<Twips>(picture.scale);
    return {area.left, area.top,
            area.left + twipsToPixels(static_cast<Twips>(picture.width) * per_pixel, dpi),
            area.top + twipsToPixels(static_cast<Twips>(picture.height) * per_pixel, dpi)};
}

void Win32Control::paint(HDC dc) const {
    RECT area = rect();
    switch (def_.kind) {
    case ControlKind::Label: {
        // A label that fills a progress bar is the bar.
        const bool bar = container_ && container_->isProgressBar();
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
                const LONG lines = std::max<LONG>(1, (area.bottom - area.top) / metrics.tmHeight);
                area.bottom = std::min(area.bottom, area.top + lines * metrics.tmHeight);
            }
        }
        drawTextWithFallback(dc, shown, area, drawTextFlags(def_.alignment, def_.autosize));
        SelectObject(dc, old);
        return;
    }
    case ControlKind::Line: {
        const UINT dpi = window_.dpi();
        const POINT at = origin();
        const POINT from{at.x + twipsToPixels(x1_, dpi), at.y + twipsToPixels(y1_, dpi)};
        const POINT to{at.x + twipsToPixels(x2_, dpi), at.y + twipsToPixels(y2_, dpi)};
        const COLORREF colour =
            window_.colour(Ink::Line, def_.foreground.value_or(SystemColour::WindowText));
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
        // LineTo leaves out the last point; the line includes both ends.
        SetPixel(dc, to.x, to.y, colour);
        SelectObject(dc, old);
        DeleteObject(pen);
        return;
    }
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
        if (!picture)
            return;
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, picture->bitmap);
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
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    case ControlKind::Timer:
        return;
    }
}

// --- Windows -------------------------------------------------------------------

Win32Window::Win32Window(Win32Backend& backend, const WindowDef& def, WindowInput& input)
    : backend_(backend), def_(def), input_(input), controls_(def.controls.size(), nullptr) {
    build();
}

Win32Window::~Win32Window() {
    for (const auto& [number, cadence] : timers_) {
        KillTimer(hwnd_, timerId(number));
        releasePeriod();
    }
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    for (auto& [key, font] : fonts_)
        DeleteObject(font);
    if (big_icon_)
        DestroyIcon(big_icon_);
    if (small_icon_)
        DestroyIcon(small_icon_);
}

DWORD Win32Window::style() const {
    if (def_.frame == FrameStyle::Splash)
        return WS_POPUP | WS_CLIPCHILDREN;
    return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}

DWORD Win32Window::extendedStyle() const {
    // A tool window has no task-bar button.
    if (def_.frame == FrameStyle::Splash)
        return WS_EX_TOOLWINDOW;
    return WS_EX_APPWINDOW;
}

SIZE Win32Window::frameExtra() const {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, style(), FALSE, extendedStyle(), dpi_);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void Win32Window::build() {
    hwnd_ = CreateWindowExW(extendedStyle(), form_class, L"", style(), CW_USEDEFAULT, CW_USEDEFAULT,
                            0, 0, nullptr, nullptr, module(), this);
    if (!hwnd_)
        throw std::runtime_error("cannot create the window " + def_.name + ": " +
                                 systemMessage(GetLastError()));
    dpi_ = GetDpiForWindow(hwnd_);
    const SIZE extra = frameExtra();
    width_ = def_.client_width + pixelsToTwips(extra.cx, dpi_);
    height_ = def_.client_height + pixelsToTwips(extra.cy, dpi_);
    requested_client_ = {twipsToPixels(def_.client_width, dpi_),
                         twipsToPixels(def_.client_height, dpi_)};
    resizing_ = true;
    SetWindowPos(hwnd_, nullptr, 0, 0, requested_client_.cx + extra.cx,
                 requested_client_.cy + extra.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    resizing_ = false;
    loadIcons();
    built_ = true;
}

std::unique_ptr<NativeControl> Win32Window::createControl(const ControlDef& def, std::size_t number,
                                                          NativeControl* container) {
    if (def.kind == ControlKind::Timer)
        return nullptr;
    auto control =
        std::make_unique<Win32Control>(*this, def, number, static_cast<Win32Control*>(container));
    controls_.at(number) = control.get();
    return control;
}

void Win32Window::loadIcons() {
    if (def_.icon_base.empty())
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
    if (big_icon_)
        DestroyIcon(big_icon_);
    if (small_icon_)
        DestroyIcon(small_icon_);
    big_icon_ = big;
    small_icon_ = small;
}

HFONT Win32Window::fontFor(const std::optional<Font>& font) {
    const std::optional<Font>& chosen = font ? font : def_.font;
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
        description.lfHeight = -static_cast<LONG>(std::lround(chosen->points * dpi_ / 72.0));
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

const Picture* Win32Window::picture(const std::string& path) {
    const std::string chosen = pictureResource(path, dpi_);
    auto found = pictures_.find(chosen);
    if (found == pictures_.end()) {
        std::unique_ptr<Picture> loaded = loadPicture(chosen);
        if (loaded && chosen != path)
            loaded->scale = 2;
        found = pictures_.emplace(chosen, std::move(loaded)).first;
    }
    return found->second.get();
}

void Win32Window::resizeOuter() {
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

void Win32Window::resize(Twips outer_width, Twips outer_height) {
    width_ = outer_width;
    height_ = outer_height;
    resizeOuter();
}

void Win32Window::setVisible(bool visible) {
    if (visible && !mapped_once_) {
        mapped_once_ = true;
        if (def_.frame == FrameStyle::Splash)
            centreOnWorkArea();
    }
    ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

void Win32Window::centreOnWorkArea() const {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::startTimer(std::size_t number, std::chrono::milliseconds delay) {
    // SetTimer waits at least USER_TIMER_MINIMUM (10 ms), so a timer set afresh after each
    // tick comes the handler's time late every time: 10 ms ticks would run some 10 % slow.
    // Its repetition keeps the cadence it was set with instead (and still makes a WM_TIMER
    // only when nothing else waits, one at a time). So a tick asked for when the repetition
    // brings one anyway is left to it; any other is set afresh.
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    const auto [entry, started] = timers_.try_emplace(number);
    if (started)
        holdPeriod();
    Cadence& cadence = entry->second;
    cadence.asked = true;
    if (cadence.running) {
        const auto next =
            cadence.set_at + cadence.period * ((now - cadence.set_at) / cadence.period + 1);
        // The window system rounds its delays up to the millisecond.
        if (std::chrono::abs(next - (now + delay)) <= 2ms)
            return;
    }
    const auto wait = std::max(delay, std::chrono::milliseconds(USER_TIMER_MINIMUM));
    SetTimer(hwnd_, timerId(number), static_cast<UINT>(wait.count()), nullptr);
    cadence.set_at = now;
    cadence.period = wait;
    cadence.running = true;
}

void Win32Window::stopTimer(std::size_t number) {
    KillTimer(hwnd_, timerId(number));
    if (timers_.erase(number) > 0)
        releasePeriod();
}

void Win32Window::ticked(std::size_t number) {
    const auto entry = timers_.find(number);
    if (entry != timers_.end())
        entry->second.asked = false;
    input_.inputTick(number, TickSource::Timer);
    // The window outlives its handlers; its timer may have been stopped by one.
    const auto after = timers_.find(number);
    if (after == timers_.end() || after->second.asked)
        return;
    KillTimer(hwnd_, timerId(number));
    after->second.running = false;
}

void Win32Window::sized(UINT kind, SIZE client) {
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
    if (now == WindowState::Minimized) {
        input_.inputStateChange();
        return;
    }
    requested_client_ = client;
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    const int outer_width = outer.right - outer.left;
    const int outer_height = outer.bottom - outer.top;
    if (outer_width != twipsToPixels(width_, dpi_))
        width_ = pixelsToTwips(outer_width, dpi_);
    if (outer_height != twipsToPixels(height_, dpi_))
        height_ = pixelsToTwips(outer_height, dpi_);
    input_.inputResize(width_, height_);
}

void Win32Window::dpiChanged(UINT dpi, const RECT& suggested) {
    // The twips stay; what they come to in pixels changes with the monitor.
    dpi_ = dpi;
    for (auto& [key, font] : fonts_)
        DeleteObject(font);
    fonts_.clear();
    // Chosen again for the new DPI when next drawn.
    pictures_.clear();
    loadIcons();
    const SIZE extra = frameExtra();
    requested_client_ = {suggested.right - suggested.left - extra.cx,
                         suggested.bottom - suggested.top - extra.cy};
    resizing_ = true;
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    resizing_ = false;
    redraw();
}

void Win32Window::keepMinimum(MINMAXINFO& limits) const {
    if (def_.min_width > 0)
        limits.ptMinTrackSize.x = twipsToPixels(def_.min_width, dpi_);
    if (def_.min_height > 0)
        limits.ptMinTrackSize.y = twipsToPixels(def_.min_height, dpi_);
}

void Win32Window::paintChildren(HDC dc, const Win32Control* container) const {
    // Topmost first in the definition: draw from the bottom up.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        if (!*it || (*it)->container() != container || !(*it)->visible())
            continue;
        const Win32Control& control = **it;
        control.paint(dc);
        const ControlKind kind = control.definition().kind;
        if (kind != ControlKind::Frame && kind != ControlKind::PictureBox)
            continue;
        const int saved = SaveDC(dc);
        const RECT area = control.childArea();
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        paintChildren(dc, &control);
        RestoreDC(dc, saved);
    }
}

void Win32Window::paint() {
    PAINTSTRUCT painting;
    HDC target = BeginPaint(hwnd_, &painting);
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Drawn off screen first, so that a tick of the progress bar does not flicker.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP canvas = CreateCompatibleBitmap(target, std::max<LONG>(1, client.right),
                                            std::max<LONG>(1, client.bottom));
    HGDIOBJ old = SelectObject(dc, canvas);
    fill(dc, client, colour(Ink::Background, def_.background));
    paintChildren(dc, nullptr);
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    EndPaint(hwnd_, &painting);
    firstPaintDone();
}

Win32Control* Win32Window::hit(POINT point) const {
    // Children before their container, and topmost first among siblings: the
    // deepest control under the point wins.
    std::function<Win32Control*(const Win32Control*)> search =
        [&](const Win32Control* container) -> Win32Control* {
        for (Win32Control* control : controls_) {
            if (!control || control->container() != container || !control->visible() ||
                control->definition().kind == ControlKind::Line)
                continue;
            const ControlKind kind = control->definition().kind;
            const RECT area = control->rect();
            if (!PtInRect(&area, point))
                continue;
            if (kind == ControlKind::Frame || kind == ControlKind::PictureBox) {
                const RECT inner = control->childArea();
                if (PtInRect(&inner, point)) {
                    if (Win32Control* child = search(control))
                        return child;
                }
            }
            return control;
        }
        return nullptr;
    };
    return search(nullptr);
}

std::vector<const Win32Control*> Win32Window::readingOrder() const {
    const auto insideProgressBar = [](const Win32Control& control) {
        for (const Win32Control* holder = control.container(); holder;
             holder = holder->container()) {
            if (holder->isProgressBar())
                return true;
        }
        return false;
    };
    std::vector<const Win32Control*> order;
    for (const Win32Control* control : controls_) {
        if (!control)
            continue;
        const ControlKind kind = control->definition().kind;
        const bool read =
            kind == ControlKind::Label || kind == ControlKind::Image || control->isProgressBar();
        if (read && !insideProgressBar(*control))
            order.push_back(control);
    }
    std::stable_sort(order.begin(), order.end(), [](const Win32Control* a, const Win32Control* b) {
        const RECT first = a->rect();
        const RECT second = b->rect();
        return std::pair(first.top, first.left) < std::pair(second.top, second.left);
    });
    return order;
}

std::optional<std::size_t> Win32Window::readingIndex(const Win32Control& control) const {
    const std::vector<const Win32Control*> order = readingOrder();
    const auto found = std::find(order.begin(), order.end(), &control);
    if (found == order.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - order.begin());
}

std::wstring Win32Window::accessibleName() const {
    // A splash window has no caption; the program's title names it.
    return toWide(caption_.empty() ? backend_.programTitle() : caption_);
}

std::vector<accessibility::Element> Win32Window::accessibleElements() const {
    std::vector<accessibility::Element> elements;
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

std::optional<std::size_t> Win32Window::accessibleElementAt(POINT client_point) const {
    for (const Win32Control* under = hit(client_point); under; under = under->container()) {
        if (const auto index = readingIndex(*under))
            return index;
    }
    return std::nullopt;
}

bool Win32Window::followLink(std::size_t index) {
    const std::vector<const Win32Control*> order = readingOrder();
    if (index >= order.size())
        return false;
    const Win32Control& control = *order[index];
    if (control.definition().role != ControlRole::Link || !control.shown())
        return false;
    PostMessageW(hwnd_, follow_message, control.number(), 0);
    return true;
}

void Win32Window::textChanged(const Win32Control& control) const {
    if (const auto index = readingIndex(control))
        accessible_.nameChanged(*index);
}

void Win32Window::progressChanged(const Win32Control& bar) const {
    if (const auto index = readingIndex(bar))
        accessible_.valueChanged(*index);
}

void Win32Window::visibilityChanged(const Win32Control& control) const {
    if (const auto index = readingIndex(control))
        accessible_.visibilityChanged(*index, control.visible());
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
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
        if (wparam < controls_.size() && controls_[wparam] && controls_[wparam]->shown())
            input_.inputClick(wparam);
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
        // Closing is the window system's: it hides and destroys the window.
        input_.inputCloseRequest();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) {
            POINT point;
            GetCursorPos(&point);
            ScreenToClient(hwnd_, &point);
            const Win32Control* under = hit(point);
            const bool hand = under && under->definition().cursor == CursorShape::Hand;
            SetCursor(hand ? handCursor(dpi_) : LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN: {
        Win32Control* under = hit({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        pressed_ = under && under->definition().kind == ControlKind::Label ? under : nullptr;
        SetCapture(hwnd_);
        return 0;
    }
    case WM_LBUTTONUP: {
        // Releasing the mouse reports a capture change, which forgets the press.
        Win32Control* pressed = std::exchange(pressed_, nullptr);
        ReleaseCapture();
        if (!pressed || hit({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != pressed)
            return 0;
        input_.inputClick(pressed->number());
        return 0;
    }
    case WM_CAPTURECHANGED:
        pressed_ = nullptr;
        return 0;
    case WM_TIMER:
        if (wparam == 0 || wparam > controls_.size())
            break;
        ticked(wparam - 1);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

} // namespace

std::unique_ptr<WindowSystem> makeWin32WindowSystem(Services services, std::string program_title) {
    return std::make_unique<WindowSystem>(
        std::move(services), std::make_unique<Win32Backend>(program_title), program_title);
}

namespace {

Win32Window& nativeWindow(Window& window) {
    return static_cast<Win32Window&>(WindowSystem::nativeOf(window));
}

} // namespace

HWND windowHandle(Window& window) {
    return nativeWindow(window).handle();
}

RECT controlRect(Control& control) {
    const auto* native = static_cast<const Win32Control*>(WindowSystem::nativeOf(control));
    return native ? native->rect() : RECT{};
}

DrawnPicture drawnPicture(Control& image) {
    const auto* native = static_cast<const Win32Control*>(WindowSystem::nativeOf(image));
    if (!native || native->definition().kind != ControlKind::Image)
        return {};
    const Picture* picture = native->window().picture(native->definition().picture);
    if (!picture)
        return {};
    return {native->pictureTarget(*picture), {picture->width, picture->height}};
}

void deliverTick(Window& window, Control& timer) {
    if (!timer.enabled())
        return;
    SendMessageW(nativeWindow(window).handle(), WM_TIMER, WindowSystem::numberOf(timer) + 1, 0);
}

} // namespace platform
