// The local values of the forecast page: present device values, or the
// sensor-table row logged at or after a chosen time.
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/errors.h"
#include "web/pages/forecastpage.h"
#include "web/pages/weathertexts.h"

#include <cmath>

using dbaccess::Catalog;
using dbaccess::Dialect;
using dbaccess::Session;

namespace {

// Takes the device's text, not its numeric value, and has no fallback for an empty one; readLive
// therefore handles the temperature itself, where an empty text is replaced by DeviceValue.
QString deviceNumber(PluginContext &ctx, const QString &code)
{
    return MakeNumber(ctx, StripHTML(ctx, ctx.hs->DeviceString(code)));
}

// The whole-number part of a numeric text; other texts unchanged.
QString wholePart(const QString &text)
{
    // CDbl only sees text that passed IsNumeric. Truncation goes toward zero, so 55.8 becomes 55
    // and -3.7 becomes -3.
    if (!IsNumeric(text))
        return text;
    return NumberText(std::trunc(CDbl(text)));
}

// Never returning is what lets readHistoric dereference its lookups right after the checks.
// GetLocalData catches and logs the exception.
[[noreturn]] void noRow(const QString &what)
{
    throw platform::DatabaseError(platform::DatabaseError::Kind::Other, what);
}

// Settles on one row first and then takes every value from it, so all readings belong to the same
// logged moment. Fields are assigned one by one: an exception leaves the earlier ones set and the
// later ones as they were.
void readHistoric(PluginContext &ctx, ForecastPageState &state, const QDateTime &chosen)
{
    const SettingsVars &s = ctx.settings;
    LocalConditionsRecord &local = state.LocalConditions;
    Session session(vorlanta::db::SensorDatabase(ctx));
    Catalog catalog(session);
    // The configured names may differ in case from the database's; the SQL below quotes the
    // spelling the catalog returned.
    const auto table = catalog.findTable(s.TemperatureTable, Qt::CaseInsensitive);
    if (!table)
        noRow(QStringLiteral("Table %1 not found").arg(s.TemperatureTable));
    const auto idColumn = catalog.findColumn(*table, QStringLiteral("ID"), Qt::CaseInsensitive);
    const auto dateColumn = catalog.findColumn(*table, s.DateFieldName, Qt::CaseInsensitive);
    if (!idColumn || !dateColumn)
        noRow(QStringLiteral("Table %1 has no ID or %2 column").arg(*table, s.DateFieldName));
    const QString t = Dialect::quote(*table);
    const QString id = Dialect::quote(idColumn->name);
    // Picks the lowest ID among the rows dated at or after the chosen time, not the nearest date.
    // With row 7 at 10:00 and row 8 at 10:10, choosing 10:05 gives row 8.
    auto rowId = session.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? ORDER BY %1 LIMIT 1")
                                    .arg(id, t, Dialect::quote(dateColumn->name)),
                                {Dialect::dateValue(chosen)});
    // A time later than the last logged row falls back to the highest ID. Max over an empty table
    // still returns a row holding NULL, hence the isNull test that follows.
    if (!rowId || rowId->isNull())
        rowId = session.scalar(QStringLiteral("SELECT Max(%1) FROM %2").arg(id, t));
    if (!rowId || rowId->isNull())
        noRow(QStringLiteral("Table %1 has no rows").arg(*table));
    const auto row = ReadNamedRow(session, *table, idColumn->name, *rowId);
    if (!row)
        return;
    if (!s.LocalTemperatureDevice.isEmpty())
        local.temperature = FindDatabaseField(ctx, s.LocalTemperatureDevice, *row);
    const QString direction = FindWeatherDevice(ctx, 1);
    // The field arrives already divided by 100, so a stored 22500 reaches WindText as 225.
    local.windDirection = direction.isEmpty()
        ? QString()
        : WindText(ctx, NumberText(std::trunc(Val(FindDatabaseField(ctx, direction, *row)))));
    const QString speed = FindWeatherDevice(ctx, 2);
    local.windSpeed = speed.isEmpty() ? QString() : FindDatabaseField(ctx, speed, *row);
    // The second humidity device counts only when the first is set; both are then joined as
    // "first; second".
    if (s.LocalHumidityDevice.isEmpty()) {
        local.humidity = state.MissingValueMark;
    } else {
        local.humidity = FindDatabaseField(ctx, s.LocalHumidityDevice, *row);
        if (!s.LocalHumidityDevice2.isEmpty())
            local.humidity += QStringLiteral("; ") + FindDatabaseField(ctx, s.LocalHumidityDevice2, *row);
    }
    // A type without a device shows ".", while one whose column cannot be read gives an empty
    // text.
    auto field = [&](qint16 type) {
        const QString code = FindWeatherDevice(ctx, type);
        return code.isEmpty() ? QStringLiteral(".") : FindDatabaseField(ctx, code, *row);
    };
    local.rainToday = field(4);
    local.rainRate = field(5);
    local.barometer = field(8);
}

