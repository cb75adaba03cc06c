/*
 * Checks how the plug-in finds, obtains and stores its two house codes on a fake host.
 * GetHouseCode scans the devices and returns the codes as text, InitDevices fills in whichever are
 * missing, and NewDevice creates the device at number 64 for an obtained code. The outcome is kept
 * twice, as characters in gBaseCode and gBaseCode2 and as decimal character numbers in the ini
 * file. A host failure has to stop this chain rather than pass for an empty host.
 */
#include "core/housecodes.h"
#include "core/plugincontext.h"
#include "core/version.h"
#include "support/fakehost.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A fixed clock, so that a new device's last change can be compared exactly.
const QDateTime kNow(QDate(2026, 3, 5), QTime(7, 25, 12));

// Every case runs on both host generations: the newer one walks its devices
// with the enumerator, the older one by position.
class HouseCodes : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        wireContext(ctx, host);
        ctx.core.gHostV2 = GetParam();
        // Part of the expected misc value: a new device carries 0x8030 on the newer host and 0x30
        // on the older one.
        ctx.core.DeviceMiscBase = GetParam() ? 0x8000 : 0;
        ctx.now = [] { return kNow; };
    }
    // Reads what was really saved to the host's ini file, not the context's copy. A setting that
    // was never written comes back as empty text.
    QString houseCodeSetting(const char *key) const
    {
        return host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QString::fromLatin1(key));
    }
    FakeHost host;
    PluginContext ctx;
};

// The result is first code, space, second code, with the lower character first; a missing code
// leaves its side empty, so no codes give " " and one gives "[ ". Letters are skipped, and the
// interface name must match in case. In the last case the walk meets "^" twice, then "]", and
// stops there: "[" is never reached although it sorts lower, hence "] ^".
TEST_P(HouseCodes, GetHouseCodeFindsThePluginCodes)
{
    struct Dev { const char *code; const char *iface; };
    struct Case { const char *name; std::vector<Dev> devices; QString expected; };
    const std::vector<Case> cases = {
        {"no devices", {}, " "},
        {"one code", {{"[1", "Vorlanta"}, {"[2", "Vorlanta"}}, "[ "},
        {"lower character code first", {{"]1", "Vorlanta"}, {"[5", "Vorlanta"}}, "[ ]"},
        {"letters do not count", {{"R5", "Vorlanta"}, {"r7", "Vorlanta"}, {"Z1", "Vorlanta"}}, " "},
        {"letter skipped, symbol kept", {{"R5", "Vorlanta"}, {"^3", "Vorlanta"}}, "^ "},
        {"below A counts", {{"@1", "Vorlanta"}}, "@ "},
        {"other interfaces do not count", {{"[1", "Other"}, {"]1", "vorlanta"}}, " "},
        {"walk stops at the second code", {{"^1", "Vorlanta"}, {"^2", "Vorlanta"}, {"]3", "Vorlanta"}, {"[4", "Vorlanta"}},
         "] ^"},
    };
    for (const Case &c : cases) {
        // A new host for each case, so devices of earlier cases cannot add codes to later ones.
        FakeHost fresh;
        ctx.hs = &fresh;
        for (const Dev &d : c.devices)
            fresh.addDevice(QString::fromLatin1(d.code), QString(), QString::fromLatin1(d.iface));
        EXPECT_EQ(GetHouseCode(ctx), c.expected) << c.name;
        EXPECT_TRUE(fresh.log.empty()) << c.name;
    }
}

// Empty text marks a failed scan and differs from the single space that means no codes were found.
// InitDevices needs that difference to know whether it may obtain new ones.
TEST_P(HouseCodes, GetHouseCodeOnAFailingHostGivesEmptyText)
{
    host.addDevice(QStringLiteral("[1"));
    host.failDeviceCalls = true;
    EXPECT_EQ(GetHouseCode(ctx), QString());
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral(" GetHouseCode:")));
}

// The host hands out "[" (91) and then the backslash (92). Each gets a device at 64 whose text
// holds the install version.
TEST_P(HouseCodes, InitDevicesOnAnEmptyHostCreatesBothCodes)
{
    ctx.settings.TemperatureDeviceLocation = QStringLiteral("Outdoor");
    InitDevices(ctx);

    EXPECT_EQ(host.deviceTotal(), 2);
    for (const QString &code : {QStringLiteral("[64"), QStringLiteral("\\64")}) {
        const FakeDevice *dv = host.device(code);
        ASSERT_NE(dv, nullptr) << code.toStdString();
        EXPECT_EQ(dv->name, QStringLiteral("Original Plugin Version"));
        EXPECT_EQ(dv->location, QStringLiteral("Outdoor"));
        EXPECT_EQ(dv->typeString, QStringLiteral("virtual"));
        EXPECT_EQ(dv->hcValue, code.left(1));
        EXPECT_EQ(dv->dcValue, QStringLiteral("64"));
        EXPECT_EQ(dv->iface, QStringLiteral("Vorlanta"));
        EXPECT_EQ(dv->miscValue, ctx.core.DeviceMiscBase | 0x30);
        EXPECT_EQ(dv->string, QStringLiteral("Original Install Version ") + programVersion());
        EXPECT_EQ(dv->status, 3);
        EXPECT_EQ(dv->lastChange, kNow);
    }
    EXPECT_EQ(houseCodeSetting("HouseCode"), QStringLiteral("91"));
    EXPECT_EQ(houseCodeSetting("HouseCode2"), QStringLiteral("92"));
    EXPECT_EQ(ctx.core.gBaseCode, QStringLiteral("["));
    EXPECT_EQ(ctx.core.gBaseCode2, QStringLiteral("\\"));
    EXPECT_TRUE(host.log.empty());
    // Found again on the host as the plug-in's two codes.
    EXPECT_EQ(GetHouseCode(ctx), QStringLiteral("[ \\"));
}

