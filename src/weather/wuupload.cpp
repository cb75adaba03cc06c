#include "weather/wuupload.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "sensors/readings.h"
#include "weather/httpfetch.h"
#include "weather/secretmask.h"
#include "weather/webbrowser.h"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <array>
#include <optional>

namespace {

// Query names of the upload items, by index of the [WeatherUnderground]
// keys: 0 station, 1 password, 2 hours to UTC, then the device items. The
// keys' suffixes name the fields, but a receiver reads them by the
// protocol's own spelling (lower case, apart from "UV").
constexpr std::array<const char *, 15> kQueryName{
    "ID", "PASSWORD", "dateutc", "winddir", "windspeedmph", "windgustmph", "humidity", "tempf",
    "dailyrainin", "baromin", "dewptf", "soiltempf", "leafwetness", "solarradiation", "UV"};
constexpr int kPasswordItem = 1;
constexpr int kFirstDeviceItem = 3;
constexpr int kWindDirItem = 3;
constexpr int kTempItem = 7;

// The reading of a device the upload carries: a board's device its board's
// last cycle (as the row does), any other device what it shows, when it was
// read in this run and its latest reading did not fail.
std::optional<CarriedReading> carried(PluginContext &ctx, const QString &code)
{
    CarriedReading r = BoardReading(ctx, code, false);
    switch (r.kind) {
    case CarriedReading::Kind::Held:
        return r;
    case CarriedReading::Kind::None:
        return std::nullopt;
    case CarriedReading::Kind::NotBoard:
        break;
    }
    if (!ReadSinceStart(ctx, code) || ReadingMissing(ctx, code))
        return std::nullopt;
    r.string = ctx.hs->DeviceString(code);
    r.value = ctx.hs->DeviceValue(code);
    return r;
}

enum class Conversion { None, Wind, Temperature, Rain, Barometer };
constexpr std::array<Conversion, 15> kConversion{
    Conversion::None, Conversion::None, Conversion::None, Conversion::None,
    Conversion::Wind, Conversion::Wind, Conversion::None, Conversion::Temperature,
    Conversion::Rain, Conversion::Barometer, Conversion::Temperature, Conversion::Temperature,
    Conversion::None, Conversion::None, Conversion::None};

constexpr double kKmhPerMph = 1.60934398;
constexpr double kMphPerKnot = 1.152;
constexpr double kMmPerInch = 25.4;
constexpr double kMbarPerInHg = 33.86;

QString setting(const QStringList &values, int index)
{
    return index < values.size() ? values.at(index) : QString();
}

// The text of one device item: the number in its string, or its value for
// the wind direction (the string shows a compass name) and for a device
// without a string.
QString deviceReading(PluginContext &ctx, int index, const CarriedReading &r)
{
    const QString s = StripHTML(ctx, r.string);
    if (!s.isEmpty() && index != kWindDirItem)
        return MakeNumber(ctx, s);
    return NumberText(int(r.value));
}

} // namespace

QString WUAnswerText(const QByteArray &body, const QString &contentType)
{
    // A body that is valid UTF-8 with letters beyond ASCII is UTF-8 whatever
    // its label says: a server that labels its pages Latin-1 quotes the
    // UTF-8 request as it came, and read as labelled the password's letters
    // would be mojibake the mask might not know.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(body);
    const bool beyondAscii = std::any_of(body.cbegin(), body.cend(), [](char c) { return uchar(c) >= 0x80; });
    if (beyondAscii && !utf8.hasError())
        return asUtf8.startsWith(QChar(0xFEFF)) ? asUtf8.mid(1) : asUtf8;
    return WebText(body, contentType);
}

namespace {

struct AnswerWords
{
    bool page = false;
    QString said; // at most kAnswerWords characters
};
constexpr qsizetype kAnswerWords = 120;

// The words of an answer: a page's text, else its first line. Masked in
// the answer as it came (a page's escapes, a quoted request address) and
// again in the words taken from it (escapes decoded, tags and blanks
// folded), each time before anything is cut.
AnswerWords answerWords(const QString &answer, const QStringList &secrets)
{
    const QString queryName = QString::fromLatin1(kQueryName[kPasswordItem]);
    const QString text = MaskSecret(answer, secrets, queryName);
    // The service sends its refusals ("INVALIDPASSWORDID|...") typed as
    // HTML: only a document is read as a page, and even then its words are
    // what tells the user why (a proxy's "502 Bad Gateway").
    AnswerWords words;
    words.page = text.startsWith(QLatin1Char('<'));
    QString said = words.page ? HtmlBodyText(text).replace(QLatin1Char('\n'), QLatin1Char(' '))
                              : text.section(QLatin1Char('\n'), 0, 0).trimmed();
    said = MaskSecret(said, secrets, queryName);
    said.truncate(kAnswerWords);
    for (QChar &c : said)
        if (!c.isPrint())
            c = QLatin1Char(' ');
    words.said = said.trimmed();
    return words;
}

} // namespace

