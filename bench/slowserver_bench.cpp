// The whole service in this process (the embedded host and the plug-in on
// a copy of the demo root, one event loop) on a healthy private PostgreSQL
// server (scripts/services/postgres.sh: VORLANTA_PG_HOST and the rest;
// skipped without it), one database made for the run and dropped after it.
// The code is reached through its public entries only: the periodic row
// through the database service (DatabaseServices::Log_Temperature), pages
// through the web server over HTTP.
//
// - BM_LoopStallSlowInsert: the event loop's longest stall while the server
//   takes 12 s on every row insert (a BEFORE INSERT trigger that sleeps on
//   the history table) and one periodic row is written: a timer ticks
//   every 5 ms on the loop and the largest gap between two ticks in the
//   13 s after the call is the iteration's time. Goal: under 50 ms.
// - BM_LoopStallSlowRead: the same while every read of the history takes
//   12 s (a row security policy that sleeps once per statement; the
//   service signs in as a role that is no superuser) and one trends page
//   is asked over HTTP, from the request to its answer; pageMs: how long
//   the page took. Goal: under 50 ms.
// - BM_HealthyRow: one periodic row on the healthy server, from the call
//   until the row is in its table (counted by a session of the benchmark);
//   loopMs: how long the call itself held the loop.
// - BM_HealthyPage: one page over HTTP, argument 0 the trends page (the
//   demo's group, 24 hours of minute rows), 1 /stat.
//
// The demo's own work goes on meanwhile (its bus polled every 10 s, its
// minute row), as in the running service.
#include "core/plugincontext.h"
#include "core/services/databaseservices.h"
#include "platform/database/session.h"
#include "platform/host/embeddedhost.h"
#include "platform/host/hosttestutil.h"
#include "plugin/hspi.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

namespace {

using hosttest::copyTree;

constexpr int kStatementSeconds = 12;
constexpr int kStallWindowMs = 13000;

QString pgSource()
{
    return qEnvironmentVariable("VORLANTA_PG_USER") + QLatin1Char('@') + qEnvironmentVariable("VORLANTA_PG_HOST")
           + QLatin1Char(':') + qEnvironmentVariable("VORLANTA_PG_PORT");
}

// The service signs in as a role that is no superuser, which the row
// security policy that slows reads applies to.
constexpr char kRole[] = "vb_bench";

QString serviceSource()
{
    return QLatin1String(kRole) + QLatin1Char('@') + qEnvironmentVariable("VORLANTA_PG_HOST") + QLatin1Char(':')
           + qEnvironmentVariable("VORLANTA_PG_PORT");
}

dbaccess::ConnectionSpec adminSpec(const QString &database)
{
    auto spec = dbaccess::ConnectionSpec::postgres(pgSource(), database);
    spec.answerDeadlineMs = 0; // the benchmark's own statements wait as long as they take
    return spec;
}

struct Service
{
    QTemporaryDir dir;
    QString database;
    std::unique_ptr<host::EmbeddedHost> host;
    std::unique_ptr<hspi> plugin;
    quint16 port = 0;

