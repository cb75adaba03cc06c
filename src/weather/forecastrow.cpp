#include "weather/forecastrow.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "database/forecasttables.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "weather/nwsxml.h"
#include "weather/urlfetcher.h"
#include "weather/weatherdates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using dbaccess::Catalog;
using dbaccess::Dialect;
using dbaccess::Session;

namespace {


QString orZero(const QString &text)
{
    return IsNumeric(text) ? text : QStringLiteral("0");
}

bool startsWithNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        ++i;
    if (i < t.size() && t[i] == u'.')
        ++i;
    return i < t.size() && t[i].isDigit();
}

QString toCelsiusRounded(const QString &f)
{
    return NumberText(RoundHalfEven((CDbl(orZero(f)) - 32.0) / 1.8));
}

qint32 barometerHundredths(const QString &inches, bool metricBaro)
{
    QString b = orZero(inches);
    if (metricBaro)
        b = NumberText(CDbl(b) * 33.86);
    return CLng(RoundHalfEven(RoundHalfEven(CSng(b) * 100.0f, 2)));
}

QString windInUnits(const QString &mph, qint16 metricWind)
{
    const QString w = orZero(mph);
    if (metricWind == 1)
        return NumberText(RoundHalfEven(CDbl(w) * 1.60934398));
    if (metricWind == 2)
        return NumberText(RoundHalfEven(CDbl(w) / 1.152));
    return w;
}

// Everything of one row write, kept for the failure line.
struct RowWrite
{
    QString dayColumn;
    QString sql;
};

void appendErrorRecord(PluginContext &ctx, const QString &received)
{
    const QString path = QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("Data/VorlantaGetWeatherOut.txt"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    f.write((QLatin1Char('[') + GeneralDate(ctx.now()) + QStringLiteral("] ") + received + QStringLiteral("\r\n")).toUtf8());
}

// Reads a national-service document into the snapshot; true when it was an
// observation. A forecast that cannot be read to its end throws after
// keeping what it had read.
bool readDocument(PluginContext &ctx, const QString &text)
{
    const NwsDocument doc = ReadNwsDocument(text);
    if (doc.kind == NwsDocument::Kind::Forecast) {
        ApplyForecast(ctx.weather.Snapshot, doc.forecast);
        if (!doc.error.isEmpty())
            throw VbError(VbError::ObjectNotSet, QStringLiteral("Forecast document without ") + doc.error);
        return false;
    }
    if (doc.kind == NwsDocument::Kind::Observation) {
        ApplyObservation(ctx.weather.Snapshot, doc.observation);
        return true;
    }
    return false;
}

QList<dbaccess::ColumnInfo> forecastColumns(PluginContext &ctx, Session &s, QString &table)
{
    Catalog catalog(s);
    auto found = catalog.findTable(ctx.settings.ForecastTable, Qt::CaseInsensitive);
    if (!found) {
        // A forecast table lost since start-up is made again rather than
        // dropping every forecast until the next start.
        CreateForecastTable(ctx, &s);
        found = catalog.findTable(ctx.settings.ForecastTable, Qt::CaseInsensitive);
    }
    if (!found)
        throw platform::DatabaseError(platform::DatabaseError::Kind::MissingTable,
                                      QStringLiteral("Table %1 not found").arg(ctx.settings.ForecastTable));
    table = *found;
    return catalog.columns(table);
}

QString storedColumn(const QList<dbaccess::ColumnInfo> &columns, const QString &name)
{
    const auto c = Catalog::findIn(columns, name, Qt::CaseInsensitive);
    if (!c)
        throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                      QStringLiteral("Column %1 not found").arg(name), QString(), name);
    return c->name;
}

// An empty value is missing: NULL, not 0 (nor an empty text).
QVariant columnValue(const QString &name, const QString &text)
{
    static const QStringList textColumns{QStringLiteral("v_CIcon"), QStringLiteral("vWindD"), QStringLiteral("v_Forecast")};
    if (textColumns.contains(name))
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    return text.isEmpty() ? QVariant(QMetaType::fromType<qint64>()) : QVariant(qint64(text.toLongLong()));
}

// The current-conditions columns of the row of this issue time take the
// newest observation: a row is written when its forecast arrives, and the
// observation fetched after it would otherwise wait for the next issue time.
void updateCurrentValues(PluginContext &ctx, Session &s, const QString &table,
                         const QList<dbaccess::ColumnInfo> &columns, const QString &lastUp, const QDateTime &issued)
{
    const RowUnits units{ctx.settings.MetricForecast, ctx.settings.metricWind, ctx.settings.metricBaro};
    const ForecastRow row = CurrentValueColumns(ctx.weather.Snapshot, units);
    QStringList sets;
    QVariantList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        sets << Dialect::quote(storedColumn(columns, it.key())) + QStringLiteral(" = ?");
        values << columnValue(it.key(), it.value());
    }
    values << Dialect::dateValue(issued);
    s.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
               .arg(Dialect::quote(table), sets.join(QStringLiteral(", ")), Dialect::quote(lastUp)),
           values);
    UpdateForecastDevices(ctx, row);
}

