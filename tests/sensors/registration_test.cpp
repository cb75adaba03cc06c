/*
 * Drives sensor look-up and registration through a fake host, ini file and database, and checks
 * what is left in each. An address, a type and a channel select a key such as the address plus
 * "S2", which is looked up in SensorList. On a miss, FindDevice takes a free unit from the type's
 * range, then from the spare units, and records the new code in the host, the slot table and the
 * ini file. The slot lists end in one blank entry, so the helpers insert before it. Later tests
 * cover a sensor that finds no free unit and maps that disagree with the host's devices.
 */
#include "sensors/registration.h"
#include "core/hostdevices.h"
#include "sensorfixture.h"
#include "support/hostlog.h"

namespace {

// Both addresses contain letters, so toLower() gives a really different key in the tests of letter
// case.
const QString kAddr = QStringLiteral("5F0000012A3B4C10");
const QString kOther = QStringLiteral("7700000000ABCD26");
const QString kIni = QStringLiteral("Vorlanta.ini");

// Unit ranges of the types while HouseCode is set.
constexpr std::array<std::pair<int, int>, 35> kRanges{{
    {1, 31}, {33, 33}, {34, 34}, {35, 35}, {36, 36}, {38, 38}, {41, 49}, {40, 40}, {37, 37}, {39, 39},
    {70, 99}, {1, 28}, {70, 99}, {29, 43}, {29, 43}, {29, 43}, {29, 43}, {29, 43}, {29, 43}, {1, 31},
    {51, 58}, {51, 58}, {1, 31}, {46, 46}, {29, 43}, {29, 43}, {29, 43}, {29, 43}, {29, 43}, {44, 44},
    {45, 45}, {48, 48}, {49, 49}, {64, 64}, {65, 65},
}};

// Each test gets a fresh context in which house R and house S are set and no sensor is known.
// Settings such as UseDatabase and gHostV2 are left alone here, and a test that depends on them
// sets them itself.
class RegistrationTest : public SensorFixture
{
protected:
    RegistrationTest()
    {
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        // The position in kRanges is the type number: type 0 gets units 1 to 31, type 6 gets 41 to
        // 49, and type 33 gets only 64.
        for (size_t t = 0; t < kRanges.size(); ++t) {
            ctx.sensors.TypeFirstUnit[t] = qint16(kRanges[t].first);
            ctx.sensors.TypeLastUnit[t] = qint16(kRanges[t].second);
        }
        addSlot(QString(), QString()); // the spare, as a settings load leaves it
        // The three logged lists are parallel, so each starts with one blank row, like the slot
        // table.
        ctx.sensors.LoggedSensorList.SensorDeviceCode = QStringList{QString()};
        ctx.sensors.LoggedSensorList.SensorDatabaseField = QStringList{QString()};
        ctx.sensors.LoggedSensorList.SensorDeviceType = QList<qint16>{0};
        // Without this hook the fake database reports the call as unexpected. The hook copies the
        // column list at the moment of the call, which shows whether the new column was added
        // before the table was asked for.
        database.onCreateTemperatureTable = [this] {
            columnsAtCreate = ctx.sensors.LoggedSensorList.SensorDatabaseField;
            ++createTableCalls;
        };
    }

    // Adds a known sensor before the spare slot.
    void addSlot(const QString &key, const QString &dc, const QString &calc = QString())
    {
        // With keys A and blank, the size is 2 and the insert goes to position 1, giving A, new,
        // blank. The first call finds empty lists and inserts at 0, which creates the blank
        // itself. SensorSeen and SensorLastState are not touched.
        auto &t = ctx.sensors.SensorList;
        const qsizetype at = t.SerialNumber.isEmpty() ? 0 : t.SerialNumber.size() - 1;
        t.SerialNumber.insert(at, key);
        t.SerialDeviceCode.insert(at, dc);
        t.SensorT05ID.insert(at, QStringLiteral("0"));
        t.SensorCalc.insert(at, calc);
        t.SensorAvg.insert(at, QString());
        t.SensorErrors.insert(at, 0);
        t.SensorResolution.insert(at, 0);
        t.SensorPort.insert(at, QString());
    }
    // Both ends are included. The devices exist on the host only: no slot or logged row names
    // them.
    void addDevices(const QString &house, int first, int last)
    {
        for (int n = first; n <= last; ++n)
            host.addDevice(house + QString::number(n));
    }
    // The value comes back with its surrounding quotes, which is why the expected texts contain
    // them.
    QString devicesEntry(const QString &key) const { return host.ini(kIni, QStringLiteral("Devices"), key); }
    QString databaseEntry(const QString &key) const { return host.ini(kIni, QStringLiteral("Database"), key); }

