/*
 * Checks how DoTemp05Relay turns a comma-separated list of relay states into device updates and
 * on/off rows. An entry's position names the relay, and its state is compared both with
 * Relay05State and with the host's device. The first comparison decides whether a row is logged,
 * the second whether the device status is set.
 */
#include "boardfixture.h"

#include "serial/relaystatus.h"

namespace {

class RelayStatus : public BoardFixture
{
protected:
    RelayStatus()
    {
        for (int u = 70; u <= 77; ++u)
            addDevice(QStringLiteral("R%1").arg(u));
        // Only relays 1 to 3 are logged, which leaves relay 4 for the test without logging.
        ctx.settings.StoreRelay = {true, true, true, false, false, false, false, false};
    }
    int status(int relay) const { return host.device(QStringLiteral("R%1").arg(69 + relay))->status; }
};

TEST_F(RelayStatus, EntriesIgnoreBlanksAndCaseAndLogChanges)
{
    DoTemp05Relay(ctx, QStringLiteral("ON , off,On"));
    EXPECT_EQ(status(1), 2);
    EXPECT_EQ(status(2), 3);
    EXPECT_EQ(status(3), 2);
    EXPECT_TRUE(ctx.serial.Relay05State[0]);
    EXPECT_FALSE(ctx.serial.Relay05State[1]);
    // Relay 2 was off already: no change, no row.
    EXPECT_EQ(trace, (QStringList{QStringLiteral("Log_Discrete tblRelay1 1"), QStringLiteral("Log_Discrete tblRelay3 1")}));
}

TEST_F(RelayStatus, RepeatedListOnlyCorrectsTheHost)
{
    DoTemp05Relay(ctx, QStringLiteral("ON"));
    trace.clear();
    host.calls.clear();
    DoTemp05Relay(ctx, QStringLiteral("ON"));
    EXPECT_TRUE(host.calls.isEmpty());

    // Changes the device behind the plug-in's back. Relay05State still says on, so the host is
    // corrected without a new row.
    host.device(QStringLiteral("R70"))->status = 3;
    DoTemp05Relay(ctx, QStringLiteral("ON"));
    EXPECT_EQ(status(1), 2);
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("setdevicestatus R70 2"), QStringLiteral("SetDeviceLastChange R70"),
                                       QStringLiteral("SetDeviceString R70")}));
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(RelayStatus, SwitchingOnADeviceAlreadyOnLogsWithoutNewLastChange)
{
    // Here the device is on but Relay05State is not, so a row is due.
    host.device(QStringLiteral("R70"))->status = 2;
    DoTemp05Relay(ctx, QStringLiteral("on"));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("SetDeviceString R70")});
    EXPECT_EQ(trace, QStringList{QStringLiteral("Log_Discrete tblRelay1 1")});
}

TEST_F(RelayStatus, LoggingOffUpdatesTheDeviceOnly)
{
    // Empty entries are skipped but still count as positions, so "on" belongs to relay 4.
    DoTemp05Relay(ctx, QStringLiteral(",,,on"));
    EXPECT_EQ(status(4), 2);
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(RelayStatus, EmptyListAppliesNothingAndNinthEntryEndsWithTheError)
{
    DoTemp05Relay(ctx, QString());
    EXPECT_TRUE(host.calls.isEmpty());
    // The first eight entries are applied before the ninth raises the error.
    DoTemp05Relay(ctx, QStringLiteral("on,on,on,on,on,on,on,on,on"));
    EXPECT_EQ(status(8), 2);
    EXPECT_EQ(logCount(QStringLiteral("DoTemp05Relay:")), 1);
}

} // namespace
