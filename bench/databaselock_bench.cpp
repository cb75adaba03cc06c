// Pages while another program holds the demo root's SQLite file under BEGIN
// EXCLUSIVE (a backup job, a database browser left open): /stat is asked
// one request after another for 20 seconds while the lock is held, and once
// with the trends page, which reads the database. Reported: median and
// slowest /stat (manual time is the median), and the trends page's time.
// The fault this guards against held the event loop 8 to 10 s a page; the
// goal is every /stat well under a second. The test
// tests/app/databaselock_test.cpp checks the conditions (every page answered
// while the lock is held, the rows kept) without timing them.
#include "programrun.h"

#include "platform/host/hosttestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

using hosttest::copyTree;
using benchrun::ensureApplication;
using benchrun::programPath;
using benchrun::runUntil;

// One GET on a new connection; its status (0 when none came) and time.
int get(quint16 port, const QByteArray &path, double *ms)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(30000))
        return 0;
    s.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    runUntil([&] {
        got += s.readAll();
        return s.state() != QAbstractSocket::ConnectedState;
    }, 60000);
    got += s.readAll();
    *ms = double(t.nsecsElapsed()) / 1e6;
    return got.startsWith("HTTP/1.") ? got.mid(9, 3).toInt() : 0;
}

void BM_PagesWhileTheDatabaseIsLocked(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    const QString root = dir.filePath("demo");
    copyTree(QStringLiteral(VORLANTA_DEMO_DIR), root);
    if (!QFile::exists(programPath())) {
        state.SkipWithError("the vorlanta program is missing");
        return;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess service;
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(programPath(), {"--root", root, "--port", QString::number(port)});
    double ms = 0;
    if (!runUntil([&] { return get(port, "/stat", &ms) == 200; }, 120000)) {
        state.SkipWithError("the service did not answer");
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(root + "/Data/Vorlanta.mdb");
    if (!db.open()) {
        state.SkipWithError("the demo database did not open");
        return;
    }
    std::vector<double> stats;
    double trendsMs = 0;
    int failed = 0;
    for (auto _ : state) {
        QSqlQuery lock(db);
        lock.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        QElapsedTimer held;
        held.start();
        if (get(port, "/Temperature.asp", &trendsMs) != 200)
            ++failed;
        while (held.elapsed() < 20000) {
            if (get(port, "/stat", &ms) != 200)
                ++failed;
            stats.push_back(ms);
        }
        lock.exec(QStringLiteral("COMMIT"));
        std::sort(stats.begin(), stats.end());
        state.SetIterationTime(stats[stats.size() / 2] / 1000.0);
    }
    db.close();
    service.terminate();
    service.waitForFinished(60000);
    state.counters["slowest_stat_ms"] = stats.empty() ? 0 : stats.back();
    state.counters["trends_ms"] = trendsMs;
    state.counters["stats"] = double(stats.size());
    state.counters["failed"] = failed;
}

} // namespace

BENCHMARK(BM_PagesWhileTheDatabaseIsLocked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
