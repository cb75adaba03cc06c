// The sensor-map sections loaded from a fixture set of INI files (quotes,
// CR LF, Latin-1, repeated and mixed-case keys, "\[" keys, deleted entries,
// short [Database] rows, out-of-range numbers) and a second load after edits.
#include "settingsfixture.h"
#include "support/inifixture.h"

namespace {

// setTemp in the fixture writes to the same file name from its own literal, so the two must stay
// equal for one load to see both kinds of entry.
const QString P = QStringLiteral("Vorlanta.ini");

class SensorMapTest : public SettingsLoadTest
{
protected:
    SensorMapTest()
    {
        loadIniFolder(host, fixtureFolder(QStringLiteral("settings")));
        host.addDevice("R1");
        host.device("R1")->value = 7250;
        host.addDevice("[1");
        // Status 2 is what makes SensorLastState true for this device's row; the 150-sensor test
        // below shows that status 3 gives false.
        host.device("[1")->status = 2;
        for (const char *code : {"R41", "X2", "R70", "R71", "R72"})
            host.addDevice(code);
    }
    const SensorState &s() const { return ctx.sensors; }
};

} // namespace

TEST_F(SensorMapTest, FixtureLoadsIntoTheSensorTable)
{
    load();
    const SensorTable &t = s().SensorList;
    // Eight entries fill rows 0 to 7 and row 8 is a blank spare, which is why each list below has
    // nine elements and ends in an empty one.
    ASSERT_EQ(t.ubound(), 8);
    const QStringList keys = {"28000001A2B3C410", "12000002A2B3C405S", "12000003A2B3C405S", "000000000000051026H",
                              "26000006A2B3C405V2", "QUASAR_3145_0001", "28000007A2B3C410", "28000008A2B3C410", ""};
    EXPECT_EQ(t.SerialNumber, keys);
    EXPECT_EQ(t.SerialDeviceCode,
              (QStringList{"R1", "[1", "DELETED", "R41", "R51", "R2", "R3", "R4", ""}));
    EXPECT_EQ(t.SensorT05ID, (QStringList{"97", "97", "0", "00:5", "USB1", "00:01", "00:200", "00:x", ""}));
    EXPECT_EQ(t.SensorCalc, (QStringList{"0.5", "1", "0", "R1", "", "0", "0", "0", ""}));
    EXPECT_EQ(t.SensorAvg, (QStringList{"0.2", "", "", "0.5", "", "", "", "", ""}));
    EXPECT_EQ(t.SensorErrors, (QList<qint32>{3, 0, 0, 0, 12, 0, 0, 0, 0}));
    EXPECT_EQ(t.SensorResolution, (QList<qint16>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nine empty strings: the load itself assigns no port to a row.
    EXPECT_EQ(t.SensorPort, QStringList(9));
    EXPECT_EQ(t.SensorSeen.size(), 9);
    EXPECT_EQ(t.SensorLastState, (QList<bool>{false, true, false, false, false, false, false, false, false}));

    EXPECT_EQ(ctx.settings.TemperatureDeviceLocation, QString::fromUtf8("Température"));
    EXPECT_EQ(ctx.settings.City, QString::fromUtf8("Zürich"));
    EXPECT_EQ(ctx.core.gBaseCode, "R");
    EXPECT_EQ(ctx.core.gBaseCode2, "[") << "the first of two spellings of a key wins";
    // The field name is "T" followed by the serial number in row 0.
    EXPECT_EQ(ctx.settings.LocalTemperatureField, "T28000001A2B3C410");
}

TEST_F(SensorMapTest, FixtureLoadsTheDatabaseMapAndCounts)
{
    load();
    const LoggedSensorTable &m = s().LoggedSensorList;
    ASSERT_EQ(m.ubound(), 11);
    EXPECT_EQ(m.SensorDeviceCode,
              (QStringList{"R1", "[1", "R41", "R51", "R2", "R3", "R60", "S5", "S6", "S7", "Y1", ""}));
    EXPECT_EQ(m.SensorDatabaseField.value(1), "tbl12000002A2B3C405S");
    // Parallel to the device codes above. R60 (type 40) and S7 (type abc) stay in the table as
    // type 0 instead of being dropped.
    EXPECT_EQ(m.SensorDeviceType, (QList<qint16>{0, 11, 6, 20, 0, 0, 0, 11, 12, 0, 8, 0}));

    // Indexed by sensor type, with unnamed types expected at zero. The counts add up to 14: the
    // eleven filled rows above plus R70, R71 and R72, which are counted although they have no row.
    // Type 40 would lie beyond the 35 counters.
    std::array<qint16, 35> counts{};
    counts[0] = 5;  // R1, R2, R3 and the invalid R60, S7
    counts[6] = 1;
    counts[8] = 1;
    counts[11] = 2;
    counts[12] = 4; // S6 and the Relay05 units R70..R72
    counts[20] = 1;
    EXPECT_EQ(s().SensorTypeCount, counts);

    EXPECT_TRUE(errors().contains("Sensor R60 has an invalid sensor type of 40"));
    EXPECT_TRUE(errors().contains("Sensor S7 has an invalid sensor type of abc"));
}

TEST_F(SensorMapTest, FixtureLoadsCalibrationsAndDictionaries)
{
    load();
    const CalibrationTableData &c = s().CalibrationTable;
    ASSERT_EQ(c.CalibrationCount, 8);
    // The text is kept as written, while the number beside it is 0 when the text is a device or a
    // formula: "R1" and "X2+1" both give a bias of 0. The first three rows repeat the calc and
    // average of the sensor rows for R1, [1 and R41. X1 fills two rows because both spellings of
    // its key reach the table, unlike the dictionary checked further down.
    const struct { const char *dc, *biasText; float bias; const char *weightText; float weight; } expected[] = {
        {"R1", "0.5", 0.5f, "0.2", 0.2f}, {"[1", "1", 1, "", 0},        {"R41", "R1", 0, "0.5", 0.5f},
        {"R90", "1.5", 1.5f, "", 0},      {"X1", "X2+1", 0, "0.3", 0.3f}, {"X1", "2", 2, "", 0},
        {"Y1", "X2", 0, "", 0},           {"Z1", "", 0, "0.5", 0.5f},
    };
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c.CalibrationDC[k], expected[k].dc);
        EXPECT_EQ(c.CalibrationBiasText[k], expected[k].biasText);
        EXPECT_FLOAT_EQ(c.CalibrationBias[k], expected[k].bias);
        EXPECT_EQ(c.CalibrationWeightText[k], expected[k].weightText);
        EXPECT_FLOAT_EQ(c.CalibrationWeight[k], expected[k].weight);
    }
    // The reading that the constructor gave R1 on the host, copied into the row during the load.
    EXPECT_FLOAT_EQ(c.CalibrationValue[0], 7250);

    EXPECT_EQ(s().CalsDictionary.size(), 4);
    EXPECT_EQ(s().CalsDictionary.value("x1"), "X2+1") << "the first of two spellings wins";
    // A calibration of "0" is kept in the dictionary even though [7 has no row in the table above.
    EXPECT_EQ(s().CalsDictionary.value("[7"), "0");
    EXPECT_FALSE(s().CalsDictionary.contains("Z1"));
    // Each value is the device's sensor type: Y1 has type 8 in the logged table, while X1 and Z1
    // are not in that table and get 0. Devices on the base codes R and [ are left out, so R1, R41,
    // R90 and [1 are missing here.
    EXPECT_EQ(s().CalibratedDictionary, (QHash<QString, qint16>{{"X1", 0}, {"Y1", 8}, {"Z1", 0}}));

    EXPECT_EQ(s().DiscreteDictionary.size(), 2);
    EXPECT_EQ(s().DiscreteDictionary.value("s5"), "tblS5");
    EXPECT_EQ(s().DiscreteDictionary.value("S6"), "tblS6");
    const Sensor r41 = s().SensorDictionary.value("R41");
    EXPECT_EQ(r41.SerialNumber, "000000000000051026H");
    // The index is the row in SensorList, where R41 is row 3. S7 below has no such row and gets
    // -1, while its DatabaseIndex of 9 is its row in LoggedSensorList.
    EXPECT_EQ(r41.SerialNumberIndex, 3);
    const Sensor s7 = s().SensorDictionary.value("S7");
    EXPECT_EQ(s7.SerialNumberIndex, -1);
    EXPECT_EQ(s7.DatabaseIndex, 9);
    EXPECT_FALSE(s().SensorDictionary.contains("DELETED")) << "no [Database] entry";
    EXPECT_EQ(host.eventMask, 64 + 4);
}

