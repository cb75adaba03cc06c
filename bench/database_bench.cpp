// Periodic sensor rows with 200 logged devices: the row the main loop writes
// every DataCollectionInterval minutes, each with its own connection, the
// catalog look-up and one INSERT. Goal on SQLite: under 5 ms a row.
// The PostgreSQL case runs when VORLANTA_PG_HOST/PORT/USER name a server.

#include "core/plugincontext.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "platform/database/session.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

// Just enough host for the periodic row: device strings and values.
class BenchHost : public host::HsApplication
{
public:
    QString app;
    QHash<QString, QString> strings;
    QHash<QString, qint32> values;

    QString GetIniSetting(const QString &, const QString &, const QString &d, const QString &) override { return d; }
    QString GetIniSection(const QString &, const QString &) override { return {}; }
    void SaveIniSetting(const QString &, const QString &, const QString &, const QString &) override {}
    void ClearIniSection(const QString &, const QString &) override {}
    QString StringItem(const QString &, int, const QString &) override { return {}; }
    void writelog(const QString &source, const QString &text) override
    {
        qWarning("%s | %s", qPrintable(source), qPrintable(text));
    }
    QString GetAppPath() override { return app; }
    QString Version() override { return QStringLiteral("2.5.0.0"); }
    QObject *GetPlugins(const QString &) override { return nullptr; }
    QString DeviceString(const QString &c) override { return strings.value(c); }
    void SetDeviceString(const QString &c, const QString &t) override { strings[c] = t; }
    qint32 DeviceValue(const QString &c) override { return values.value(c); }
    void SetDeviceValue(const QString &c, qint32 v) override { values[c] = v; }
    int DeviceStatus(const QString &) override { return 3; }
    void setdevicestatus(const QString &, int) override {}
    QDateTime devicelastchange(const QString &) override { return {}; }
    void SetDeviceLastChange(const QString &, const QDateTime &) override {}
    bool isOn(const QString &) override { return false; }
    bool isOff(const QString &) override { return true; }
    void ExecX10NoLog(const QString &, const QString &) override {}
    int DeviceCount() override { return 0; }
    host::DevicePtr GetDevice(double) override { return nullptr; }
    int NewDevice(const QString &) override { return 0; }
    int DeviceExists(const QString &) override { return -1; }
    host::DevicePtr GetDeviceByRef(int) override { return nullptr; }
    int NewDeviceRef(const QString &) override { return 0; }
    int DeviceExistsRef(const QString &) override { return -1; }
    std::unique_ptr<host::DeviceEnumerator> GetDeviceEnumerator() override { return nullptr; }
    void DeleteDevice(int) override {}
    void RegisterEventCB(int, host::HostEventSink *) override {}
    void RegisterLinkEx(host::WebLink *, const QString &) override {}
    void RegisterConfigLink(host::WebLink *, const QString &) override {}
    void RegisterLink(host::WebLink *) override {}
    void RegisterPage(const QString &, host::PageHandler *) override {}
};

constexpr int Devices = 200;

void arrange(PluginContext &ctx, BenchHost &host)
{
    LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    for (int i = 0; i < Devices; ++i) {
        const QString code = QStringLiteral("R%1").arg(i + 1);
        l.SensorDeviceCode << code;
        l.SensorDatabaseField << QStringLiteral("Sensor%1").arg(i + 1);
        l.SensorDeviceType << qint16(i % 5 == 0 ? 6 : 0);
        host.strings[code] = QStringLiteral("<img src='/images/t.gif'>%1&nbsp;\xC2\xB0" "F").arg(20 + i * 0.01);
    }
    l.SensorDeviceCode << QString();
    l.SensorDatabaseField << QString();
    l.SensorDeviceType << 0;
}

void runRows(benchmark::State &state, bool postgres)
{
    QTemporaryDir dir;
    BenchHost host;
    host.app = dir.path();
    PluginContext ctx;
    ctx.hs = &host;
    QDateTime clock(QDate(2026, 3, 5), QTime(0, 0));
    ctx.now = [&clock] { return clock; };
    ctx.settings.UseDatabase = true;
    QString pgName;
    QString source;
    if (postgres) {
        source = qEnvironmentVariable("VORLANTA_PG_USER") + QLatin1Char('@') + qEnvironmentVariable("VORLANTA_PG_HOST")
                 + QLatin1Char(':') + qEnvironmentVariable("VORLANTA_PG_PORT");
        pgName = QStringLiteral("vb_") + QUuid::createUuid().toString(QUuid::Id128);
        dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(source, QStringLiteral("postgres")));
        admin.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(pgName));
        ctx.settings.UseSQL = true;
        ctx.settings.SQLSource = source;
        ctx.settings.Database = pgName;
    } else {
        ctx.settings.Database = dir.filePath(QStringLiteral("bench.db"));
    }
    arrange(ctx, host);
    CreateTemperatureTable(ctx);
    for (auto _ : state) {
        clock = clock.addSecs(60);
        Log_Temperature(ctx);
    }
    state.SetItemsProcessed(state.iterations());
    if (postgres) {
        dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(source, QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(pgName));
    }
}

void BM_PeriodicRowSQLite(benchmark::State &state)
{
    runRows(state, false);
}

void BM_PeriodicRowPostgreSQL(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("VORLANTA_PG_HOST")) {
        state.SkipWithError("PostgreSQL not configured (VORLANTA_PG_HOST unset)");
        return;
    }
    runRows(state, true);
}

} // namespace

BENCHMARK(BM_PeriodicRowSQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeriodicRowPostgreSQL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
