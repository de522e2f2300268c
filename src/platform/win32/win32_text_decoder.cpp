// Decoding over the system's code pages. The XML declaration names an
// encoding by its IANA name or one of its aliases; the table turns that into
// a Windows code page, MultiByteToWideChar decodes, and the UTF-16 result
// becomes the program's UTF-8.
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <optional>
#include <string>

namespace platform {
namespace {

constexpr UINT us_ascii = 20127;
// Not Windows code pages: the two byte orders of UTF-16, decoded here.
constexpr UINT utf16_le = 1200;
constexpr UINT utf16_be = 1201;
constexpr UINT utf16_bom = 1;

struct Name {
    const char* name; ///< lower case
    UINT code_page;
};

// IANA names and the aliases that feeds are seen to use. ISO-8859-10, -11, -12
// and -14 have no Windows code page and read as unknown.
constexpr Name names[] = {
    {"utf-8", CP_UTF8},
    {"utf8", CP_UTF8},
    {"us-ascii", us_ascii},
    {"ascii", us_ascii},
    {"ansi_x3.4-1968", us_ascii},
    {"iso646-us", us_ascii},
    {"us", us_ascii},
    {"csascii", us_ascii},
    {"iso-8859-1", 28591},
    {"iso_8859-1", 28591},
    {"iso8859-1", 28591},
    {"latin1", 28591},
    {"l1", 28591},
    {"cp819", 28591},
    {"ibm819", 28591},
    {"csisolatin1", 28591},
    {"iso-8859-2", 28592},
    {"iso_8859-2", 28592},
    {"latin2", 28592},
    {"l2", 28592},
    {"iso-8859-3", 28593},
    {"iso_8859-3", 28593},
    {"latin3", 28593},
    {"l3", 28593},
    {"iso-8859-4", 28594},
    {"iso_8859-4", 28594},
    {"latin4", 28594},
    {"l4", 28594},
    {"iso-8859-5", 28595},
    {"iso_8859-5", 28595},
    {"cyrillic", 28595},
    {"iso-8859-6", 28596},
    {"iso_8859-6", 28596},
    {"arabic", 28596},
    {"iso-8859-7", 28597},
    {"iso_8859-7", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"iso-8859-8", 28598},
    {"iso_8859-8", 28598},
    {"hebrew", 28598},
    {"iso-8859-9", 28599},
    {"iso_8859-9", 28599},
    {"latin5", 28599},
    {"l5", 28599},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"iso_8859-15", 28605},
    {"latin-9", 28605},
    {"latin9", 28605},
    {"windows-1250", 1250},
    {"cp1250", 1250},
    {"windows-1251", 1251},
    {"cp1251", 1251},
    {"windows-1252", 1252},
    {"cp1252", 1252},
    {"windows-1253", 1253},
    {"cp1253", 1253},
    {"windows-1254", 1254},
    {"cp1254", 1254},
    {"windows-1255", 1255},
    {"cp1255", 1255},
    {"windows-1256", 1256},
    {"cp1256", 1256},
    {"windows-1257", 1257},
    {"cp1257", 1257},
    {"windows-1258", 1258},
    {"cp1258", 1258},
    {"windows-874", 874},
    {"tis-620", 874},
    {"koi8-r", 20866},
    {"cskoi8r", 20866},
    {"koi8-u", 21866},
    {"ibm866", 866},
    {"cp866", 866},
    {"ibm850", 850},
    {"cp850", 850},
    {"macintosh", 10000},
    {"shift_jis", 932},
    {"shift-jis", 932},
    {"sjis", 932},
    {"ms_kanji", 932},
    {"csshiftjis", 932},
    {"windows-31j", 932},
    {"cp932", 932},
    {"euc-jp", 20932},
    {"cseucpkdfmtjapanese", 20932},
    {"iso-2022-jp", 50220},
    {"csiso2022jp", 50220},
    {"gb2312", 936},
    {"csgb2312", 936},
    {"euc-cn", 936},
    {"gbk", 936},
    {"x-gbk", 936},
    {"cp936", 936},
    {"windows-936", 936},
    {"gb18030", 54936},
    {"big5", 950},
    {"csbig5", 950},
    {"cp950", 950},
    {"euc-kr", 949},
    {"cseuckr", 949},
    {"ks_c_5601-1987", 949},
    {"windows-949", 949},
    {"cp949", 949},
    {"utf-16", utf16_bom},
    {"utf-16le", utf16_le},
    {"utf-16be", utf16_be},
};

std::optional<UINT> codePageOf(std::string_view encoding) {
    std::string key(encoding);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    for (const Name& entry : names) {
        if (key == entry.name)
            return entry.code_page;
    }
    return std::nullopt;
}

// These code pages keep a shift state and accept no flags, so they are
// decoded in one call, with the system's own replacement characters.
bool isStateful(UINT code_page) {
    return code_page >= 50220 && code_page <= 50222;
}

std::wstring decodeUtf16(std::string_view bytes, UINT code_page, bool cut) {
    bool big_endian = code_page == utf16_be;
    if (code_page == utf16_bom && bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        big_endian = !(first == 0xFF && second == 0xFE);
        if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF))
            bytes.remove_prefix(2);
    }
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto high = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
        const auto low = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
        text.push_back(static_cast<wchar_t>((high << 8) | low));
    }
    if (bytes.size() % 2 != 0 && !cut)
        text.push_back(L'\uFFFD');
    if (cut && !text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
        text.pop_back();
    return text;
}