    QStringList columnsAtCreate;
    int createTableCalls = 0;
};

TEST_F(RegistrationTest, NewThermometerGetsItsDeviceEntriesAndColumn)
{
    ctx.settings.UseDatabase = true;
    ctx.core.gHostV2 = true;
    // This base shows up again in the misc value: 0x8000 combined with 0x10 gives the 0x8010
    // checked below.
    ctx.core.DeviceMiscBase = 0x8000;
    // Units 1 to 4 are taken, so the first free unit of type 0 is 5.
    addDevices(QStringLiteral("R"), 1, 4);

    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM3"), 0), QStringLiteral("R5"));

    const FakeDevice *d = host.device(QStringLiteral("R5"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, kAddr);
    EXPECT_EQ(d->location, QStringLiteral("Temperature"));
    EXPECT_EQ(d->typeString, QStringLiteral("virtual"));
    EXPECT_EQ(d->iface, QStringLiteral("Vorlanta"));
    EXPECT_EQ(d->iotypeValue, 2);
    EXPECT_EQ(d->miscValue, 0x8010);
    EXPECT_EQ(d->lastChange, clock);

    // The second field is the adapter tag, the same 97 that SensorT05ID holds for this slot.
    EXPECT_EQ(devicesEntry(kAddr), QStringLiteral("\"R5,97,0,0,0\""));
    // The fields start with the column name, "t" plus the key, and then the type number, here 0.
    EXPECT_EQ(databaseEntry(QStringLiteral("R5")), QStringLiteral("\"t") + kAddr + QStringLiteral(",0,1\""));
    EXPECT_EQ(createTableCalls, 1);
    EXPECT_TRUE(columnsAtCreate.contains(QStringLiteral("t") + kAddr)); // the new column was known when asked
    // A thermometer is a column of the shared temperature table, so no table of its own may be
    // requested.
    EXPECT_TRUE(database.newTables.isEmpty());

    const auto &t = ctx.sensors.SensorList;
    // ubound() is the last index, so 1 means two entries: the sensor at 0 and the blank still
    // behind it.
    ASSERT_EQ(t.ubound(), 1);
    EXPECT_EQ(t.SerialNumber[0], kAddr);
    EXPECT_EQ(t.SerialDeviceCode[0], QStringLiteral("R5"));
    EXPECT_EQ(t.SensorT05ID[0], QStringLiteral("97"));
    EXPECT_EQ(t.SensorPort[0], QStringLiteral("COM3"));
    EXPECT_TRUE(t.SerialNumber[1].isEmpty());
    EXPECT_EQ(t.SensorPort.size(), 2);
    ASSERT_EQ(ctx.sensors.LoggedSensorList.ubound(), 1);
    EXPECT_EQ(ctx.sensors.LoggedSensorList.SensorDeviceCode[0], QStringLiteral("R5"));
    EXPECT_EQ(ctx.sensors.SensorIndex, 0);

    // The second look-up finds the slot and registers nothing.
    const int devices = host.deviceTotal();
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM4"), 0), QStringLiteral("R5"));
    EXPECT_EQ(host.deviceTotal(), devices);
    EXPECT_EQ(createTableCalls, 1);
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 1);
    // Finding a known slot still updates it: the sensor is marked as seen and its port moves from
    // COM3 to COM4.
    EXPECT_TRUE(ctx.sensors.SensorList.SensorSeen[0]);
    EXPECT_EQ(ctx.sensors.SensorList.SensorPort[0], QStringLiteral("COM4"));
}

TEST_F(RegistrationTest, FullRangeFallsBackToTheSpareUnitsAndNothingIsWrittenWithoutOne)
{
    // Unit 64 is the whole range of type 33, so taking S64 forces the fallback, which starts at 65
    // in the same house.
    host.addDevice(QStringLiteral("S64"));
    EXPECT_EQ(FindDevice(ctx, kAddr, 33, QStringLiteral("COM3"), 0), QStringLiteral("S65")); // lightning total
    // With R41 to R49 taken, type 6 falls back as well. House R has its own spare units, so S65
    // being used does not matter.
    addDevices(QStringLiteral("R"), 41, 49);
    EXPECT_EQ(FindDevice(ctx, kAddr, 6, QStringLiteral("COM3"), 0), QStringLiteral("R65"));

    // R65 was registered just above, so this fills the rest of the spare units. R33 is the only
    // unit of type 1, and no unit is left for it.
    addDevices(QStringLiteral("R"), 66, 99);
    host.addDevice(QStringLiteral("R33"));
    const int devices = host.deviceTotal();
    const int slotCount = ctx.sensors.SensorList.ubound();
    ctx.settings.UseDatabase = true;
    // The section is compared as a whole, so an entry under an unexpected key would show too.
    const QString databaseBefore = host.GetIniSection(QStringLiteral("Database"), kIni);
    EXPECT_EQ(FindDevice(ctx, kAddr, 1, QStringLiteral("COM3"), 0), QString());
    EXPECT_EQ(host.deviceTotal(), devices);
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), slotCount);
    // A failed registration leaves the index at 0, which is also a valid slot. The empty code, not
    // the index, tells the caller that nothing was found.
    EXPECT_EQ(ctx.sensors.SensorIndex, 0);
    EXPECT_EQ(devicesEntry(kAddr + QStringLiteral("D")), QString()) << "no entry without a device code";
    EXPECT_EQ(host.GetIniSection(QStringLiteral("Database"), kIni), databaseBefore);
    EXPECT_EQ(createTableCalls, 0);
}

