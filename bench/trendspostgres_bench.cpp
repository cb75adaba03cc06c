// The trends page on PostgreSQL beside the same page on SQLite, on the same
// rows: a group of 10 sensors with 35 days of one-minute rows (50,400 rows),
// the style All (statistics pass, group chart of every row of the window,
// 10 mini graphs, which the page draws from SQLite only), for the 24-hour,
// week and month views. Goal: the page on
// PostgreSQL at most twice the page on SQLite.
//   BM_TrendsPage/<view>/0   SQLite (a file in a temporary folder);
//   BM_TrendsPage/<view>/1   PostgreSQL (the server scripts/services/
//                            postgres.sh starts: VORLANTA_PG_HOST and the
//                            rest; skipped without it), one database made
//                            for the run and dropped after it.
// The page's sessions go through the context's server connections as in
// the program (vorlanta::db::SensorDatabase).
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/connectionpool.h"
#include "platform/host/localzone.h"
#include "support/fakehost.h"
#include "support/hostlog.h"
#include "web/charts/groupchart.h"
#include "web/charts/minigraph.h"
#include "web/pages/statistics.h"
#include "web/trends/periods.h"
#include "yearsetup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

constexpr int kSensors = 10;
constexpr int kDays = 35;
const char *const kViews[] = {"24Hour", "Week", "Month"};

QString postgresSource()
{
    return qEnvironmentVariable("VORLANTA_PG_USER") + QLatin1Char('@') + qEnvironmentVariable("VORLANTA_PG_HOST")
           + QLatin1Char(':') + qEnvironmentVariable("VORLANTA_PG_PORT");
}

std::unique_ptr<dbaccess::Session> admin()
{
    return std::make_unique<dbaccess::Session>(
        dbaccess::ConnectionSpec::postgres(postgresSource(), QStringLiteral("postgres")));
}

struct TrendsPage
{
    host::LocalZone zone; // as the program keeps it: loaded once
    QTemporaryDir dir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    TrendRequest trend;
    QString serverDatabase; // dropped at the end (PostgreSQL)
    QString lastStrip;
    const QDateTime end{QDate(2026, 12, 13), QTime(0, 0)};

