// The statistics pass on one fixture, on SQLite and on PostgreSQL.
#include "cancelledaverages.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/integerfold.h"
#include "platform/database/session.h"
#include "support/testdatabase.h"
#include "support/qtprint.h"
#include "trendsfixture.h"
#include "web/trends/periods.h"
#include "web/pages/statistics.h"
#include "web/trends/trendgroups.h"

#include <gtest/gtest.h>

namespace {

using dbaccess::ColumnType;

class StatisticsTest : public ::testing::TestWithParam<dbaccess::Provider>, public TrendsContext
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        SettingsVars &s = ctx.settings;
        db->useAsSensorDatabase(s);
        if (GetParam() == dbaccess::Provider::PostgreSQL) {
            ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        }
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
        logDevice(QStringLiteral("R1"), QStringLiteral("S1"), 0, QStringLiteral("A"));
        logDevice(QStringLiteral("R2"), QStringLiteral("S2"), 0, QStringLiteral("B"));
        logDevice(QStringLiteral("R3"), QStringLiteral("S3"), 8, QStringLiteral("C"));
        logDevice(QStringLiteral("R5"), QStringLiteral("S5"), 0, QStringLiteral("D"));
        logDevice(QStringLiteral("R8"), QStringLiteral("tblDoor"), 11, QStringLiteral("E"));
        logDevice(QStringLiteral("R6"), QStringLiteral("Nope"), 0, QStringLiteral("F"));
        host->device(QStringLiteral("R8"))->status = 2; // on
        setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R1\"1+1,\"R2\"0-0,\"R3\"+1,\"R5\"2+1,"
                                                     "\"R8\"+1,\"R6\"+1"));
    }

    void makeTables(bool withRows = true)
    {
        auto s = db->open();
        const auto col = [](const char *n) { return dbaccess::ColumnDef{QString::fromLatin1(n), ColumnType::Integer, false}; };
        s->exec(s->dialect().createTableSql({QStringLiteral("Temperature"),
                                             {{QStringLiteral("ID"), ColumnType::Identity, false},
                                              {QStringLiteral("SampleDate"), ColumnType::DateTime, true},
                                              col("S1"), col("S2"), col("S3"), col("S5")}}));
        s->exec(s->dialect().createTableSql({QStringLiteral("tblDoor"),
                                             {{QStringLiteral("ID"), ColumnType::Identity, false},
                                              {QStringLiteral("SampleDate"), ColumnType::DateTime, true},
                                              col("Discrete"), col("Duration")}}));
        if (withRows)
            addRows();
    }

    void addRows()
    {
        auto s = db->open();
        const QStringList cols{"SampleDate", "S1", "S2", "S3", "S5"};
        const QVariant null;
        s->insertRows(QStringLiteral("Temperature"), cols,
                      {{QStringLiteral("2026-12-10 12:00:00"), 5000, 100, 300, 0},
                       {QStringLiteral("2026-12-11 16:00:00"), 1000, 0, 200, 0},
                       {QStringLiteral("2026-12-12 08:00:00"), 2000, 500, null, 0},
                       {QStringLiteral("2026-12-12 14:00:00"), 3000, 1500, 400, 0}});
        s->insertRows(QStringLiteral("tblDoor"), {"SampleDate", "Discrete", "Duration"},
                      {{QStringLiteral("2026-12-11 17:00:00"), 1, 60},
                       {QStringLiteral("2026-12-11 17:01:00"), 0, 60},
                       {QStringLiteral("2026-12-12 09:00:00"), 1, 60}});
    }

    StatisticsTable run(const QString &period = QStringLiteral("24Hour"), const QString &end = QStringLiteral("12/12/2026 15"))
    {
        TrendRequest &t = trend;
        FillPeriodTable(ctx, trend);
        t.gStartDate = ComputePeriod(ctx, trend, period, end);
        GetGroup(ctx, trend, QStringLiteral("G"));
        t.gQueryEndDate = t.gHourGiven ? t.gEndDate : t.gEndDate.addDays(1);
        t.gStatisticsColumns = 2;
        return StatisticsPass(ctx, trend, TrendDataSources(ctx));
    }

    static const StatisticsRow *row(const StatisticsTable &rows, const QString &location)
    {
        for (const auto &r : rows)
            if (r.Location == location)
                return &r;
        return nullptr;
    }

    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_P(StatisticsTest, ValuesOfTheWindow)
{
    makeTables();
    const StatisticsTable rows = run();
    ASSERT_EQ(rows.size(), 5) << "F's column does not exist";
    struct Expect { const char *loc; float cur, ave, min, max; };
    const Expect expected[] = {
        {"Here A", 30, 20, 10, 30},
        {"Here B", 15, 10, 5, 15}, // zeros excluded
        {"Here C", 4, 3, 2, 4},    // the NULL row does not count
        {"Here D", 0, 0, 0, 0},
        {"Here E", 1, 2, 60, 60},  // on now; two "on" rows, one minute in each of two hours
    };
    for (const Expect &e : expected) {
        const StatisticsRow *r = row(rows, QString::fromLatin1(e.loc));
        ASSERT_NE(r, nullptr) << e.loc;
        EXPECT_FLOAT_EQ(r->RCur, e.cur) << e.loc;
        EXPECT_FLOAT_EQ(r->RAve, e.ave) << e.loc;
        EXPECT_FLOAT_EQ(r->RMin, e.min) << e.loc;
        EXPECT_FLOAT_EQ(r->RMax, e.max) << e.loc;
    }
    // Two blocks: E(15) C(17) A B D(20) walk as 1, 3, 5, 2, 4.
    QStringList order;
    QList<qint32> columns;
    for (const auto &r : rows) {
        order << r.Location;
        columns << r.Column;
    }
    EXPECT_EQ(order, QStringList({"Here E", "Here B", "Here C", "Here D", "Here A"}));
    EXPECT_EQ(columns, QList<qint32>({1, 2, 3, 4, 5}));
    EXPECT_FALSE(host->logged(QStringLiteral("FixTable")));

    // Ranges: A (type 0, left), C (type 3) and D (type 0, right, all zero)
    // are selected; B is not, and its type had no selected row yet.
    const TrendRequest &t = trend;
    EXPECT_FLOAT_EQ(t.gTypeMax[0][1], 30);
    EXPECT_FLOAT_EQ(t.gTypeMin[0][1], 10);
    EXPECT_FLOAT_EQ(t.gTypeMax[3][0], 4);
    EXPECT_FLOAT_EQ(t.gTypeMin[3][0], 2);
    EXPECT_FLOAT_EQ(t.gTypeMax[0][2], 0);
    EXPECT_FLOAT_EQ(t.gTypeMin[0][2], 0);
    EXPECT_FLOAT_EQ(t.gTypeMax[0][0], trends::NoTypeMax);
    EXPECT_FLOAT_EQ(t.LocalMax, 60); // E's on-time counts too: it is never selected
    EXPECT_FLOAT_EQ(t.LocalMin, 5);
    EXPECT_FLOAT_EQ(t.gScaleMax, 30);
    EXPECT_FLOAT_EQ(t.gScaleMin, 0);
    EXPECT_FLOAT_EQ(t.gScaleRange, 30);
}

