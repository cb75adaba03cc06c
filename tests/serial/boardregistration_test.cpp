/*
 * Checks how a channel reported by the board is tied to a sensor key, a device code and a place to
 * log. Most tests prepare the lists, the host or the ini file, call RecordTemp05Info with a serial
 * number, board number, type and preferred code, and then compare the board map, the ini entries,
 * the host's devices and the trace. Others call NewTemp05Sensor or the key and type helpers
 * directly. A known key keeps its code and only takes the new board number, while an unknown one
 * may lead to a new device, list rows and database work.
 */
#include "boardfixture.h"

#include "serial/boardregistration.h"
#include "settings/initinivariables.h"

namespace {

// Serves as the key of a temperature sensor as it stands. Other types add a letter to it: H for
// type 6, S for type 11 and Y for the relay, type 12.
const QString kSerial = QStringLiteral("5F000000A1B2C310");

using BoardRegistration = BoardFixture;

TEST_F(BoardRegistration, NewTemperatureChannelGetsDeviceSlotEntriesAndColumn)
{
    RecordTemp05Info(ctx, kSerial, QStringLiteral("01"), 0, QStringLiteral("R1"));

    FakeDevice *dev = host.device(QStringLiteral("R1"));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->name, QStringLiteral("Temperature ") + kSerial);
    EXPECT_EQ(dev->typeString, QStringLiteral("Temperature"));
    EXPECT_EQ(dev->iface, QStringLiteral("Vorlanta"));
    EXPECT_EQ(dev->iotypeValue, 2);
    EXPECT_EQ(board(1, 0), QStringLiteral("R1"));
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 1);
    // Board number 01 is stored as a tag with the prefix 00, which a new sensor gets.
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("00:01"));
    EXPECT_EQ(devices(kSerial), QStringLiteral("\"R1,00:01,,0,0\""));
    // A [Database] entry holds the field name, the type number and a 1. The column name is the key
    // with a small s.
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Database"), QStringLiteral("R1")),
              QStringLiteral("\"") + kSerial + QStringLiteral("s,0,1\""));
    EXPECT_EQ(ctx.sensors.LoggedSensorList.SensorDatabaseField[0], kSerial + QStringLiteral("s"));
    EXPECT_EQ(trace, QStringList{QStringLiteral("CreateTemperatureTable")});
}

// A new channel whose column (or on/off table) a code maps already, in
// the file (added by hand on the field of a channel deleted since): it
// gets one of its own, never the shared one, and takes the history of the
// one named after it along unless a sensor feeds that code.
TEST_F(BoardRegistration, ANewChannelNeverSharesAField)
{
    // The small s belongs to the column name; the capital S is part of the key of type 11, which
    // the table name carries after "tbl".
    const QString column = kSerial + QStringLiteral("s"), table = QStringLiteral("tbl") + kSerial + QStringLiteral("S");
    const struct
    {
        const char *name;
        int type;
        QString mapped;       // the name R29 maps in the file
        bool r29IsASensor;    // a sensor of [Devices] feeds R29
        QString field;        // the channel's field
        QStringList work;     // the database work asked for
    } cases[] = {
        {"column", 0, column, false, column + QStringLiteral("_2"),
         {QStringLiteral("MoveHistory %1 %1_2").arg(column)}},
        {"column of a sensor", 0, column, true, column + QStringLiteral("_2"), {QStringLiteral("CreateTemperatureTable")}},
        {"table", 11, table, false, table + QStringLiteral("_2"),
         {QStringLiteral("MoveHistory %1 %1_2 table").arg(table)}},
        {"free", 0, QStringLiteral("tOther"), false, column, {QStringLiteral("CreateTemperatureTable")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the lists and the trace are emptied here. R29's entry
        // needs no clearing, as the next line overwrites it.
        ctx.sensors.SensorList.resetToSpare();
        ctx.sensors.LoggedSensorList.resetToSpare();
        trace.clear();
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Database"), QStringLiteral("R29"),
                    QStringLiteral("\"%1,%2,1\"").arg(c.mapped).arg(c.type));
        // With R29 fed by a sensor, the history under the plain name is still in use. The new
        // channel then starts an empty _2 column instead of a MoveHistory.
        if (c.r29IsASensor)
            addSlot(QStringLiteral("28AA000000000029"), QStringLiteral("R29"));
        RecordTemp05Info(ctx, kSerial, QStringLiteral("05"), c.type, QStringLiteral("R5"));
        const LoggedSensorTable &logged = ctx.sensors.LoggedSensorList;
        ASSERT_EQ(logged.ubound(), 1);
        // Read back from the list, not taken to be R5, because devices of earlier cases stay in
        // the host.
        const QString code = logged.SensorDeviceCode[0];
        EXPECT_EQ(logged.SensorDatabaseField[0], c.field);
        const QString entry = host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Database"), code);
        // The part before the first comma still has its opening quote. Comparing it whole tells
        // the plain name from the one ending in _2.
        EXPECT_EQ(entry.section(QLatin1Char(','), 0, 0), QStringLiteral("\"") + c.field) << entry.toStdString();
        EXPECT_EQ(trace, c.work);
        // Without blanking both entries, the next case would find this channel's field mapped and
        // its key known from the case before.
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Database"), code, QString());
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), kSerial + (c.type ? "S" : ""), QString());
    }
}

