// The Sensors page's table: its fill from the sensor map and its sort.
#include "setupfixture.h"

#include "web/setup/sensorrecordset.h"

using namespace websetup;

namespace {

// Fills the sensor table from ini entries, host devices and a run-time sensor list that each test
// sets up, then checks the rows that come out. The helpers write into the shared host and ctx, so
// a test makes its entries first, calls fill last and looks rows up by sensor or device ID. The
// sort test builds its rows by hand and needs neither host nor ctx.
const QString kIni = QStringLiteral("Vorlanta.ini");

class RecordsetTest : public SetupPageTest
{
protected:
    void devices(const QString &key, const QString &value) { host.setIni(kIni, QStringLiteral("Devices"), key, value); }
    void database(const QString &key, const QString &value)
    {
        host.setIni(kIni, QStringLiteral("Database"), key, value);
    }
    void cals(const QString &key, const QString &value) { host.setIni(kIni, QStringLiteral("Cals"), key, value); }
    // A sensor of the run-time list with its tag and port.
    void slot(const QString &key, const QString &t05, const QString &port)
    {
        // The list ends in a spare slot. The new sensor goes into that last slot and a fresh spare
        // is appended behind it, so the next call doesn't overwrite this one. An empty list has to
        // get its spare first, or there would be no last slot to write to.
        SensorTable &l = ctx.sensors.SensorList;
        if (l.SerialNumber.isEmpty())
            l.resetToSpare();
        const int at = l.ubound();
        l.SerialNumber[at] = key;
        l.SensorT05ID[at] = t05;
        l.SensorPort[at] = port;
        l.appendSpare();
    }
    SensorRecordset fill()
    {
        SensorRecordset t;
        PopulateORS(ctx, t);
        return t;
    }
    // The pointer leads into t.rows, so the recordset must outlive it: callers keep the filled
    // table in a local. A missing row gives nullptr, which the tests assert on before reading
    // fields.
    static const SensorRow *bySensor(const SensorRecordset &t, const QString &key)
    {
        for (const SensorRow &r : t.rows) {
            if (r.SensorID == key)
                return &r;
        }
        return nullptr;
    }
    static const SensorRow *byDevice(const SensorRecordset &t, const QString &id)
    {
        for (const SensorRow &r : t.rows) {
            if (r.DeviceID == id)
                return &r;
        }
        return nullptr;
    }
};

TEST_F(RecordsetTest, EmptyMapHoldsOnlyTheClosingRow)
{
    const SensorRecordset t = fill();
    ASSERT_EQ(t.rows.size(), 1);
    EXPECT_EQ(t.rows.first().Key, 1);
    EXPECT_TRUE(t.complete);
}

TEST_F(RecordsetTest, SensorRowsFromDevices)
{
    host.addDevice(QStringLiteral("R5"), QStringLiteral("Temp"));
    host.device(QStringLiteral("R5"))->location = QStringLiteral("Kitchen");
    // Commas split the value, and a semicolon splits its third part: "R5,97,0.5;2,3,1" gives
    // device R5, stored tag 97, Calc 0.5, Avg 2, Errors 3 and Resolution 1. The key is written in
    // lower case here, yet the row is looked up in upper case below.
    devices(QStringLiteral("28aa000000000001"), QStringLiteral("\"R5,97,0.5;2,3,1\""));
    database(QStringLiteral("R5"), QStringLiteral("\"Kitchen,0,1\""));
    // Of the four entries, "deleted" and the two-part "R6,97" give no row, while an empty value
    // still does. With the closing row that makes three.
    devices(QStringLiteral("28AA000000000002"), QStringLiteral("deleted"));
    devices(QStringLiteral("28AA000000000003"), QStringLiteral("\"R6,97\""));
    devices(QStringLiteral("28AA000000000004"), QString());
    slot(QStringLiteral("28aa000000000001"), QStringLiteral("97"), QStringLiteral("<COM3>"));
    slot(QStringLiteral("28AA000000000004"), QStringLiteral("USB2"), QStringLiteral("USB2"));
    const SensorRecordset t = fill();
    ASSERT_EQ(t.rows.size(), 3); // two sensor rows and the closing row
    const SensorRow *r = bySensor(t, QStringLiteral("28AA000000000001"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->DeviceID, QStringLiteral("R5"));
    EXPECT_EQ(r->SortDeviceID, QStringLiteral("R05"));
    // The angle brackets around the port are dropped: "<COM3>" shows as COM3, while StoredT05ID
    // keeps the tag from the ini.
    EXPECT_EQ(r->T05ID, QStringLiteral("COM3"));
    EXPECT_EQ(r->StoredT05ID, QStringLiteral("97"));
    EXPECT_EQ(r->SensorName, QStringLiteral("Kitchen Temp"));
    EXPECT_EQ(r->Calc, QStringLiteral("0.5"));
    EXPECT_EQ(r->Avg, QStringLiteral("2"));
    EXPECT_EQ(r->Errors, QStringLiteral("3"));
    EXPECT_EQ(r->Resolution, 1);
    EXPECT_EQ(r->Database, QStringLiteral("Kitchen"));
    const SensorRow *empty = bySensor(t, QStringLiteral("28AA000000000004"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->SensorName, QStringLiteral(" "));
    EXPECT_EQ(empty->T05ID, QStringLiteral("USB2"));
    EXPECT_EQ(empty->Database, QString());
}

struct T05Case
{
    const char *key;
    const char *stored;
    const char *port; // "" when not found since the load; nullptr: not in the run-time list
    const char *shown;
};

class T05Test : public RecordsetTest, public ::testing::WithParamInterface<T05Case>
{
};

TEST_P(T05Test, IdColumnShowsPortTagOrNothing)
{
    const T05Case c = GetParam();
    devices(QString::fromLatin1(c.key), QStringLiteral("\"R5,%1,0,0,0\"").arg(QLatin1String(c.stored)));
    // A null port leaves the sensor out of the run-time list altogether; an empty one lists it
    // without a port.
    if (c.port)
        slot(QString::fromLatin1(c.key), QString::fromLatin1(c.stored), QString::fromLatin1(c.port));
    // The only sensor row comes ahead of the closing row, so first() is the one under test.
    EXPECT_EQ(fill().rows.first().T05ID, QString::fromLatin1(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, T05Test,
    ::testing::Values(T05Case{"28AA000000000001", "97", "COM3", "COM3"}, T05Case{"28AA000000000001", "97", "<COM1>", "COM1"},
                      T05Case{"28AA000000000001", "97", nullptr, ""}, T05Case{"28AA000000000001", "usb2", "", ""},
                      T05Case{"21AA000000000001Q", "97", "COM3", "97"}, T05Case{"T05BOARD00000003", "00:3", nullptr, ""},
                      T05Case{"CSV0000000000001", "0", nullptr, "0"}));

TEST_F(RecordsetTest, DeviceRowsAndCalibrations)
{
    host.addDevice(QStringLiteral("R05"), QStringLiteral("Other"), QStringLiteral("Nimbrix"));
    devices(QStringLiteral("28AA000000000001"), QStringLiteral("\"R5,97,0,0,0\""));
    database(QStringLiteral("R05"), QStringLiteral("\"Dup,0,1\""));       // the sensor row's device
    database(QStringLiteral("R7"), QStringLiteral("\"Garage,40,1\""));    // out of range type
    database(QStringLiteral("R8"), QStringLiteral("\"Attic,x,1\""));      // not numeric
    database(QStringLiteral("R9"), QStringLiteral("\"Short\""));          // too few parts
    database(QStringLiteral("\\[1"), QStringLiteral("\"Bracket,6,1\""));
    cals(QStringLiteral("R7"), QStringLiteral("\"0.5;2\""));
    cals(QStringLiteral("R20"), QStringLiteral("\"1;1\"")); // no row
    cals(QStringLiteral("R8"), QString());
    const SensorRecordset t = fill();
    // One sensor row, then R7, R8 and [1 from the Database section, then the closing row. R05 adds
    // none because it matches the sensor's R5, R9 has too few parts, and a calibration alone (R20)
    // makes no row.
    ASSERT_EQ(t.rows.size(), 5);
    const SensorRow *r7 = byDevice(t, QStringLiteral("R7"));
    ASSERT_TRUE(r7);
    EXPECT_EQ(r7->SensorType, 0);
    EXPECT_EQ(r7->SensorName, QString());
    EXPECT_EQ(r7->Calc, QStringLiteral("0.5"));
    EXPECT_EQ(r7->Avg, QStringLiteral("2"));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Sensor R7 has an out of range type value of 40")));
    EXPECT_FALSE(byDevice(t, QStringLiteral("R9")));
    // The ini key carries a backslash before the bracket; the row's DeviceID doesn't.
    const SensorRow *bracket = byDevice(t, QStringLiteral("[1"));
    ASSERT_TRUE(bracket);
    EXPECT_EQ(bracket->SensorType, 6);
    // A set drops duplicates, so equal sizes prove that no two rows share a Key. Keys may have
    // gaps: here five rows end at Key 6.
    QSet<qint32> keys;
    for (const SensorRow &r : t.rows)
        keys.insert(r.Key);
    EXPECT_EQ(keys.size(), t.rows.size());
    EXPECT_EQ(t.rows.last().Key, 6); // renumbered R7 took 5, the closing row 6
}

TEST_F(RecordsetTest, ApostropheCodeIsEscapedAndFound)
{
    database(QStringLiteral("R'A"), QStringLiteral("\"Quote,0,1\""));
    cals(QStringLiteral("R'A"), QStringLiteral("\"1;2\""));
    const SensorRecordset t = fill();
    // The apostrophe becomes --1 in DeviceID, and the calibration stored under the raw code still
    // reaches the row. Unescaping also turns --2 into a backtick.
    ASSERT_TRUE(byDevice(t, QStringLiteral("R--1A")));
    EXPECT_EQ(byDevice(t, QStringLiteral("R--1A"))->Calc, QStringLiteral("1"));
    EXPECT_EQ(UnescapeDeviceID(QStringLiteral("R--1A--2")), QStringLiteral("R'A`"));
}

TEST_F(RecordsetTest, FailedFillLeavesTablePartial)
{
    devices(QStringLiteral("28AA000000000001"), QStringLiteral("\"R5,97,0,0,0\""));
    host.failDeviceCalls = true;
    const SensorRecordset t = fill();
    EXPECT_FALSE(t.complete);
    // Even the closing row is missing after a failure, so complete is what tells a failed fill
    // from an empty map, which has one row.
    EXPECT_TRUE(t.rows.isEmpty());
    bool logged = false;
    for (const QString &l : logTexts())
        logged |= l.startsWith(QStringLiteral("PopulateORS"));
    EXPECT_TRUE(logged);
}

TEST_F(RecordsetTest, TypeIndexFromName)
{
    EXPECT_EQ(TypeIndexFromName(ctx, QString()), QStringLiteral("-1"));
    EXPECT_EQ(TypeIndexFromName(ctx, QStringLiteral("Humidity")), QStringLiteral("6"));
    // The name match is case-sensitive, and an unknown name falls back to "0", the same answer as
    // Temperature. The exact variant returns an empty string instead, so a caller can tell the two
    // apart.
    EXPECT_EQ(TypeIndexFromName(ctx, QStringLiteral("humidity")), QStringLiteral("0"));
    EXPECT_EQ(TypeIndexFromName(ctx, QStringLiteral("Delete Sensor")), QStringLiteral("0"));
    EXPECT_EQ(TypeIndexFromNameExact(ctx, QStringLiteral("Temperature")), QStringLiteral("0"));
    EXPECT_EQ(TypeIndexFromNameExact(ctx, QStringLiteral("humidity")), QString());
}

TEST(SensorRecordsetSort, StableByFieldInAnyCaseTextWithoutCase)
{
    SensorRecordset t;
    auto row = [](const char *name, int type, int key) {
        SensorRow r;
        r.SensorName = QString::fromLatin1(name);
        r.SensorType = type;
        r.Key = key;
        return r;
    };
    // The sorts below run one after another on the same table, so each starts from the order the
    // last one left.
    t.rows = {row("b", 2, 1), row("A", 10, 2), row("a", 2, 3), row("C", 1, 4)};
    auto keys = [&] {
        QList<qint32> k;
        for (const SensorRow &r : t.rows)
            k << r.Key;
        return k;
    };
    ASSERT_TRUE(t.sort(QStringLiteral("sensorname")));
    // "A" (2) and "a" (3) tie and keep their order.
    EXPECT_EQ(keys(), (QList<qint32>{2, 3, 1, 4}));
    ASSERT_TRUE(t.sort(QStringLiteral("SENSORNAME DESC")));
    // Descending order doesn't reverse ties: 2 still comes before 3.
    EXPECT_EQ(keys(), (QList<qint32>{4, 1, 2, 3}));
    ASSERT_TRUE(t.sort(QStringLiteral("SensorType")));
    EXPECT_EQ(keys(), (QList<qint32>{4, 1, 3, 2})); // numbers: 2 before 10
    EXPECT_FALSE(t.sort(QStringLiteral("Nonsense")));
    EXPECT_FALSE(t.sort(QStringLiteral("SensorName; DROP")));
    // Padding the unit to two digits makes R05 sort before R15 as text; a code without a unit
    // stays as it is.
    EXPECT_EQ(SortDeviceIDOf(QStringLiteral("R5")), QStringLiteral("R05"));
    EXPECT_EQ(SortDeviceIDOf(QStringLiteral("R15")), QStringLiteral("R15"));
    EXPECT_EQ(SortDeviceIDOf(QStringLiteral("R")), QStringLiteral("R"));
}

} // namespace