TEST_F(SensorMapTest, FixtureLoadsTheBoardChannelMap)
{
    load();
    const auto &map = s().Temp05DeviceCode;
    // The first index is the board and the second agrees with the sensor type: 11 for [1, 20 for
    // R51, 6 for R41. R1 in row 0 and DELETED in row 2 both come to board 0, type 0, and the later
    // row wins. R41 gets board 5 from its "00:5".
    EXPECT_EQ(map[0][0], "DELETED") << "every entry without a board number writes board 0";
    EXPECT_EQ(map[0][11], "[1");
    EXPECT_EQ(map[0][20], "R51");
    EXPECT_EQ(map[5][6], "R41");
    // The Quasar's sensor 1 (QUASAR_3145_0001 on R2) has its own map: the
    // Temp05/08's sensor 1 is another board's.
    EXPECT_EQ(s().QuasarDeviceCode[1], "R2");
    EXPECT_TRUE(map[1][0].isEmpty());
    EXPECT_EQ(s().Temp05DiscreteTable[0], "tbl12000002A2B3C405S");
    // Board 200 does not exist and "x" is no board number: both logged, and
    // the second does not fall back to the number computed before it.
    EXPECT_EQ(failures(), 3) << errors().join('\n').toStdString(); // + the repeated [Cals] key
    // This serial number appears in no row of SensorList. The message does not start with the
    // prefix that failures() counts, so it is not among the three above.
    EXPECT_TRUE(errors().contains("Sensor 1D000005A2B3C405W has no device code and is registered again when found"));
    for (const auto &row : map)
        for (const QString &dc : row)
            EXPECT_NE(dc, "R4");
}

