// The site's longitude is stored as degrees West (Springfield, Missouri is
// 93.4) and a minus sign names degrees East (Berlin is -13.4). Sun times
// and the forecast request read it alike.
#include "platform/host/api/location.h"
#include "platform/host/hosttext.h"

#include <QTime>
#include <gtest/gtest.h>

namespace {

struct LongitudeCase
{
    const char *stored;
    std::optional<double> west;
    const char *requestText; // the request's lon, counted East
};

TEST(SiteLongitude, PlainIsWestAndMinusIsEast)
{
    const LongitudeCase cases[] = {
        {"93.4", 93.4, "-93.4"},
        {"-13.4", -13.4, "13.4"},
        {" -13.4 ", -13.4, "13.4"},
        {"+122.3", 122.3, "-122.3"},
        {"0", 0.0, "-0"},
        {"", std::nullopt, "-"},
        {"west", std::nullopt, "-west"},
    };
    for (const LongitudeCase &c : cases) {
        EXPECT_EQ(host::degreesWest(QLatin1String(c.stored)), c.west) << c.stored;
        EXPECT_EQ(host::requestLongitudeText(QLatin1String(c.stored)), QLatin1String(c.requestText)) << c.stored;
    }
}

// Almanac sunrise and sunset (local clock time) of a western and an eastern
// city at both solstices of 2024, the western one stored plain, the eastern
// one with its minus sign. The host's approximation is good to a minute or
// two; a wrong sign is off by hours.
struct SunCase
{
    const char *city;
    QDate day;
    int utcOffsetHours;
    const char *latitude;
    const char *longitude;
    QTime sunrise;
    QTime sunset;
};

TEST(SiteLongitude, SunTimesMatchTheAlmanacOnBothSides)
{
    const SunCase cases[] = {
        {"Denver", QDate(2024, 6, 21), -6, "39.74", "104.99", QTime(5, 32), QTime(20, 32)},
        {"Denver", QDate(2024, 12, 21), -7, "39.74", "104.99", QTime(7, 18), QTime(16, 39)},
        {"Berlin", QDate(2024, 6, 21), 2, "52.52", "-13.405", QTime(4, 43), QTime(21, 33)},
        {"Berlin", QDate(2024, 12, 21), 1, "52.52", "-13.405", QTime(8, 15), QTime(15, 54)},
    };
    for (const SunCase &c : cases) {
        SCOPED_TRACE(std::string(c.city) + " " + c.day.toString(Qt::ISODate).toStdString());
        for (const bool rising : {true, false}) {
            const QString text = host::sunTimeText(c.day, c.utcOffsetHours * 3600, QLatin1String(c.latitude),
                                                   QLatin1String(c.longitude), rising);
            const QTime t = QTime::fromString(text, QStringLiteral("h:mm AP"));
            ASSERT_TRUE(t.isValid()) << qPrintable(text);
            const QTime expected = rising ? c.sunrise : c.sunset;
            EXPECT_LE(std::abs(expected.secsTo(t)), 3 * 60)
                << (rising ? "sunrise " : "sunset ") << qPrintable(text) << ", almanac "
                << qPrintable(expected.toString(QStringLiteral("h:mm AP")));
        }
    }
    EXPECT_EQ(host::sunTimeText(QDate(2014, 2, 26), 0, QStringLiteral("37.2"), QString(), true), QString());
}

} // namespace