// The part before the first colon is kept and everything after it replaced by the new number:
// 03:01:x becomes 03:05. A tag without a colon, such as 97, gets the prefix 00.
TEST_F(BoardRegistration, KnownKeyIsRenumberedKeepingItsPrefix)
{
    struct Case { QString t05id; QString expected; };
    const QList<Case> cases{{QStringLiteral("97"), QStringLiteral("00:05")},
                            {QStringLiteral("03:01"), QStringLiteral("03:05")},
                            {QStringLiteral("03:01:x"), QStringLiteral("03:05")}};
    for (const Case &c : cases) {
        ctx.sensors.SensorList.resetToSpare();
        addSlot(kSerial, QStringLiteral("R9"), c.t05id, QStringLiteral("1.5"));
        RecordTemp05Info(ctx, kSerial, QStringLiteral("05"), 0, QStringLiteral("R5"));
        EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], c.expected) << c.t05id.toStdString();
        EXPECT_EQ(devices(kSerial), QStringLiteral("\"R9,%1,1.5,0,0\"").arg(c.expected));
        // The stored R9 wins over the preferred R5, in the board map as well as in the entry.
        EXPECT_EQ(board(5, 0), QStringLiteral("R9"));
    }
    // The host does not know R9 here, yet renumbering creates no device and asks for no database
    // work.
    EXPECT_EQ(host.deviceTotal(), 0);
    EXPECT_TRUE(trace.isEmpty());
}

// A person's edit of the entry while the service runs (its Calc here) stays
// when the board names the sensor again: only the tag and the count are the
// service's to write.
TEST_F(BoardRegistration, ARenumberedSensorKeepsAHandEditOfItsEntry)
{
    addSlot(kSerial, QStringLiteral("R9"), QStringLiteral("00:01"), QStringLiteral("1.5"));
    ctx.sensors.StoredT05ID.insert(kSerial, QStringLiteral("00:01"));
    // Memory holds Calc 1.5 while the file says 0;0.3. The expected entry differs from the file
    // only in its tag, so writing the whole row from memory would fail here.
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), kSerial,
                QStringLiteral("\"R9,00:01,0;0.3,0,1\""));
    RecordTemp05Info(ctx, kSerial, QStringLiteral("05"), 0, QStringLiteral("R5"));
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("00:05"));
    EXPECT_EQ(devices(kSerial), QStringLiteral("\"R9,00:05,0;0.3,0,1\""));
}