TEST_F(SensorMapTest, FixturePrimesTheOneWireBus)
{
    load();
    EXPECT_EQ(ctx.settings.DSPort, "COM3,USB1");
    EXPECT_EQ(s().DSPortList, (QStringList{"COM3", "USB1"}));
    // The fixture's "10,x" holds an entry that is no number: 5 serves its port.
    EXPECT_EQ(s().DSSampleIntervalList, (QList<qint16>{10, 5}));
    EXPECT_TRUE(errors().filter(QStringLiteral("DSSampleInterval=")).isEmpty());
    EXPECT_EQ(s().DSPortCountdown, (QList<qint16>{0, 0}));
    EXPECT_TRUE(s().Multiports);
    EXPECT_EQ(this->bus.releases, 1) << "several ports: the held adapter is released";
    // From here on this local list hides the fixture's member of the same name, hence the this->
    // above. Only calls with exactly these texts are picked out of the recorded ones, so the test
    // fixes their order and number and leaves the load's other calls alone.
    const QStringList bus = {"createOneWireProvider", "GetDS9097Data COM3", "GetDS9097Data USB1",
                             "DS2405Output [1 0 0", "Timer3 0 0"};
    QStringList seen;
    for (const QString &c : calls)
        if (bus.contains(c))
            seen << c;
    EXPECT_EQ(seen, bus);
}

// Without the plug-in and bus services every statement that needs them is
// logged with the missing service's name; nothing stands in for them
// silently, and the rest of the load still runs.
TEST_F(SensorMapTest, MissingPluginAndBusServicesFailTheirStatementsOnly)
{
    ctx.services.plugin = nullptr;
    ctx.services.onewire = nullptr;
    load();
    const QStringList logged = errors();
    // Each pair is the statement number and the service name that end a log line. Matching the end
    // leaves the start of the message free, and the order of the lines is not checked.
    const struct
    {
        int line;
        const char *service;
    } cases[] = {{201, "PluginServices"}, {303, "PluginServices"}, {2050, "PluginServices"},
                 {2401, "OneWireServices"}, {2402, "OneWireServices"}, {2404, "PluginServices"},
                 {2901, "OneWireServices"}, {1801, "OneWireServices"}};
    for (const auto &c : cases) {
        const QString suffix = QStringLiteral(" on line %1 Object required: '%2'").arg(c.line).arg(c.service);
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString &l) { return l.endsWith(suffix); }))
            << suffix.toStdString() << "\n" << logged.join('\n').toStdString();
    }
    EXPECT_FALSE(ctx.core.EventCallbackRegistered) << "registered again by the next load";
    // The port list comes from the settings alone, so it is filled even with no bus to read the
    // ports.
    EXPECT_EQ(s().DSPortList, (QStringList{"COM3", "USB1"}));
}