    explicit TrendsPage(bool postgres)
    {
        host = std::make_unique<FakeHost>(dir.path());
        benchyear::chartClient(ctx, trend, host.get(), dir, end);
        SettingsVars &s = ctx.settings;
        if (postgres) {
            serverDatabase = QStringLiteral("vb_") + QUuid::createUuid().toString(QUuid::Id128);
            admin()->exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(serverDatabase));
            s.UseSQL = true;
            s.SQLSource = postgresSource();
            s.Database = serverDatabase;
            s.DatabaseName = serverDatabase;
        }
        if (postgres) {
            try {
                awaitFirstAnswer();
            } catch (const std::exception &) {
                dropServerDatabase();
                throw;
            }
        }
        s.MaxVerticalPixels = 16;
        s.GraphColorBase = QStringLiteral("motion/TEMP");
        trend.gGraphStyle = QStringLiteral("All");
        benchyear::loggedGroup(ctx, trend, kSensors);
        TrendGroup &g = trend.group;
        for (int i = 0; i < kSensors; ++i) {
            g.DisplaySensorLocation[i] = QStringLiteral("Room");
            g.DisplaySensorColor[i] = 0x101010 * (i + 3);
            host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"),
                         QStringLiteral("RoomSensor%1").arg(i + 1), QStringLiteral("checked"));
        }
        CreateTemperatureTable(ctx);
        fill();
        FillPeriodTable(ctx, trend);
    }
    ~TrendsPage() { dropServerDatabase(); }
    void dropServerDatabase()
    {
        if (serverDatabase.isEmpty())
            return;
        ctx.database.Connections.reset(); // its idle connections first
        admin()->exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(serverDatabase));
        serverDatabase.clear();
    }

    // The program asks its servers at the start and its first sessions
    // find the answer in; a session before it fails at once ("has not
    // answered yet"). So the page waits for the server's first answer, as
    // long as a busy machine may take, and says so when there is none.
    void awaitFirstAnswer()
    {
        dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
        const dbaccess::ConnectionSpec spec = vorlanta::db::SensorDatabase(ctx);
        pool.greet(spec);
        QDeadlineTimer deadline(120000);
        while (!pool.answers(spec) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!pool.answers(spec))
            throw std::runtime_error("the PostgreSQL server " + spec.describe().toStdString()
                                     + " did not answer within 120 s");
    }

    // The same values on both providers.
    void fill()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        QStringList columns{ctx.settings.DateFieldName};
        for (int i = 0; i < kSensors; ++i)
            columns << QStringLiteral("Sensor%1").arg(i + 1);
        dbaccess::Transaction tx(s);
        QList<dbaccess::Row> rows;
        for (QDateTime at = end.addDays(-kDays); at < end; at = at.addSecs(60)) {
            dbaccess::Row row{dbaccess::Dialect::dateValue(at)};
            for (int i = 0; i < kSensors; ++i)
                row << 1500 + (at.time().hour() * 37 + at.time().minute() * 7 + i * 13) % 1500;
            rows << row;
        }
        s.insertRows(ctx.settings.TemperatureTable, columns, rows);
        tx.commit();
    }

    void view(const QString &name)
    {
        TrendRequest &t = trend;
        t.gPeriodName = name;
        t.gStartDate = ComputePeriod(ctx, trend, name, QStringLiteral("12/13/2026"));
        t.gQueryEndDate = t.gEndDate.addDays(1);
        t.gScaleMin = 5;
        t.gScaleMax = 35;
        t.gScaleRange = 30;
    }

    // The page's work: the statistics pass, the chart taking its read, the
    // mini graphs. The part that gave nothing, or null.
    const char *page()
    {
        trend.ChartFollows = true;
        if (StatisticsPass(ctx, trend, TrendDataSources(ctx)).size() != kSensors)
            return "statistics";
        benchyear::resetRanges(trend);
        if (!DrawCDChart(ctx, trend, QStringLiteral("None"), 100))
            return "chart";
        qsizetype images = 0;
        MiniGraphReads reads;
        for (int k = 1; k <= kSensors; ++k) {
            lastStrip = DrawGraph(ctx, trend, ctx.settings.Database, ctx.settings.TemperatureTable,
                                  QStringLiteral("Avg"), QStringLiteral("Sensor%1").arg(k), 5, 35, &reads);
            images += lastStrip.count(QStringLiteral("<img"));
        }
        // The page draws no mini graph from a server database.
        return images > 0 || ctx.settings.UseSQL ? nullptr : "mini graphs";
    }
};

// One page per provider, kept for the program's run; the server database
// is dropped while the application (and its database driver) is still there.
std::unique_ptr<TrendsPage> pages[2];
void dropPages()
{
    for (auto &p : pages)
        p.reset();
}

void BM_TrendsPage(benchmark::State &state)
{
    const bool postgres = state.range(1) != 0;
    if (postgres && qEnvironmentVariableIsEmpty("VORLANTA_PG_HOST")) {
        state.SkipWithError("PostgreSQL not configured (VORLANTA_PG_HOST unset)");
        return;
    }
    std::unique_ptr<TrendsPage> &p = pages[postgres ? 1 : 0];
    if (!p) {
        if (!pages[0] && !pages[1])
            qAddPostRoutine(dropPages);
        try {
            p = std::make_unique<TrendsPage>(postgres);
        } catch (const std::exception &e) {
            state.SkipWithError((std::string("the page could not be set up: ") + e.what()).c_str());
            return;
        }
    }
    p->view(QString::fromLatin1(kViews[state.range(0)]));
    state.SetLabel(std::string(kViews[state.range(0)]) + (postgres ? " PostgreSQL" : " SQLite"));
    for (auto _ : state) {
        if (const char *part = p->page()) {
            state.SkipWithError((std::string(part) + " gave nothing; log: "
                                 + hostlog::lines(*p->host).join(QLatin1Char('|')).right(600).toStdString() + " strip: "
                                 + p->lastStrip.left(300).toStdString())
                                    .c_str());
            break;
        }
    }
}
BENCHMARK(BM_TrendsPage)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
