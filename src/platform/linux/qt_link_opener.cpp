#include "platform/services.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace platform {
namespace {

/// The desktop's handler is started directly, never through a shell.
class QtLinkOpener : public LinkOpener {
public:
    void open(const std::string& address) override {
        QDesktopServices::openUrl(
            QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode));
    }
};

} // namespace

std::unique_ptr<LinkOpener> makeQtLinkOpener() { return std::make_unique<QtLinkOpener>(); }

} // namespace platform