TEST_F(RegistrationTest, HousesTablesAndAdapterTags)
{
    ctx.settings.UseDatabase = true;
    ctx.settings.DSPort = QStringLiteral("COM3,USB1");
    // Type 11 uses house S, and channel 2 becomes the "2" in the key's suffix "S2".
    EXPECT_EQ(FindDevice(ctx, kAddr, 11, QStringLiteral("USB1"), 2), QStringLiteral("S1"));
    // The fake records name, prefixed and discrete, and returns "tbl" plus the name. That returned
    // name is what the Database entry below holds.
    EXPECT_EQ(database.newTables, (QStringList{kAddr + QStringLiteral("S2|1|1")}));
    // The tag is the USB entry of DSPort, not the 97 that stands for a COM adapter.
    EXPECT_EQ(devicesEntry(kAddr + QStringLiteral("S2")), QStringLiteral("\"S1,USB1,0,0,0\""));
    EXPECT_EQ(databaseEntry(QStringLiteral("S1")), QStringLiteral("\"tbl") + kAddr + QStringLiteral("S2,11,1\""));

    // A second analog channel is a column named with "s".
    EXPECT_EQ(FindDevice(ctx, kAddr, 20, QStringLiteral("USB1"), 1), QStringLiteral("R51"));
    EXPECT_EQ(databaseEntry(QStringLiteral("R51")), QStringLiteral("\"s") + kAddr + QStringLiteral("V1,20,1\""));

    // Without plug-in house codes everything goes on TemperatureHouse, 1..99.
    ctx.core.gBaseCode.clear();
    ctx.settings.TemperatureHouse = QStringLiteral("T");
    // Type 6 normally has units 41 to 49, so T1 shows that the type ranges are not applied once
    // the house code is empty.
    EXPECT_EQ(FindDevice(ctx, kOther, 6, QStringLiteral("COM3"), 0), QStringLiteral("T1"));
}

