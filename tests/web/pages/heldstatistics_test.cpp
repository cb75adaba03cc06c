// The Year page's statistics on a PostgreSQL server that holds the read: one
// that works on the year's aggregate longer than the answer deadline (a
// sleep in a row policy stands for a year of rows on a server whose core is
// shared), or a table another client holds with LOCK TABLE ... IN ACCESS
// EXCLUSIVE MODE. The page shows its statistics, or says the database is
// busy; never a table without rows and without a word.
#include "database/databaseconnection.h"
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"
#include "trendsfixture.h"
#include "web/pages/statistics.h"
#include "web/trends/periods.h"
#include "web/trends/trendgroups.h"

#include <gtest/gtest.h>

namespace {

enum class Hold { ServerAtWork, TableLocked };

struct HoldCase
{
    const char *name;
    Hold hold;
};

class HeldStatistics : public testing::TestWithParam<HoldCase>, public TrendsContext
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
        if (IsSkipped())
            return;
        owner = std::make_unique<dbaccess::Session>(
            dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors")));
        dbaccess::Session &s = *owner;
        s.exec(QStringLiteral("CREATE TABLE \"Temperature\" (\"ID\" serial PRIMARY KEY, \"SampleDate\" timestamp, "
                              "\"S1\" integer, \"S2\" integer)"));
        s.exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", \"S1\", \"S2\") VALUES "
                              "('2026-03-10 12:00:00', 1000, 3000), ('2026-08-11 16:00:00', 3000, 5000)"));
        // The page reads as a role of its own, which the table's row policy
        // binds (the owner, a superuser, it would not).
        s.exec(QStringLiteral("CREATE ROLE reader LOGIN"));
        s.exec(QStringLiteral("GRANT SELECT ON \"Temperature\" TO reader"));
        if (GetParam().hold == Hold::ServerAtWork) {
            // 1.5 s of work for each row the read meets: three deadlines
            // for the year's aggregate.
            s.exec(QStringLiteral("ALTER TABLE \"Temperature\" ENABLE ROW LEVEL SECURITY"));
            s.exec(QStringLiteral("CREATE POLICY slow ON \"Temperature\" FOR SELECT TO reader "
                                  "USING ((SELECT true FROM pg_sleep(1.5)))"));
        }

        SettingsVars &set = ctx.settings;
        set.UseDatabase = true;
        set.UseSQL = true;
        set.Database = QStringLiteral("sensors");
        set.SQLSource = QStringLiteral("reader@") + server->source().section(QLatin1Char('@'), 1);
        dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
        pool.setAnswerDeadline(1000);
        ASSERT_TRUE(testdb::awaitServer(pool, vorlanta::db::SensorDatabase(ctx)));
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
        logDevice(QStringLiteral("R1"), QStringLiteral("S1"), 0, QStringLiteral("A"));
        logDevice(QStringLiteral("R2"), QStringLiteral("S2"), 0, QStringLiteral("B"));
        setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R1\"1+1,\"R2\"1+1"));
    }

    StatisticsTable yearPage()
    {
        // As the trends page does: its reads go on while the server works.
        const dbaccess::ServerPatience patience(vorlanta::db::ServerConnections(ctx), dbaccess::Patience::PageRead);
        FillPeriodTable(ctx, trend);
        trend.gStartDate = ComputePeriod(ctx, trend, QStringLiteral("Year"), QStringLiteral("12/12/2026 15"));
        GetGroup(ctx, trend, QStringLiteral("G"));
        trend.gQueryEndDate = trend.gHourGiven ? trend.gEndDate : trend.gEndDate.addDays(1);
        trend.gStatisticsColumns = 2;
        return StatisticsPass(ctx, trend, TrendDataSources(ctx));
    }

    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<dbaccess::Session> owner;
};

} // namespace

TEST_P(HeldStatistics, TheYearPageShowsItsStatisticsOrSaysTheDatabaseIsBusy)
{
    if (GetParam().hold == Hold::TableLocked) {
        owner->begin();
        owner->exec(QStringLiteral("LOCK TABLE \"Temperature\" IN ACCESS EXCLUSIVE MODE"));
    }
    const quint64 seen = ctx.core.DatabaseOutage.seen;
    const StatisticsTable rows = yearPage();
    const bool saysBusy = ctx.core.DatabaseOutage.seen != seen;
    const QString page = ctx.web.gTrendPageBuffer->value();
    if (GetParam().hold == Hold::TableLocked)
        owner->rollback();

    EXPECT_FALSE(page.contains(QStringLiteral("No Data Yet"))) << page.toStdString();
    if (!saysBusy) {
        // Every row, with the year's values.
        ASSERT_EQ(rows.size(), 2) << "rows left out without a word";
        for (const StatisticsRow &r : rows) {
            EXPECT_TRUE(r.hasPeriodValues) << r.Location.toStdString();
            EXPECT_FLOAT_EQ(r.RAve, r.FieldName == QLatin1String("S1") ? 20.0f : 40.0f) << r.Location.toStdString();
        }
    }
    // A server at work on the read within the page's bound answers it.
    if (GetParam().hold == Hold::ServerAtWork) {
        EXPECT_FALSE(saysBusy) << "the page gave up a read the server was working on";
    }
    EXPECT_FALSE(ctx.core.DatabaseOutage.down) << "a busy server taken for one that does not answer";
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldStatistics,
                         testing::Values(HoldCase{"ServerAtWork", Hold::ServerAtWork},
                                         HoldCase{"TableLocked", Hold::TableLocked}),
                         [](const testing::TestParamInfo<HoldCase> &info) { return std::string(info.param.name); });
