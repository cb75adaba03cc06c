#pragma once
// Setup shared by the benchmarks that work on a year of sensor history: the
// plug-in context of a chart client, a group of logged sensors, a year of
// one-minute rows in the temperature table, and a fixture made once per
// program.

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "support/chartsettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>

namespace benchyear {

// The benchmark's fixture, made on first use and kept for the program's run.
template <class T>
T &once()
{
    static T fixture;
    return fixture;
}

// The context of a 700-pixel chart client on the host, clocked at end: the
// SQLite database Data/sensors.db and the chart image HTML/Vorl/year.jpg in
// dir, English (US) texts, line charts.
inline void chartClient(PluginContext &ctx, TrendRequest &trend, host::HsApplication *host, const QTemporaryDir &dir,
                        const QDateTime &end)
{
    QDir(dir.path()).mkpath(QStringLiteral("HTML/Vorl"));
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    ctx.hs = host;
    ctx.now = [end] { return end; };
    SettingsVars &s = ctx.settings;
    s.UseDatabase = true;
    s.Database = dir.filePath(QStringLiteral("Data/sensors.db"));
    s.DatabaseName = s.Database;
    setClientChartSettings(s);
    ctx.trends.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    trend.gGraphStyle = QStringLiteral("Line");
    trend.gChartImagePath = dir.filePath(QStringLiteral("HTML/Vorl/year.jpg"));
}

// Logged sensors R1 .. Rn in the fields Sensor1 .. Sensorn of the
// temperature table, and the trends group showing them all.
inline void loggedGroup(PluginContext &ctx, TrendRequest &trend, int sensors)
{
    LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    l.resetToSpare();
    TrendGroup &g = trend.group;
    g.reset(sensors);
    g.DisplaySensorCount = sensors;
    for (int i = 0; i < sensors; ++i) {
        const QString field = QStringLiteral("Sensor%1").arg(i + 1);
        l.SensorDeviceCode.insert(i, QStringLiteral("R%1").arg(i + 1));
        l.SensorDatabaseField.insert(i, field);
        l.SensorDeviceType.insert(i, 0);
        g.DisplaySensorDevice[i] = QStringLiteral("R%1").arg(i + 1);
        g.DisplaySensorField[i] = field;
        g.DisplaySensorDatabase[i] = ctx.settings.Database;
        g.DisplaySensorTable[i] = ctx.settings.TemperatureTable;
        g.DisplaySensorName[i] = field;
    }
}

// One row a minute from the year before end into the temperature table's
// fields Sensor1 .. Sensorn, value(at, i) for sensor i (from 0), written
// 10,000 rows at a time in one transaction.
inline void fillMinuteRows(PluginContext &ctx, const QDateTime &end, int sensors,
                           const std::function<int(const QDateTime &, int)> &value)
{
    dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
    QStringList columns{ctx.settings.DateFieldName};
    for (int i = 0; i < sensors; ++i)
        columns << QStringLiteral("Sensor%1").arg(i + 1);
    dbaccess::Transaction tx(s);
    QList<dbaccess::Row> rows;
    for (QDateTime at = end.addDays(-365); at < end; at = at.addSecs(60)) {
        dbaccess::Row row{dbaccess::Dialect::dateValue(at)};
        for (int i = 0; i < sensors; ++i)
            row << value(at, i);
        rows << row;
        if (rows.size() == 10000) {
            s.insertRows(ctx.settings.TemperatureTable, columns, rows);
            rows.clear();
        }
    }
    s.insertRows(ctx.settings.TemperatureTable, columns, rows);
    tx.commit();
}

// Clears the value ranges a chart found, so that the next one finds them
// again.
inline void resetRanges(TrendRequest &trend)
{
    for (auto &r : trend.gTypeMax)
        r.fill(trends::NoTypeMax);
    for (auto &r : trend.gTypeMin)
        r.fill(trends::NoTypeMin);
}

} // namespace benchyear