// A channel the board names for the first time in this run, failing since:
// the settings load after a save that wrote its entry back as it stood (a
// setup page's, untouched) keeps the count counted.
TEST_F(BoardRegistration, ANewChannelKeepsItsRunningCountThroughASettingsLoad)
{
    RecordTemp05Info(ctx, kSerial, QStringLiteral("01"), 0, QStringLiteral("R1"));
    ASSERT_EQ(devices(kSerial), QStringLiteral("\"R1,00:01,,0,0\""));
    // The count is raised in memory only; the file still ends in 0,0. A load that took the count
    // from the file would bring back 0.
    ctx.sensors.SensorList.SensorErrors[0] = 14;
    InitINIVariables(ctx);
    // The load may place the sensor in another row, so it is looked up by key. The check that
    // follows keeps a -1 from being used as an index.
    const int slot = int(ctx.sensors.SensorList.SerialNumber.indexOf(kSerial));
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[slot], 14);
}

// An empty serial number cannot be made into a key. With Temp05Version5 set, the echo window is
// opened and prepared with SET; without it, SIDON is sent straight to the board.
TEST_F(BoardRegistration, ReportWithoutIdentityPromptsForSerialNumbers)
{
    ctx.sensors.DiscoveryRunSeen = true;
    ctx.core.gHostV2 = false;
    RecordTemp05Info(ctx, QString(), QStringLiteral("01"), 0, QStringLiteral("R1"));
    EXPECT_EQ(trace, (QStringList{QStringLiteral("loadEchoWindow"), QStringLiteral("showEchoWindow"),
                                  QStringLiteral("setEchoCommandStep Show Serial #"),
                                  QStringLiteral("setEchoSendString SET"), QStringLiteral("setEchoCrLf 0")}));
    EXPECT_TRUE(ctx.serial.EchoOn);
    EXPECT_FALSE(ctx.sensors.DiscoveryRunSeen);
    EXPECT_EQ(host.deviceTotal(), 0);
    EXPECT_EQ(board(1, 0), QString());

    // The second call starts with DiscoveryRunSeen already cleared by the first, and the command
    // still goes out.
    trace.clear();
    ctx.settings.Temp05Version5 = false;
    RecordTemp05Info(ctx, QString(), QStringLiteral("01"), 0, QStringLiteral("R1"));
    EXPECT_EQ(trace, QStringList{QStringLiteral("TemperatureSend SIDON")});
}

// The serial number is known only with the relay's Y, but the report comes as type 11. Both types
// of board number 7 then lead to S70, and the preferred S3 is ignored.
TEST_F(BoardRegistration, SwitchKnownAsRelayShowsOnTheRelayDevice)
{
    addSlot(QStringLiteral("8E0000001234AB12Y"), QStringLiteral("S70"));
    RecordTemp05Info(ctx, QStringLiteral("8E0000001234AB12"), QStringLiteral("07"), 11, QStringLiteral("S3"));
    EXPECT_EQ(board(7, 11), QStringLiteral("S70"));
    EXPECT_EQ(board(7, 12), QStringLiteral("S70"));
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 1);
    EXPECT_EQ(host.deviceTotal(), 0);
}

// Board number 45 gives the switch key S5, so the channels of one serial number get separate keys.
// The type 6 key gets its letter alone, though the number is the same.
TEST_F(BoardRegistration, EightChannelSwitchKeyCarriesTheChannelDigit)
{
    EXPECT_EQ(BoardSensorKey(QStringLiteral("6B0000009ABCDE29"), 11, QStringLiteral("45")),
              QStringLiteral("6B0000009ABCDE29S5"));
    EXPECT_EQ(BoardSensorKey(kSerial, 6, QStringLiteral("45")), kSerial + QStringLiteral("H"));
}

