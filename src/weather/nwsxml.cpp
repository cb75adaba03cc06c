/*
 * Turns the text of a weather answer into a record, then copies that record into the snapshot. The
 * text is parsed as XML and sorted by the elements it holds, a forecast being looked for before an
 * observation; text that is neither is searched once for a second document carried as text inside
 * it. The readers fill optional fields, so a value that was not there stays distinct from an empty
 * one. The Apply functions later write just the filled fields, which lets a partly read forecast
 * still update what it did bring.
 */
#include "weather/nwsxml.h"

#include "core/constanttables.h"
#include "core/vbconvert.h"
#include "weather/httpfetch.h"
#include "weather/weatherdates.h"
#include "weather/weathericons.h"

#include <QDomDocument>

namespace {

// The attribute is matched with its prefix as written, and only the word "true" counts. A null
// element has no attributes and so is not nil.
bool isNil(const QDomElement &e)
{
    return e.attribute(QStringLiteral("xsi:nil")) == QLatin1String("true");
}

// Searches the whole document at any depth. With no match the result is a null element, which
// callers test with isNull().
QDomElement firstByTag(const QDomDocument &doc, const QString &tag)
{
    return doc.elementsByTagName(tag).item(0).toElement();
}

// A temperature of a daily series as a whole number of degrees Fahrenheit;
// "" for a value the service left out.
QString dayTemperature(const QDomElement &value, bool celsius)
{
    const QString t = value.text().trimmed();
    if (isNil(value) || !IsNumeric(t))
        return QString();
    const double v = CDbl(t);
    // 21 °C gives 69.8 and so 70. An exact half goes to the even number: 70.5 °F becomes 70.
    return NumberText(RoundHalfEven(celsius ? v * 1.8 + 32.0 : v));
}

// Throws the name of what is missing.
void readTemperatures(const QDomDocument &doc, NwsForecast &f)
{
    const QDomNodeList series = doc.elementsByTagName(QStringLiteral("temperature"));
    for (int i = 0; i < series.size(); ++i) {
        const QDomElement s = series.item(i).toElement();
        if (!s.hasAttribute(QStringLiteral("units")) || !s.hasAttribute(QStringLiteral("type")))
            throw QStringLiteral("temperature units or type");
        const QDomNodeList values = s.elementsByTagName(QStringLiteral("value"));
        // A series without values leaves its list unset, so the snapshot keeps the temperatures it
        // has.
        if (values.isEmpty())
            continue;
        // Every type without "min" in it counts as the daily highs. The unit test is
        // case-sensitive: a unit without a capital C is taken as Fahrenheit. A later series of the
        // same kind replaces the earlier one.
        const bool minimum = s.attribute(QStringLiteral("type")).contains(QLatin1String("min"));
        const bool celsius = s.attribute(QStringLiteral("units")).contains(QLatin1Char('C'));
        // Value k belongs to day k, whose name the first start time gives
        // (as the icons do): an answer with more days than asked is cut to
        // the first five, never shifted.
        DayList days;
        for (int k = 0; k < WeatherSnapshot::Days && k < values.size(); ++k)
            days[k] = dayTemperature(values.item(k).toElement(), celsius);
        (minimum ? f.DayLows : f.DayHighs) = days;
    }
}

// The fields are read in a fixed order: issue time, first weekday, temperatures, icons. A missing
// part is thrown as its name, caught here and returned in `error`; what was read before it stays
// in the record. Without "conditions-icon", for example, the temperatures are still delivered.
NwsForecast readForecast(const QDomDocument &doc, QString &error)
{
    NwsForecast f;
    try {
        const QDomElement created =
            firstByTag(doc, QStringLiteral("product")).firstChildElement(QStringLiteral("creation-date"));
        if (created.isNull())
            throw QStringLiteral("creation-date");
        // The service writes its creation date in UTC ("Z"): kept as local time.
        const QString stamp = created.text().trimmed();
        const auto when = ReadWeatherDate(stamp, QDate::currentDate());
        // A stamp that cannot be read as a date is still shown, with its "T" turned into a space
        // and its "Z" dropped.
        f.LastUpdateText = when ? IssueTimeText(*when)
                                : QString(stamp).replace(QLatin1Char('T'), QLatin1Char(' ')).remove(QLatin1Char('Z'));
        const QDomElement start = firstByTag(doc, QStringLiteral("start-valid-time"));
        // Only the date before the "T" is used, so the time of day and its offset cannot move the
        // weekday. A missing or unreadable start time gives weekday 1.
        const QString day = start.text().section(QLatin1Char('T'), 0, 0, QString::SectionCaseInsensitiveSeps);
        const auto first = start.isNull() ? std::nullopt : ReadWeatherDate(day.left(10), QDate::currentDate());
        f.FirstDayWeekday = first ? SundayBasedWeekday(first->date()) : qint16(1);
        readTemperatures(doc, f);
        const QDomElement icons = firstByTag(doc, QStringLiteral("conditions-icon"));
        if (icons.isNull())
            throw QStringLiteral("conditions-icon");
        DayList numbers;
        QDomElement link = icons.firstChildElement(QStringLiteral("icon-link"));
        // Day k takes the k-th link; with fewer links than days the remaining entries keep their
        // initial value.
        for (int k = 0; k < WeatherSnapshot::Days && !link.isNull(); ++k) {
            numbers[k] = WeatherIconNumber(IconNameFromURL(link.text().trimmed()));
            link = link.nextSiblingElement(QStringLiteral("icon-link"));
        }
        f.DayIcons = numbers;
    } catch (const QString &missing) {
        error = missing;
    }
    return f;
}

NwsObservation readObservation(const QDomElement &obs)
{
    // Looks at direct children only. An absent or nil element gives no value, while one that is
    // present but empty gives "", which does overwrite the snapshot's field.
    auto child = [&obs](const char *name) -> std::optional<QString> {
        const QDomElement e = obs.firstChildElement(QString::fromLatin1(name));
        if (e.isNull() || isNil(e))
            return std::nullopt;
        return e.text().trimmed();
    };
    NwsObservation o;
    o.CurrentTemperature = child("temp_f");
    o.CurrentFeelsLike = child("heat_index_f");
    o.CurrentHumidity = child("relative_humidity");
    o.CurrentWindSpeed = child("wind_mph");
    if (auto d = child("wind_degrees"))
        o.CurrentWindDirection = CompassNameOfBearing(*d);
    o.CurrentBarometer = child("pressure_in");
    o.CurrentVisibility = child("visibility_mi");
    if (auto icon = child("icon_url_name"))
        o.CurrentIconNumber = WeatherIconNumber(*icon);
    return o;
}

// The first element that carries a whole XML document as its text, as a
// SOAP reply carries the forecast (document order, depth first).
QString embeddedDocument(const QDomElement &parent)
{
    // Only elements without child elements are tested. The parser has already undone the escaping,
    // so a wrapped document's text begins with a plain "<" here.
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.firstChildElement().isNull()) {
            const QString text = e.text().trimmed();
            if (text.startsWith(QLatin1Char('<')))
                return text;
            continue;
        }
        const QString inner = embeddedDocument(e);
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

// `unwrap` allows one level of wrapping: the inner call passes false, so a document nested deeper
// is not opened.
NwsDocument readDocument(const QString &text, bool unwrap)
{
    NwsDocument d;
    QDomDocument doc;
    if (text.isEmpty() || !doc.setContent(text))
        return d;
    if (!firstByTag(doc, QStringLiteral("product")).isNull()) {
        d.kind = NwsDocument::Kind::Forecast;
        // The kind stays Forecast even when `error` names a missing part.
        d.forecast = readForecast(doc, d.error);
        return d;
    }
    const QDomElement obs = firstByTag(doc, QStringLiteral("current_observation"));
    if (!obs.isNull()) {
        d.kind = NwsDocument::Kind::Observation;
        d.observation = readObservation(obs);
        return d;
    }
    if (unwrap) {
        const QString inner = embeddedDocument(doc.documentElement());
        if (!inner.isEmpty()) {
            NwsDocument wrapped = readDocument(inner, false);
            // An inner text that is XML decides the result, even as Other. If it does not parse,
            // the outer document is reported as Other.
            if (wrapped.kind != NwsDocument::Kind::NotXml)
                return wrapped;
        }
    }
    d.kind = NwsDocument::Kind::Other;
    return d;
}

template <typename T>
void take(T &field, const std::optional<T> &value)
{
    if (value)
        field = *value;
}

} // namespace

