// The sensor rows: the setup sensor table and the rows it fills, the check
// and the save plan, and the save applied through Update.
#include "setupfixture.h"

#include "settings/initinivariables.h"
#include "support/fakehost.h"
#include "ui/setup/sensormapplan.h"
#include "ui/setup/sensorrecords.h"
#include "ui/setup/sensorrows.h"

#include <QApplication>
#include <QWidget>

namespace {

QString q(const char *s) { return QString::fromLatin1(s); }
QString m(const char *a, int i) { return member(a, i); }

// Sets the five text fields only. Types, isOutput and the rest keep their defaults until a test
// sets them.
SensorRowValue row(const char *code, const char *field, const char *key, const char *t05id, const char *bias)
{
    SensorRowValue r;
    r.code = q(code);
    r.field = q(field);
    r.sensorKey = q(key);
    r.t05id = q(t05id);
    r.bias = q(bias);
    return r;
}

} // namespace

TEST(SensorRecords, PaddedAndShownCodes)
{
    // The unit is padded to two digits, so that R05 sorts before R10 where plain R5 would sort
    // after it. An apostrophe after no letter or a backquote becomes a marker: '7 gives --1 and
    // 07, A`12 gives A, --2 and 12. The way back yields upper case, hence r10 is compared as R10.
    const std::pair<const char *, const char *> cases[] = {
        {"R5", "R05"}, {"r10", "R10"}, {"'7", "--107"}, {"A`12", "A--212"}, {"[5", "[05"}, {"", ""}};
    for (const auto &[code, padded] : cases) {
        EXPECT_EQ(PaddedCode(q(code)), q(padded)) << code;
        EXPECT_EQ(ShownCode(q(padded)), q(code).toUpper()) << code;
    }
}

TEST(SensorRecords, FunctionListsTranslateBothWays)
{
    // Types that have an item in the analog list must come back unchanged from type to item to
    // type.
    for (int type : {0, 10, 13, 14, 22, 34}) {
        EXPECT_EQ(AnalogItemType(AnalogTypeItem(type)), type);
    }
    // No selection stays -1. Item 11 stands for type 13, because types 11 and 12, the switch and
    // the relay, have no item in this list.
    EXPECT_EQ(AnalogItemType(-1), -1);
    EXPECT_EQ(AnalogItemType(11), 13);
    // The user list is not symmetric: type 20 is shown at item 1, yet item 0, the blank one an
    // empty row shows, is read as 20 too. A round trip like the one above would not hold from item
    // to type and back.
    EXPECT_EQ(UserItemType(0), 20);
    EXPECT_EQ(UserItemType(3), 16);
    EXPECT_EQ(UserTypeItem(20), 1);
    EXPECT_EQ(UserTypeItem(18), 5);
}

// Runs the window with the real sensor rows instead of the fixture's default. The tests write ini
// entries first, then open the window, edit its controls and call update(); they keep their own
// pointer to the rows for calls the form has no control for, such as check() and rowResolution().
class SensorRowsTest : public SetupTest
{
protected:
    SensorRowsTest()
    {
        // The member's initializer has already run when the constructor body starts, so the window
        // and the test share the same object.
        realRows = sensorRows;
        ctx.core.gBaseCode = q("R");
        ctx.core.gBaseCode2 = q("S");
        // 82 and 83 are the character codes of R and S, the house codes set just above.
        setTemp(q("HouseCode"), q("82"));
        setTemp(q("HouseCode2"), q("83"));
    }
    void devices(const char *key, const char *value) { setIni("Vorlanta.ini", "Devices", q(key), q(value)); }
    void database(const char *key, const char *value) { setIni("Vorlanta.ini", "Database", q(key), q(value)); }
    void cals(const char *key, const char *value) { setIni("Vorlanta.ini", "Cals", q(key), q(value)); }
    QString ini(const char *section, const char *key) const
    {
        return host.ini(q("Vorlanta.ini"), q(section), q(key));
    }
    // The plug-in's running map from the files, then the window.
    SetupWindow &openRunning()
    {
        // Call it after the test has written its entries, since the map is read from the ini here.
        // Tests that compare rows with the running map need this; a plain open() is enough for
        // those that only look at what is shown.
        InitINIVariables(ctx);
        return open();
    }
    QString text(const QString &name) { return window->form().text(name); }

    std::shared_ptr<SetupSensorRows> sensorRows = std::make_shared<SetupSensorRows>(ctx);
};

