#pragma once
// The forecast page ("/Forecast.asp", "/Temperature.asp?Page=weather"): the
// newest row of the forecast table beside the plug-in's own sensor values,
// or, after "View for" a date and hour, the first forecast row and the first
// logged sensor row at or after that moment.
//
// The page state that lasts between requests (local values, the radar
// image's size, the last texts shown) lives in a ForecastPageState owned by
// the page's frame hook. Every stored or configured text the page shows is
// escaped; a table or database that cannot be read is logged and the page is
// still answered with what could be read.

#include "platform/database/session.h"
#include "web/framework/pageentry.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

struct PluginContext;
class FastString;

// The local values of the plug-in's own sensors.
struct LocalConditionsRecord
{
    QString temperature;
    QString windDirection;
    QString windSpeed;
    QString humidity;
    QString rainToday;
    QString rainRate;
    QString barometer;
};

struct RadarImageSizeRecord
{
    qint16 width = 0;
    qint16 height = 0;
    float heightRatio = 0; // height / 166
    float widthRatio = 0;  // width / 245
};

// The values of one forecast row (or of the other weather plug-in's devices)
// as the page shows them; empty where there is nothing to show.
struct ForecastWebValues
{
    bool rowRead = false; // a forecast row was read (the city is shown)
    QString temperature, realFeel, windSpeed, windDirection, barometer, humidity, uv, visibility, icon;
    std::array<QString, 5> highs, lows;
    QStringList forecast; // v_Forecast split at "|"
    QString iconSuffix;   // "_w" for the older, shorter list
};

struct ForecastPageState
{
    QString LastUpdateText;
    QDateTime LastUpdate;
    QString RadarSavedText;
    RadarImageSizeRecord RadarImageSize;
    float BaroArrowHeight = 0;
    QString BaroArrowImage;
    QString MissingValueMark;
    LocalConditionsRecord LocalConditions;
};

// One row of a table by lower-case column name (v_Temp and V_Temp alike).
using NamedRow = QHash<QString, QVariant>;

// The page's frame hook; owns the page state for the life of the hooks.
PageEntry ForecastPageEntry();

QString ForecastPage(PluginContext &ctx, ForecastPageState &state, host::WebRequest &request,
                     host::WebResponse &response);
// The whole page; empty after a stopping error (logged " ForecastASP:").
QString FormatForecastScreen(PluginContext &ctx, ForecastPageState &state);

// "12/13/2026 15" -> "12/13/2026 15:00": a time without ":" made of exactly
// two blank-separated parts gets ":00"; anything else stays as it is.
QString ChosenTimeText(const QString &updateTime);

// The line the page shows for a "View for" text (as typed) that is no date
// and hour; the page then shows today's view.
QString ViewForNotUnderstoodText(const QString &typed);

// Fills state.LocalConditions: present device values, or (historic) the
// first sensor-table row logged at or after `chosen` (the newest row when
// none is).
void GetLocalData(PluginContext &ctx, ForecastPageState &state, bool historic, const QDateTime &chosen = {});
// The logged column of an upper-case device code in `row`, divided by 100;
// "" when no entry with a column matches (a missing or null value is logged
// "FindDatabaseField").
QString FindDatabaseField(PluginContext &ctx, const QString &deviceCode, const NamedRow &row);

// The page body between header and footer.
void AddForecastBody(PluginContext &ctx, ForecastPageState &state, const ForecastWebValues &web, FastString &out);

// The first row of `sql` by lower-case column name; nullopt when none.
std::optional<NamedRow> ReadNamedRow(dbaccess::Session &s, const QString &table, const QString &idColumn,
                                     const QVariant &id);