    Service()
    {
        database = QStringLiteral("vb_") + QUuid::createUuid().toString(QUuid::Id128);
        {
            dbaccess::Session admin(adminSpec(QStringLiteral("postgres")));
            admin.exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                                      "CREATE ROLE %1 LOGIN; END IF; END $$")
                           .arg(QLatin1String(kRole)));
            admin.exec(QStringLiteral("CREATE DATABASE \"%1\" OWNER %2").arg(database, QLatin1String(kRole)));
        }
        const QString root = dir.filePath(QStringLiteral("demo"));
        copyTree(QStringLiteral(VORLANTA_DEMO_DIR), root);
        const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
        QByteArray settings = hosttest::readFile(ini);
        settings.replace("[Temperature]\n", "[Temperature]\nUseSQL=\"1\"\nSQLSource=\"" + serviceSource().toUtf8()
                                                + "\"\nDatabase=\"" + database.toUtf8() + "\"\n");
        hosttest::writeFile(ini, settings);
        host = std::make_unique<host::EmbeddedHost>(root);
        host->open();
        port = host->startWebServer(quint16(0));
        plugin = std::make_unique<hspi>();
        host->runPluginStartUp([this] {
            plugin->RegisterCallback(host.get());
            plugin->InitIO(0);
        });
        // The start-up made the history table; the first periodic row after
        // a start is skipped, the next one reaches the server once it has
        // answered the service's first question.
        if (!hosttest::runUntil([this] { return tableMade(); }, 120000))
            throw std::runtime_error("the service made no history table within 120 s");
        logTemperature();
        for (QDeadlineTimer deadline(120000); rows() == 0 && !deadline.hasExpired();) {
            logTemperature();
            hosttest::runUntil([] { return false; }, 1000);
        }
        if (rows() == 0)
            throw std::runtime_error("no periodic row reached the server within 120 s");
        fillDay();
    }
    ~Service()
    {
        m_counter.reset();
        plugin->ShutdownIO();
        host->shutdown();
        plugin.reset();
        host.reset();
        try {
            dbaccess::Session(adminSpec(QStringLiteral("postgres")))
                .exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(database));
        } catch (const std::exception &) {
            // Left for the server's owner; the name says whose it is.
        }
    }

    std::unique_ptr<dbaccess::Session> admin() const
    {
        return std::make_unique<dbaccess::Session>(adminSpec(database));
    }
    bool tableMade()
    {
        return counter()->scalar(QStringLiteral("SELECT to_regclass('\"Temperature\"') IS NOT NULL"))->toBool();
    }
    // On one connection kept for it: a count costs one round trip.
    qint64 rows()
    {
        try {
            return counter()->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Temperature\""))->toLongLong();
        } catch (const std::exception &) {
            m_counter.reset();
            return 0;
        }
    }
    dbaccess::Session *counter()
    {
        if (!m_counter)
            m_counter = admin();
        return m_counter.get();
    }
    std::unique_ptr<dbaccess::Session> m_counter;
    // A day of minute rows before the service's own, for the trends page.
    void fillDay()
    {
        auto s = admin();
        QStringList values;
        for (const dbaccess::Row &c :
             s->query(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_name = "
                                     "'Temperature' AND column_name NOT IN ('ID', 'SampleDate')")))
            values << QStringLiteral("2000 + (g % 300)") + QStringLiteral(" AS \"%1\"").arg(c[0].toString());
        QStringList names;
        for (const QString &v : values)
            names << v.section(QStringLiteral(" AS "), 1);
        s->exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", %1) SELECT now()::timestamp(0) - g * "
                               "interval '1 minute', %2 FROM generate_series(1, 1440) g")
                    .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    }
    void slowInserts(bool on)
    {
        auto s = admin();
        if (on) {
            s->exec(QStringLiteral("CREATE OR REPLACE FUNCTION vb_slow() RETURNS trigger LANGUAGE plpgsql AS "
                                   "$$ BEGIN PERFORM pg_sleep(%1); RETURN NEW; END $$")
                        .arg(kStatementSeconds));
            s->exec(QStringLiteral("CREATE TRIGGER vb_slow BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE "
                                   "FUNCTION vb_slow()"));
        } else {
            s->exec(QStringLiteral("DROP TRIGGER IF EXISTS vb_slow ON \"Temperature\""));
            // What still sleeps ends now; its rows are the service's to keep.
            s->exec(QStringLiteral("SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE datname = "
                                   "current_database() AND pid <> pg_backend_pid() AND query LIKE 'INSERT%'"));
        }
    }
    // Every read of the history takes 12 s: a row security policy whose
    // sleep runs once per statement (an uncorrelated subquery).
    void slowReads(bool on)
    {
        auto s = admin();
        if (on) {
            s->exec(QStringLiteral("ALTER TABLE \"Temperature\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY"));
            s->exec(QStringLiteral("CREATE POLICY vb_read ON \"Temperature\" FOR SELECT USING ((SELECT true FROM "
                                   "pg_sleep(%1)))")
                        .arg(kStatementSeconds));
            s->exec(QStringLiteral("CREATE POLICY vb_write ON \"Temperature\" FOR INSERT WITH CHECK (true)"));
        } else {
            s->exec(QStringLiteral("DROP POLICY IF EXISTS vb_read ON \"Temperature\""));
            s->exec(QStringLiteral("DROP POLICY IF EXISTS vb_write ON \"Temperature\""));
            s->exec(QStringLiteral("ALTER TABLE \"Temperature\" DISABLE ROW LEVEL SECURITY, NO FORCE ROW LEVEL "
                                   "SECURITY"));
            s->exec(QStringLiteral("SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE datname = "
                                   "current_database() AND pid <> pg_backend_pid() AND query LIKE 'SELECT%'"));
        }
    }
    void logTemperature() { RequireService(plugin->context().services.database, "DatabaseServices").Log_Temperature(); }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
};

