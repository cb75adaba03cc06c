// The embedded host's page header, sunrise, sunset and uptime texts.
//
// Sunrise and sunset use the usual almanac approximation (zenith 90°50'),
// good to a minute or two, which is all a page's logo bar shows.

#include "platform/host/embeddedhost.h"
#include "platform/host/hostpage.h"
#include "platform/host/hosttext.h"
#include "platform/host/api/location.h"

#include <QDate>
#include <QTime>
#include <optional>
#include <cmath>

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }
double deg(double r) { return r * 180.0 / kPi; }
double wrap(double v, double range) { return v - range * std::floor(v / range); }

// Local hours after midnight of the sunrise (or sunset) on `day`; nullopt
// when the sun stays up or down all day.
std::optional<double> sunHours(QDate day, double latitude, double longitude, bool rising, int utcOffsetSeconds)
{
    const double lngHour = longitude / 15.0;
    const double t = day.dayOfYear() + ((rising ? 6.0 : 18.0) - lngHour) / 24.0;
    const double m = 0.9856 * t - 3.289;
    const double l = wrap(m + 1.916 * std::sin(rad(m)) + 0.020 * std::sin(rad(2 * m)) + 282.634, 360.0);
    double ra = wrap(deg(std::atan(0.91764 * std::tan(rad(l)))), 360.0);
    ra = (ra + std::floor(l / 90.0) * 90.0 - std::floor(ra / 90.0) * 90.0) / 15.0;
    const double sinDec = 0.39782 * std::sin(rad(l));
    const double cosDec = std::cos(std::asin(sinDec));
    const double cosH = (std::cos(rad(90.833)) - sinDec * std::sin(rad(latitude))) / (cosDec * std::cos(rad(latitude)));
    if (cosH > 1.0 || cosH < -1.0)
        return std::nullopt;
    const double h = (rising ? 360.0 - deg(std::acos(cosH)) : deg(std::acos(cosH))) / 15.0;
    const double ut = wrap(h + ra - 0.06571 * t - 6.622 - lngHour, 24.0);
    return wrap(ut + utcOffsetSeconds / 3600.0, 24.0);
}

} // namespace

QString EmbeddedHost::GetPageHeader(const QString &title, const QString &, const QString &, bool, bool, bool, bool,
                                    bool)
{
    return QStringLiteral("<html><head>\n%1<title>%2</title></head><body>\n").arg(pluginPageHead(), htmlEscape(title));
}

QString sunTimeText(QDate day, int utcOffsetSeconds, const QString &latitudeText, const QString &longitudeText,
                    bool rising)
{
    bool latOk = false;
    const double latitude = latitudeText.toDouble(&latOk);
    const auto west = degreesWest(longitudeText);
    if (!latOk || !west)
        return QString();
    // The almanac counts longitude East; the setting counts West (a minus
    // sign for East).
    const auto hours = sunHours(day, latitude, -*west, rising, utcOffsetSeconds);
    if (!hours)
        return QString();
    const int minutes = int(std::lround(*hours * 60.0)) % (24 * 60);
    return QTime(minutes / 60, minutes % 60).toString(QStringLiteral("h:mm AP"));
}

QString EmbeddedHost::sunTime(bool rising)
{
    const QDateTime now = QDateTime::currentDateTime();
    return sunTimeText(now.date(), now.offsetFromUtc(),
                       GetIniSetting(QStringLiteral("settings"), QStringLiteral("Latitude"), QString(), QString()),
                       GetIniSetting(QStringLiteral("settings"), QStringLiteral("Longitude"), QString(), QString()),
                       rising);
}

QString EmbeddedHost::sunrise() { return sunTime(true); }
QString EmbeddedHost::sunset() { return sunTime(false); }

QString EmbeddedHost::SystemUpTime()
{
    const qint64 minutes = m_upTime.elapsed() / 60000;
    return QStringLiteral("%1 Days %2 Hours %3 Minutes").arg(minutes / 1440).arg(minutes / 60 % 24).arg(minutes % 60);
}

} // namespace host