// The issue time a row is keyed by (v_LastUp, which the table requires): the
// forecast's. An observation read without any forecast has none of its own;
// it takes the newest issue time known (the last row's, or the start-up
// time), so it writes its current-conditions row once rather than every
// minute. Anything else without an issue time has nothing to key a row by.
std::optional<QDateTime> rowIssueTime(PluginContext &ctx, bool observed)
{
    WeatherState &ws = ctx.weather;
    if (const auto issued = ReadWeatherDate(ws.Snapshot.LastUpdateText, ctx.now().date())) {
        ws.LastForecastSample = *issued;
        return issued;
    }
    if (!observed)
        return std::nullopt;
    if (!ws.LastForecastSample.isValid())
        ws.LastForecastSample = ctx.now();
    return ws.LastForecastSample;
}

void writeRow(PluginContext &ctx, bool fromOverrideFile, bool observed, RowWrite &w)
{
    WeatherState &ws = ctx.weather;
    const auto issued = rowIssueTime(ctx, observed);
    if (!issued)
        return;
    Session s(vorlanta::db::ForecastDatabase(ctx));
    QString table;
    const QList<dbaccess::ColumnInfo> columns = forecastColumns(ctx, s, table);
    const QString lastUp = storedColumn(columns, QStringLiteral("v_LastUp"));
    w.sql = QStringLiteral("SELECT * FROM ") + ctx.settings.ForecastTable + QStringLiteral(" WHERE v_LastUp = ") +
            ctx.settings.DateDelimiter + FormatSQLDate(ws.LastForecastSample) + ctx.settings.DateDelimiter;
    if (s.scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(Dialect::quote(table), Dialect::quote(lastUp)),
                 {Dialect::dateValue(ws.LastForecastSample)})) {
        if (observed)
            updateCurrentValues(ctx, s, table, columns, lastUp, ws.LastForecastSample);
        return;
    }

    const RowUnits units{ctx.settings.MetricForecast, ctx.settings.metricWind, ctx.settings.metricBaro};
    ForecastRow row = CurrentValueColumns(ws.Snapshot, units);
    row.insert(QStringLiteral("v_Forecast"), ForecastDayText(ws.Snapshot));
    QStringList names{columns.value(1).name};
    // The issue time of a hand-fed document is its own; a fetched one is
    // stamped when it arrived.
    QVariantList values{Dialect::dateValue(fromOverrideFile ? *issued : ctx.now())};
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        names << storedColumn(columns, it.key());
        values << columnValue(it.key(), it.value());
    }
    names << lastUp;
    values << Dialect::dateValue(*issued);
    UpdateForecastDevices(ctx, row);
    const auto days = DayColumns(ctx, row.value(QStringLiteral("v_Forecast")), ctx.settings.MetricForecast);
    for (int i = 0; i < int(days.size()); ++i) {
        w.dayColumn = days[i].column;
        names << storedColumn(columns, days[i].column);
        if (days[i].value.isEmpty()) {
            values << QVariant(QMetaType::fromType<qint64>());
            continue;
        }
        values << qint64(days[i].hundredths);
        UpdateDevice(ctx, 7 + i, days[i].value, days[i].image);
    }
    s.insertRow(table, names, values);
}

void startRadarImage(PluginContext &ctx, WeatherFetcher &fetcher)
{
    const QString url = ctx.settings.RadarURL;
    const QString name = RadarImageFileName(url);
    if (name.isEmpty())
        return;
    const QDir folder(ctx.hs->GetAppPath() + QStringLiteral("/HTML/Images/Weather"));
    // A fresh root has no image folder yet, and a download cannot make it.
    if (!folder.exists() && !QDir().mkpath(folder.path()))
        throw VbError(VbError::PathFileAccess, folder.path());
    fetcher.GetSpawnedImage(url, folder.filePath(name));
}

} // namespace

QString RadarImageFileName(const QString &radarUrl)
{
    const qsizetype slash = radarUrl.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == radarUrl.size() - 1)
        return QString();
    const QString name = radarUrl.mid(slash + 1);
    // The file name comes from a setting: it must stay inside the images folder.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('\\')))
        return QString();
    return name;
}

qint32 Hundredths(const QString &text)
{
    return CLng(RoundHalfEven(CSng(orZero(text)) * 100.0f));
}

QString ForecastDayText(const WeatherSnapshot &s)
{
    QStringList f;
    qint16 day = s.FirstDayWeekday;
    for (int k = 0; k < WeatherSnapshot::Days; ++k) {
        f << NumberText(int(day));
        day = qint16(day % 7 + 1);
    }
    const auto zeros = [&f](int n) {
        for (int i = 0; i < n; ++i)
            f << QStringLiteral("0");
    };
    zeros(5);
    f << QStringList(s.DayIcons.begin(), s.DayIcons.end());
    zeros(5);
    f << QStringList(s.DayHighs.begin(), s.DayHighs.end());
    zeros(15);
    f << QStringList(s.DayLows.begin(), s.DayLows.end());
    return f.join(QLatin1Char('|'));
}