TEST_F(SensorMapTest, SecretsOfTheFixtureStayOutOfTheLog)
{
    setTemp("DebugLog", "1");
    // Reads of these keys fail, so the error path has to report them without quoting the stored
    // value.
    host.failingIniKeys << "WUPassword" << "License" << "PartnerID";
    load();
    // Goes through the whole host log instead of errors(), which would skip lines logged under
    // another source.
    for (const auto &line : host.log)
        for (const char *secret : {"s3cr3t!", "LIC-123", "PARTNER-9"})
            EXPECT_FALSE(line.text.contains(secret)) << line.text.toStdString();
}

TEST_F(SensorMapTest, SecondLoadObeysTheReloadRules)
{
    load();
    ctx.sensors.SensorList.SensorSeen[3] = true;
    ctx.sensors.SensorList.SensorPort[0] = "COM3";
    // A marker value: registering the callback again would overwrite it, so finding -1 after the
    // second load proves that no registration took place.
    host.eventMask = -1;
    host.setIni(P, "Devices", "28000001A2B3C410", "\"deleted\"");
    host.setIni(P, "Devices", "000000000000051026H", "\"deleted\"");
    host.setIni(P, "Cals", "W1", "\"3\"");
    setTemp("UseDS9097", "0");
    load();
    const SensorTable &t = s().SensorList;
    // Of the eight entries only R41's is lost. Deleting the first entry uncovers another one with
    // the same serial number, for R9, which takes over row 0.
    EXPECT_EQ(t.ubound(), 7);
    EXPECT_EQ(t.SerialDeviceCode.value(0), "R9") << "with the first entry deleted, the next of the same key loads";
    EXPECT_EQ(t.SensorPort.value(0), "") << "ports are found again by the bus";
    // The flag belongs to the row number and not to the sensor: R41 held row 3 when it was set and
    // is no longer in the table.
    EXPECT_TRUE(t.SensorSeen[3]) << "bus flags survive a load";
    EXPECT_EQ(s().Temp05DeviceCode[5][6], "R41") << "board cells are overwritten, never cleared";
    EXPECT_EQ(s().CalsDictionary.value("W1"), "3");
    // The rows of R1 and R41 went with their deleted entries, and W1 adds one.
    EXPECT_EQ(s().CalibrationTable.CalibrationCount, 8 - 2 + 1);
    EXPECT_EQ(host.eventMask, -1) << "the event callback is registered once per process";
    EXPECT_FALSE(calls.contains("createOneWireProvider"));
    EXPECT_TRUE(calls.contains("SetDS2408SwitchMask"));
}

TEST_F(SettingsLoadTest, SensorFlagsGrowWithTheSensorTable)
{
    for (int i = 0; i < 150; ++i) {
        const QString dc = QStringLiteral("[%1").arg(i);
        // The number is padded to 14 digits, so i = 7 gives the key 0500000000000007S and the
        // value "[7,97,0,0,0".
        host.setIni(P, "Devices", QStringLiteral("05%1S").arg(i, 14, 10, QLatin1Char('0')), '"' + dc + ",97,0,0,0\"");
        // A key that starts with "[" is stored with a backslash in front, otherwise the line would
        // look like a section header.
        host.setIni(P, "Database", "\\" + dc, QStringLiteral("\"tblS%1,11,1\"").arg(i));
        host.addDevice(dc);
        host.device(dc)->status = i == 140 ? 2 : 3;
    }
    load();
    const SensorTable &t = ctx.sensors.SensorList;
    ASSERT_EQ(t.ubound(), 150);
    EXPECT_EQ(t.SensorSeen.size(), 151);
    EXPECT_EQ(t.SensorLastState.size(), 151);
    EXPECT_TRUE(t.SensorLastState[140]);
    EXPECT_EQ(failures(), 0);
    // Adding a spare row must lengthen the flag lists along with the table, from 151 to 152
    // elements, or the new row would have no flag to index.
    ctx.sensors.SensorList.appendSpare();
    EXPECT_EQ(t.SensorSeen.size(), 152);
}

TEST_F(SettingsLoadTest, CalibrationTableHoldsEightyOneEntries)
{
    for (int i = 0; i < 85; ++i)
        host.setIni(P, "Cals", QStringLiteral("Q%1").arg(i), "\"1\"");
    load();
    // Rows 0 to 80 are filled and the remaining 85 - 81 = 4 entries log one failure each. The
    // dictionary has no such limit and takes all 85.
    EXPECT_EQ(ctx.sensors.CalibrationTable.CalibrationCount, 81);
    EXPECT_EQ(failures(), 4);
    EXPECT_EQ(ctx.sensors.CalsDictionary.size(), 85);
}

