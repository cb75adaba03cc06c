/*
 * Turns the XML feed file into snapshot values. WeatherXML loads and parses the file, then
 * ReadWeatherFeed runs a FeedReader over the units, the current conditions and the days. The units
 * must come first because they decide the later conversions. Current conditions go straight into
 * the snapshot, while day rows are collected and handed to ApplyFeedDays at the end, so an error
 * in one day leaves the earlier day lists whole. A missing required element throws, and WeatherXML
 * logs the exception with the step it had reached.
 */
#include "weather/weatherxmlfile.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "settings/settingskeys.h"
#include "weather/weatherdates.h"
#include "weather/weathertext.h"

#include <QDomDocument>
#include <QFile>
#include <algorithm>

namespace {

// Units named in the feed's head. A unit text that is not recognised leaves its flag false, and
// the values then pass through unconverted.
struct FeedUnits
{
    bool celsius = false;
    bool km = false;
    bool kmh = false;
    bool mb = false;
};

// A child the feed must have; its absence ends the reading.
QDomElement need(const QDomElement &parent, const char *name)
{
    // Looks at direct children only; an element of the same name deeper down does not count.
    const QDomElement e = parent.firstChildElement(QString::fromLatin1(name));
    if (e.isNull())
        throw VbError(VbError::ObjectNotSet, QStringLiteral("Element %1 is missing").arg(QLatin1String(name)));
    return e;
}

// Conversions reduce the number to single precision first, then compute in
// double precision.
QString scaled(const QString &number, double factor, double offset = 0.0)
{
    if (number.isEmpty())
        return number; // not received: nothing to convert
    const double v = double(CSng(number));
    return NumberText(v * factor + offset);
}

class FeedReader
{
public:
    FeedReader(PluginContext &ctx, const WeatherFeedOptions &o, WeatherSnapshot &s, QString &lastHigh)
        : m_ctx(ctx), m_o(o), m_s(s), m_lastHigh(lastHigh) {}

    void read(const QDomDocument &feed)
    {
        // item(0) of an empty list is a null node and stays null as an element, which requireFound
        // then reports. An empty "day" list is no error: it clears the day lists.
        readUnits(feed.elementsByTagName(QStringLiteral("head")).item(0).toElement());
        readCurrent(feed.elementsByTagName(QStringLiteral("cc")).item(0).toElement());
        readDays(feed.elementsByTagName(QStringLiteral("day")));
    }

private:
    // The number in a value; "" for a value the feed left without one
    // ("N/A", empty): not received, stored as NULL rather than as 0.
    QString number(const QString &text)
    {
        if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
            return QString();
        return MakeNumber(m_ctx, text);
    }
    QString temperature(const QString &text)
    {
        const QString n = number(text);
        // Converts only when the feed is in Celsius and the user's setting is metric: "20" becomes
        // 20 * 1.8 + 32 = 68. Otherwise the number is kept as sent.
        return m_u.celsius && m_o.metricTemp ? scaled(n, 1.8, 32.0) : n;
    }

    void requireFound(const QDomElement &e, const char *name)
    {
        if (e.isNull())
            throw VbError(VbError::ObjectNotSet, QStringLiteral("Element %1 is missing").arg(QLatin1String(name)));
    }

    void readUnits(const QDomElement &head)
    {
        requireFound(head, "head");
        m_u.celsius = need(head, "ut").text().trimmed().toUpper() == QLatin1String("C");
        m_u.km = need(head, "ud").text().trimmed().toLower() == QLatin1String("km");
        m_u.kmh = need(head, "us").text().trimmed().toLower() == QLatin1String("km/h");
        m_u.mb = need(head, "up").text().trimmed().toLower() == QLatin1String("mb");
    }

    void readCurrent(const QDomElement &cc);
    void readDays(const QDomNodeList &days);

    PluginContext &m_ctx;
    const WeatherFeedOptions &m_o;
    WeatherSnapshot &m_s;
    QString &m_lastHigh;
    FeedUnits m_u;
};

void FeedReader::readCurrent(const QDomElement &cc)
{
    requireFound(cc, "cc");
    // Skipping empty parts makes a run of blanks one separator, so the check below counts real
    // words. Words after the third are ignored.
    const QStringList words = need(cc, "lsup").text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 3)
        throw VbError(VbError::SubscriptOutOfRange, QStringLiteral("lsup has fewer than three words"));
    const auto updated = ReadWeatherDate(words.mid(0, 3).join(QLatin1Char(' ')), m_o.today);
    if (!updated)
        throw VbError(VbError::TypeMismatch, QStringLiteral("lsup is not a date"));
    m_s.LastUpdateText = GeneralDate(*updated);
    m_s.CurrentTemperature = temperature(need(cc, "tmp").text());
    m_s.CurrentFeelsLike = temperature(need(cc, "flik").text());
    m_s.CurrentIconNumber = number(need(cc, "icon").text());
    // The thousands comma goes before the number is taken: "1,013" becomes "1013", and in
    // millibars with the metric setting 1013 / 33.86 gives about 29.92.
    const QString bar = number(need(need(cc, "bar"), "r").text().remove(QLatin1Char(',')));
    m_s.CurrentBarometer = m_u.mb && m_o.metricBaro ? scaled(bar, 1.0 / 33.86) : bar;
    const QDomElement wind = need(cc, "wind");
    const QString speed = number(need(wind, "s").text());
    // Only setting value 1 converts, so 50 km/h becomes about 31.07; any other value keeps the
    // feed's number.
    m_s.CurrentWindSpeed = m_u.kmh && m_o.metricWind == 1 ? scaled(speed, 0.6213712) : speed;
    m_s.CurrentWindDirection = need(wind, "t").text();
    m_s.CurrentHumidity = number(need(cc, "hmid").text());
    const QString vis = need(cc, "vis").text();
    // Tested before number(), which would return an empty text for a word without digits.
    if (vis == QLatin1String("Unlimited")) {
        m_s.CurrentVisibility = QStringLiteral("999");
    } else {
        const QString v = number(vis);
        // Visibility follows the wind setting; the options have no separate one for distance.
        m_s.CurrentVisibility = m_u.km && m_o.metricWind == 1 ? scaled(v, 0.6213712) : v;
    }
    m_s.CurrentUVIndex = number(need(need(cc, "uv"), "i").text());
}