// The averages, minima and maxima of the window are the database's own
// aggregates, whether the rows are folded by the pass (whole numbers; for
// the styles that show mini graphs folded per bucket at the same time) or
// aggregated by the database (a real, a text, sums beyond what a double
// holds exactly).
TEST_P(StatisticsTest, WindowAggregatesAreTheDatabases)
{
    const QVariant null;
    struct Case
    {
        const char *what;
        QList<dbaccess::Row> rows; // S1, S2 (zeros excluded), S3
        bool sqliteOnly = false;   // beyond the server's integer column
        int minutesApart = 1;
        bool bucketsFolded = true; // on SQLite, for the mini graphs' styles
    };
    const qlonglong big = qlonglong(1) << 52;
    const QList<Case> cases{
        {"whole numbers", {{5000, 100, 300}, {1001, 0, -7}, {null, 501, null}, {3, 1500, 0}}},
        {"whole numbers in several buckets", {{5000, 100, 300}, {1001, 0, -7}, {null, 501, null}, {3, 1500, 0}}, false, 25},
        {"all NULL or zero", {{null, 0, null}, {null, 0, null}}},
        // The 0s are the least of S1 and the greatest of S3.
        {"zeros beside numbers of one sign", {{5000, 0, -300}, {0, 700, 0}, {12, 0, -45}}, false, 7},
        {"a real", {{5000, 100, 300}, {12.75, 0, 1}, {2, 3, 4}}, false, 1, false},
        {"sums beyond 2^53", {{big, big, 1}, {big, big, 2}, {big + 1, 3, 3}}, true, 1, false},
        // Each bucket's sum stays exact, the window's does not.
        {"sums beyond 2^53 over the window only", {{big, big, 1}, {big, big, 2}, {big + 1, 3, 3}}, true, 60},
    };
    makeTables(false);
    for (const Case &c : cases) {
        if (c.sqliteOnly && GetParam() != dbaccess::Provider::SQLite)
            continue;
        auto s = db->open();
        s->exec(QStringLiteral("DELETE FROM \"Temperature\""));
        QList<dbaccess::Row> rows;
        QDateTime when(QDate(2026, 12, 12), QTime(8, 0));
        for (const dbaccess::Row &r : c.rows) {
            rows << (dbaccess::Row{dbaccess::Dialect::dateValue(when)} << r);
            when = when.addSecs(c.minutesApart * 60);
        }
        s->insertRows(QStringLiteral("Temperature"), {"SampleDate", "S1", "S2", "S3"}, rows);
        const auto expected = s->query(QStringLiteral(
            "SELECT Avg(\"S1\"), Min(\"S1\"), Max(\"S1\"), Avg(NULLIF(\"S2\", 0)), Min(NULLIF(\"S2\", 0)), "
            "Max(NULLIF(\"S2\", 0)), Avg(\"S3\"), Min(\"S3\"), Max(\"S3\") FROM \"Temperature\""));
        ASSERT_EQ(expected.size(), 1);
        for (const char *style : {"Table", "All"}) {
            trend.gGraphStyle = QString::fromLatin1(style);
            const StatisticsTable table = run();
            const bool folded = GetParam() == dbaccess::Provider::SQLite && c.bucketsFolded
                && trend.gGraphStyle == QLatin1String("All");
            EXPECT_EQ(trend.PageWindows.size(), folded ? 1u : 0u) << c.what << " " << style;
            const char *locations[] = {"Here A", "Here B", "Here C"};
            for (int k = 0; k < 3; ++k) {
                const StatisticsRow *r = row(table, QString::fromLatin1(locations[k]));
                ASSERT_NE(r, nullptr) << c.what << " " << style << " " << locations[k];
                const auto at = [&](int i) {
                    const QVariant v = expected.first().value(k * 3 + i);
                    return v.isNull() ? 0.0f : float(v.toDouble()) / 100;
                };
                EXPECT_EQ(r->RAve, at(0)) << c.what << " " << style << " " << locations[k];
                EXPECT_EQ(r->RMin, at(1)) << c.what << " " << style << " " << locations[k];
                EXPECT_EQ(r->RMax, at(2)) << c.what << " " << style << " " << locations[k];
            }
        }
    }
}