NwsDocument ReadNwsDocument(const QString &text)
{
    return readDocument(text, true);
}

QString WeatherDocumentFailure(const QByteArray &body, const QString &contentType)
{
    // Only the kind is judged: a forecast that lacks a part, such as its icons, still passes.
    const NwsDocument::Kind kind = ReadNwsDocument(WebText(body, contentType)).kind;
    if (kind == NwsDocument::Kind::Forecast || kind == NwsDocument::Kind::Observation)
        return QString();
    return QStringLiteral("not a forecast document");
}

void ApplyForecast(WeatherSnapshot &s, const NwsForecast &f)
{
    take(s.LastUpdateText, f.LastUpdateText);
    take(s.FirstDayWeekday, f.FirstDayWeekday);
    take(s.DayHighs, f.DayHighs);
    take(s.DayLows, f.DayLows);
    take(s.DayIcons, f.DayIcons);
}

void ApplyObservation(WeatherSnapshot &s, const NwsObservation &o)
{
    take(s.CurrentTemperature, o.CurrentTemperature);
    take(s.CurrentFeelsLike, o.CurrentFeelsLike);
    take(s.CurrentHumidity, o.CurrentHumidity);
    take(s.CurrentWindSpeed, o.CurrentWindSpeed);
    take(s.CurrentWindDirection, o.CurrentWindDirection);
    take(s.CurrentBarometer, o.CurrentBarometer);
    take(s.CurrentVisibility, o.CurrentVisibility);
    take(s.CurrentIconNumber, o.CurrentIconNumber);
    // The observation has no UV index: not received, so no value (never 0).
    s.CurrentUVIndex.clear();
}

QString CompassNameOfBearing(const QString &bearing)
{
    if (!IsNumeric(bearing))
        return bearing;
    // Each point spans 22.5 degrees: 100 / 22.5 is 4.44, so index 4. A bearing of 350 gives 15.56
    // and so index 16, which is why the table is read up to 16 and not 15. The limits are tested
    // after rounding, so 365 still gets a name, while 990 gives 44 and "Var".
    const double index = RoundHalfEven(CDbl(bearing) / 22.5);
    if (index < 0 || index > 16)
        return QStringLiteral("Var");
    return QString::fromLatin1(tables::CompassName[std::size_t(index)]);
}
