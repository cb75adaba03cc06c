// The cost of a board that is gone: a Temp05/08 on a pseudo-terminal whose
// far side is closed (as when a USB adapter is pulled), then 10 s of the
// event loop while the port is tried again with the service's own waits
// (1 s doubling). Goal: under 0.1 s of CPU over the 10 s. The anchor is the
// same 10 s of an event loop with nothing to do.
//
// Read the CPU column: the wall time is the 10 s by construction.
#include "benchhost.h"
#include "core/plugincontext.h"
#include "serial/boardhandlers.h"
#include "serial/serialboards.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kAbsenceMs = 10000;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "serialport_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the whole program
}

// The board's side of a pseudo-terminal; -1 when none could be made.
int openBoard(QString &slavePath)
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || !ptsname(fd)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    slavePath = QString::fromLocal8Bit(ptsname(fd));
    termios raw{};
    if (tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One iteration only: a pulled board is pulled once.
void BM_GoneBoardPort10s(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    BenchHost host;
    host.app = dir.path();
    PluginContext ctx;
    ctx.hs = &host;
    SerialBoards boards(ctx);
    boards.setReceiver(std::make_unique<BoardHandlers>(ctx));
    ctx.services.serial = &boards;
    ctx.settings.CommSettings = QStringLiteral("9600,n,8,1");
    QString slave;
    const int board = openBoard(slave);
    QDir(dir.path()).mkpath(QStringLiteral("Config"));
    QFile ini(QDir(dir.path()).filePath(QStringLiteral("Config/serial.ini")));
    if (board < 0 || !ini.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    ini.write(QStringLiteral("[Ports]\nCOM3=%1\n").arg(slave).toUtf8());
    ini.close();
    if (!boards.InitCommPort(QStringLiteral("3"))) {
        state.SkipWithError("the port did not open");
        return;
    }
    ctx.settings.Temp05PortOpen = true;
    ::close(board); // pulled
    for (auto _ : state)
        runLoopFor(kAbsenceMs);
    state.counters["attempts"] = boards.reopenAttempts(SerialBoards::Temp05);
    if (!boards.portAwaited(SerialBoards::Temp05))
        state.SkipWithError("the loss was not noticed");
}
BENCHMARK(BM_GoneBoardPort10s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_IdleEventLoop10s(benchmark::State &state)
{
    ensureApplication();
    for (auto _ : state)
        runLoopFor(kAbsenceMs);
}
BENCHMARK(BM_IdleEventLoop10s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