TEST_P(StatisticsTest, NothingSelectedScalesByTheOtherRows)
{
    makeTables();
    setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R1\"+0,\"R2\"-0"));
    const StatisticsTable rows = run();
    ASSERT_EQ(rows.size(), 2);
    const TrendRequest &t = trend;
    EXPECT_FLOAT_EQ(t.gScaleMin, trends::NoTypeMin);
    EXPECT_FLOAT_EQ(t.gScaleMax, trends::NoTypeMax);
    EXPECT_FLOAT_EQ(t.gScaleRange, 30 - 5);
}

TEST_P(StatisticsTest, ProfilesCoverTheWholeTable)
{
    makeTables();
    const StatisticsTable rows = run(QStringLiteral("Daily"));
    const StatisticsRow *a = row(rows, QStringLiteral("Here A"));
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->RAve, 27.5f);
    EXPECT_FLOAT_EQ(a->RMax, 50);
    const StatisticsRow *b = row(rows, QStringLiteral("Here B"));
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->RMin, 1); // zeros still excluded
}

TEST_P(StatisticsTest, EmptyTableGivesZeroRows)
{
    makeTables(false);
    const StatisticsTable rows = run();
    ASSERT_EQ(rows.size(), 5);
    for (const auto &r : rows) {
        EXPECT_FLOAT_EQ(r.RAve, 0) << r.Location.toStdString();
        if (r.Location != QLatin1String("Here E")) {
            EXPECT_FLOAT_EQ(r.RCur, 0) << r.Location.toStdString();
        }
    }
}