TEST_F(SettingsLoadTest, PortListsTakeIntervalsOfThePortBefore)
{
    // A port beyond the end of the interval list takes the interval before it, so "10" serves both
    // ports, and surplus intervals are dropped. An empty port setting still leaves one list
    // element, with interval 0 and not 7. The loads share one context, so the lists must be
    // rebuilt each time and not appended to.
    const struct { const char *ports, *intervals; QList<qint16> expected; } cases[] = {
        {"COM1,COM3", "10", {10, 10}},
        {"COM1,COM3", "10,x", {10, 5}}, // an entry that is no number: 5 for its port
        {"COM1,COM3", "", {5, 5}},
        {"COM1", "7,8,9", {7}},
        {"", "7", {0}},
    };
    for (const auto &c : cases) {
        setTemp("DSPort", c.ports);
        setTemp("DSSampleInterval", c.intervals);
        load();
        EXPECT_EQ(ctx.sensors.DSSampleIntervalList, c.expected) << c.ports << " / " << c.intervals;
        EXPECT_EQ(ctx.sensors.DSPortList.size(), c.expected.size());
    }
}

TEST_F(SettingsLoadTest, CalibratedDevicesExcludeOwnHouseCodesAndDelimitedFileColumns)
{
    // House codes are given as character codes: 82 is "R" and 91 is "[". That takes R5 and [5 out
    // of the dictionary.
    setTemp("HouseCode", "82");
    setTemp("HouseCode2", "91");
    for (const char *dc : {"R5", "\\[5", "X5", "X6"})
        host.setIni(P, "Cals", dc, "\"2\"");
    host.setIni(P, "Database", "X6", "\"F6,4,1\"");
    ctx.settings.CSVColumnCount[1] = 2;
    // Written in lower case on purpose: the column's device must match X5 whatever the case. X6
    // alone remains, with type 4 from its [Database] entry, while all four devices keep their
    // calibration rows.
    ctx.settings.CSVVirtualDevice[1][1] = "x5";
    load();
    EXPECT_EQ(ctx.sensors.CalibrationTable.CalibrationCount, 4);
    EXPECT_EQ(ctx.sensors.CalibratedDictionary, (QHash<QString, qint16>{{"X6", 4}}));
    EXPECT_EQ(host.eventMask, 64);
}

namespace {

// A sensor's error count across a settings load: the count counted since
// the last load stays unless the entry's count changed on disk.
struct CountCase
{
    // Becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    int storedAtLoad;  // the entry's count read by the first load
    int counted;       // the running count before the second load
    int storedNow;     // the entry's count at the second load
    int expected;
};

// The parameter interface is mixed in separately because SettingsLoadTest already derives from
// ::testing::Test, which TestWithParam would bring in a second time.
class ErrorCountLoadTest : public SettingsLoadTest, public ::testing::WithParamInterface<CountCase>
{
};

// The entry is compared with what the previous load read, not with the running count. Stored 5,
// counted 12 and still 5 on disk keeps 12; stored 0, counted 8 and now 3 on disk gives 3, although
// that is lower.
TEST_P(ErrorCountLoadTest, ALoadNeverSetsARunningCountBack)
{
    const CountCase c = GetParam();
    const QString key = QStringLiteral("28000001A2B3C4D5");
    const auto entry = [](int count) { return QStringLiteral("\"R3,97,0,%1,0\"").arg(count); };
    host.setIni(P, "Devices", key, entry(c.storedAtLoad));
    host.setIni(P, "Database", "R3", "\"Cellar,0,1\"");
    load();
    ASSERT_EQ(ctx.sensors.SensorList.SerialNumber.value(0), key);
    ASSERT_EQ(ctx.sensors.SensorList.SensorErrors.value(0), c.storedAtLoad);
    ctx.sensors.SensorList.SensorErrors[0] = c.counted;
    host.setIni(P, "Devices", key, entry(c.storedNow));
    load();
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors.value(0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ErrorCountLoadTest,
    ::testing::Values(CountCase{"entryRewrittenAsItStood", 0, 8, 0, 8},
                      CountCase{"countedFromAStoredCount", 5, 12, 5, 12},
                      CountCase{"setToZeroByTheWindowsReset", 5, 12, 0, 0},
                      CountCase{"editedByHand", 0, 8, 3, 3},
                      CountCase{"raisedOnDisk", 0, 8, 20, 20}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