void FeedReader::readDays(const QDomNodeList &days)
{
    // More days are read than the snapshot holds, so a required element missing from day six or
    // seven also ends the reading before the day lists are replaced.
    constexpr int MaxDays = 7;
    DayRows rows;
    for (int d = 0; d < days.size() && d < MaxDays; ++d) {
        const QDomElement day = days.item(d).toElement();
        DayRow r;
        const QString hi = need(day, "hi").text();
        if (d > 0) {
            r.high = temperature(hi);
        } else {
            // A high such as "N/A" leaves the remembered one in place, so today keeps the last
            // numeric value, already converted.
            if (IsNumeric(hi.trimmed()))
                m_lastHigh = temperature(hi);
            r.high = m_lastHigh;
        }
        r.low = temperature(need(day, "low").text());
        const auto date = ReadWeatherDate(day.attribute(QStringLiteral("dt")), m_o.today);
        // ApplyFeedDays uses only the first row's date, for the weekday, so this fallback matters
        // there alone.
        r.date = date ? date->date() : m_o.now.date();
        for (QDomElement part = day.firstChildElement(QStringLiteral("part")); !part.isNull();
             part = part.nextSiblingElement(QStringLiteral("part"))) {
            // Takes the icon of the first part marked "d". A day without such a part keeps an
            // empty icon and is not an error.
            if (part.attribute(QStringLiteral("p")) == QLatin1String("d")) {
                r.icon = number(need(part, "icon").text());
                break;
            }
        }
        rows.push_back(r);
    }
    ApplyFeedDays(m_s, rows);
}

} // namespace

void ApplyFeedDays(WeatherSnapshot &s, DayRows rows)
{
    if (!rows.empty()) {
        const QString &h = rows[0].high;
        if (h == QLatin1String("0") || !IsNumeric(h)) {
            const DayRow second = rows.size() > 1 ? rows[1] : DayRow{};
            rows[0].icon = second.icon;
            rows[0].high = second.high;
        }
        // Set only when there is a row; an empty feed clears the lists below but keeps the
        // previous weekday.
        s.FirstDayWeekday = SundayBasedWeekday(rows[0].date);
    }
    for (int k = 0; k < WeatherSnapshot::Days; ++k) {
        const bool have = k < int(rows.size());
        s.DayIcons[k] = have ? rows[k].icon : QString();
        s.DayHighs[k] = have ? rows[k].high : QString();
        s.DayLows[k] = have ? rows[k].low : QString();
    }
}

void ReadWeatherFeed(PluginContext &ctx, const QDomDocument &feed, const WeatherFeedOptions &options,
                     WeatherSnapshot &snapshot, QString &lastTodayHigh)
{
    FeedReader(ctx, options, snapshot, lastTodayHigh).read(feed);
}

QString WeatherXML(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    QString result;
    // Progress mark logged with an exception: 10 while reading the file, 20 while parsing, 30
    // while filling the snapshot.
    int step = 10;
    try {
        QByteArray bytes;
        QFile file(set.WeatherXMLFilePath);
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
        } else {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Weather XML file ") + set.WeatherXMLFilePath + QStringLiteral(" is not present"));
        }
        result = DocumentText(bytes);
        step = 20;
        QDomDocument feed;
        // The parser gets the raw bytes, not the decoded text, so it can follow the encoding the
        // document declares. A missing or empty file counts as not parsed and is saved as "1".
        const bool parsed = !bytes.isEmpty() && bool(feed.setContent(bytes));
        ctx.hs->SaveIniSetting(QStringLiteral("Debug"), QStringLiteral("ErrorCode"),
                               parsed ? QStringLiteral("0") : QStringLiteral("1"),
                               QString::fromLatin1(settingskeys::ForecastIni));
        // Returns before the snapshot is touched, so the previous values stay.
        if (!parsed)
            return result;
        step = 30;
        const WeatherFeedOptions options{set.metricTemp, set.metricWind, set.metricBaro, ctx.now().date(), ctx.now()};
        ReadWeatherFeed(ctx, feed, options, ctx.weather.Snapshot, ctx.weather.LastTodayHigh);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("WeatherXML"), e, step);
    }
    return result;
}
