// The trends page while another client holds the sensor table locked (an
// exclusive lock on the SQLite file, LOCK TABLE ... IN ACCESS EXCLUSIVE MODE
// on PostgreSQL), on both providers, with the real group chart: a page drawn
// during the lock shows no include boxes and claims nothing of what it could
// not read ("No Items Selected", "No readings are stored yet"); its Draw,
// posted after the lock, leaves the selection that every client shares as
// it was, so the next Line draw of the group shows its chart, for the same
// client and for another; a box a user unticks on a page that showed it
// stays unticked. A chart read the server cancels claims nothing either.
#include "cancelledaverages.h"
#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "support/chartsettings.h"
#include "support/testdatabase.h"
#include "trendsfixture.h"
#include "web/pages/statistics.h"
#include "web/pages/trendspage.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kNothingSelected = QStringLiteral("No Items Selected for Line Graph");
const QString kNothingStored = QStringLiteral("No readings are stored yet");

class BusySelection : public ::testing::TestWithParam<dbaccess::Provider>, public TrendsContext
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        db->useAsSensorDatabase(ctx.settings);
        if (GetParam() == dbaccess::Provider::PostgreSQL) {
            ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        }
        setClientChartSettings(ctx.settings);
        charts = makeTrendCharts(ctx);
        ctx.services.trendCharts = charts.get();
        logDevice(QStringLiteral("R1"), QStringLiteral("S1"), 0, QStringLiteral("A"));
        logDevice(QStringLiteral("R2"), QStringLiteral("S2"), 0, QStringLiteral("B"));
        setGroup(QStringLiteral("G"), QStringLiteral("\"None\",\"Table\",\"R1\"1+1,\"R2\"1+1"));
        setAsp(QStringLiteral("HereA"), QStringLiteral("checked"));
        setAsp(QStringLiteral("HereB"), QStringLiteral("checked"));
        // A row an hour for the eight days up to the clock.
        auto s = db->open();
        s->exec(s->dialect().createTableSql({QStringLiteral("Temperature"),
                                             {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, false},
                                              {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true},
                                              {QStringLiteral("S1"), dbaccess::ColumnType::Integer, false},
                                              {QStringLiteral("S2"), dbaccess::ColumnType::Integer, false}}}));
        QList<dbaccess::Row> rows;
        for (int h = 8 * 24; h >= 1; --h)
            rows << dbaccess::Row{dbaccess::Dialect::dateValue(clock.addSecs(-3600 * h)), 1000 + h, 2000 + h};
        s->insertRows(QStringLiteral("Temperature"), {"SampleDate", "S1", "S2"}, rows);
    }

    void lock()
    {
        holder = db->open();
        if (GetParam() == dbaccess::Provider::SQLite) {
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        } else {
            holder->exec(QStringLiteral("BEGIN"));
            holder->exec(QStringLiteral("LOCK TABLE \"Temperature\" IN ACCESS EXCLUSIVE MODE"));
        }
    }
    void unlock()
    {
        holder->exec(QStringLiteral("ROLLBACK"));
        holder.reset();
    }

    void client(const QString &address)
    {
        request.s(QStringLiteral("REMOTE_ADDR"), address);
        ctx.web.gRemoteAddr = address;
    }

    // The Draw of a page as a browser posts it: the form's hidden fields
    // and ticked boxes as `shown` has them, the choices as given.
    QString draw(const QString &shown, const QString &style, const QString &period)
    {
        request.form.clear();
        static const QRegularExpression hidden(QStringLiteral("name='(Shown Inc\\w+)' value='1'"));
        static const QRegularExpression ticked(QStringLiteral("name='(Inc\\w+)' checked value='on'"));
        for (const auto &m : hidden.globalMatch(shown))
            request.f(m.captured(1), QStringLiteral("1"));
        for (const auto &m : ticked.globalMatch(shown))
            request.f(m.captured(1), QStringLiteral("on"));
        static const QRegularExpression priorStyle(QStringLiteral("name='priorStyle' value = '(\\w*)'"));
        static const QRegularExpression priorPeriod(QStringLiteral("name='priorPeriod' value = '(\\d+)'"));
        request.f(QStringLiteral("priorStyle"), priorStyle.match(shown).captured(1))
            .f(QStringLiteral("priorPeriod"), priorPeriod.match(shown).captured(1))
            .f(QStringLiteral("PriorGroup"), QStringLiteral("G"))
            .f(QStringLiteral("Group"), QStringLiteral("G"))
            .f(QStringLiteral("EndDate"), QStringLiteral("Now"))
            .f(QStringLiteral("GraphStyle"), style)
            .f(QStringLiteral("Period"), period);
        return page();
    }
    QString page()
    {
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
        trend = TrendRequest();
        Temperature_ASP(ctx, trend);
        return ctx.web.gTrendPageBuffer->value();
    }
    // A page drawn during the lock: a read was given up (the page says the
    // database is busy) and nothing claims what it could not read.
    void expectBusyPage(const QString &html, quint64 seenBefore)
    {
        EXPECT_NE(ctx.core.DatabaseOutage.seen, seenBefore) << "the page would not say the database is busy";
        EXPECT_FALSE(html.contains(kNothingSelected)) << html.toStdString();
        EXPECT_FALSE(html.contains(kNothingStored)) << html.toStdString();
        EXPECT_FALSE(html.contains(NoPeriodDataText())) << html.toStdString();
    }
    static bool showsChart(const QString &html) { return html.contains(QStringLiteral("</IFRAME>")); }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<dbaccess::Session> holder;
    std::unique_ptr<TrendCharts> charts;
};

