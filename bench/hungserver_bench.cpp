// How long one database call holds the event loop when the PostgreSQL
// server hangs, beside the same call to a healthy server in the same run.
// The server is a private one reached over TCP through a relay that can
// stop passing bytes (tests/support/silentpostgres.h): a hung server whose
// kernel still takes connections.
//
// - NewConnection: a session that needs a new connection, the server's
//   last answer too old to go on (every new connection asks first), then
//   one statement. Healthy: the question, the connection and the statement;
//   hung: the session failing, after the question was waited for within
//   the answer deadline (a healthy server on a loaded machine may take a
//   while to start a backend: no outage for that); every later call fails
//   within 50 ms until the server answers again.
// - PooledConnection: one statement on a connection the pool kept. Hung:
//   the answer deadline (ConnectionSpec::answerDeadlineMs), after which the
//   connection is closed; every later call fails at once (NewConnection's
//   figure) until the server answers a new question.
// - BusyStatement: one statement the healthy server works on for 8 s (a
//   pg_sleep), on a pooled connection: argument 0 a routine write's terms
//   (asked at half the deadline whether the server works on it, given up
//   and cancelled at the deadline), 1 work the user watches (waited for to
//   its end, the server asked at every half deadline).
// - DriverRows: the cost of the deadline itself on a healthy server, where
//   it is armed most often: 20,000 rows read row by row through the driver
//   (Session::query), argument 0 without a deadline, 5000 with the default.
//
// Manual time is the call's; the argument is 0 for healthy, 1 for hung.
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "platform/errors.h"
#include "support/privatepostgres.h"
#include "support/silentpostgres.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct Setup
{
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<silentpg::Forwarder> relay;
    QString source;
    bool ok = false;

    Setup()
    {
        server = std::make_unique<PrivatePostgres>();
        if (!server->installed() || !server->running())
            return;
        const QString s = server->source();
        relay = std::make_unique<silentpg::Forwarder>(
            0, s.section(QLatin1Char('@'), 1).section(QLatin1Char(':'), 0, 0) + QStringLiteral("/.s.PGSQL.")
                   + s.section(QLatin1Char(':'), -1));
        source = QStringLiteral("postgres@127.0.0.1:%1").arg(relay->port());
        ok = relay->listening();
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "hungserver_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

bool awaitAnswer(dbaccess::ConnectionPool &pool, const dbaccess::ConnectionSpec &spec)
{
    pool.greet(spec);
    QDeadlineTimer deadline(60000);
    while (!pool.answers(spec) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pool.answers(spec);
}

// One session and statement; its time on the loop, in seconds.
double timedCall(const dbaccess::ConnectionSpec &spec, bool *failed)
{
    QElapsedTimer t;
    t.start();
    try {
        dbaccess::Session s(spec);
        s.scalar(QStringLiteral("SELECT 1"));
    } catch (const platform::DatabaseError &) {
        *failed = true;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

void run(benchmark::State &state, bool pooled)
{
    ensureApplication();
    Setup &env = setup();
    if (!env.ok) {
        state.SkipWithError("no private PostgreSQL server");
        return;
    }
    const bool hung = state.range(0) == 1;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A pool of its own each time: no question left over.
        dbaccess::ConnectionPool pool;
        pool.setFreshAnswer(0);
        auto spec = dbaccess::ConnectionSpec::postgres(env.source, QStringLiteral("postgres"));
        spec.pool = &pool;
        if (!awaitAnswer(pool, spec)) {
            state.SkipWithError("the server did not answer");
            return;
        }
        if (pooled) {
            // A connection left in the pool by an earlier session.
            dbaccess::Session warm(spec);
            warm.scalar(QStringLiteral("SELECT 1"));
        }
        if (hung)
            env.relay->stall();
        state.ResumeTiming();
        bool failed = false;
        state.SetIterationTime(timedCall(spec, &failed));
        state.PauseTiming();
        failures += failed ? 1 : 0;
        if (hung)
            env.relay->resume();
        state.ResumeTiming();
    }
    state.counters["failed"] = failures;
}

void BM_NewConnection(benchmark::State &state)
{
    run(state, false);
}

void BM_PooledConnection(benchmark::State &state)
{
    run(state, true);
}

void BM_DriverRows(benchmark::State &state)
{
    ensureApplication();
    Setup &env = setup();
    if (!env.ok) {
        state.SkipWithError("no private PostgreSQL server");
        return;
    }
    auto spec = dbaccess::ConnectionSpec::postgres(env.server->source(), QStringLiteral("postgres"));
    spec.answerDeadlineMs = int(state.range(0));
    dbaccess::Session s(spec);
    qsizetype rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rows = s.query(QStringLiteral("SELECT g FROM generate_series(1, 20000) g")).size();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = double(rows);
}

void BM_BusyStatement(benchmark::State &state)
{
    ensureApplication();
    Setup &env = setup();
    if (!env.ok) {
        state.SkipWithError("no private PostgreSQL server");
        return;
    }
    dbaccess::ConnectionPool pool;
    auto spec = dbaccess::ConnectionSpec::postgres(env.source, QStringLiteral("postgres"));
    spec.pool = &pool;
    if (!awaitAnswer(pool, spec)) {
        state.SkipWithError("the server did not answer");
        return;
    }
    const auto patience = state.range(0) == 0 ? dbaccess::Patience::Routine : dbaccess::Patience::UserWork;
    int given = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            dbaccess::Session warm(spec);
            warm.scalar(QStringLiteral("SELECT 1"));
        }
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        try {
            const dbaccess::ServerPatience scope(pool, patience);
            dbaccess::Session s(spec);
            s.exec(QStringLiteral("SELECT pg_sleep(8)"));
        } catch (const platform::DatabaseError &) {
            ++given;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["givenUp"] = given;
}

} // namespace

BENCHMARK(BM_DriverRows)->Arg(0)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_NewConnection)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PooledConnection)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BusyStatement)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