std::unique_ptr<Service> service;
QString serviceError;

Service *theService(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("VORLANTA_PG_HOST")) {
        state.SkipWithError("PostgreSQL not configured (VORLANTA_PG_HOST unset: source scripts/services/postgres.sh)");
        return nullptr;
    }
    if (!service && serviceError.isEmpty()) {
        try {
            service = std::make_unique<Service>();
            qAddPostRoutine([] { service.reset(); });
        } catch (const std::exception &e) {
            serviceError = QString::fromUtf8(e.what());
        }
    }
    if (!service)
        state.SkipWithError(("the service could not be started: " + serviceError.toStdString()).c_str());
    return service.get();
}

// A timer ticking every 5 ms on the loop: the largest gap between two
// ticks since it began, in ms.
class StallMeter
{
public:
    StallMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_worst = std::max(m_worst, m_since.restart()); });
        m_since.start();
        m_tick.start();
    }
    qint64 worst() const { return std::max(m_worst, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

// The longest stall while `work` runs on the loop and for `windowMs` after
// it began.
qint64 longestStall(const std::function<void()> &work, int windowMs)
{
    StallMeter meter;
    QEventLoop loop;
    QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &loop, work);
    loop.exec();
    return meter.worst();
}

void BM_LoopStallSlowInsert(benchmark::State &state)
{
    Service *s = theService(state);
    if (!s)
        return;
    qint64 worst = 0;
    for (auto _ : state) {
        s->slowInserts(true);
        const qint64 stall = longestStall([s] { s->logTemperature(); }, kStallWindowMs);
        worst = std::max(worst, stall);
        state.SetIterationTime(double(stall) / 1000.0);
        s->slowInserts(false);
        // The rows kept meanwhile go in with the next row.
        s->logTemperature();
        hosttest::runUntil([] { return false; }, 500);
    }
    state.counters["worstMs"] = double(worst);
}

void BM_LoopStallSlowRead(benchmark::State &state)
{
    Service *s = theService(state);
    if (!s)
        return;
    double pageMs = 0;
    for (auto _ : state) {
        s->slowReads(true);
        QElapsedTimer t;
        t.start();
        qint64 stall = 0;
        {
            StallMeter meter;
            QNetworkAccessManager nam;
            QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(s->url("/Temperature.asp"))));
            hosttest::runUntil([reply] { return reply->isFinished(); }, 180000);
            stall = meter.worst();
            delete reply;
        }
        pageMs += double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(double(stall) / 1000.0);
        s->slowReads(false);
    }
    state.counters["pageMs"] = benchmark::Counter(pageMs, benchmark::Counter::kAvgIterations);
}

void BM_HealthyRow(benchmark::State &state)
{
    Service *s = theService(state);
    if (!s)
        return;
    double held = 0;
    for (auto _ : state) {
        const qint64 before = s->rows();
        QElapsedTimer t;
        t.start();
        s->logTemperature();
        held += double(t.nsecsElapsed()) / 1e6;
        if (!hosttest::runUntil([&] { return s->rows() > before; }, 60000)) {
            state.SkipWithError("the row did not reach the server within 60 s");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["loopMs"] = benchmark::Counter(held, benchmark::Counter::kAvgIterations);
}

void BM_HealthyPage(benchmark::State &state)
{
    Service *s = theService(state);
    if (!s)
        return;
    const char *path = state.range(0) == 0 ? "/Temperature.asp" : "/stat";
    state.SetLabel(path);
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const hosttest::HttpResult r = hosttest::http(s->url(path));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (r.status != 200) {
            state.SkipWithError(("the page answered " + std::to_string(r.status)).c_str());
            break;
        }
        bytes = r.body.size();
    }
    state.counters["bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_HealthyRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HealthyPage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoopStallSlowInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoopStallSlowRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