/// The characters of `bytes`, or nothing when any is invalid in the code page.
std::optional<std::wstring> decodeStrictly(UINT code_page, std::string_view bytes) {
    if (bytes.empty())
        return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int length =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length);
    return text;
}

std::wstring decode(std::string_view bytes, UINT code_page, bool cut) {
    if (code_page == utf16_le || code_page == utf16_be || code_page == utf16_bom)
        return decodeUtf16(bytes, code_page, cut);
    if (code_page == us_ascii) {
        std::wstring text;
        for (const char byte : bytes)
            text.push_back(static_cast<unsigned char>(byte) < 0x80 ? static_cast<wchar_t>(byte)
                                                                   : L'\uFFFD');
        return text;
    }
    if (isStateful(code_page)) {
        const int size = static_cast<int>(bytes.size());
        const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
        std::wstring text(static_cast<std::size_t>(std::max(length, 0)), L'\0');
        MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
        return text;
    }
    if (auto whole = decodeStrictly(code_page, bytes))
        return *whole;
    // Something is invalid: go character by character, taking at each place the
    // shortest run of bytes that is one valid character, and U+FFFD for a byte
    // that starts none.
    CPINFOEXW info{};
    const std::size_t longest =
        code_page == CP_UTF8 || code_page == 54936 || !GetCPInfoExW(code_page, 0, &info)
            ? 4
            : std::max<std::size_t>(1, info.MaxCharSize);
    std::wstring text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::optional<std::wstring> character;
        std::size_t used = 1;
        for (; used <= longest && at + used <= bytes.size(); ++used) {
            character = decodeStrictly(code_page, bytes.substr(at, used));
            if (character)
                break;
        }
        if (character) {
            text += *character;
            at += used;
            continue;
        }
        // A character that the cut split: it was whole before the cut.
        if (cut && bytes.size() - at < longest)
            break;
        text.push_back(L'\uFFFD');
        ++at;
    }
    return text;
}

class Win32TextDecoder : public TextDecoder {
public:
    bool readsAsciiAsAscii(std::string_view encoding) const override {
        const std::optional<UINT> code_page = codePageOf(encoding);
        if (!code_page)
            return false;
        std::string ascii("\t\n\r");
        for (char c = ' '; c <= '~'; ++c)
            ascii.push_back(c);
        const std::wstring decoded = decode(ascii, *code_page, false);
        return decoded == std::wstring(ascii.begin(), ascii.end());
    }

    std::string toUtf8(std::string_view bytes, std::string_view encoding, bool cut) const override {
        return platform::toUtf8(decode(bytes, codePageOf(encoding).value_or(CP_UTF8), cut));
    }
};

} // namespace

std::unique_ptr<TextDecoder> makeWin32TextDecoder() {
    return std::make_unique<Win32TextDecoder>();
}

} // namespace platform