TEST_F(RegistrationTest, ThermochronKeepsItsMissionProfile)
{
    // For this type the second field holds twelve values separated by semicolons in place of an
    // adapter tag.
    const QString key = kAddr + QStringLiteral("Q");
    EXPECT_EQ(FindDevice(ctx, kAddr, 19, QStringLiteral("COM3"), 0), QStringLiteral("R1"));
    EXPECT_EQ(devicesEntry(key), QStringLiteral("\"R1,0;0;0;0;0;0;0;0;0;0;0;0,0,0,0\""));
    // Changing the profile in memory makes an overwrite visible: a second look-up from another
    // port must not put zeros or a tag there.
    ctx.sensors.SensorList.SensorT05ID[0] = QStringLiteral("1;2;3;4;5;6;7;8;9;10;11;12");
    EXPECT_EQ(FindDevice(ctx, kAddr, 19, QStringLiteral("COM4"), 0), QStringLiteral("R1"));
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("1;2;3;4;5;6;7;8;9;10;11;12"));
}

TEST_F(RegistrationTest, BracketHouseCodeIsEscapedInTheDatabaseKey)
{
    ctx.core.gBaseCode = QStringLiteral("[");
    // A line that starts with "[" reads as a section header in an ini file, so the key needs the
    // backslash. The test does not turn UseDatabase on, and the column name in the value is empty.
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM3"), 0), QStringLiteral("[1"));
    EXPECT_EQ(databaseEntry(QStringLiteral("\\[1")), QStringLiteral("\",0,1\""));
}

TEST_F(RegistrationTest, NothingIsRegisteredWhileTheSetupWindowIsOpen)
{
    // An open setup window blocks only registration. Known sensors are still found, which
    // MatchingRules relies on.
    ctx.setup.SetupOpen = true;
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM3"), 0), QString());
    EXPECT_EQ(host.deviceTotal(), 0);
    EXPECT_TRUE(host.GetIniSection(QStringLiteral("Devices"), kIni).isEmpty());
}

// One look-up of kAddr against a given list of slots.
struct MatchCase
{
    QStringList keys;   // slots 0..n-1, device codes D0, D1, ...
    int type;
    int channel;
    QString device;     // expected result; empty: not found (no registration, setup open)
    // Compared with MatchIsRelay after each match, so the default false is checked as well.
    bool relay = false;
};

TEST_F(RegistrationTest, MatchingRules)
{
    // Channel 0 adds no digit, so type 11 takes "S" and not "S2". Type 11 accepts both "S2" and
    // "Y2" for channel 2: the earlier slot wins, and only the "Y" key counts as a relay. Type 12
    // finds an "S1" key and reports a relay. Letter case counts here, so the lower-case key is a
    // miss.
    const std::vector<MatchCase> cases = {
        {{kAddr}, 0, 0, "D0"},
        {{kAddr, kAddr + "H"}, 6, 0, "D1"},
        {{kAddr}, 6, 0, ""},
        {{kAddr + "V1", kAddr + "V2"}, 20, 2, "D1"},
        {{kAddr + "V1"}, 20, 2, ""},
        {{kAddr + "Y2", kAddr + "S2"}, 11, 2, "D0", true},
        {{kAddr + "S2", kAddr + "Y2"}, 11, 2, "D0", false},
        {{kAddr + "S", kAddr + "S2"}, 11, 0, "D0"},
        {{kAddr + "S1"}, 12, 1, "D0", true},
        {{kAddr.toLower()}, 0, 0, ""},
        {{kOther, kAddr + "D"}, 1, 0, "D1"},
    };
    // Keeps a miss a miss; otherwise FindDevice would register the sensor and return a new code.
    ctx.setup.SetupOpen = true;
    for (const MatchCase &c : cases) {
        // Each case starts from a new table with its blank entry, so slots of an earlier case
        // cannot match.
        ctx.sensors.SensorList = SensorTable();
        addSlot(QString(), QString());
        for (int i = 0; i < c.keys.size(); ++i)
            addSlot(c.keys[i], QStringLiteral("D%1").arg(i));
        EXPECT_EQ(FindDevice(ctx, kAddr, c.type, QStringLiteral("COM3"), c.channel), c.device)
            << c.keys.join(' ').toStdString() << " type " << c.type << " channel " << c.channel;
        // SensorExists must agree with FindDevice on each case, hits and misses alike.
        EXPECT_EQ(SensorExists(ctx, kAddr, c.type, QStringLiteral("COM3"), c.channel), !c.device.isEmpty());
        if (!c.device.isEmpty()) {
            EXPECT_EQ(ctx.sensors.MatchIsRelay, c.relay) << c.keys.join(' ').toStdString();
        }
    }
}

TEST_F(RegistrationTest, InvertedSwitchAndLowerCaseKey)
{
    // The calc text " 1", with its leading space, is what marks the switch as inverted.
    addSlot(kAddr + QStringLiteral("S"), QStringLiteral("S3"), QStringLiteral(" 1"));
    addSlot(kOther.toLower(), QStringLiteral("R9"));
    EXPECT_EQ(FindDevice(ctx, kAddr, 11, QStringLiteral("COM3"), 0), QStringLiteral("S3"));
    EXPECT_TRUE(ctx.sensors.MatchInverted);

    // Found only when registering, which ignores case: nothing new is made.
    const int devices = host.deviceTotal();
    EXPECT_EQ(FindDevice(ctx, kOther, 0, QStringLiteral("COM3"), 0), QStringLiteral("R9"));
    EXPECT_EQ(ctx.sensors.SensorIndex, 1);
    // The flag was true after the look-up before, so this shows that it is reset for each match.
    EXPECT_FALSE(ctx.sensors.MatchInverted);
    EXPECT_EQ(host.deviceTotal(), devices);
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 2);
}

