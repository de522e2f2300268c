// Text whose font lacks some of its characters. GDI draws those as the font's
// missing-glyph box unless a system font link (the SystemLink registry key)
// reaches a font that has them, and such links exist only for some of the
// system's own fonts: not for a stand-in such as URW Gothic, nor on every
// machine for Century Gothic or Arial. The labels' text goes through here, so
// that Chinese, Japanese and Korean characters are drawn in an installed font
// that has them, at the label font's size and weight.
#pragma once

#include "platform/win32/win32_api.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// DrawTextW for `text` in `area` with the font selected in `dc`, for the `flags` the labels
/// use (DT_SINGLELINE or DT_WORDBREAK; DT_LEFT, DT_CENTER or DT_RIGHT; DT_TOP; DT_NOPREFIX;
/// DT_CALCRECT). The characters that the selected font has no glyph for, and one of
/// fallbackFamilies() has, are drawn in the first of those that has them, with the selected
/// font's height, weight, slant and underline, on its baseline and at its line spacing;
/// lines wrap at spaces and between CJK characters. A text without such characters is
/// handed to DrawTextW unchanged, and so are surrogate pairs and control characters, whose
/// glyphs GDI finds by other means. With DT_CALCRECT nothing is drawn and `area` becomes
/// the rectangle the text takes. Returns the height of the text, as DrawTextW does.
int drawTextWithFallback(HDC dc, std::wstring_view text, RECT& area, UINT flags);

/// The installed families that can stand in for CJK characters, in the order they are tried:
/// the CJK interface fonts of Windows (Microsoft YaHei UI, Yu Gothic UI, Malgun Gothic,
/// Microsoft JhengHei UI and the older ones) where installed, then every other family
/// that GDI lists for a Japanese, Korean or Chinese character set, in GDI's order. Asked
/// of GDI once: the fonts installed do not change while the program runs.
const std::vector<std::wstring>& fallbackFamilies();

} // namespace platform