TEST_F(SensorRowsTest, NoEntriesGiveEmptyRows)
{
    SetupWindow &w = open();
    const SetupForm &f = w.form();
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(f.text(m("VirtualDeviceId", i)), q("")) << i;
        EXPECT_EQ(sensorRows->rowResolution(i), q("0"));
    }
    // An empty analog row falls back to the first function, while an empty user row such as 97
    // shows the blank item.
    EXPECT_EQ(f.control(m("SensorFunction", 0)).items.value(f.index(m("SensorFunction", 0))), q("Temperature"));
    EXPECT_EQ(f.control(functionControl(97)).items.value(f.index(functionControl(97))), q(" "));
    EXPECT_FALSE(f.checked(m("isOutput", 0)));
    EXPECT_FALSE(f.visible(m("Mission", 0)));
    EXPECT_FALSE(f.enabled(m("Mission", 48)));
    for (qint16 c : ctx.sensors.SensorTypeCount)
        EXPECT_EQ(c, 0);
}

TEST_F(SensorRowsTest, RecordsFillTheirClassesInOrder)
{
    // The fields are device code, T05ID, bias, error count and resolution. Hence row 2 below shows
    // bias 1.5 and resolution 1, and its error count of 0 appears as an empty text.
    devices("28000001A2B3C410", "\"R5,97,1.5,0,1\"");
    database("R5", "\"Temp1,0,1\"");
    host.addDevice(q("R5"), q("Freezer"));
    host.device(q("R5"))->location = q("Garage");
    database("R10", "\"Temp10,0,1\"");
    database("R7", "\"Temp7,0,1\"");
    database("'7", "\"Quote,0,1\"");
    database("R40", "\"Odd,40,1\"");
    devices("28000009A2B3C410", "\"R9,97\"");          // two fields: no record
    // An empty value is still a record, unlike the two-field one above: it takes row 0 with its
    // key and no device code.
    devices("2800000AA2B3C410", "");                    // a record with only its key
    database("S20", "\"Volts,20,1\"");
    database("S16", "\"Custom,16,1\"");
    // For a relay or switch the third field is the polarity. Here it is 0, and the ;x behind it
    // does not disturb the reading.
    devices("12000002A2B3C405Y", "\"R60,00:5,0;x,0,0\""); // a relay, polarity 0
    database("R60", "\"tblR60,12,1\"");
    devices("12000003A2B3C405S", "\"R61,01:3,1,4,0\"");   // a switch, polarity 1
    database("R61", "\"tblR61,11,1\"");
    cals("R7", "\"2.5;0.2\"");
    SetupWindow &w = open();
    ASSERT_TRUE(w.loadComplete()) << logLines().join('\n').toStdString();
    const SetupForm &f = w.form();
    // Row 0: the sensor without device code (type 0, first), then R5 < R7 < R10, then '7 (R40 counts as type 0).
    QStringList codes;
    for (int i = 0; i < 7; ++i)
        codes << f.text(m("VirtualDeviceId", i));
    // The order is that of the padded codes: the row without code, then --107, R05, R07, R10 and
    // R40. Compared as plain text, R10 and R40 would come before R5.
    EXPECT_EQ(codes, (QStringList{q(""), q("'7"), q("R5"), q("R7"), q("R10"), q("R40"), q("")}));
    EXPECT_EQ(f.text(m("SensorID", 0)), q("2800000AA2B3C410"));
    EXPECT_EQ(f.text(m("DatabaseId", 2)), q("Temp1"));
    EXPECT_EQ(f.text(m("bias", 2)), q("1.5"));
    EXPECT_EQ(f.text(m("ErrorCount", 2)), q(""));
    EXPECT_EQ(f.text(m("SensorName", 2)), q("Garage Freezer"));
    EXPECT_EQ(sensorRows->rowResolution(2), q("1"));
    // R7 has no entry in [Devices], so there is no bias field to read and the text comes from
    // [Cals], the part after the semicolon included.
    EXPECT_EQ(f.text(m("bias", 3)), q("2.5;0.2")); // a device without sensor key: its [Cals] value, whole
    EXPECT_TRUE(logLines().contains(q("Sensor R40 has an out of range type value of 40")));
    EXPECT_EQ(ctx.sensors.SensorTypeCount[0], 5);
    // User rows from 97 down; discrete rows from 49 up.
    EXPECT_EQ(f.text(m("VirtualDeviceId", 97)), q("S16"));
    EXPECT_EQ(f.control(functionControl(97)).items.value(f.index(functionControl(97))), q("User1"));
    EXPECT_EQ(f.text(m("VirtualDeviceId", 96)), q("S20"));
    EXPECT_EQ(f.control(functionControl(96)).items.value(f.index(functionControl(96))), q("Voltage"));
    // The switch R61 precedes the relay R60, although its code is higher. The check boxes of the
    // discrete rows count from 0, so isOutput 0 belongs to row 49 and isOutput 1 to row 50.
    EXPECT_EQ(f.text(m("VirtualDeviceId", 49)), q("R61"));
    EXPECT_FALSE(f.checked(m("isOutput", 0)));
    EXPECT_TRUE(f.checked(m("ReversePolarity", 0)));
    EXPECT_EQ(f.text(m("T05ID", 49)), q("01:3"));
    EXPECT_EQ(f.text(m("ErrorCount", 49)), q("4"));
    EXPECT_EQ(f.text(m("VirtualDeviceId", 50)), q("R60"));
    EXPECT_TRUE(f.checked(m("isOutput", 1)));
    EXPECT_FALSE(f.checked(m("ReversePolarity", 1)));
    EXPECT_EQ(f.text(m("T05ID", 50)), q("")); // "00:" board tags are not shown
}