TEST_F(RegistrationTest, AMatchBeyondTheSeenSlotsEndsWithoutRegistering)
{
    // Fills slots 0 to 100 with zero-padded decimal keys, none of which equals kAddr, so the real
    // match sits at slot 101.
    for (int i = 0; i < 101; ++i)
        addSlot(QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0')), QStringLiteral("R1"));
    addSlot(kAddr, QStringLiteral("R2"));
    // The match ends with one log line and an empty code. Registering instead would give the
    // sensor a second entry.
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM3"), 0), QString());
    EXPECT_EQ(logCount(QStringLiteral("FindDevice:")), 1);
    EXPECT_EQ(host.deviceTotal(), 0);
}

TEST_F(RegistrationTest, LookupsThatChangeNothing)
{
    addSlot(kAddr, QStringLiteral("R1"));
    addSlot(kAddr + QStringLiteral("H"), QStringLiteral("R41"));
    addSlot(kOther, QStringLiteral("R2"));
    addSlot(kAddr + QStringLiteral("V2"), QStringLiteral("R51"));
    // Every slot whose key starts with the address counts, whatever its suffix. Slot 2 belongs to
    // kOther and is skipped.
    EXPECT_EQ(FindDeviceIndex(ctx, kAddr), (QList<int>{0, 1, 3}));
    EXPECT_TRUE(FindDeviceIndex(ctx, QStringLiteral("0000000000000000")).isEmpty());
    // An arbitrary value that a failed SensorExists must leave alone. The "H" key at slot 1 has no
    // channel digit, so asking for channel 1 misses it.
    ctx.sensors.SensorIndex = 7;
    EXPECT_FALSE(SensorExists(ctx, kAddr, 6, QStringLiteral("COM3"), 1));
    EXPECT_EQ(ctx.sensors.SensorIndex, 7);
    EXPECT_EQ(host.deviceTotal(), 0);

    ctx.settings.DSPort = QStringLiteral("COM1");
    EXPECT_EQ(GetAdapterTag(ctx), QStringLiteral("97"));
    ctx.settings.DSPort = QStringLiteral("com3,usb2");
    // A USB entry is found in second place of the list and is returned in upper case.
    EXPECT_EQ(GetAdapterTag(ctx), QStringLiteral("USB2"));
}

TEST_F(RegistrationTest, VirtualDevicesOnAnOlderHost)
{
    addDevices(QStringLiteral("R"), 60, 61);
    // Finding only names the next free unit; the device total below stays at 2.
    // UseNextVirtualDevice is the call that creates it.
    EXPECT_EQ(FindNextVirtualDevice(ctx, QStringLiteral("R"), 60, 63), QStringLiteral("R62"));
    EXPECT_EQ(FindNextVirtualDevice(ctx, QStringLiteral("R"), 60, 61), QString());
    EXPECT_EQ(host.deviceTotal(), 2);

    EXPECT_EQ(UseNextVirtualDevice(ctx, QStringLiteral("R"), QStringLiteral("Cellar"), QStringLiteral("Sensor Error Count"), 60, 64),
              QStringLiteral("R62"));
    const FakeDevice *d = host.device(QStringLiteral("R62"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->location, QStringLiteral("Cellar"));
    // No DeviceMiscBase is set here, so only the 0x10 remains.
    EXPECT_EQ(d->miscValue, 0x10);
}

} // namespace

// A kill before the device file reached the disk, or a lost device file,
// leaves codes in the map that no device holds. They stay their sensors'.
TEST_F(RegistrationTest, CodesTheMapNamesAreNeverHandedToAnotherSensor)
{
    addSlot(QStringLiteral("28000000000000A1"), QStringLiteral("R1"));
    addSlot(QStringLiteral("28000000000000A2"), QStringLiteral("r2")); // any letter case
    auto &logged = ctx.sensors.LoggedSensorList;
    // The three lists are extended at the same position, which keeps the rows aligned and the
    // blank row last.
    logged.SensorDeviceCode.insert(0, QStringLiteral("R3"));
    logged.SensorDatabaseField.insert(0, QStringLiteral("t28000000000000A3"));
    logged.SensorDeviceType.insert(0, 0);
    ASSERT_EQ(host.deviceTotal(), 0);

    // The host has no devices at all, yet R1 and R2 are held by slots and R3 by a logged row, so
    // R4 is the first free code.
    EXPECT_EQ(FindNextVirtualDevice(ctx, QStringLiteral("R"), 1, 31), QStringLiteral("R4"));
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QStringLiteral("R4"));
    // This time the answer comes from the slot made by the call before; a second registration
    // would have moved on to R5.
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QStringLiteral("R4"));
    EXPECT_EQ(host.device(QStringLiteral("R1")), nullptr);
}

