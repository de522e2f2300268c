/*
 * Measures and draws text in which the selected font lacks some characters, taking those from the
 * installed CJK fonts. The text is first given a font per character; if no substitute is needed or
 * found, DrawTextW does the whole job. Otherwise the advances are measured in those fonts, the
 * text is cut into lines, and the lines are either reported as a size or drawn run by run. The
 * family list and the created fonts are built on first use and kept in function statics without a
 * lock around the font map, so calls must not overlap between threads. The caller's font is
 * selected again on return.
 */
#include "platform/win32/win32_font_fallback.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <tuple>

namespace platform {
namespace {

// The CJK interface fonts of Windows, Simplified Chinese first as the one with
// the most Han characters, then those of older versions.
constexpr const wchar_t* preferred_families[] = {
    L"Microsoft YaHei UI",
    L"Yu Gothic UI",
    L"Malgun Gothic",
    L"Microsoft JhengHei UI",
    L"Microsoft YaHei",
    L"Meiryo UI",
    L"SimSun",
    L"MS UI Gothic",
    L"Gulim",
    L"PMingLiU",
};

// The order matters for families outside the preferred list: they are tried in the order in which
// these charsets turn them up.
constexpr BYTE cjk_charsets[] = {GB2312_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET,
                                 CHINESEBIG5_CHARSET};

// The index that GetGlyphIndicesW writes for a character without a glyph when asked to mark such
// characters.
constexpr WORD missing_glyph = 0xFFFF;

bool isSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

/// Whether a line may break on either side of `c`, as between the characters of
/// Chinese and Japanese text: the ideographs, kana, Hangul and their punctuation.
bool isWide(wchar_t c) {
    // The fullwidth forms end at 0xFF60, so the halfwidth katakana after them do not count as
    // wide.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

/// Closing punctuation, which never starts a line, and opening, which never ends one.
bool isClosing(wchar_t c) {
    return std::wstring_view(L"\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF01\uFF09\u300D"
                             L"\u300F\u3011\u3015\u3009\u300B\u30FC\u30FB")
               .find(c) != std::wstring_view::npos;
}
bool isOpening(wchar_t c) {
    return std::wstring_view(L"\uFF08\u300C\u300E\u3010\u3014\u3008\u300A").find(c) !=
           std::wstring_view::npos;
}

/// Whether a line may start at `text[at]`.
bool mayBreakBefore(std::wstring_view text, std::size_t at) {
    // `at` must be at least 1, since the character before it is read; the line loop asks only past
    // a line's first character.
    const wchar_t before = text[at - 1];
    const wchar_t c = text[at];
    // After spaces the break falls before the next other character, so a run of spaces stays with
    // the line it ends.
    if (before == L' ')
        return c != L' ';
    // One wide neighbour is enough: a line may break between a Latin letter and an ideograph, but
    // not between two Latin letters.
    return (isWide(before) || isWide(c)) && c != L' ' && !isClosing(c) && !isOpening(before);
}

/// The label font's twin in `family`: the same height, weight, slant and underline.
HFONT fallbackFont(const LOGFONTW& base, const std::wstring& family) {
    using Key = std::tuple<std::wstring, LONG, LONG, BYTE, BYTE, BYTE>;
    // Kept for the program's life: a handful at most, one per label font and family used.
    static std::map<Key, HFONT> fonts;
    const Key key{family,        base.lfHeight,    base.lfWeight,
                  base.lfItalic, base.lfUnderline, base.lfQuality};
    if (auto found = fonts.find(key); found != fonts.end())
        return found->second;
    LOGFONTW description = base;
    // A zero width lets GDI choose the width that suits the height, and the default charset keeps
    // the base font's charset from steering the choice away from the named family.
    description.lfWidth = 0;
    description.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(description.lfFaceName, family.c_str(), LF_FACESIZE);
    HFONT made = CreateFontIndirectW(&description);
    fonts.emplace(key, made);
    return made;
}

// One index per UTF-16 unit. If the call fails, all are 0, which does not count as missing.
std::vector<WORD> glyphIndices(HDC dc, std::wstring_view text) {
    std::vector<WORD> indices(text.size());
    if (GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), indices.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        indices.assign(text.size(), 0);
    return indices;
}

/// For each character of `text`, the fallback font it is drawn in, or nullptr for the font
/// selected in `dc`; empty when every character is left to that font.
std::vector<HFONT> fallbackFonts(HDC dc, std::wstring_view text) {
    const std::vector<WORD> own = glyphIndices(dc, text);
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Control characters such as line feeds, and the halves of surrogate pairs, are never
        // looked up elsewhere and stay with the selected font.
        if (own[i] == missing_glyph && text[i] >= L' ' && !isSurrogate(text[i]))
            missing.push_back(i);
    }
    if (missing.empty())
        return {};
    LOGFONTW base{};
    HGDIOBJ selected = GetCurrentObject(dc, OBJ_FONT);
    GetObjectW(selected, sizeof base, &base);
    std::vector<HFONT> fonts(text.size(), nullptr);
    bool any = false;
    for (const std::wstring& family : fallbackFamilies()) {
        HFONT font = fallbackFont(base, family);
        SelectObject(dc, font);
        const std::vector<WORD> theirs = glyphIndices(dc, text);
        // Each character takes the first family that has it, and leaves the list so that later
        // families cannot claim it.
        std::erase_if(missing, [&](std::size_t i) {
            if (theirs[i] == missing_glyph)
                return false;
            fonts[i] = font;
            any = true;
            return true;
        });
        if (missing.empty())
            break;
    }
    SelectObject(dc, selected);
    // With no family of any help, the empty result sends the caller to DrawTextW.
    if (!any)
        return {};
    return fonts;
}

// A half-open range of indices into the text; `end` also leaves out trailing spaces.
struct Line {
    std::size_t begin;
    std::size_t end;
    int width; ///< without the spaces it ends in
};

} // namespace

const std::vector<std::wstring>& fallbackFamilies() {
    static const std::vector<std::wstring> families = [] {
        std::vector<std::wstring> listed;
        HDC dc = GetDC(nullptr);
        for (const BYTE charset : cjk_charsets) {
            // The face name stays empty, which makes the enumeration cover all families that have
            // this charset.
            LOGFONTW wanted{};
            wanted.lfCharSet = charset;
            EnumFontFamiliesExW(
                dc, &wanted,
                [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM to) -> int {
                    auto& names = *reinterpret_cast<std::vector<std::wstring>*>(to);
                    const std::wstring name = font->lfFaceName;
                    // "@" names the same family turned for vertical writing.
                    if (!name.starts_with(L'@') &&
                        std::find(names.begin(), names.end(), name) == names.end())
                        names.push_back(name);
                    return 1;
                },
                reinterpret_cast<LPARAM>(&listed), 0);
        }
        ReleaseDC(nullptr, dc);
        std::vector<std::wstring> ordered;
        for (const wchar_t* family : preferred_families) {
            auto found = std::find_if(listed.begin(), listed.end(), [&](const std::wstring& name) {
                return lstrcmpiW(name.c_str(), family) == 0;
            });
            if (found == listed.end())
                continue;
            ordered.push_back(*found);
            // Taken out of the rest, so that appending the rest below does not list it twice.
            listed.erase(found);
        }
        ordered.insert(ordered.end(), listed.begin(), listed.end());
        return ordered;
    }();
    return families;
}

// Returns the height of all lines, even those below the area; `area` itself changes only with
// DT_CALCRECT. Once a fallback font is in play, only the single-line, word-break, calculate,
// centre and right flags are looked at.
int drawTextWithFallback(HDC dc, std::wstring_view text, RECT& area, UINT flags) {
    const std::vector<HFONT> fonts = fallbackFonts(dc, text);
    if (fonts.empty())
        return DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, flags);