TEST_P(BusySelection, APageDrawnDuringALockChangesNoOnesSelectionAndClaimsNothing)
{
    const QString a = QStringLiteral("192.168.1.20");
    const QString b = QStringLiteral("192.168.1.30");
    client(a);
    const QString tableBefore = page();
    ASSERT_TRUE(tableBefore.contains(QStringLiteral("name='Shown IncHereA'"))) << tableBefore.toStdString();

    lock();
    quint64 seen = ctx.core.DatabaseOutage.seen;
    const QString tableDuring = draw(tableBefore, QStringLiteral("Table"), QStringLiteral("Week"));
    expectBusyPage(tableDuring, seen);
    EXPECT_FALSE(tableDuring.contains(QStringLiteral("IncHereA"))) << "a box the page could not read";
    client(b);
    for (const char *style : {"Line", "LinTab", "All"}) {
        SCOPED_TRACE(style);
        seen = ctx.core.DatabaseOutage.seen;
        const QString during = draw(QString(), QString::fromLatin1(style), QStringLiteral("24Hour"));
        expectBusyPage(during, seen);
        EXPECT_FALSE(showsChart(during));
    }
    unlock();

    // A presses Draw on the page drawn during the lock, then B draws its
    // Line chart; A switches to Line too.
    client(a);
    const QString tableAfter = draw(tableDuring, QStringLiteral("Table"), QStringLiteral("Week"));
    EXPECT_EQ(asp(QStringLiteral("HereA")), QStringLiteral("checked"));
    EXPECT_EQ(asp(QStringLiteral("HereB")), QStringLiteral("checked"));
    client(b);
    for (int i = 0; i < 2; ++i) {
        const QString line = draw(QString(), QStringLiteral("Line"), QStringLiteral("24Hour"));
        EXPECT_TRUE(showsChart(line)) << line.toStdString();
        EXPECT_FALSE(line.contains(kNothingSelected));
    }
    client(a);
    const QString lineA = draw(tableDuring, QStringLiteral("Line"), QStringLiteral("Week"));
    EXPECT_TRUE(showsChart(lineA)) << lineA.toStdString();

    // What a user unticks on a page that showed the box stays unticked.
    QString untick = tableAfter;
    untick.replace(QStringLiteral("name='IncHereB' checked"), QStringLiteral("name='IncHereB' "));
    draw(untick, QStringLiteral("Table"), QStringLiteral("Week"));
    EXPECT_EQ(asp(QStringLiteral("HereA")), QStringLiteral("checked"));
    EXPECT_EQ(asp(QStringLiteral("HereB")), QString());
    client(b);
    EXPECT_TRUE(showsChart(draw(QString(), QStringLiteral("Line"), QStringLiteral("24Hour"))));
    EXPECT_EQ(asp(QStringLiteral("HereB")), QString());
}

// A chart read the server cancels (its aggregate works past the
// statement_timeout the administrator set) is a read not made: the page says
// the database is busy and claims nothing of the selection.
TEST_P(BusySelection, AChartReadTheServerCancelsClaimsNothing)
{
    if (GetParam() != dbaccess::Provider::PostgreSQL)
        GTEST_SKIP() << "SQLite runs what it is given to its end";
    setGroup(QStringLiteral("H"), QStringLiteral("\"Avg\",\"Line\",\"R1\"1+1,\"R2\"1+1"));
    cancelAveragesOnTheServer(*db, ctx);
    request.form.clear();
    request.f(QStringLiteral("Group"), QStringLiteral("H"));
    const quint64 seen = ctx.core.DatabaseOutage.seen;
    const QString html = page();
    EXPECT_TRUE(host->logged(QStringLiteral("Database busy")) || host->logged(QStringLiteral(" failed")))
        << "the chart's read was not cancelled";
    expectBusyPage(html, seen);
    EXPECT_FALSE(showsChart(html));
}

INSTANTIATE_TEST_SUITE_P(Providers, BusySelection,
                         ::testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