QString WUAnswerWords(const QByteArray &body, const QString &contentType, const QStringList &secrets)
{
    return answerWords(WUAnswerText(body, contentType).trimmed(), secrets).said;
}

QString WUAnswerFailure(const QByteArray &body, const QString &contentType, const QStringList &secrets)
{
    const QString answer = WUAnswerText(body, contentType).trimmed();
    if (answer == QLatin1String("success"))
        return QString();
    if (answer.isEmpty())
        return QStringLiteral("answer is empty, not \"success\"");
    const AnswerWords words = answerWords(answer, secrets);
    if (!words.page)
        return QStringLiteral("answer is not \"success\": ") + words.said;
    const QString reason = QStringLiteral("answer is an HTML page, not \"success\"");
    return words.said.isEmpty() ? reason : reason + QStringLiteral(": ") + words.said;
}

QString FormEncode(const QString &text)
{
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(" ")));
    out.replace(QLatin1Char(' '), QLatin1Char('+'));
    return out;
}

QString WUTimeStamp(const QDateTime &localNow, const QString &hoursToUtc)
{
    const qint64 hours = qint64(RoundHalfEven(Val(hoursToUtc)));
    return localNow.addSecs(hours * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString WUConvert(int index, const QString &value, const WUUnits &units)
{
    const Conversion c = (index >= 0 && index < int(kConversion.size())) ? kConversion[index] : Conversion::None;
    switch (c) {
    case Conversion::Wind:
        if (units.metricWind == 1)
            return NumberText(RoundHalfEven(double(CSng(value)) / kKmhPerMph));
        if (units.metricWind == 2)
            return NumberText(RoundHalfEven(double(CSng(value)) * kMphPerKnot));
        break;
    case Conversion::Temperature:
        if (units.metricTemp)
            return NumberText(RoundHalfEven(double(CSng(value)) * 1.8 + 32));
        break;
    case Conversion::Rain:
        if (units.metricRain)
            return NumberText(RoundHalfEven(double(CSng(value)) / kMmPerInch, 2));
        break;
    case Conversion::Barometer:
        if (units.metricBaro)
            return NumberText(RoundHalfEven(double(CSng(value)) / kMbarPerInHg, 2));
        break;
    case Conversion::None:
        break;
    }
    return value;
}

QString WeatherStationUpload(const QString &stationId, const QString &password, const QString &dateUtc,
                             const QList<WUReading> &readings, const QString &site)
{
    QString url = SiteAddress(site, QString::fromLatin1(kWUUploadPath));
    url += QStringLiteral("?ID=") + FormEncode(stationId);
    url += QStringLiteral("&PASSWORD=") + FormEncode(password);
    url += QStringLiteral("&action=updateraw&softwaretype=Vorlanta");
    url += QStringLiteral("&dateutc=") + FormEncode(dateUtc);
    for (const WUReading &r : readings)
        url += QLatin1Char('&') + FormEncode(r.name) + QLatin1Char('=') + FormEncode(r.value);
    return url;
}

void UploadWU(PluginContext &ctx)
{
    try {
        const QStringList &v = ctx.settings.UploadKeyValue;
        const WUUnits units{ctx.settings.metricWind, ctx.settings.metricTemp, ctx.settings.metricRain,
                            ctx.settings.metricBaro};
        // Only readings of this run go out: a device string kept over a
        // restart, or one whose reading failed, is no reading of the
        // station. The protocol lets a field be left out; the temperature is
        // the station's one field the upload never goes without.
        const QString temperature = setting(v, kTempItem);
        if (!temperature.isEmpty() && !carried(ctx, temperature))
            return;
        QList<WUReading> readings;
        for (int i = kFirstDeviceItem; i < int(kQueryName.size()); ++i) {
            const QString code = setting(v, i);
            if (code.isEmpty())
                continue;
            const std::optional<CarriedReading> r = carried(ctx, code);
            if (!r)
                continue;
            readings.append({QString::fromLatin1(kQueryName[i]), WUConvert(i, deviceReading(ctx, i, *r), units)});
        }
        const QString url = WeatherStationUpload(setting(v, 0), setting(v, 1),
                                                 WUTimeStamp(ctx.now(), setting(v, 2)), readings,
                                                 ctx.settings.UploadSite);
        if (ctx.weather.SendWUData)
            ctx.weather.SendWUData(url);
    } catch (const platform::PlatformError &e) {
        // Only the name: the request and its values hold the password.
        LogMessage(ctx, kLogSource, QStringLiteral("UploadWU"), e, 1);
    }
}
