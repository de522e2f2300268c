// The date of a saved copy as the Linux backend writes it: the day in the
// user's time zone, in the long format of the user's locale.
#include "platform/linux/linux_services.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;

/// TZ set to `zone` while it lives, and the C library told so.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(QtDateFormat, WritesTheDayOfTheUsersTimeZoneInTheLocalesLongFormat) {
    struct Case {
        const char* zone;
        sys_seconds when;
        QDate day;
    };
    const sys_days december_18 = year{2026} / December / 18;
    const Case cases[] = {
        {"UTC0", december_18 + 23h + 30min, QDate(2026, 12, 18)},
        // Already the next day east of Greenwich, still the day before far west of it.
        {"<+14>-14", december_18 + 23h + 30min, QDate(2026, 12, 19)},
        {"<-10>10", december_18 + 5h, QDate(2026, 12, 17)},
    };
    const auto dates = platform::makeQtDateFormat();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        TimeZone zone(c.zone);
        const std::string expected =
            QLocale::system().toString(c.day, QLocale::LongFormat).toStdString();
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(dates->longDate(c.when), expected);
    }
}

} // namespace
