/*
 * Feeds device statuses to CheckDeviceEvent and relay words to SetRelays, then compares the calls
 * collected in trace with the one call expected. Cases that run in a loop clear trace first, so
 * each comparison sees a single call.
 */
#include "control/deviceevents.h"
#include "controlfixture.h"

class DeviceEventsTest : public ControlFixture
{
};

TEST_F(DeviceEventsTest, StatusChangesOfMappedDevicesAreLogged)
{
    ctx.sensors.DiscreteDictionary.insert(QStringLiteral("R20"), QStringLiteral("Pump"));
    // Pairs of device status and expected logged state: 2 gives 1, while 3, 4 and 17 give 0.
    const std::pair<qint16, int> cases[] = {{2, 1}, {3, 0}, {4, 0}, {17, 0}};
    for (const auto &[status, state] : cases) {
        trace.clear();
        // The dictionary key is "R20", so this lookup has to ignore case.
        CheckDeviceEvent(ctx, QStringLiteral("r20"), status);
        EXPECT_EQ(trace, QStringList{QStringLiteral("Log_Discrete(Pump,%1)").arg(state)}) << status;
    }
}

TEST_F(DeviceEventsTest, UnmappedDeviceWritesNothing)
{
    ctx.settings.DebugLog = true;
    CheckDeviceEvent(ctx, QStringLiteral("R21"), 2);
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(DeviceEventsTest, MissingDatabaseServiceIsLogged)
{
    ctx.sensors.DiscreteDictionary.insert(QStringLiteral("R20"), QStringLiteral("Pump"));
    ctx.services.database = nullptr;
    CheckDeviceEvent(ctx, QStringLiteral("R20"), 2);
    EXPECT_TRUE(host.logged(QStringLiteral("CheckDeviceEvent:")));
}

TEST_F(DeviceEventsTest, RelayWordsByBoard)
{
    struct Case
    {
        bool relay05, ck1610;
        const char *word;
        const char *sent;
    };
    // With both flags set the relay05 form wins. With ck1610 alone, "toggle" sends the same R00 as
    // "off". With neither, the word goes out unchanged.
    const Case cases[] = {
        {true, true, "ON", "SendRelayCommand(Aon)"},   {true, false, "Off", "SendRelayCommand(Aoff)"},
        {true, false, "3", "SendRelayCommand(B3)"},    {false, true, "On", "SendRelayCommand(RFF)"},
        {false, true, "off", "SendRelayCommand(R00)"}, {false, true, "toggle", "SendRelayCommand(R00)"},
        {false, false, "RLY1", "TemperatureSend(RLY1)"},
    };
    for (const Case &c : cases) {
        trace.clear();
        ctx.settings.UseRelay05 = c.relay05;
        ctx.settings.UseCK1610 = c.ck1610;
        SetRelays(ctx, QString::fromLatin1(c.word));
        EXPECT_EQ(trace, QStringList{QString::fromLatin1(c.sent)}) << c.word;
    }
}
