// Dates in the user's locale and time zone, as Qt reads them from the
// environment (LC_TIME, LC_ALL, LANG; TZ).
#include "platform/linux/linux_services.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {
namespace {

class QtDateFormat : public DateFormat {
public:
    std::string longDate(std::chrono::system_clock::time_point when) const override {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
        const QDate day = QDateTime::fromMSecsSinceEpoch(milliseconds.count()).date();
        if (!day.isValid())
            return {};
        return QLocale::system().toString(day, QLocale::LongFormat).toStdString();
    }
};

} // namespace

std::unique_ptr<DateFormat> makeQtDateFormat() {
    return std::make_unique<QtDateFormat>();
}

} // namespace platform