    HGDIOBJ own = GetCurrentObject(dc, OBJ_FONT);
    const auto fontAt = [&](std::size_t i) { return fonts[i] ? fonts[i] : own; };
    // Each character's advance, measured in the font it is drawn in.
    std::vector<int> advances(text.size(), 0);
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = begin + 1;
        while (end < text.size() && fonts[end] == fonts[begin])
            ++end;
        SelectObject(dc, fontAt(begin));
        // The extents are running totals from the start of the run, so each advance is a
        // difference: totals of 7, 15 and 24 give 7, 8 and 9.
        std::vector<int> reach(end - begin);
        SIZE size{};
        GetTextExtentExPointW(dc, text.data() + begin, static_cast<int>(end - begin), 0, nullptr,
                              reach.data(), &size);
        for (std::size_t i = begin; i < end; ++i)
            advances[i] = reach[i - begin] - (i > begin ? reach[i - begin - 1] : 0);
        begin = end;
    }
    SelectObject(dc, own);

    // Without wrapping, a line feed does not end a line either, and the whole text becomes one
    // line.
    const bool wrap = (flags & DT_SINGLELINE) == 0 && (flags & DT_WORDBREAK) != 0;
    const int available = area.right - area.left;
    std::vector<Line> lines;
    for (std::size_t begin = 0;;) {
        std::size_t end = begin;
        std::size_t last_break = 0;
        int width = 0;
        for (; end < text.size() && !(wrap && text[end] == L'\n'); ++end) {
            if (end > begin && mayBreakBefore(text, end))
                last_break = end;
            // Spaces never overflow a line, and its first character is taken however wide it is,
            // so the loop always moves on. With 30 available and 10 per character, "ab cd"
            // overflows at "c" (30 + 10), goes back to the break at index 3, and gives "ab" and
            // "cd", each 20 wide.
            if (wrap && text[end] != L' ' && end > begin && width + advances[end] > available) {
                // A word with no break inside the line is cut just before the character that does
                // not fit.
                if (last_break > begin)
                    end = last_break;
                break;
            }
            width += advances[end];
        }
        std::size_t shown = end;
        while (shown > begin && text[shown - 1] == L' ')
            --shown;
        // Summed afresh, since the line may have gone back to a break and its trailing spaces do
        // not count.
        width = 0;
        for (std::size_t i = begin; i < shown; ++i)
            width += advances[i];
        lines.push_back({begin, shown, width});
        if (end >= text.size())
            break;
        begin = end;
        // Only one line feed is consumed, so two in a row leave an empty line, and spaces after it
        // are kept as an indent.
        if (text[begin] == L'\n')
            ++begin;
        else
            while (begin < text.size() && text[begin] == L' ')
                ++begin;
    }

    // The caller's font is selected again here, so its height spaces every line, whichever fonts
    // the line uses.
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int height = static_cast<int>(lines.size()) * metrics.tmHeight;
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, line.width);
        area.right = area.left + widest;
        area.bottom = area.top + height;
        return height;
    }

    // The restore at the end undoes the clipping, the alignment and the last run's font together.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    // Aligned on the baseline, runs in fonts of different ascent still sit level with each other.
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    int top = area.top;
    for (const Line& line : lines) {
        if (top >= area.bottom)
            break;
        int x = area.left;
        if (flags & DT_CENTER)
            x += (available - line.width) / 2;
        else if (flags & DT_RIGHT)
            x = area.right - line.width;
        for (std::size_t begin = line.begin; begin < line.end;) {
            std::size_t end = begin + 1;
            while (end < line.end && fonts[end] == fonts[begin])
                ++end;
            SelectObject(dc, fontAt(begin));
            // Passing the measured advances keeps the drawn characters where the line breaking and
            // centring assumed them, and `x` moves on by the same amounts.
            ExtTextOutW(dc, x, top + metrics.tmAscent, 0, nullptr, text.data() + begin,
                        static_cast<UINT>(end - begin), advances.data() + begin);
            for (std::size_t i = begin; i < end; ++i)
                x += advances[i];
            begin = end;
        }
        top += metrics.tmHeight;
    }
    RestoreDC(dc, saved);
    return height;
}

} // namespace platform
