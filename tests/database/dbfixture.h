#pragma once
// A plug-in context with a fake host, a frozen clock and a fresh sensor
// database on the provider under test, plus small helpers to arrange logged
// devices and read rows back.

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "support/fakehost.h"
#include "serial/serialboards.h"
#include "support/hostlog.h"
#include "support/sensorlists.h"
#include "support/strictcontrol.h"
#include "support/testcontext.h"
#include "support/testdatabase.h"
#include "core/services/weatherservices.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The neighbours the logging calls: the upload and site averaging of the
// weather, the triggers and expressions of the control. Each counts its
// calls; anything else fails the test.
class RowWeather : public WeatherServices
{
public:
    int uploads = 0;
    int averages = 0;
    void UploadWU() override { ++uploads; }
    void AverageSiteData() override { ++averages; }
    void GetWeather() override { ADD_FAILURE() << "unexpected GetWeather"; }
    void GetCSVData(int) override { ADD_FAILURE() << "unexpected GetCSVData"; }
    void DoCSVMap(int) override { ADD_FAILURE() << "unexpected DoCSVMap"; }
    void MapCSVFiles(const QString &) override { ADD_FAILURE() << "unexpected MapCSVFiles"; }
    QString PositionlessWeatherData() override { return ADD_FAILURE() << "unexpected", QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override
    {
        return ADD_FAILURE() << "unexpected", QString();
    }
};

class RowControl : public StrictControl
{
public:
    int triggerRuns = 0;
    // The value of each calculation text the test knows.
    QHash<QString, float> expressions;
    void EvaluateTemperatureTrigger() override { ++triggerRuns; }
    float Expression(const QString &text) override
    {
        EXPECT_TRUE(expressions.contains(text)) << text.toStdString();
        return expressions.value(text);
    }
};

class DatabaseFixture : public testing::TestWithParam<dbaccess::Provider>
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        // The boards' part of the periodic row runs on the serial boards
        // themselves (their ports stay closed).
        wireContext(ctx, *host).clock(clock).weather(&weather).control(&control).serial(&boards);
        SettingsVars &s = ctx.settings;
        db->useAsSensorDatabase(s);
        if (postgres()) {
            ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        }
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false; // past the first run after start-up
        ctx.serial.DISPending = true;
    }

    bool postgres() const { return GetParam() == dbaccess::Provider::PostgreSQL; }
    // A server's short patience: answers due within 1 s, and work with a
    // bound of its own (a thinning, a save's columns, a table command, the
    // forecast expansion) left 1.5 s from its start.
    void shortServerPatience()
    {
        dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
        pool.setAnswerDeadline(1000);
        pool.setPageReadBound(3000);
    }

    // Appends one [Database] entry; the spare row stays last.
    void logDevice(const QString &code, const QString &field, qint16 type, const QString &text = QString(),
                   qint32 value = 0)
    {
        addLoggedRow(ctx.sensors.LoggedSensorList, code, field, type);
        if (!host->device(code))
            host->addDevice(code);
        host->device(code)->string = text;
        host->device(code)->value = value;
    }

    std::unique_ptr<dbaccess::Session> open() const { return db->open(); }

    QList<dbaccess::Row> rows(const QString &table, const QStringList &columns)
    {
        auto s = open();
        return s->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                            .arg(dbaccess::Dialect::quotedList(columns), dbaccess::Dialect::quote(table),
                                 dbaccess::Dialect::quote(QStringLiteral("ID"))));
    }

    // `count` Outside rows in "Temperature", five minutes apart from forty
    // days before the clock's day: old enough for record thinning to walk.
    void addOldRows(int count)
    {
        QList<dbaccess::Row> batch;
        const QDateTime old(clock.date().addDays(-40), QTime(0, 0, 30), Qt::UTC);
        for (int i = 0; i < count; ++i)
            batch << dbaccess::Row{dbaccess::Dialect::dateValue(old.addSecs(i * 300)), i};
        open()->insertRows(QStringLiteral("Temperature"), {QStringLiteral("SampleDate"), QStringLiteral("Outside")},
                           batch);
    }

    QStringList columnNames(const QString &table)
    {
        auto s = open();
        return testdb::columnNames(*s, table);
    }

    bool hasTable(const QString &table, Qt::CaseSensitivity cs = Qt::CaseSensitive)
    {
        auto s = open();
        return dbaccess::Catalog(*s).findTable(table, cs).has_value();
    }

    int logCount(const QString &text) const { return hostlog::containing(*host, text); }

    QTemporaryDir appDir;
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 7, 9)};
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
    const int &uploads = weather.uploads;
    const int &triggerRuns = control.triggerRuns;
};

#define VORLANTA_BOTH_PROVIDERS(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(Providers, Suite,                                                                 \
                             testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL),      \
                             testdb::paramName)
