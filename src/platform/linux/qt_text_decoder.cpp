// Decoding over Qt's converters, which know every encoding that ICU knows.
#include "platform/linux/linux_services.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringDecoder>

namespace platform {
namespace {

class QtTextDecoder : public TextDecoder {
public:
    bool readsAsciiAsAscii(std::string_view encoding) const override {
        QStringDecoder decoder(std::string(encoding).c_str(), QStringConverter::Flag::Stateless);
        if (!decoder.isValid())
            return false;
        QByteArray ascii("\t\n\r");
        for (char c = ' '; c <= '~'; ++c)
            ascii.append(c);
        const QString decoded = decoder(ascii);
        return decoded == QLatin1StringView(ascii);
    }

    std::string toUtf8(std::string_view bytes, std::string_view encoding,
                       bool cut) const override {
        // A stateful decoder holds back the bytes of a character that the cut
        // split, instead of showing them as U+FFFD.
        const QStringConverter::Flags flags =
            cut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless;
        QStringDecoder decoder(std::string(encoding).c_str(), flags);
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringConverter::Utf8, flags);
        const QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return text.toStdString();
    }
};

} // namespace

std::unique_ptr<TextDecoder> makeQtTextDecoder() { return std::make_unique<QtTextDecoder>(); }

} // namespace platform
