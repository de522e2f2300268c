// Chinese, Japanese and Korean text in label fonts that have none of it (under
// Wine: URW Gothic, the stand-in for Century Gothic, and DejaVu Sans, which
// stands in for a missing Arial), read back from the pixels drawn: the missing
// glyph is one box, the same for every character, while real glyphs differ.
#include "platform/win32/win32_font_fallback.h"

#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::vector<std::wstring> cjk_characters{L"\u65B0", L"\u95FB", L"\u65E5", L"\u672C",
                                               L"\u30CB", L"\u30E5", L"\uB274", L"\uC2A4"};

/// A white 32-bit bitmap with a label font selected and black text.
class Canvas {
public:
    Canvas(const std::string& family, int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_bitmap_ = SelectObject(dc_, bitmap_);
        LOGFONTW description{};
        description.lfHeight = -16;
        description.lfWeight = FW_NORMAL;
        description.lfQuality = NONANTIALIASED_QUALITY;
        lstrcpynW(
            description.lfFaceName,
            platform::toWide(platform::fontFamilyFor(family, platform::fontInstalled)).c_str(),
            LF_FACESIZE);
        font_ = CreateFontIndirectW(&description);
        old_font_ = SelectObject(dc_, font_);
        SetTextColor(dc_, RGB(0, 0, 0));
        SetBkMode(dc_, TRANSPARENT);
        clear();
    }
    ~Canvas() {
        SelectObject(dc_, old_font_);
        SelectObject(dc_, old_bitmap_);
        DeleteObject(font_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    void clear() {
        RECT all{0, 0, width_, height_};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        GdiFlush();
    }
    /// The pixels, row by row.
    std::vector<std::uint32_t> pixels() const {
        GdiFlush();
        const auto* from = static_cast<const std::uint32_t*>(bits_);
        std::vector<std::uint32_t> copy(from, from + static_cast<std::size_t>(width_) * height_);
        for (std::uint32_t& pixel : copy)
            pixel &= 0xFFFFFF;
        return copy;
    }
    bool inked(int x, int y) const {
        return (static_cast<const std::uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF) != 0xFFFFFF;
    }
    /// Whether any pixel of the rows [top, bottom) and columns [left, right) is not white.
    bool inkIn(int left, int top, int right, int bottom) const {
        GdiFlush();
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (inked(x, y))
                    return true;
        return false;
    }
    /// Whether the font selected lacks a glyph for every one of `text`'s characters.
    bool lacksAll(const std::wstring& text) const {
        std::vector<WORD> indices(text.size());
        GetGlyphIndicesW(dc_, text.c_str(), static_cast<int>(text.size()), indices.data(),
                         GGI_MARK_NONEXISTING_GLYPHS);
        return std::all_of(indices.begin(), indices.end(), [](WORD i) { return i == 0xFFFF; });
    }
    TEXTMETRICW metrics() const {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc_, &metrics);
        return metrics;
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    void* bits_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ old_font_ = nullptr;
};

using Draw = std::function<void(HDC, const std::wstring&, RECT&, UINT)>;
const Draw with_fallback = [](HDC dc, const std::wstring& text, RECT& area, UINT flags) {
    platform::drawTextWithFallback(dc, text, area, flags);
};
const Draw plain = [](HDC dc, const std::wstring& text, RECT& area, UINT flags) {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, flags);
};

/// Each of `characters` drawn alone on `canvas`, as its pixels.
std::vector<std::vector<std::uint32_t>>
eachDrawn(Canvas& canvas, const std::vector<std::wstring>& characters, const Draw& draw) {
    std::vector<std::vector<std::uint32_t>> drawn;
    for (const std::wstring& character : characters) {
        canvas.clear();
        RECT area{4, 4, canvas.width() - 4, canvas.height() - 4};
        draw(canvas.dc(), character, area, DT_NOPREFIX | DT_SINGLELINE | DT_LEFT | DT_TOP);
        drawn.push_back(canvas.pixels());
    }
    return drawn;
}

std::size_t distinct(std::vector<std::vector<std::uint32_t>> drawings) {
    std::sort(drawings.begin(), drawings.end());
    return static_cast<std::size_t>(std::unique(drawings.begin(), drawings.end()) -
                                    drawings.begin());
}

TEST(FontFallback, ThereIsAnInstalledFamilyForCjkCharacters) {
    // tools/install_deps.sh --windows installs one where the system has none.
    ASSERT_FALSE(platform::fallbackFamilies().empty());
    const std::vector<std::wstring>& families = platform::fallbackFamilies();
    for (const std::wstring& family : families)
        EXPECT_NE(family.front(), L'@') << "vertical families are for vertical text";
    RecordProperty("first_fallback_family", platform::toUtf8(families.front()));
}

// Century Gothic and Arial are missing under Wine, as on a Windows machine
// without Office, and their stand-ins have no CJK glyphs and no font link.
TEST(FontFallback, CharactersTheLabelFontLacksAreDrawnAsTheirGlyphsNotAsBoxes) {
    for (const char* family : {"Century Gothic", "Arial", "URW Gothic"}) {
        SCOPED_TRACE(family);
        Canvas canvas(family, 40, 32);
        std::wstring all;
        for (const std::wstring& character : cjk_characters)
            all += character;
        ASSERT_TRUE(canvas.lacksAll(all)) << "the case needs a label font without CJK glyphs";

        const auto boxes = eachDrawn(canvas, cjk_characters, plain);
        EXPECT_EQ(distinct(boxes), 1u) << "drawn by DrawTextW alone, every one is the same box";

        const auto glyphs = eachDrawn(canvas, cjk_characters, with_fallback);
        EXPECT_EQ(distinct(glyphs), cjk_characters.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            EXPECT_TRUE(glyphs[i] != boxes[i]) << "character " << i << " is drawn as the box";
    }
}

// The Latin part of a mixed text is drawn where DrawTextW draws it, pixel for
// pixel, and the CJK characters follow it on the same line.
TEST(FontFallback, MixedTextKeepsTheLabelFontsDrawingOfWhatItHas) {
    for (const UINT alignment : {DT_LEFT, DT_CENTER, DT_RIGHT}) {
        SCOPED_TRACE(alignment);
        Canvas canvas("Century Gothic", 240, 32);
        RECT area{0, 0, canvas.width(), canvas.height()};
        const UINT flags = DT_NOPREFIX | DT_TOP | DT_WORDBREAK | alignment;
        platform::drawTextWithFallback(canvas.dc(), L"Wendry \u65B0\u95FB", area, flags);
        const std::vector<std::uint32_t> mixed = canvas.pixels();

        SIZE latin{};
        GetTextExtentPoint32W(canvas.dc(), L"Wendry ", 7, &latin);
        RECT measured{0, 0, canvas.width(), canvas.height()};
        platform::drawTextWithFallback(canvas.dc(), L"Wendry \u65B0\u95FB", measured,
                                       flags | DT_CALCRECT);
        const int whole = measured.right - measured.left;
        ASSERT_GT(whole, latin.cx);
        const int left = alignment == DT_LEFT     ? 0
                         : alignment == DT_CENTER ? (canvas.width() - whole) / 2
                                                  : canvas.width() - whole;

        // "Wendry" alone, moved to where the mixed text starts.
        canvas.clear();
        RECT alone{left, 0, canvas.width(), canvas.height()};
        DrawTextW(canvas.dc(), L"Wendry", 6, &alone, DT_NOPREFIX | DT_TOP | DT_LEFT);
        const std::vector<std::uint32_t> latin_only = canvas.pixels();
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < left + latin.cx; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * canvas.width() + x;
                ASSERT_EQ(mixed[at], latin_only[at]) << "at " << x << "," << y;
            }
        }
        canvas.clear();
        platform::drawTextWithFallback(canvas.dc(), L"Wendry \u65B0\u95FB", area, flags);
        EXPECT_TRUE(canvas.inkIn(left + latin.cx, 0, left + whole, canvas.metrics().tmHeight))
            << "the CJK characters are on the first line, after the Latin ones";
    }
}

