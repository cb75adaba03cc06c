// Rows met by a database that does not answer: a lock another connection
// holds on the SQLite file, or the server stopped. The periodic and on/off
// rows of the outage go in once it answers, in order with their own sample
// times; the log has one line when it begins and one when it ends; no call
// holds the event loop for long meanwhile.
#include "core/logging.h"
#include "database/eventrows.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "support/privatepostgres.h"


namespace {

enum class Blocker { SqliteExclusive, SqliteImmediate, PostgresStopped };

std::string blockerName(const testing::TestParamInfo<Blocker> &info)
{
    switch (info.param) {
    case Blocker::SqliteExclusive: return "SqliteExclusive";
    case Blocker::SqliteImmediate: return "SqliteImmediate";
    case Blocker::PostgresStopped: return "PostgresStopped";
    }
    return "";
}

class DatabaseOutage : public testing::TestWithParam<Blocker>
{
protected:
    void SetUp() override
    {
        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        wireContext(ctx, *host).clock(clock).weather(&weather).control(&control).serial(&boards);
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        if (GetParam() == Blocker::PostgresStopped) {
            server = std::make_unique<PrivatePostgres>();
            if (!server->installed())
                GTEST_SKIP() << "PostgreSQL is not installed";
            ASSERT_TRUE(server->running()) << server->error().toStdString();
            dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("postgres")));
            admin.exec(QStringLiteral("CREATE DATABASE sensors"));
            s.UseSQL = true;
            s.SQLSource = server->source();
            s.Database = QStringLiteral("sensors");
        } else {
            s.Database = appDir.filePath(QStringLiteral("Data/sensors.db"));
        }
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false;
        ctx.serial.DISPending = true;
    }

    dbaccess::ConnectionSpec spec() const
    {
        return ctx.settings.UseSQL ? dbaccess::ConnectionSpec::postgres(ctx.settings.SQLSource, ctx.settings.Database)
                                   : dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, false);
    }

    void logDevice(const QString &code, const QString &field, qint16 type, const QString &text)
    {
        addLoggedRow(ctx.sensors.LoggedSensorList, code, field, type);
        host->addDevice(code);
        host->device(code)->string = text;
    }

    // Another program holds the database: a lock on the file, or the
    // server stopped.
    void block()
    {
        switch (GetParam()) {
        case Blocker::SqliteExclusive:
        case Blocker::SqliteImmediate:
            holder = std::make_unique<dbaccess::Session>(spec());
            holder->exec(GetParam() == Blocker::SqliteExclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                                                : QStringLiteral("BEGIN IMMEDIATE"));
            // The other program writes meanwhile (a backup, a browser).
            holder->exec(QStringLiteral("DELETE FROM tblDoor WHERE 1 = 0"));
            break;
        case Blocker::PostgresStopped:
            ASSERT_TRUE(server->stop()) << server->error().toStdString();
            break;
        }
    }
    void release()
    {
        if (holder) {
            holder->exec(QStringLiteral("COMMIT"));
            holder.reset();
        }
        if (server) {
            ASSERT_TRUE(server->start()) << server->error().toStdString();
        }
    }

    QList<dbaccess::Row> rows(const QString &table, const QStringList &columns)
    {
        dbaccess::Session s(spec());
        return s.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                           .arg(dbaccess::Dialect::quotedList(columns), dbaccess::Dialect::quote(table),
                                dbaccess::Dialect::quote(QStringLiteral("ID"))));
    }

    int logCount(const QString &text) const { return hostlog::containing(*host, text); }

    QTemporaryDir appDir;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<dbaccess::Session> holder;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 7, 9)};
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
};

} // namespace

// Three minutes without an answer: a minute row and two on/off rows each
// minute. Once it answers, the next minute row brings them all in, oldest
// first, each with its own time.
TEST_P(DatabaseOutage, RowsOfAnOutageGoInInOrderOnceTheDatabaseAnswers)
{
    logDevice("R1", "Outside", 0, "20");
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateTemperatureTable(ctx);
    CreateDiscreteTables(ctx);
    const QDateTime start = clock;
    Log_Temperature(ctx);

    block();
    for (int minute = 1; minute <= 3; ++minute) {
        clock = clock.addSecs(20);
        Log_Discrete(ctx, "tblDoor", 1);
        clock = clock.addSecs(20);
        Log_Discrete(ctx, "tblDoor", 0);
        clock = clock.addSecs(20);
        host->device("R1")->string = QString::number(20 + minute);
        Log_Temperature(ctx);
    }
    release();
    clock = clock.addSecs(60);
    Log_Temperature(ctx);

    const auto minuteRows = rows("Temperature", {"SampleDate", "Outside"});
    ASSERT_EQ(minuteRows.size(), 5);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(minuteRows[m][0]), start.addSecs(60 * m)) << "row " << m;
        EXPECT_EQ(minuteRows[m][1].toInt(), 100 * (20 + std::min(m, 3))) << "row " << m;
    }
    const auto doorRows = rows("tblDoor", {"SampleDate", "Discrete"});
    ASSERT_EQ(doorRows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(doorRows[i][0]), start.addSecs(60 * (i / 2) + 20 * (i % 2 + 1)))
            << "row " << i;
        EXPECT_EQ(doorRows[i][1].toInt(), i % 2 == 0 ? 1 : 0) << "row " << i;
    }
    EXPECT_EQ(logCount("Database not answering: "), 1) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    // Nine rows of the outage and the minute row that found it over; the
    // first waited from 14:07:29 to 14:11:09.
    EXPECT_EQ(logCount("Database answers again: 10 rows written that waited 220 s"), 1)
        << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount("not stored"), 0);
    EXPECT_EQ(logCount(" Log_Discrete: "), 0);
}

INSTANTIATE_TEST_SUITE_P(Blockers, DatabaseOutage,
                         testing::Values(Blocker::SqliteExclusive, Blocker::SqliteImmediate, Blocker::PostgresStopped),
                         blockerName);