TEST_F(RegistrationTest, ASensorLeftWithoutACodeIsLoggedOncePerRun)
{
    // Type 0 may use only units 1 to 31 and the spare 65 to 99. R32 to R64 stay free but are no
    // help to it.
    addDevices(QStringLiteral("R"), 1, 31);
    addDevices(QStringLiteral("R"), 65, 99);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QString());
        EXPECT_EQ(FindDevice(ctx, kOther, 0, QStringLiteral("COM1"), 0), QString());
    }
    // Six failed look-ups of two sensors give two lines, so the limit applies per sensor and not
    // to the whole log.
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("gets no device code")), 2);
    EXPECT_TRUE(host.logged(kAddr + QStringLiteral(" gets no device code: units R1 to R31 and R65 to R99 are all taken")));
    EXPECT_TRUE(host.logged(kOther));
}

// A sensor that found every unit of its range and the spare units taken is
// not searched for at each poll: only a change of the codes (a save, a
// settings load, a device deleted by the plug-in or on the host) sends it
// searching again, and then it gets a unit that was freed.
struct NoCodeCase
{
    const char *name;
    // Null means that nothing changes, and the test ends after the polls that must not search.
    std::function<void(PluginContext &, RecordingHost &)> change;
    // Empty when the change freed no unit, so the sensor goes back to waiting.
    QString code; // what the next poll gives
};

class NoFreeCode : public RegistrationTest, public ::testing::WithParamInterface<NoCodeCase>
{
};

