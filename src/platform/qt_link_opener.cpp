#include "platform/services.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {
namespace {

/// The desktop's handler is started directly, never through a shell.
class QtLinkOpener : public LinkOpener {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

} // namespace

std::unique_ptr<LinkOpener> makeQtLinkOpener() { return std::make_unique<QtLinkOpener>(); }

} // namespace platform