// The found code stays first and the new one becomes second, although "[" sorts before "]":
// ordering belongs to the scan, not to this step. The found code gets no device at 64, as only
// obtained codes do.
TEST_P(HouseCodes, InitDevicesKeepsAFoundCodeAndObtainsTheSecond)
{
    host.addDevice(QStringLiteral("]5"));
    InitDevices(ctx);

    EXPECT_EQ(ctx.core.gBaseCode, QStringLiteral("]"));
    EXPECT_EQ(ctx.core.gBaseCode2, QStringLiteral("["));
    EXPECT_EQ(houseCodeSetting("HouseCode"), QStringLiteral("93"));
    EXPECT_EQ(houseCodeSetting("HouseCode2"), QStringLiteral("91"));
    EXPECT_EQ(host.deviceTotal(), 2);
    EXPECT_NE(host.device(QStringLiteral("[64")), nullptr);
    EXPECT_EQ(host.device(QStringLiteral("]64")), nullptr);
}

// Both codes come from the scan, which puts "[" first even though "]5" was added first. An
// unchanged nextFreeCode shows that the host was not asked for another code.
TEST_P(HouseCodes, InitDevicesAgainObtainsNothingAndOrdersTheCodes)
{
    host.addDevice(QStringLiteral("]5"));
    host.addDevice(QStringLiteral("[7"));
    const int freeBefore = host.nextFreeCode;
    InitDevices(ctx);

    EXPECT_EQ(host.nextFreeCode, freeBefore);
    EXPECT_EQ(host.deviceTotal(), 2);
    EXPECT_EQ(ctx.core.gBaseCode, QStringLiteral("["));
    EXPECT_EQ(ctx.core.gBaseCode2, QStringLiteral("]"));
    EXPECT_EQ(houseCodeSetting("HouseCode"), QStringLiteral("91"));
    EXPECT_EQ(houseCodeSetting("HouseCode2"), QStringLiteral("93"));
}

// Were the failed scan taken for an empty host, two new codes would be claimed on top of any the
// plug-in already owns. So nothing is saved, and the host's next free code is still its first.
TEST_P(HouseCodes, InitDevicesDoesNothingWhenTheScanFails)
{
    host.addDevice(QStringLiteral("R1"));
    host.failDeviceCalls = true;
    InitDevices(ctx);
    EXPECT_EQ(houseCodeSetting("HouseCode"), QString());
    EXPECT_EQ(ctx.core.gBaseCode, QString());
    EXPECT_EQ(host.nextFreeCode, int('['));
}

// Both name and text are checked, since rewriting either would overwrite what the device already
// holds.
TEST_P(HouseCodes, NewDeviceLeavesAnExistingDeviceAlone)
{
    host.addDevice(QStringLiteral("[64"), QStringLiteral("Mine"));
    host.device(QStringLiteral("[64"))->string = QStringLiteral("kept");
    NewDevice(ctx, QStringLiteral("[64"));
    EXPECT_EQ(host.deviceTotal(), 1);
    EXPECT_EQ(host.device(QStringLiteral("[64"))->string, QStringLiteral("kept"));
    EXPECT_EQ(host.device(QStringLiteral("[64"))->name, QStringLiteral("Mine"));
}

// When the check fails, the device may well exist, so creating it would risk a duplicate; the
// failure is logged with the code instead.
TEST_P(HouseCodes, NewDeviceCreatesNothingWhenTheExistenceCheckFails)
{
    host.failDeviceCalls = true;
    NewDevice(ctx, QStringLiteral("[64"));
    EXPECT_EQ(host.deviceTotal(), 0);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral("hsDeviceExists [64")));
}

// The parameter becomes the last part of each test's name, Newer for true and Older for false, so
// a failure shows which host generation it came from. GoogleTest needs these suffixes to be
// unique.
INSTANTIATE_TEST_SUITE_P(HostGenerations, HouseCodes, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Newer" : "Older"; });

} // namespace
