#pragma once
// A plug-in context for the board receive tests: a fake host that records
// device writes, a database service that records on/off rows, and a serial
// service that records what the boards are sent and keeps the data monitor's
// two boxes. Anything else the receive side has no business calling fails
// the test.

#include "core/plugincontext.h"
#include "support/hostlog.h"
#include "support/strictdatabase.h"
#include "support/strictserial.h"
#include "database/databaseservices.h"
#include "sensors/sensorfixture.h"
#include "serial/serialservices.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

class RxDatabase : public StrictDatabase
{
public:
    QStringList discrete; // "table=value"

    void Log_Discrete(const QString &table, qint32 value) override
    {
        discrete << table + QLatin1Char('=') + QString::number(value);
    }
    void CreateTemperatureTable() override {}
    QString NewTablePrefixed(const QString &name, bool) override { return QStringLiteral("tbl") + name; }
    QString NewTable(const QString &name, bool prefixed, bool) override
    {
        return (prefixed ? QStringLiteral("tbl") : QString()) + name;
    }
};

class RxPorts : public MonitorSerial
{
public:
    QStringList sent; // "CK1610 <text>", "DTR on|off"
    QString status;   // the monitor's status box (its data box is `text`)

    void CK1610Send(const QString &text) override { sent << QStringLiteral("CK1610 ") + text; }
    void setQuasarDTR(bool raised) override { sent << (raised ? QStringLiteral("DTR on") : QStringLiteral("DTR off")); }
    QString CommStatus() const override { return status; }
    void setCommStatus(const QString &t) override { status = t; }
};

class RxFixture : public ::testing::Test
{
protected:
    RxFixture()
    {
        wireContext(ctx, host).clock(clock).database(&database).serial(&ports);
        ctx.database.DatabaseCreated = true;
        ctx.settings.TemperatureHouse = QStringLiteral("R");
    }

    // Host log lines that contain the text.
    int logCount(const QString &text) const { return hostlog::containing(host, text); }

    RecordingHost host;
    RxDatabase database;
    RxPorts ports;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
};