TEST_F(BoardRegistration, NewSwitchGetsOnOffTableAndDiscreteTableName)
{
    // Set beforehand to show that registering a new switch clears an inversion left on its board
    // number.
    ctx.sensors.Temp05Invert[45] = true;
    const QString serial = QStringLiteral("6B0000009ABCDE29");
    RecordTemp05Info(ctx, serial, QStringLiteral("45"), 11, QString());
    const QString dc = board(45, 11);
    EXPECT_EQ(dc, QStringLiteral("S1")); // first free unit of the switch range
    EXPECT_EQ(host.device(dc)->iotypeValue, 0);
    EXPECT_FALSE(ctx.sensors.Temp05Invert[45]);
    // The stored name is the one the database returned, with its "tbl", while the trace below
    // shows the name that was asked for.
    EXPECT_EQ(ctx.sensors.Temp05DiscreteTable[45], QStringLiteral("tbl") + serial + QStringLiteral("S5"));
    EXPECT_EQ(trace, QStringList{QStringLiteral("NewTablePrefixed ") + serial + QStringLiteral("S5")});
    EXPECT_EQ(ctx.sensors.LoggedSensorList.SensorDatabaseField[0], QStringLiteral("tbl") + serial + QStringLiteral("S5"));
}

// R1 belongs to another key, so the new sensor must not take it and gets the next free unit, R2.
TEST_F(BoardRegistration, PreferredCodeOfAnotherSensorGetsANewDevice)
{
    addSlot(QStringLiteral("1100000000000010"), QStringLiteral("R1"));
    addDevice(QStringLiteral("R1"));
    RecordTemp05Info(ctx, kSerial, QStringLiteral("01"), 0, QStringLiteral("R1"));
    EXPECT_EQ(board(1, 0), QStringLiteral("R2"));
    // A replacement device has the type string "virtual", where the first test sees "Temperature"
    // on a free preferred code.
    EXPECT_EQ(host.device(QStringLiteral("R2"))->typeString, QStringLiteral("virtual"));
}

// The host has R1 but no sensor slot uses it, so the channel takes the device over. Its name stays
// Porch and no second device appears.
TEST_F(BoardRegistration, PreferredCodeTheHostKnowsIsTakenOverUnchanged)
{
    addDevice(QStringLiteral("R1"));
    host.device(QStringLiteral("R1"))->name = QStringLiteral("Porch");
    RecordTemp05Info(ctx, kSerial, QStringLiteral("01"), 0, QStringLiteral("R1"));
    EXPECT_EQ(host.deviceTotal(), 1);
    EXPECT_EQ(host.device(QStringLiteral("R1"))->name, QStringLiteral("Porch"));
    EXPECT_EQ(board(1, 0), QStringLiteral("R1"));
}

TEST_F(BoardRegistration, NothingIsRegisteredWhileSetupIsOpenOrBeforeTheDatabaseAnswered)
{
    ctx.setup.SetupOpen = true;
    RecordTemp05Info(ctx, kSerial, QStringLiteral("01"), 0, QStringLiteral("R1"));
    // Closed again so that the next two calls are held back by the database flag alone.
    ctx.setup.SetupOpen = false;
    ctx.database.DatabaseCreated = false;
    RecordTemp05Info(ctx, kSerial, QStringLiteral("01"), 0, QStringLiteral("R1"));
    RecordTemp05V4Info(ctx, QStringLiteral("01"), 6);
    EXPECT_EQ(host.deviceTotal(), 0);
    EXPECT_TRUE(host.savedIni.isEmpty());
}

// The slot has the key in small letters and the call passes capitals. The keys count as equal, so
// number 5 stays unmapped and nothing is saved.
TEST_F(BoardRegistration, NewSensorWithKnownKeyInOtherCaseDoesNothing)
{
    addSlot(QStringLiteral("5f000000a1b2c310"), QStringLiteral("R4"));
    NewTemp05Sensor(ctx, 0, QStringLiteral("R5"), kSerial, QString(), QString(), QStringLiteral("05"));
    EXPECT_EQ(board(5, 0), QString());
    EXPECT_TRUE(host.savedIni.isEmpty());
}