TEST_P(StatisticsTest, MissingTableSaysSoAndIsCreated)
{
    const StatisticsTable rows = run();
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(ctx.web.gTrendPageBuffer->value().contains(QStringLiteral("No Data Yet Available to Display")));
    auto s = db->open();
    EXPECT_TRUE(dbaccess::Catalog(*s).findTable(QStringLiteral("Temperature"), Qt::CaseSensitive).has_value());
    // Made with its date index, which the windows of the pages use.
    const QString indexQuery = GetParam() == dbaccess::Provider::SQLite
        ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Temperature'")
        : QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = 'Temperature' AND indexname = 'IX_Temperature'");
    const auto names = s->query(indexQuery);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last().value(0).toString(), QStringLiteral("IX_Temperature"));
}

TEST_P(StatisticsTest, TableHtml)
{
    makeTables();
    trend.gGraphStyle = QStringLiteral("Table");
    const StatisticsTable rows = run();
    ctx.web.gTrendPageBuffer->Reset();
    WriteStatisticsTable(ctx, trend, rows, false, {QStringLiteral("<small>"), QStringLiteral("</small>"), QString()});
    const QString html = ctx.web.gTrendPageBuffer->value();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div><center><table class='stats'><tr><td class='gap'>&nbsp;</td></tr><tr>")));
    EXPECT_EQ(html.count(QStringLiteral("TABLEHEADER")), 10);
    EXPECT_TRUE(html.contains(QStringLiteral(">20.0<"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral(">3.00<")));
    EXPECT_TRUE(html.contains(QStringLiteral(">1:00/h<")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='IncHereA' checked value='on'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='IncHereB'  value='on'")));
    EXPECT_FALSE(html.contains(QStringLiteral("Timeline")));
    EXPECT_EQ(html.count(QStringLiteral("<tr >")), 3);
}

// A window without a reading shows no number it did not read: Avg, Min and
// Max of such a row are empty cells (the on/off row's count and on-times
// are true values all the same), Now is empty where nothing was ever
// stored, and a window in which no row found a reading says so above the
// table.
TEST_P(StatisticsTest, AWindowWithoutReadingsShowsNoNumbersAndSaysSo)
{
    const struct
    {
        const char *name;
        bool addRows; // rows added before this case
        const char *end;
        bool saysNoData;
        bool nowKnown;
        int zeros; // cells reading 0.0: D's stored zeros only
    } cases[] = {
        {"an empty table", false, "12/12/2026 15", true, false, 0},
        {"a day before the rows", true, "12/1/2026 15", true, true, 1},
        {"the window of the rows", false, "12/12/2026 15", false, true, 4},
    };
    makeTables(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.addRows)
            addRows();
        trend.gGraphStyle = QStringLiteral("Table");
        const StatisticsTable rows = run(QStringLiteral("24Hour"), QLatin1String(c.end));
        ASSERT_EQ(rows.size(), 5);
        ctx.web.gTrendPageBuffer->Reset();
        WriteStatisticsTable(ctx, trend, rows, false, {QString(), QString(), QString()});
        const QString html = ctx.web.gTrendPageBuffer->value();
        EXPECT_EQ(html.startsWith(QStringLiteral("<p class='nodata'><b>No data for this period.</b></p>")), c.saysNoData)
            << html.toStdString();
        for (const StatisticsRow &r : rows) {
            if (r.Location == QLatin1String("Here E"))
                continue; // on/off: shown as read
            EXPECT_EQ(r.hasPeriodValues, !c.saysNoData) << r.Location.toStdString();
            EXPECT_EQ(r.hasNow, c.nowKnown) << r.Location.toStdString();
        }
        EXPECT_EQ(html.count(QStringLiteral(">0.0<")), c.zeros) << html.toStdString();
        EXPECT_EQ(html.count(QStringLiteral("/h<")), 2); // the on/off row's on-times, whatever the window
        EXPECT_EQ(html.contains(QStringLiteral(">20.0<")), !c.saysNoData);
    }
}

// A read the database could not make (another client's lock on the table,
// a statement the server cancelled under an administrator's
// statement_timeout) changes no stored value, in particular no missing
// reading (NULL) becomes 0, and the page says the database is busy, never
// that there is no data.
TEST_P(StatisticsTest, AReadThatCannotBeMadeChangesNothingAndSaysTheDatabaseIsBusy)
{
    enum class Fault { AnotherClientsLock, CancelledByTheServer };
    const struct
    {
        const char *name;
        Fault fault;
    } cases[] = {
        {"another client's lock", Fault::AnotherClientsLock},
        {"a read the server cancels", Fault::CancelledByTheServer},
    };
    makeTables();
    // Only C, whose column holds the NULL.
    setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R3\"+1"));
    const auto nulls = [&] {
        return db->open()->scalar(QStringLiteral("SELECT Count(*) FROM \"Temperature\" WHERE \"S3\" IS NULL"))->toInt();
    };
    ASSERT_EQ(nulls(), 1);
    const bool server = GetParam() == dbaccess::Provider::PostgreSQL;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<dbaccess::Session> holder;
        if (c.fault == Fault::AnotherClientsLock) {
            holder = db->open();
            holder->exec(server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN EXCLUSIVE"));
            if (server)
                holder->exec(QStringLiteral("LOCK TABLE \"Temperature\" IN ACCESS EXCLUSIVE MODE"));
        } else {
            if (!server)
                continue; // SQLite runs what it is given to its end
            // The window's aggregate works longer than the statement_timeout
            // the administrator set for the database, and is cancelled.
            cancelAveragesOnTheServer(*db, ctx);
        }
        const quint64 seen = ctx.core.DatabaseOutage.seen;
        ctx.web.gTrendPageBuffer->Reset();
        const StatisticsTable rows = run();
        if (holder)
            holder->exec(QStringLiteral("ROLLBACK"));
        holder.reset();
        EXPECT_EQ(row(rows, QStringLiteral("Here C")), nullptr);
        EXPECT_GT(ctx.core.DatabaseOutage.seen, seen) << "no busy notice";
        EXPECT_FALSE(ctx.web.gTrendPageBuffer->value().contains(QStringLiteral("No Data Yet Available to Display")))
            << ctx.web.gTrendPageBuffer->value().toStdString();
        EXPECT_EQ(nulls(), 1);
        if (c.fault == Fault::CancelledByTheServer) {
            // A cancelled statement is the server's answer that it was busy:
            // the log says so, or names the read that failed.
            EXPECT_TRUE(host->logged(QStringLiteral("The read of Temperature.S3 failed"))
                        || host->logged(QStringLiteral("Database busy")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Providers, StatisticsTest,
                         ::testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