void readLive(PluginContext &ctx, ForecastPageState &state)
{
    const SettingsVars &s = ctx.settings;
    LocalConditionsRecord &local = state.LocalConditions;
    if (!s.LocalTemperatureDevice.isEmpty()) {
        const QString code = s.LocalTemperatureDevice;
        QString text;
        // The icon-only setting reads the numeric value directly; otherwise the device text is
        // preferred and the value serves only when that text is empty.
        if (s.OnlyTemperatureIcon) {
            text = NumberText(ctx.hs->DeviceValue(code));
        } else {
            const QString ds = ctx.hs->DeviceString(code);
            text = ds.isEmpty() ? NumberText(ctx.hs->DeviceValue(code)) : MakeNumber(ctx, StripHTML(ctx, ds));
        }
        local.temperature = NumberText(Val(text));
    }
    const QString direction = FindWeatherDevice(ctx, 1);
    if (direction.isEmpty()) {
        local.windDirection.clear();
    } else {
        QString text = StripHTML(ctx, ctx.hs->DeviceString(direction));
        // Touchscreen clients get only the part before the bracket: "NW (315)" becomes "NW ", with
        // the blank kept.
        if (ctx.web.gTouchscreenClient && text.contains(QLatin1Char('(')))
            text = text.left(text.indexOf(QLatin1Char('(')));
        local.windDirection = text;
    }
    const QString speed = FindWeatherDevice(ctx, 2);
    if (speed.isEmpty()) {
        local.windSpeed.clear();
    } else {
        local.windSpeed = deviceNumber(ctx, speed);
        // Only the exact text "00" is shortened; "05" stays as it is.
        if (local.windSpeed == QLatin1String("00"))
            local.windSpeed = QStringLiteral("0");
    }
    if (s.LocalHumidityDevice.isEmpty()) {
        local.humidity = state.MissingValueMark;
    } else {
        // Live humidity loses its decimals here, whereas readHistoric keeps them.
        local.humidity = wholePart(deviceNumber(ctx, s.LocalHumidityDevice));
        if (!s.LocalHumidityDevice2.isEmpty())
            local.humidity += QStringLiteral("; ") + wholePart(deviceNumber(ctx, s.LocalHumidityDevice2));
    }
    // The type numbers must match those in readHistoric, since both fill the same three fields.
    auto value = [&](qint16 type) {
        const QString code = FindWeatherDevice(ctx, type);
        return code.isEmpty() ? QStringLiteral(".") : deviceNumber(ctx, code);
    };
    local.rainToday = value(4);
    local.rainRate = value(5);
    local.barometer = value(8);
}

} // namespace

// The first entry with this code and a non-empty field name decides. List codes are upper-cased
// before comparing but deviceCode is not, so it must come in upper case; row keys must be lower
// case. An empty result means either no match or a failure, and only the failure is logged.
QString FindDatabaseField(PluginContext &ctx, const QString &deviceCode, const NamedRow &row)
{
    try {
        const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
        for (int i = 0; i < l.SensorDeviceCode.size() && i < l.SensorDatabaseField.size(); ++i) {
            const QString field = l.SensorDatabaseField.at(i);
            if (deviceCode != l.SensorDeviceCode.at(i).toUpper() || field.isEmpty())
                continue;
            const auto it = row.constFind(field.toLower());
            // Caught by this function's own handler, so one missing or null column empties that
            // value without stopping the caller's other readings.
            if (it == row.constEnd())
                throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                              QStringLiteral("Column %1 not found").arg(field), QString(), field);
            if (it->isNull())
                throw platform::DatabaseError(platform::DatabaseError::Kind::Other,
                                              QStringLiteral("Column %1 is null").arg(field));
            // Columns hold hundredths: 2150 gives 21.5.
            return NumberText(CDbl(it->toString()) / 100.0);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("FindDatabaseField"), e);
    }
    return QString();
}

// The chosen time matters only when historic is true. A failure is logged and not passed on, so
// the caller gets whatever was filled in before it.
void GetLocalData(PluginContext &ctx, ForecastPageState &state, bool historic, const QDateTime &chosen)
{
    try {
        if (historic)
            readHistoric(ctx, state, chosen);
        else
            readLive(ctx, state);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GetLocalData"), e);
    }
}