TEST_F(SensorRowsTest, RecordsBeyondTheRowsAreCountedAndKept)
{
    // Fifty temperature entries meet 49 analog rows, 0 to 48. R049 takes the last one and R050 is
    // left over; R999, whose type 19 is given no row either, makes it two entries that cannot be
    // shown.
    for (int n = 1; n <= 50; ++n)
        database(qPrintable(QStringLiteral("R%1").arg(n, 3, 10, QLatin1Char('0'))),
                 qPrintable(QStringLiteral("\"F%1,0,1\"").arg(n)));
    database("R999", "\"Thermo,19,1\"");
    SetupWindow &w = openRunning();
    EXPECT_EQ(w.form().text(m("VirtualDeviceId", 48)), q("R049"));
    EXPECT_TRUE(logLines().contains(q("2 sensor map entries cannot be shown in the setup window and are kept as they are")))
        << logLines().join('\n').toStdString();
    // A row given a kept entry's field or code is refused.
    w.form().setText(m("DatabaseId", 0), q("F50"));
    // Typed in lower case to show that a clash with the kept R999 is found whatever the case.
    w.form().setText(m("VirtualDeviceId", 1), q("r999"));
    const QStringList problems = sensorRows->check(w.form());
    ASSERT_GE(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_EQ(problems[0], q("All database fields must be unique in the map between virtual devices to database field, "
                             "problem field(s) are F50"));
    EXPECT_TRUE(problems.join('\n').contains(q("R999"))) << problems.join('\n').toStdString();
    // Untouched, the kept entries survive an Update with their devices.
    w.form().setText(m("DatabaseId", 0), q("F1"));
    w.form().setText(m("VirtualDeviceId", 1), q("R002"));
    // The kept entries get devices only now, so that the Update has something it could wrongly
    // remove: a code on no row must not be taken for a row the user emptied.
    host.addDevice(q("R999"));
    host.addDevice(q("R050"));
    w.update();
    EXPECT_EQ(ini("Database", "R999"), q("\"Thermo,19,1\""));
    EXPECT_EQ(ini("Database", "R050"), q("\"F50,0,1\""));
    EXPECT_NE(host.device(q("R999")), nullptr);
    EXPECT_NE(host.device(q("R050")), nullptr);
}

TEST_F(SensorRowsTest, CheckRefusesDuplicatesAndBadNamesBeforeAnythingIsWritten)
{
    // Only the field name is quoted here, while the two entries below quote the whole value. Both
    // forms have to load.
    database("R1", "\"Out_Temp\",0,1");
    database("R2", "\"Attic,0,1\"");
    database("R3", "\"Cellar,0,1\"");
    SetupWindow &w = openRunning();
    SetupForm &f = w.form();
    // The space is turned into an underscore and the comparison ignores case, so rows 0, 1 and 2
    // all carry the same field. The message fits one name per clashing pair: rows 0 and 1 give
    // Out_Temp, 0 and 2 give Out_Temp again, 1 and 2 give out_temp.
    f.setText(m("DatabaseId", 0), q("Out Temp"));
    f.setText(m("DatabaseId", 1), q("out_temp"));
    f.setText(m("DatabaseId", 2), q("out_temp"));
    // r1 repeats the code of row 0 in another case, bad-name holds a character a field may not
    // have, and R1234 below has too many digits for a code.
    f.setText(m("VirtualDeviceId", 5), q("r1"));
    f.setText(m("DatabaseId", 5), q("bad-name"));
    f.setText(m("VirtualDeviceId", 6), q("R1234"));
    f.setText(m("DatabaseId", 6), q("Other"));
    host.savedIni.clear();
    w.update();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
    // All the problems arrive in a single message, one per line, so the user can correct them in
    // one go.
    ASSERT_EQ(prompter->messages.size(), 1);
    const QStringList lines = prompter->messages[0].split('\n');
    EXPECT_EQ(lines[0], q("All database fields must be unique in the map between virtual devices to database field, "
                          "problem field(s) are Out_Temp,Out_Temp,out_temp"));
    EXPECT_TRUE(prompter->messages[0].contains(q("r1"))) << prompter->messages[0].toStdString();
    EXPECT_TRUE(prompter->messages[0].contains(q("bad-name")));
    EXPECT_TRUE(prompter->messages[0].contains(q("R1234")));
    EXPECT_EQ(f.text(m("DatabaseId", 0)), q("Out_Temp")); // the window stays with every edit
    EXPECT_FALSE(w.unloaded());
}

TEST_F(SensorRowsTest, ReaddressingCreatesTheNewDeviceAndRemovesTheOld)
{
    devices("28000001A2B3C410", "\"R5,97,0,0,0\"");
    database("R5", "\"Temp1,0,1\"");
    host.addDevice(q("R5"), q("Freezer"));
    host.device(q("R5"))->location = q("Garage");
    database("R8", "\"Csv8,0,1\"");
    host.addDevice(q("R8"), q("Csv"));
    SetupWindow &w = openRunning();
    // Makes R8 a column of a delimited file, again in the other case. This use outside the sensor
    // map is what keeps its device alive when the row is cleared.
    ctx.settings.CSVColumnCount[0] = 1;
    ctx.settings.CSVVirtualDevice[0][0] = q("r8");
    SetupForm &f = w.form();
    ASSERT_EQ(f.text(m("VirtualDeviceId", 0)), q("R5"));
    f.setText(m("VirtualDeviceId", 0), q("R6"));
    f.setText(m("VirtualDeviceId", 1), QString()); // R8 cleared: its device is a delimited-file column
    w.update();
    // The new device takes over name and location from the old one, so the copy has to be made
    // before R5 is removed.
    ASSERT_NE(host.device(q("R6")), nullptr) << logLines().join('\n').toStdString();
    EXPECT_EQ(host.device(q("R6"))->name, q("Freezer"));
    EXPECT_EQ(host.device(q("R6"))->location, q("Garage"));
    EXPECT_TRUE(logLines().contains(q("Reassigning Garage Freezer to R6")));
    EXPECT_EQ(host.device(q("R5")), nullptr);
    EXPECT_TRUE(logLines().contains(q("Removing virtual device R5, datababase field Temp1 left in database")));
    EXPECT_NE(host.device(q("R8")), nullptr);
    EXPECT_EQ(ini("Database", "R6"), q("\"Temp1,0,1\""));
    EXPECT_TRUE(ini("Database", "R5").isNull()) << "the emptied row's entry is taken out";
    // Only the code changes: the stored T05ID stays (the row shows its port).
    EXPECT_EQ(ini("Devices", "28000001A2B3C410"), q("\"R6,97,0,,0\""));
    // After the re-read the sensor maps to the same field under its new code.
    EXPECT_EQ(ctx.sensors.LoggedSensorList.SensorDeviceCode.indexOf(q("R6")) >= 0, true);
}

TEST(SensorMapPlan, DevicesKeysAreReletteredAndTwinsDeleted)
{
    // The plan is built from plain inputs, without a window, files or a database. The result is a
    // list of operations, so the tests can read what an Update would do and in which order.
    SensorMapInputs in;
    in.rows = QList<SensorRowValue>(kRows);
    in.gBaseCode = q("R");
    // Type 6 asks for the letter H and the key has none: the bare key is deleted and the record
    // moves to the key with H. The next row is the reverse case, a temperature whose key still
    // ends in H.
    in.rows[0] = row("R1", "Hum", "26000006A2B3C405", "97", "1.5");
    in.rows[0].analogType = 6;
    in.rows[1] = row("R2", "Temp", "26000007A2B3C405H", "", "0");
    in.rows[1].analogType = 0;
    // The box says output, so the S in the key becomes Y; the digit behind the letter stays,
    // giving Y2.
    in.rows[49] = row("R60", "tblR60", "12000002A2B3C405S2", "", "");
    in.rows[49].isOutput = true;
    // Here the two sections differ. [Database] gets type 11 because Q is not the base house code,
    // while the [Devices] key follows the box, keeps its Y and has its S twin deleted.
    in.rows[50] = row("Q61", "tblQ61", "12000003A2B3C405Y", "", "");
    in.rows[50].isOutput = true;
    const SensorMapPlan plan = BuildSensorMapPlan(in);
    QStringList writes;
    // Collects the writes of both lists in plan order, so the comparison below also fixes the
    // order of writing and deleting. The value "deleted" is what the plan stores for a key that
    // has to go.
    for (const MapOp &op : plan.databaseEntries + plan.devicesAndRenames)
        if (op.kind == MapOp::Kind::Write)
            writes << op.section + '|' + op.key + '=' + op.value;
    const QStringList expected{
        q("Database|R1=\"Hum,6,1\""), q("Database|R2=\"Temp,0,1\""), q("Database|R60=\"tblR60,12,1\""),
        q("Database|Q61=\"tblQ61,11,1\""), // another house code: a switch whatever the box says
        q("Devices|26000006A2B3C405=deleted"), q("Devices|26000006A2B3C405H=\"R1,97,1.5,,\""),
        q("Devices|26000007A2B3C405H=deleted"), q("Devices|26000007A2B3C405=\"R2,,0,,\""),
        q("Devices|12000002A2B3C405Y2=\"R60,,0,,\""), q("Devices|12000002A2B3C405S2=deleted"),
        q("Devices|12000003A2B3C405Y=\"Q61,,0,,\""), q("Devices|12000003A2B3C405S=deleted")};
    EXPECT_EQ(writes, expected);
}

TEST(SensorMapPlan, OtherWeatherPluginDevices)
{
    for (const bool use : {true, false}) {
        SensorMapInputs in;
        in.rows = QList<SensorRowValue>(kRows);
        in.gBaseCode2 = q("S");
        in.nimbrixHouseCode = q("N");
        in.nimbrixSiteCount = 2;
        in.useNimbrix = use;
        in.averageSites = true;
        // Names two devices alike and a third with a name no field may have. Any other code gives
        // nullopt, meaning that no such device exists, and yields no operation.
        in.stationName = [](const QString &code) -> std::optional<QString> {
            if (code == q("N1") || code == q("N21"))
                return q("Out Temp");
            if (code == q("N2"))
                return q("bad-name");
            return std::nullopt;
        };
        QStringList writes;
        // Operations of every kind are listed, so the refusal of N2 appears as a line with an
        // empty key: it is a message, not an entry.
        for (const MapOp &op : BuildSensorMapPlan(in).databaseEntries)
            writes << op.key + '=' + op.value;
        if (use)
            EXPECT_EQ(writes, (QStringList{q("N1=\"OutTemp,0,1\""),
                                           q("=Nimbrix device N2 name bad-name is not a valid database field; not mapped"),
                                           q("N21=\"OutTemp,0,1\""), q("S71=\"AvgOutTemp,0,1\"")}));
        else
            EXPECT_EQ(writes, (QStringList{q("N1=\"\""), q("N2=\"\""), q("N21=\"\""), q("S71=\"\"")}));
    }
}

TEST(SensorMapPlan, SwappedFieldsAreOneBatchAndAllowed)
{
    SensorMapInputs in;
    in.rows = QList<SensorRowValue>(kRows);
    in.rows[0].code = q("R1");
    in.rows[0].field = q("Beta");
    in.rows[1].code = q("R2");
    in.rows[1].field = q("Alpha");
    // The running map before the edit: each code still has the field the other row now asks for.
    in.logged = {{q("R1"), q("Alpha")}, {q("R2"), q("Beta")}};
    in.shownCodes = {q("R1"), q("R2")};
    QStringList renames;
    for (const MapOp &op : BuildSensorMapPlan(in).devicesAndRenames)
        if (op.kind == MapOp::Kind::Rename)
            renames << op.a + "->" + op.b;
    // Both renames must be carried out together; run one after the other, the first would meet a
    // column that still exists.
    EXPECT_EQ(renames, (QStringList{q("Alpha->Beta"), q("Beta->Alpha")}));
    const auto existing = [](const QString &name, bool) {
        return name == q("Alpha") || name == q("Beta") || name == q("Gamma");
    };
    // Alpha and Beta exist, yet both are given up in the same save, so they count as free targets.
    EXPECT_TRUE(CheckSensorMap(in, existing).isEmpty());
    // Gamma exists and no row gives it up, so R2's move from Beta is refused. R1's move to Delta
    // is fine, and for that reason only one problem is reported.
    in.rows[1].field = q("Gamma"); // onto a column that stays
    in.rows[0].field = q("Delta");
    EXPECT_EQ(CheckSensorMap(in, existing),
              QStringList{q("Beta cannot be renamed to Gamma: that name exists in the database")});
}

// A field the running map gives two codes: the row that gives it up while
// the other keeps it renames nothing (its new column is made empty), and
// of rows that all give it up only the row of the code whose device wrote
// the history renames it, whichever row comes first; with no such code
// among them none does.
TEST(SensorMapPlan, AFieldGivenUpThatAnotherRowKeepsIsNotRenamed)
{
    // r1Field and r2Field are the fields typed for R1 and R2, which both had Alpha before. holder
    // is the code said to have written the history, and renames is what the plan should then
    // contain.
    struct Case
    {
        const char *name;
        const char *r1Field;
        const char *r2Field;
        const char *holder;
        bool known; // the holder's device is known to have written it
        QStringList renames;
    };
    const QList<Case> cases{
        {"secondGivesItUp", "Alpha", "Own", "R1", true, {}},
        {"firstGivesItUp", "Own", "Alpha", "R1", true, {}},
        {"bothGiveItUpFirstWroteIt", "One", "Two", "R1", true, {q("Alpha->One")}},
        {"bothGiveItUpSecondWroteIt", "One", "Two", "R2", true, {q("alpha->Two")}},
        {"bothGiveItUpNeitherWroteIt", "One", "Two", "R9", true, {}},
        {"bothGiveItUpWriterNotKnown", "One", "Two", "R1", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SensorMapInputs in;
        in.rows = QList<SensorRowValue>(kRows);
        in.rows[0].code = q("R1");
        in.rows[0].field = q(c.r1Field);
        in.rows[1].code = q("R2");
        in.rows[1].field = q(c.r2Field);
        // The same field in two spellings, with the holder filed under a third in capitals below:
        // sharing has to be recognised without regard to case.
        in.logged = {{q("R1"), q("Alpha")}, {q("R2"), q("alpha")}};
        in.shownCodes = {q("R1"), q("R2")};
        in.holders = {{q("ALPHA"), FieldHolder{q(c.holder), c.known}}};
        QStringList renames;
        for (const MapOp &op : BuildSensorMapPlan(in).devicesAndRenames)
            if (op.kind == MapOp::Kind::Rename)
                renames << op.a + "->" + op.b;
        EXPECT_EQ(renames, c.renames);
        // The existing Alpha must not raise a problem in any of the cases, also where one row
        // keeps it and the other moves to a new column.
        EXPECT_TRUE(CheckSensorMap(in, [](const QString &name, bool) { return name == q("Alpha"); }).isEmpty());
    }
}

// The note on a field two rows share says where its history goes when
// both give it up: with the code whose device wrote it only when that is
// known; else that it stays where it is.
TEST(SensorMapPlan, TheSharedFieldNoteSaysWhereTheHistoryGoesTruly)
{
    const struct
    {
        // The text in says need only be contained in the note. The last case therefore asks for
        // just the beginning of the sentence used in the guessed one.
        const char *name;
        FieldHolder holder;
        const char *says;
    } cases[] = {
        {"known", {q("R2"), true}, "given up by every row, its history goes with R2, whose device wrote it"},
        {"guessed", {q("R1"), false},
         "given up by every row, the field stays in the database with its history and each row gets a new, empty column"},
        {"none", {}, "given up by every row, the field stays in the database with its history"},
    };
    for (const auto &c : cases) {
        SensorMapInputs in;
        in.rows = QList<SensorRowValue>(kRows);
        in.rows[0].code = q("R1");
        in.rows[0].field = q("Alpha");
        in.rows[1].code = q("R2");
        in.rows[1].field = q("Alpha");
        in.logged = {{q("R1"), q("Alpha")}, {q("R2"), q("Alpha")}};
        in.shownCodes = {q("R1"), q("R2")};
        // Without a code no holder is entered at all, which is a different input from a holder
        // that is present but not known for certain.
        if (!c.holder.code.isEmpty())
            in.holders = {{q("ALPHA"), c.holder}};
        const QString notes = DuplicateFieldNotes(in).join('\n');
        EXPECT_TRUE(notes.contains(QLatin1String(c.says))) << c.name << ": " << notes.toStdString();
        // A guess must not be presented as a fact: the wording that names a writer is allowed only
        // when the holder is known.
        if (!c.holder.known) {
            EXPECT_FALSE(notes.contains(q("whose device wrote it"))) << c.name << ": " << notes.toStdString();
        }
    }
}

// A type left as the window showed it keeps the key the file gives, its
// letter edited by hand included; a type chosen anew takes its letter.
TEST(SensorMapPlan, AnUntouchedTypeKeepsTheStoredKey)
{
    const QString value = q("\"R42,97,,,\"");
    // H is the letter of humidity, type 6. Type 8 keeps it only because it equals loadedType; type
    // 6 needs no change as the letter already fits; type 0 has no letter, so the record moves to
    // the bare key and the old key is deleted.
    const QList<std::pair<int, QStringList>> cases{
        {8, {q("26AA000000000001H=") + value}}, // left as shown: Barometer, by [Database]
        {6, {q("26AA000000000001H=") + value}}, // Humidity chosen
        {0, {q("26AA000000000001H=deleted"), q("26AA000000000001=") + value}}, // Temperature chosen
    };
    for (const auto &[type, expected] : cases) {
        SCOPED_TRACE(type);
        SensorMapInputs in;
        in.rows = QList<SensorRowValue>(kRows);
        in.rows[0] = row("R42", "tBaro", "26AA000000000001H", "97", "");
        // The type the window showed on loading. The plan compares analogType with it to tell an
        // untouched row from one whose type was chosen anew.
        in.rows[0].loadedType = 8;
        in.rows[0].analogType = type;
        QStringList writes;
        for (const MapOp &op : BuildSensorMapPlan(in).devicesAndRenames)
            if (op.kind == MapOp::Kind::Write && op.section == u"Devices")
                writes << op.key + '=' + op.value;
        EXPECT_EQ(writes, expected);
    }
}

TEST_F(SensorRowsTest, CalibrationsOfDevicesOnNoAnalogRowSurvive)
{
    // R7 has no sensor key and S20 sits on a user row. Neither has a [Devices] record to hold its
    // calibration, so an Update that dropped the [Cals] entries would lose the values for good.
    database("R7", "\"Temp7,0,1\"");
    cals("R7", "\"2.5;0.2\"");
    database("S20", "\"Volts,20,1\"");
    cals("S20", "\"1.1\"");
    SetupWindow &w = openRunning();
    w.update();
    EXPECT_EQ(ini("Cals", "R7"), q("\"2.5;0.2\""));
    EXPECT_EQ(ini("Cals", "S20"), q("\"1.1\""));
}

TEST_F(SensorRowsTest, MissionClickChoosesTheRowAndTheMissionWindowWritesItsCaption)
{
    database("R5", "\"Temp5,0,1\"");
    SetupWindow &w = open();
    // Typed after loading, so the click has to take the key from the form and not from the records
    // that filled it.
    w.form().setText(m("SensorID", 0), q("41000001A2B3C4Q"));
    sensorRows->missionClick(w.form(), 0);
    EXPECT_EQ(ctx.setup.MissionSensorKey, q("41000001A2B3C4Q"));
    EXPECT_EQ(ctx.setup.MissionDeviceCode, q("R5"));
    EXPECT_EQ(ctx.setup.MissionRow, 0);
    // The click opens a top-level window that would outlive the test. It is found by class name,
    // and deleteLater puts off the deletion until events are processed.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("MissionControl"))
            top->deleteLater();
    w.setT05IDCaption(0, q("1;2;3"));
    EXPECT_EQ(w.form().text(m("T05ID", 0)), q("1;2;3"));
}

TEST(SensorMapPlan, DebugLinesOnlyWithTheSpecialDebugLog)
{
    SensorMapInputs in;
    in.rows = QList<SensorRowValue>(kRows);
    in.rows[0] = row("R1", "Alpha", "", "", "");
    // R2 is in the running map and was shown, but no row has it any more. That makes it an emptied
    // row, the case the Clearing line reports.
    in.logged = {{q("R1"), q("Alpha")}, {q("R2"), q("Beta")}};
    in.shownCodes = {q("R1"), q("R2")};
    in.gBaseCode2 = q("S");
    for (const bool debug : {false, true}) {
        in.debugLog2 = debug;
        QStringList lines;
        // Only log operations marked as debug are collected; other log lines may be in the plan
        // with either setting.
        for (const MapOp &op : BuildSensorMapPlan(in).devicesAndRenames)
            if (op.kind == MapOp::Kind::Log && op.debug)
                lines << op.value;
        if (!debug) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        // Row 0 against entry 0 of the running map: first the device code on both sides, then the
        // field on both sides.
        EXPECT_EQ(lines.first(), q("0/0 DC:R1=R1 | DB:Alpha=Alpha"));
        EXPECT_TRUE(lines.contains(q("SensorDeviceCode(1)=R2, NimbrixHouseCode=,gBaseCode2=S")));
        EXPECT_TRUE(lines.contains(q("Clearing 1|R2")));
    }
}

// Every row emptied: an entry no row showed stays, and so does one the
// second phase writes again (the other weather plug-in's element and its
// average, while its devices exist); any other emptied row's entry goes,
// a code at unit 70 or above of the second house included.
TEST(SensorMapPlan, UnshownEntriesAndThoseWrittenAgainAreNotRemoved)
{
    for (const bool stationsExist : {true, false}) {
        SCOPED_TRACE(stationsExist);
        SensorMapInputs in;
        in.rows = QList<SensorRowValue>(kRows);
        in.gBaseCode2 = q("S");
        in.nimbrixHouseCode = q("N");
        in.nimbrixSiteCount = 2;
        in.averageSites = true;
        in.useNimbrix = true;
        // In the other round stationName is left unset, which has to work like a station without
        // any devices.
        if (stationsExist)
            in.stationName = [](const QString &code) -> std::optional<QString> {
                if (code == u"N3")
                    return q("Gust");
                if (code == u"N25")
                    return q("Wind");
                return std::nullopt;
            };
        // n3 is in lower case here and in capitals in shownCodes below, so the two lists must be
        // matched without regard to case.
        in.logged = {{q("S75"), q("AvgWind")}, {q("n3"), q("Gust")}, {q("R21"), q("Volts2")}, {q("R4"), q("Gone")}};
        in.shownCodes = {q("S75"), q("N3"), q("R4")}; // R21 (a Voltage2) had no row
        QStringList removed, takenOut;
        for (const MapOp &op : BuildSensorMapPlan(in).devicesAndRenames) {
            if (op.kind == MapOp::Kind::RemoveDevice)
                removed << op.key;
            if (op.kind == MapOp::Kind::Remove)
                takenOut << op.section + QLatin1Char(' ') + op.key;
        }
        const QStringList allRemoved{q("S75"), q("n3"), q("R4")};
        const QStringList allOut{q("Database S75"), q("Database N3"), q("Database R4")};
        // While the stations exist, N3 is written again as Gust, and N25, element 5 of the second
        // site, brings back its average at unit 70 + 5, S75. That leaves R4 as the only one to go.
        // R21 is in neither result, since no row had shown it.
        EXPECT_EQ(removed, stationsExist ? QStringList{q("R4")} : allRemoved);
        EXPECT_EQ(takenOut, stationsExist ? QStringList{q("Database R4")} : allOut);
    }
}

TEST_F(SensorRowsTest, ASettingsLoadDuringTheMessageRunsKeepsTheClaimsOfTheSecondPhase)
{
    devices("28000001A2B3C410", "\"R5,97,0,0,0\"");
    database("R5", "\"Temp1,0,1\"");
    host.addDevice(q("R5"), q("Freezer"));
    SetupWindow &w = openRunning();
    w.form().setText(m("VirtualDeviceId", 0), q("R6"));
    // The hook runs while update() lets events through, so the running map is replaced in the
    // middle of the save. From then on it lists R6 and no longer R5; if the emptied codes were
    // looked up only after that, R5's device and entry would both be left behind.
    duringPump = [this] {
        if (pumps == 3) // a web page saved the settings meanwhile: the list now holds R6
            InitINIVariables(ctx);
    };
    w.update();
    EXPECT_EQ(host.device(q("R5")), nullptr) << logLines().join('\n').toStdString();
    EXPECT_TRUE(ini("Database", "R5").isNull()) << "the emptied row's entry is taken out";
}

// What Update refuses on a row: a weight out of range typed in Cal / Avg, a
// move onto a code the plug-in keeps for its own devices. The window says
// why, writes nothing and stays with what was typed; a row loaded so (what
// runs) is not refused.
TEST_F(SensorRowsTest, AWeightOutOfRangeAndACodeOfThePluginsOwnAreRefused)
{
    // Each case types one value into one control of row 0 and expects one exact line. In 0;3 the
    // part before the semicolon is the Cal and the 3 is the weight, above the limit of 1; in
    // 1.5;-1 the Cal is fine and only the weight is refused.
    const struct
    {
        const char *name;
        const char *control; // on row 0
        const char *typed;
        const char *words;
    } cases[] = {
        {"weight above 1", "bias", "0;3",
         "Cal / Avg \"0;3\" of 28000001A2B3C410: the Avg after \";\" is not a number from 0 to 1, a device code or empty"},
        {"negative weight", "bias", "1.5;-1",
         "Cal / Avg \"1.5;-1\" of 28000001A2B3C410: the Avg after \";\" is not a number from 0 to 1, a device code or empty"},
        {"status device", "VirtualDeviceId", "R61",
         "Virtual Device R61 of 28000001A2B3C410: kept by the plug-in for its status device \"DS9097 Error Count\""},
        {"status device in lower case", "VirtualDeviceId", "r63",
         "Virtual Device r63 of 28000001A2B3C410: kept by the plug-in for its status device \"Sensor Error Count\""},
        {"version device", "VirtualDeviceId", "S64", "Virtual Device S64 of 28000001A2B3C410: kept by the plug-in for its version device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        devices("28000001A2B3C410", "\"R5,97,0;7,0,0\""); // a stored weight of 7 runs: not refused when left
        database("R5", "\"Temp1,0,1\"");
        SetupWindow &w = openRunning();
        SetupForm &f = w.form();
        ASSERT_EQ(f.text(m("bias", 0)), q("0;7"));
        f.setText(m(c.control, 0), q(c.typed));
        // Opening the window may already have saved or reported something. Both records are
        // emptied so that what follows counts only the Update.
        host.savedIni.clear();
        prompter->messages.clear();
        w.update();
        EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_TRUE(prompter->messages[0].split('\n').contains(q(c.words))) << prompter->messages[0].toStdString();
        EXPECT_EQ(f.text(m(c.control, 0)), q(c.typed)); // the window stays with what was typed
        EXPECT_FALSE(w.unloaded());
    }
}
