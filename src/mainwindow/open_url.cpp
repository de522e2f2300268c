#include "mainwindow/open_url.h"

#include <QString>

#include <algorithm>

namespace mainwindow {
namespace {

constexpr qsizetype longest_address = 2048;

bool hasControlOrBlank(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control ||
               c.category() == QChar::Other_Format;
    });
}

} // namespace

std::optional<QUrl> linkToOpen(std::string_view URL, std::string_view base) {
    const QString text =
        QString::fromUtf8(URL.data(), static_cast<qsizetype>(URL.size())).trimmed();
    // A leading "-" reads as an option to whatever program ends up handling it.
    if (text.isEmpty() || text.toUtf8().size() > longest_address || hasControlOrBlank(text) ||
        text.startsWith(QLatin1Char('-')))
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.isRelative() && !base.empty()) {
        const QUrl feed(QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())),
                        QUrl::StrictMode);
        if (!feed.isValid())
            return std::nullopt;
        url = feed.resolved(url);
    }
    const QString scheme = url.scheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

void OpenURL(platform::LinkOpener& opener, std::string_view URL, std::string_view base) {
    // Whatever goes wrong, a click on a link never ends or disturbs the program.
    try {
        if (const std::optional<QUrl> url = linkToOpen(URL, base))
            opener.open(*url);
    } catch (...) {
    }
}

} // namespace mainwindow
