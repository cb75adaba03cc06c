// How long a stop takes while a 1-Wire call waits for an owserver that never
// answers (stopped with SIGSTOP): the program on a root polling owserver
// every 2 seconds is sent SIGTERM once a call waits for the stopped daemon.
// Reported per stop: the time from the signal to the exit (manual time) and
// the CPU the program used meanwhile (cpu_ms). The fault this guards against
// waited for the call's deadline (4 s and as much CPU); the goal is a stop
// well within a second and under 0.3 s of CPU on a quiet machine. The test
// tests/app/faults_test.cpp checks the stop's conditions (the call never
// reaches its deadline, the state is saved) without timing it.
#include "programrun.h"

#include "support/privateowserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using benchrun::ensureApplication;
using benchrun::programPath;
using benchrun::runUntil;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// The CPU time the process used so far (user and system), in ms.
qint64 processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return 0;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// The CPU time of this process's ended children, in ms.
qint64 childrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

// Connections to the daemon's port still open: calls that wait.
int connectionsTo(quint16 port)
{
    int n = 0;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray remote = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols.at(2).endsWith(remote) && cols.at(3) == "01")
            ++n;
    }
    return n;
}

void BM_StopWhileACallWaits(benchmark::State &state)
{
    ensureApplication();
    if (!QFile::exists(programPath())) {
        state.SkipWithError("the vorlanta program is missing");
        return;
    }
    PrivateOwserver daemon;
    if (!daemon.running()) {
        state.SkipWithError("owserver is not installed or did not start");
        return;
    }
    double cpuMs = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        QDir().mkpath(root + "/Config");
        writeFile(root + "/Config/Vorlanta.ini",
                  "[Temperature]\nUseDatabase=\"False\"\nDataCollectionInterval=\"1\"\nHouseCode=\"82\"\n"
                  "UseDS9097=\"1\"\nAdapterType=\"DS9097U\"\nDSPort=\"COM1\"\nDSSampleInterval=\"2\"\n"
                  "DS9097SwitchInterval=\"0\"\n");
        writeFile(root + "/Config/onewire.ini", "[Ports]\nCOM1=owserver:" + daemon.address().toUtf8() + "\n");
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(programPath(), {"--root", root, "--port", QString::number(port)});
        const bool polled = runUntil([&] { return QFile::exists(root + "/Config/devices.json"); }, 60000);
        daemon.freeze();
        const bool waits = polled && runUntil([&] { return connectionsTo(daemon.port()) > 0; }, 60000);
        if (!waits) {
            daemon.thaw();
            p.kill();
            p.waitForFinished(60000);
            state.SkipWithError("no call waited for the stopped owserver");
            return;
        }
        const qint64 cpuBefore = processCpuMs(p.processId());
        const qint64 childrenBefore = childrenCpuMs();
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(60000);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        cpuMs += double(childrenCpuMs() - childrenBefore - cpuBefore);
        daemon.thaw();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs / double(state.iterations()));
}

} // namespace

BENCHMARK(BM_StopWhileACallWaits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
