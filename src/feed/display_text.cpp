#include "feed/display_text.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringDecoder>
#include <QTextDocumentFragment>

#include <algorithm>

namespace feed {

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr char16_t kReplacement = u'\uFFFD';

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view skipXmlSpace(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

QStringDecoder makeDecoder(std::string_view encoding, QStringConverter::Flags flags) {
    QStringDecoder decoder(std::string(encoding).c_str(), flags);
    if (decoder.isValid())
        return decoder;
    return QStringDecoder(QStringConverter::Utf8, flags);
}

/// The scanner found the tags as ASCII bytes, so only an encoding that writes ASCII that way
/// can be the one the text is really in.
bool writesAsciiAsAscii(std::string_view encoding) {
    QStringDecoder decoder(std::string(encoding).c_str(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    QByteArray ascii("\t\n\r");
    for (char c = ' '; c <= '~'; ++c)
        ascii.append(c);
    const QString decoded = decoder(ascii);
    return decoded == QLatin1StringView(ascii);
}

/// Decodes the bytes of one value. A value cut at kMaxLabelBytes may end inside a character;
/// a stateful decoder holds those bytes back instead of showing them as U+FFFD.
QString decodeBytes(std::string_view raw, std::string_view encoding, bool cut) {
    QStringDecoder decoder = makeDecoder(encoding, cut ? QStringConverter::Flag::Default
                                                       : QStringConverter::Flag::Stateless);
    return decoder(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
}

void appendCodePoint(QString& out, char32_t code_point) {
    const bool valid = code_point != 0 && code_point <= 0x10FFFF &&
                       !(code_point >= 0xD800 && code_point <= 0xDFFF);
    if (!valid) {
        out.append(QChar(kReplacement));
        return;
    }
    out.append(QStringView(QChar::fromUcs4(code_point)));
}

int digitValue(char16_t c, int base) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (base == 16 && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (base == 16 && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

/// Decodes the reference that starts with the '&' at `at`, appending it to `out`, and returns
/// the index after it. Anything that is not a well-formed XML reference stays as it stands.
qsizetype appendReference(const QString& in, qsizetype at, QString& out) {
    // Real references are short. Looking for the ';' only this far keeps a text full of
    // stray '&' linear instead of reading ahead to a distant ';' from every one of them.
    constexpr qsizetype kLongestBody = 32;
    const QStringView ahead =
        QStringView(in).sliced(at + 1, std::min(kLongestBody + 1, in.size() - at - 1));
    const qsizetype length = ahead.indexOf(u';');
    if (length <= 0) {
        out.append(u'&');
        return at + 1;
    }
    const QStringView body = ahead.first(length);
    const qsizetype after = at + 1 + length + 1;
    struct Named {
        QLatin1StringView name;
        char16_t value;
    };
    static constexpr Named kNamed[] = {{QLatin1StringView("amp"), u'&'},
                                       {QLatin1StringView("lt"), u'<'},
                                       {QLatin1StringView("gt"), u'>'},
                                       {QLatin1StringView("quot"), u'"'},
                                       {QLatin1StringView("apos"), u'\''}};
    for (const Named& named : kNamed) {
        if (body == named.name) {
            out.append(QChar(named.value));
            return after;
        }
    }
    QStringView digits = body;
    int base = 10;
    if (digits.startsWith(u"#x") || digits.startsWith(u"#X")) {
        base = 16;
        digits = digits.sliced(2);
    } else if (digits.startsWith(u'#')) {
        digits = digits.sliced(1);
    } else {
        out.append(u'&');
        return at + 1;
    }
    if (digits.isEmpty()) {
        out.append(u'&');
        return at + 1;
    }
    char32_t code_point = 0;
    for (const QChar digit : digits) {
        const int value = digitValue(digit.unicode(), base);
        if (value < 0) {
            out.append(u'&');
            return at + 1;
        }
        // Saturate past the last code point; such a reference shows as U+FFFD.
        code_point = std::min<char32_t>(code_point * base + char32_t(value), 0x110000);
    }
    appendCodePoint(out, code_point);
    return after;
}

/// The text an XML reader gets from the value: CDATA sections taken literally without their
/// markers, references decoded everywhere else. An unterminated section runs to the end.
QString resolveXml(const QString& in) {
    static const QLatin1StringView kOpen("<![CDATA[");
    static const QLatin1StringView kClose("]]>");
    QString out;
    out.reserve(in.size());
    qsizetype i = 0;
    while (i < in.size()) {
        const QChar c = in.at(i);
        if (c == u'<' && QStringView(in).sliced(i).startsWith(kOpen)) {
            const qsizetype begin = i + kOpen.size();
            qsizetype end = in.indexOf(kClose, begin);
            if (end < 0)
                end = in.size();
            out.append(QStringView(in).sliced(begin, end - begin));
            i = std::min(end + kClose.size(), in.size());
            continue;
        }
        if (c == u'&') {
            i = appendReference(in, i, out);
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

/// Qt's HTML reader takes any '<' as the start of a tag and drops the rest of "a < b";
/// an HTML page shows such a '<' as text, so it is escaped first.
QString escapeStrayLessThan(const QString& html) {
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c != u'<') {
            out.append(c);
            continue;
        }
        const QChar next = i + 1 < html.size() ? html.at(i + 1) : QChar();
        const bool starts_markup = (next >= u'a' && next <= u'z') ||
                                   (next >= u'A' && next <= u'Z') || next == u'/' || next == u'!' ||
                                   next == u'?';
        out.append(starts_markup ? QStringView(u"<") : QStringView(u"&lt;"));
    }
    return out;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

enum class Form {
    Line,       ///< every run of white space becomes one blank
    Paragraphs, ///< a run that holds a line break becomes one line break
    Link,       ///< trimmed; controls inside dropped, blanks kept
};

/// The last step of every form: what leaves here is well-formed UTF-16 (so its UTF-8 is
/// valid) and holds no control character but, in the paragraph form, the line break.
QString fold(const QString& in, Form form) {
    enum class Pending { None, Blank, Break };
    QString out;
    out.reserve(in.size());
    Pending pending = Pending::None;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char16_t c = in.at(i).unicode();
        if (form != Form::Link && isLineBreak(c)) {
            pending = Pending::Break;
            continue;
        }
        if (form != Form::Link && isBlank(c)) {
            pending = std::max(pending, Pending::Blank);
            continue;
        }
        // Images in rendered HTML stand as U+FFFC; a reader sees no character there.
        if (isControl(c) || c == u'\uFFFC')
            continue;
        if (pending != Pending::None && !out.isEmpty())
            out.append(pending == Pending::Break && form == Form::Paragraphs ? u'\n' : u' ');
        pending = Pending::None;
        if (QChar::isHighSurrogate(c) && i + 1 < in.size() && in.at(i + 1).isLowSurrogate()) {
            out.append(in.at(i));
            out.append(in.at(++i));
            continue;
        }
        out.append(QChar::isSurrogate(c) ? QChar(kReplacement) : QChar(c));
    }
    if (form == Form::Link)
        return out.trimmed();
    return out;
}

std::string labelText(std::string_view raw, std::string_view encoding, bool html) {
    const bool cut = raw.size() > kMaxLabelBytes;
    if (cut)
        raw = raw.substr(0, kMaxLabelBytes);
    QString text = resolveXml(decodeBytes(raw, encoding, cut));
    if (html)
        text = QTextDocumentFragment::fromHtml(escapeStrayLessThan(text)).toPlainText();
    text = fold(text, html ? Form::Paragraphs : Form::Line);
    if (cut)
        text.append(u'\u2026');
    return text.toStdString();
}

} // namespace

std::string feedEncoding(std::string_view feed_text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // A byte order mark settles the encoding before any declaration is read.
    if (feed_text.starts_with(kBom))
        return std::string(kUtf8);
    constexpr std::string_view kDeclOpen = "<?xml";
    if (!feed_text.starts_with(kDeclOpen))
        return std::string(kUtf8);
    const auto decl_end = feed_text.find("?>");
    if (decl_end == std::string_view::npos)
        return std::string(kUtf8);
    const std::string_view decl = feed_text.substr(kDeclOpen.size(), decl_end - kDeclOpen.size());
    // "<?xml-stylesheet ...?>" is a processing instruction, not the declaration.
    if (decl.empty() || !isXmlSpace(decl.front()))
        return std::string(kUtf8);
    constexpr std::string_view kKey = "encoding";
    const auto key = decl.find(kKey);
    if (key == std::string_view::npos)
        return std::string(kUtf8);
    std::string_view rest = skipXmlSpace(decl.substr(key + kKey.size()));
    if (rest.empty() || rest.front() != '=')
        return std::string(kUtf8);
    rest = skipXmlSpace(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\''))
        return std::string(kUtf8);
    const char quote = rest.front();
    rest.remove_prefix(1);
    const auto name_end = rest.find(quote);
    if (name_end == std::string_view::npos || name_end == 0)
        return std::string(kUtf8);
    const std::string_view name = rest.substr(0, name_end);
    if (!writesAsciiAsAscii(name))
        return std::string(kUtf8);
    return std::string(name);
}

std::string titleText(std::string_view raw, std::string_view encoding) {
    return labelText(raw, encoding, false);
}

std::string descriptionText(std::string_view raw, std::string_view encoding) {
    return labelText(raw, encoding, true);
}

std::string linkText(std::string_view raw, std::string_view encoding) {
    return fold(resolveXml(decodeBytes(raw, encoding, false)), Form::Link).toStdString();
}

} // namespace feed