TEST_P(NoFreeCode, WaitsForTheCodesToChange)
{
    const NoCodeCase &c = GetParam();
    ctx.core.gHostV2 = true;
    addDevices(QStringLiteral("R"), 1, 31);
    addDevices(QStringLiteral("R"), 65, 99);
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QString());
    // Proves that a search does raise the counter. Without this, the equal counts below would pass
    // even if nothing were counted.
    ASSERT_GT(host.lookups, 0);

    for (int poll = 0; poll < 3; ++poll) {
        // The counter covers look-ups by code and walks over the devices, so an equal count means
        // the poll did not search the host.
        const int before = host.lookups;
        EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QString());
        EXPECT_EQ(host.lookups, before) << "searched again at poll " << poll;
    }

    if (!c.change)
        return;
    c.change(ctx, host);
    // Read after the change, so look-ups made by the change itself are not taken for the new
    // search.
    const int before = host.lookups;
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), c.code);
    EXPECT_GT(host.lookups, before) << "not searched after the change";
    if (!c.code.isEmpty()) {
        EXPECT_EQ(devicesEntry(kAddr), QStringLiteral("\"%1,97,0,0,0\"").arg(c.code));
        return;
    }
    // Nothing was freed: it waits again.
    const int after = host.lookups;
    // One search per change: the failed attempt just before must put the wait back in force.
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QString());
    EXPECT_EQ(host.lookups, after);
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("gets no device code")), 1) << "logged once";
}

void deleteR7(PluginContext &ctx, RecordingHost &host)
{
    // Deletes through the plug-in's own function, while the case with R70 deletes straight on the
    // host. The qualified call bypasses the counting override, so fetching the reference does not
    // raise host.lookups.
    DeleteHostDevice(ctx, host.FakeHost::DeviceExistsRef(QStringLiteral("R7")));
}

// The freed units cover both places searched: R7 lies in the type's own range and R70 among the
// spare units. The last case only announces a change, which must cause one search and no
// registration.
INSTANTIATE_TEST_SUITE_P(
    Changes, NoFreeCode,
    ::testing::Values(NoCodeCase{"NoChange", nullptr, QString()},
                      NoCodeCase{"ADeviceThePluginDeleted", deleteR7, QStringLiteral("R7")},
                      NoCodeCase{"ADeviceDeletedOnTheHost",
                                 [](PluginContext &, RecordingHost &host) {
                                     host.DeleteDevice(host.FakeHost::DeviceExistsRef(QStringLiteral("R70")));
                                 },
                                 QStringLiteral("R70")},
                      NoCodeCase{"ASaveOrLoadThatFreedNothing",
                                 [](PluginContext &ctx, RecordingHost &) { NoteDeviceCodesChanged(ctx); }, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// A sensor deleted from the map while it is still on the bus asks for a
// code again; when a board's sensor took the one it left and no other is
// free, it waits, told once, and once more when a freed code registers it.
// A wait after a registration is a new wait, told again.
TEST_F(RegistrationTest, ASensorWaitingForACodeIsToldOnceAndWhenItRegisters)
{
    ctx.core.gHostV2 = true;
    addDevices(QStringLiteral("R"), 1, 31);
    addDevices(QStringLiteral("R"), 65, 99);
    const auto deleteDevice = [this](const QString &code) {
        DeleteHostDevice(ctx, host.FakeHost::DeviceExistsRef(code));
    };
    // Returns the code of the last poll, so a code that appeared and was then lost would show as
    // empty.
    const auto poll = [this](int times) {
        QString code;
        for (int n = 0; n < times; ++n)
            code = FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0);
        return code;
    };
    // The whole sentence is matched, so a wait and a registration are counted apart even though
    // both start with the word "Sensor".
    const QString waits = QStringLiteral("Sensor %1 gets no device code: units R1 to R31 and R65 to R99 are all "
                                         "taken; it is registered once one is freed")
                              .arg(kAddr);
    const auto registered = [&](const QString &code) {
        return QStringLiteral("Sensor %1 is registered as %2: a device code was freed").arg(kAddr, code);
    };

    EXPECT_EQ(poll(3), QString());
    EXPECT_EQ(hostlog::containing(host, waits), 1);
    deleteDevice(QStringLiteral("R7"));
    // The first of the three polls registers the sensor and the other two find its slot, so the
    // message below must still appear only once.
    EXPECT_EQ(poll(3), QStringLiteral("R7"));
    EXPECT_EQ(hostlog::containing(host, registered(QStringLiteral("R7"))), 1);

    // Deleted as the Sensors page deletes it; a board's sensor takes R7.
    auto &t = ctx.sensors.SensorList;
    const qsizetype slot = t.SerialNumber.indexOf(kAddr);
    ASSERT_GE(slot, 0);
    // The slot, the logged row and the device must all go, since a code named by any of them
    // counts as taken.
    removeSensorSlot(t, slot);
    auto &logged = ctx.sensors.LoggedSensorList;
    const qsizetype row = logged.SensorDeviceCode.indexOf(QStringLiteral("R7"));
    ASSERT_GE(row, 0);
    logged.SensorDeviceCode.removeAt(row);
    logged.SensorDatabaseField.removeAt(row);
    logged.SensorDeviceType.removeAt(row);
    deleteDevice(QStringLiteral("R7"));
    // The name differs from the sensor's address. A device named after the address would be taken
    // back by the sensor, and it would not have to wait.
    host.addDevice(QStringLiteral("R7"), QStringLiteral("Temp08 sensor 3"));

    EXPECT_EQ(poll(4), QString());
    EXPECT_EQ(hostlog::containing(host, waits), 2) << "the new wait is told, once";
    deleteDevice(QStringLiteral("R70"));
    EXPECT_EQ(poll(2), QStringLiteral("R70"));
    EXPECT_EQ(hostlog::containing(host, registered(QStringLiteral("R70"))), 1);
    // Two waits and two registrations make four lines, so no other message about a sensor was
    // logged.
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("Sensor ")), 4) << hostlog::lines(host).join(QLatin1Char('\n')).toStdString();
}

