#pragma once
// A plug-in context with a fake host, a frozen clock and a fresh sensor
// database on the provider under test, plus small helpers to arrange logged
// devices and read rows back.

#include "core/plugincontext.h"
#include "platform/database/catalog.h"
#include "support/fakehost.h"
#include "support/hostlog.h"
#include "support/sensorlists.h"
#include "support/testcontext.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class DatabaseFixture : public testing::TestWithParam<dbaccess::Provider>
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        wireContext(ctx, *host).clock(clock);
        SettingsVars &s = ctx.settings;
        db->useAsSensorDatabase(s);
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false; // past the first run after start-up
        ctx.database.hooks.UploadWU = [this] { ++uploads; };
        ctx.serial.DISPending = true;
        ctx.database.hooks.EvaluateTemperatureTrigger = [this] { ++triggerRuns; };
    }

    bool postgres() const { return GetParam() == dbaccess::Provider::PostgreSQL; }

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
    int uploads = 0;
    int triggerRuns = 0;
};

#define VORLANTA_BOTH_PROVIDERS(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(Providers, Suite,                                                                 \
                             testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL),      \
                             testdb::paramName)
