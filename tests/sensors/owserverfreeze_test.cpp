// The bus cycle against an owserver that freezes (SIGSTOP: it still takes
// connections, the kernel does, but answers nothing): the poll's wait is
// served by the event loop, what the loop runs meanwhile keeps off the bus,
// later polls skip the backed-off daemon without trying it, and the daemon
// is found again as soon as it goes on.
#include "sensors/adapterrelease.h"
#include "sensors/onewirebus.h"
#include "sensors/onewireoutputs.h"
#include "sensors/switchpoll.h"
#include "onewirefixture.h"
#include "owservertest.h"
#include "support/privateowserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace {

// Runs the event loop until done() holds or the (generous) time is up.
bool runUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class FrozenOwserverPoll : public OneWireFixture
{
protected:
    void SetUp() override
    {
        if (!daemon.installed())
            GTEST_SKIP() << "owserver is not installed";
        ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(MapCom1ToOwserver(QDir(root.path()).filePath(QStringLiteral("Config")), daemon.address()));
        host.appPath = root.path();
        // The plug-in's own provider, with its wait and its log lines.
        ctx.sensors.OneWireProvider.reset();
        RenewOneWireProvider(ctx);
        ASSERT_TRUE(ctx.sensors.OneWireProvider);
        ctx.sensors.DSPortList = {QStringLiteral("COM1")};
    }

    QString com1() const { return QStringLiteral("COM1"); }

    PrivateOwserver daemon;
    QTemporaryDir root;
};

// What the event loop ran inside the frozen poll's wait, and what it found.
struct InsideTheWait
{
    bool ran = false;
    bool callWaiting = false;
    qint32 adapterErrorsBefore = 0;
    qint32 adapterErrorsAfter = 0;
    qint32 transactionsBefore = 0;
    qint32 transactionsAfter = 0;
    QString pendingOutputs;
    bool adapterHeldAfterRelease = false;
};

TEST_F(FrozenOwserverPoll, FrozenDaemonIsSkippedAndFoundAgain)
{
    GetDS9097Data(ctx, com1());
    ASSERT_EQ(adapterErrors(), 0) << monitor.text.toStdString();
    ASSERT_TRUE(ctx.sensors.Connected);

    daemon.freeze();
    // Timer ticks, an output and a settings load's release of the adapter,
    // as the loop would deliver them while the poll waits.
    InsideTheWait inside;
    QTimer once;
    once.setSingleShot(true);
    QObject::connect(&once, &QTimer::timeout, &once, [&] {
        inside.ran = true;
        inside.callWaiting = OneWireCallWaiting(ctx);
        inside.adapterErrorsBefore = adapterErrors();
        inside.transactionsBefore = ctx.sensors.TransactionCount;
        GetDS9097Data(ctx, com1());
        PollDS9097Switches(ctx);
        inside.adapterErrorsAfter = adapterErrors();
        inside.transactionsAfter = ctx.sensors.TransactionCount;
        DS2405Output(ctx, QStringLiteral("S9"), true, 0);
        inside.pendingOutputs = ctx.sensors.PendingOutputs;
        ReleaseOneWireAdapter(ctx);
        inside.adapterHeldAfterRelease = bool(ctx.sensors.OneWireAdapter);
    });
    once.start(0);
    GetDS9097Data(ctx, com1());

    ASSERT_TRUE(inside.ran) << "the event loop did not run while the poll waited for the frozen owserver";
    EXPECT_TRUE(inside.callWaiting);
    EXPECT_EQ(inside.adapterErrorsAfter, inside.adapterErrorsBefore) << "a poll inside the wait touched the bus";
    EXPECT_EQ(inside.transactionsAfter, inside.transactionsBefore) << "a poll inside the wait ran";
    EXPECT_TRUE(inside.pendingOutputs.startsWith(QStringLiteral("S9,True"))) << inside.pendingOutputs.toStdString();
    EXPECT_TRUE(inside.adapterHeldAfterRelease) << "the adapter was dropped under the waiting call";
    // The poll ended through its error path and then let the adapter go.
    EXPECT_FALSE(ctx.sensors.bStillPolling);
    EXPECT_FALSE(ctx.sensors.OneWireAdapter);
    EXPECT_FALSE(ctx.sensors.Connected);
    EXPECT_GE(adapterErrors(), 1);
    EXPECT_EQ(logCount(QStringLiteral("stopped answering")), 1);

    // Backed off: the next poll fails without trying the daemon.
    monitor.text.clear();
    GetDS9097Data(ctx, com1());
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("not answering; next try in"))) << monitor.text.toStdString();
    EXPECT_FALSE(ctx.sensors.bStillPolling);

    // Found again from the event loop alone, long before the back-off ends,
    // and the next poll reads the bus.
    daemon.thaw();
    EXPECT_TRUE(runUntil([&] { return logCount(QStringLiteral("answers again")) == 1; }, 60000))
        << "no recovery line after the owserver went on";
    const qint32 errors = adapterErrors();
    monitor.text.clear();
    GetDS9097Data(ctx, com1());
    EXPECT_EQ(adapterErrors(), errors) << monitor.text.toStdString();
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("Temperature="))) << monitor.text.toStdString();
}

} // namespace