TEST_F(RegistrationTest, MissingDevicesOfTheMapAreCreatedAgainAtStart)
{
    ctx.core.gHostV2 = true;
    ctx.core.DeviceMiscBase = 0x8000;
    addSlot(QStringLiteral("28000000000000A1"), QStringLiteral("R1"));
    addSlot(QStringLiteral("28000000000000A2"), QStringLiteral("R2"));
    // The name differs from what a restore would write, so an overwrite of the existing device
    // would be noticed.
    host.addDevice(QStringLiteral("R2"), QStringLiteral("kept as it is"));

    // Works from the slots: R1 has a slot but no device and is created under the slot's key, while
    // R2 has both and is left alone.
    RestoreSensorDevices(ctx);

    const FakeDevice *restored = host.device(QStringLiteral("R1"));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->name, QStringLiteral("28000000000000A1"));
    EXPECT_EQ(restored->location, QStringLiteral("Temperature"));
    EXPECT_EQ(restored->typeString, QStringLiteral("virtual"));
    EXPECT_EQ(restored->iface, QStringLiteral("Vorlanta"));
    EXPECT_EQ(host.device(QStringLiteral("R2"))->name, QStringLiteral("kept as it is"));
    EXPECT_EQ(host.deviceTotal(), 2);
    EXPECT_TRUE(host.logged(QStringLiteral("Sensor 28000000000000A1: its device R1 was missing and is created again")));
    EXPECT_FALSE(host.logged(QStringLiteral("its device R2")));
}

// A kill after the device reached the disk and before its map entry did:
// the sensor takes its device back instead of leaving it orphaned.
TEST_F(RegistrationTest, ADeviceLeftWithoutItsMapEntryIsTakenBack)
{
    host.addDevice(QStringLiteral("R1"), QStringLiteral("someone else"));
    // The device name is what ties it to the sensor, since new devices are named after their key.
    // R2 is chosen although R3 is free.
    host.addDevice(QStringLiteral("R2"), kAddr);
    host.addDevice(QStringLiteral("S3"), kAddr); // another house: not this type's
    EXPECT_EQ(FindDevice(ctx, kAddr, 0, QStringLiteral("COM1"), 0), QStringLiteral("R2"));
    // The total is still the three devices added above, so the sensor reused R2 and created
    // nothing.
    EXPECT_EQ(host.deviceTotal(), 3);
    EXPECT_EQ(devicesEntry(kAddr), QStringLiteral("\"R2,97,0,0,0\""));
    EXPECT_TRUE(host.logged(QStringLiteral("takes back its device R2")));
}