// A CJK text wraps between its characters, not only at spaces, and nothing is
// drawn outside the label.
TEST(FontFallback, CjkTextWrapsBetweenItsCharactersInsideTheLabel) {
    Canvas canvas("Century Gothic", 200, 200);
    std::wstring text;
    for (int i = 0; i < 3; ++i)
        for (const std::wstring& character : cjk_characters)
            text += character;
    const RECT label{20, 20, 100, 20 + 2 * canvas.metrics().tmHeight};
    const UINT flags = DT_NOPREFIX | DT_TOP | DT_WORDBREAK | DT_LEFT;

    RECT measured = label;
    const int height =
        platform::drawTextWithFallback(canvas.dc(), text, measured, flags | DT_CALCRECT);
    EXPECT_GE(height, 3 * canvas.metrics().tmHeight) << "more lines than the label holds";
    EXPECT_EQ(measured.bottom - measured.top, height);
    EXPECT_LE(measured.right, label.right);
    EXPECT_GT(measured.right, (label.left + label.right) / 2) << "the lines are filled";
    EXPECT_FALSE(canvas.inkIn(0, 0, canvas.width(), canvas.height())) << "measuring draws nothing";

    RECT area = label;
    platform::drawTextWithFallback(canvas.dc(), text, area, flags);
    const int line = canvas.metrics().tmHeight;
    EXPECT_TRUE(canvas.inkIn(label.left, label.top, label.right, label.top + line));
    EXPECT_TRUE(canvas.inkIn(label.left, label.top + line, label.right, label.bottom));
    EXPECT_FALSE(canvas.inkIn(0, 0, canvas.width(), label.top));
    EXPECT_FALSE(canvas.inkIn(0, label.bottom, canvas.width(), canvas.height()));
    EXPECT_FALSE(canvas.inkIn(0, 0, label.left, canvas.height()));
    EXPECT_FALSE(canvas.inkIn(label.right, 0, canvas.width(), canvas.height()));
}

} // namespace