// Without a code there is nothing to map or log, so the call must stop before it stores a table
// name or uses a spare row.
TEST_F(BoardRegistration, NewSensorWithoutDeviceCodeStoresNoEntryAndGrowsNoTable)
{
    NewTemp05Sensor(ctx, 11, QString(), kSerial + QStringLiteral("S"), QString(), QString(), QStringLiteral("07"));
    EXPECT_EQ(devices(kSerial + QStringLiteral("S")), QString());
    EXPECT_EQ(board(7, 11), QString());
    EXPECT_EQ(ctx.sensors.Temp05DiscreteTable[7], QString());
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 0);
    EXPECT_EQ(ctx.sensors.LoggedSensorList.ubound(), 0);
}

TEST_F(BoardRegistration, DeviceAlreadyLoggedGetsNoSecondRow)
{
    LoggedSensorTable &t = ctx.sensors.LoggedSensorList;
    // Filling the spare row and appending a new one makes a list with one logged device, ubound 1.
    // It must still be 1 after the call.
    t.SensorDeviceCode[0] = QStringLiteral("R5");
    t.appendSpare();
    NewTemp05Sensor(ctx, 0, QStringLiteral("R5"), kSerial, QString(), QString(), QStringLiteral("05"));
    EXPECT_EQ(t.ubound(), 1);
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Database"), QStringLiteral("R5")), QString());
}

// Board number 101 does not fit the map, so the report ends in a single log line.
TEST_F(BoardRegistration, BoardNumberOutsideTheMapIsLoggedAndNothingMapped)
{
    RecordTemp05Info(ctx, kSerial, QStringLiteral("101"), 0, QStringLiteral("R1"));
    EXPECT_EQ(logCount(QStringLiteral("NewTemp05Sensor:")), 1);
}

// These reports carry only a board number and a type, so the key is made up from them. The same
// channel gives the same key again, which is how the second report recognises it.
TEST_F(BoardRegistration, VersionFourChannelsGetMadeUpIdentitiesOnce)
{
    ctx.settings.TemperatureHouse = QStringLiteral("R");
    RecordTemp05V4Info(ctx, QStringLiteral("01"), 6);
    const QString key = QStringLiteral("0000000000000126H");
    EXPECT_EQ(ctx.sensors.SensorList.SerialNumber[0], key);
    EXPECT_EQ(board(1, 6), QStringLiteral("R41"));
    EXPECT_EQ(host.device(QStringLiteral("R41"))->name, QStringLiteral("Humidity ") + key);

    // With the device gone but the slot still listed, the second report finds its key known and
    // does not create the device anew.
    host.DeleteDevice(host.device(QStringLiteral("R41"))->refValue);
    RecordTemp05V4Info(ctx, QStringLiteral("01"), 6);
    EXPECT_EQ(host.deviceTotal(), 0);
}

// The type is decided by the entry under the serial number with Y. An absent, empty or deleted
// entry, quoted or not, means switch, 11; one with a device code means relay, 12.
TEST_F(BoardRegistration, SwitchOrRelayFollowsTheRelayEntry)
{
    struct Case { QString entry; int type; };
    const QList<Case> cases{{QString(), 11},
                            {QStringLiteral("deleted"), 11},
                            {QStringLiteral("\"deleted\""), 11},
                            {QStringLiteral("\"\""), 11},
                            {QStringLiteral("\"S70,00:05,,0,0\""), 12}};
    for (const Case &c : cases) {
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), kSerial + QStringLiteral("Y"), c.entry);
        // The channel form looks under Y and the channel number, here Y3, so the same entry is
        // stored under both keys.
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), kSerial + QStringLiteral("Y3"), c.entry);
        EXPECT_EQ(SwitchOrRelayType(ctx, kSerial), c.type) << c.entry.toStdString();
        EXPECT_EQ(ChannelSwitchOrRelayType(ctx, kSerial, 3), c.type) << c.entry.toStdString();
    }
}

} // namespace