ForecastRow CurrentValueColumns(const WeatherSnapshot &s, const RowUnits &u)
{
    // A value the sources never gave (or gave as no number) stays empty:
    // missing, never 0.
    const auto hundredths = [](const QString &text) {
        return IsNumeric(text) ? NumberText(Hundredths(text)) : QString();
    };
    const auto numeric = [](const QString &text, const auto &convert) {
        return IsNumeric(text) ? convert(text) : QString();
    };
    const QString temp = u.MetricForecast ? numeric(s.CurrentTemperature, toCelsiusRounded) : s.CurrentTemperature;
    const QString feels = u.MetricForecast ? numeric(s.CurrentFeelsLike, [](const QString &f) {
        return NumberText((CDbl(f) - 32.0) / 1.8);
    })
                                           : s.CurrentFeelsLike;
    ForecastRow r;
    r.insert(QStringLiteral("V_Temp"), hundredths(temp));
    r.insert(QStringLiteral("v_CIcon"), s.CurrentIconNumber);
    r.insert(QStringLiteral("vWindS"),
             hundredths(numeric(s.CurrentWindSpeed, [&u](const QString &w) { return windInUnits(w, u.metricWind); })));
    r.insert(QStringLiteral("vWindD"), s.CurrentWindDirection);
    r.insert(QStringLiteral("vBarometer"),
             IsNumeric(s.CurrentBarometer) ? NumberText(barometerHundredths(s.CurrentBarometer, u.metricBaro)) : QString());
    r.insert(QStringLiteral("vHumidity"), hundredths(s.CurrentHumidity));
    r.insert(QStringLiteral("v_Real"), hundredths(feels));
    // The UV index is read by its leading number ("3 Moderate" is 3); a text
    // without one was not received.
    r.insert(QStringLiteral("vUV"), startsWithNumber(s.CurrentUVIndex)
                                        ? NumberText(Hundredths(NumberText(Val(s.CurrentUVIndex))))
                                        : QString());
    r.insert(QStringLiteral("vVisibility"), hundredths(s.CurrentVisibility));
    return r;
}

std::array<DayColumn, 10> DayColumns(PluginContext &ctx, const QString &dayText, bool metricForecast)
{
    const QStringList f = dayText.split(QLatin1Char('|'));
    const bool current = f.size() >= 32;
    const int highs = current ? 20 : 15;
    const int lows = current ? 40 : 25;
    const QString suffix = current ? QString() : QStringLiteral("_w");
    std::array<DayColumn, 10> out;
    for (int i = 0; i < 10; ++i) {
        DayColumn &d = out[std::size_t(i)];
        const bool high = i < 5;
        const int day = high ? i + 1 : i - 4;
        d.column = QStringLiteral("F%1%2").arg(day).arg(high ? QStringLiteral("Max") : QStringLiteral("Min"));
        // A day the forecast gave no value for (nil, or beyond its days) is
        // missing: no number, no device text.
        const QString field = f.value(high ? highs + i : lows + i - 5).trimmed();
        if (std::any_of(field.cbegin(), field.cend(), [](QChar c) { return c.isDigit(); })) {
            QString v = MakeNumber(ctx, field);
            if (metricForecast)
                v = toCelsiusRounded(v);
            d.value = v;
            d.hundredths = Hundredths(v);
        }
        d.image = QStringLiteral("weather/") + f.value(high ? 10 + i : 5 + i) + suffix;
    }
    return out;
}

bool GetWeather2(PluginContext &ctx, WeatherFetcher &fetcher, const QString &received, bool fromOverrideFile)
{
    const QString text = received.startsWith(QLatin1String("<error>")) ? QString() : received;
    const bool reply = !text.isEmpty();
    RowWrite w;
    int step = 20;
    try {
        const bool observed = reply && readDocument(ctx, text);
        step = 40;
        if (observed || ctx.settings.UseWeatherXMLFile || ctx.settings.UseWeatherXMLSite)
            writeRow(ctx, fromOverrideFile, observed, w);
        step = 50;
        startRadarImage(ctx, fetcher);
    } catch (const std::exception &e) {
        // A forecast database the server does not have is one line per run,
        // naming it and its setting; every fetch meets it again and only
        // counts it. The reply was not at fault: nothing to record.
        if (NoteDatabaseMissing(ctx, e))
            return reply;
        appendErrorRecord(ctx, text);
        const SettingsVars &set = ctx.settings;
        LogMessage(ctx, kLogSource,
                   QStringLiteral(" GetWeather2 ") + set.DatabaseName + QLatin1Char(' ') + set.ForecastTable +
                       QStringLiteral(", ") + w.dayColumn + QStringLiteral(", SQL=") + w.sql + QStringLiteral(" DB=") +
                       set.ConnectionPrefix + QLatin1Char(' ') + ErrorDescription(e) + QStringLiteral(" on line ") +
                       QString::number(step));
    }
    return reply;
}
