// The site's longitude is stored as degrees West (Springfield, Missouri is
// 93.4); a value stored with the signed convention's minus sign names the
// same place. Sun times and the forecast request read it alike.
#include "platform/host/api/location.h"
#include "platform/host/hosttext.h"

#include <QTime>
#include <gtest/gtest.h>

namespace {

struct LongitudeCase
{
    const char *stored;
    std::optional<double> west;
    const char *requestText;
};

TEST(SiteLongitude, EitherSignNamesTheSamePlaceWest)
{
    const LongitudeCase cases[] = {
        {"93.4", 93.4, "93.4"},
        {"-93.4", 93.4, "93.4"},
        {" -93.4 ", 93.4, "93.4"},
        {"+122.3", 122.3, "122.3"},
        {"", std::nullopt, ""},
        {"west", std::nullopt, "west"},
    };
    for (const LongitudeCase &c : cases) {
        EXPECT_EQ(host::degreesWest(QLatin1String(c.stored)), c.west) << c.stored;
        EXPECT_EQ(host::westLongitudeText(QLatin1String(c.stored)), QLatin1String(c.requestText)) << c.stored;
    }
}

// Springfield, Missouri on 26 February 2014 (UTC-6): sunrise about 6:55 AM,
// sunset about 6:05 PM, whichever sign the longitude was stored with.
TEST(SiteLongitude, SunTimesAreThoseOfTheWesternSite)
{
    for (const char *longitude : {"93.4", "-93.4"}) {
        const QString rise = host::sunTimeText(QDate(2014, 2, 26), -6 * 3600, QStringLiteral("37.2"),
                                               QLatin1String(longitude), true);
        const QString set = host::sunTimeText(QDate(2014, 2, 26), -6 * 3600, QStringLiteral("37.2"),
                                              QLatin1String(longitude), false);
        const QTime r = QTime::fromString(rise, QStringLiteral("h:mm AP"));
        const QTime s = QTime::fromString(set, QStringLiteral("h:mm AP"));
        ASSERT_TRUE(r.isValid() && s.isValid()) << longitude << ": " << qPrintable(rise + " / " + set);
        EXPECT_TRUE(r > QTime(6, 40) && r < QTime(7, 10)) << longitude << ": sunrise " << qPrintable(rise);
        EXPECT_TRUE(s > QTime(17, 50) && s < QTime(18, 20)) << longitude << ": sunset " << qPrintable(set);
    }
    EXPECT_EQ(host::sunTimeText(QDate(2014, 2, 26), 0, QStringLiteral("37.2"), QString(), true), QString());
}

} // namespace
