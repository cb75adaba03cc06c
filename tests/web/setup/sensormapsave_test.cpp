// The Sensors page and its save on the fake host: the page, the sort, the
// saved map, the device upkeep and every refusal.
#include "setupfixture.h"

#include <QRegularExpression>

#include "sensors/readings.h"
#include "web/setup/sensormapsave.h"
#include "web/setup/sensorrecordset.h"
#include "web/setup/sensorspage.h"

using namespace websetup;

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kThermo = QStringLiteral("28AA000000000001");
const QString kSwitch = QStringLiteral("12AA000000000002S");

class SensorsPageTest : public SetupPageTest
{
protected:
    SensorsPageTest()
    {
        ctx.settings.TemperatureHouse = QStringLiteral("R");
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        set(QStringLiteral("Devices"), kThermo, QStringLiteral("\"R5,97,0.5;2,0,0\""));
        set(QStringLiteral("Database"), QStringLiteral("R5"), QStringLiteral("\"Outdoor,0,1\""));
        set(QStringLiteral("Devices"), kSwitch, QStringLiteral("\"R6,97,0,4,0\""));
        set(QStringLiteral("Database"), QStringLiteral("R6"), QStringLiteral("\"Door,11,1\""));
        set(QStringLiteral("Database"), QStringLiteral("N1"), QStringLiteral("\"Rain,4,1\""));
        set(QStringLiteral("Database"), QStringLiteral("R7"), QStringLiteral("\"Garage,0,1\""));
        set(QStringLiteral("Cals"), QStringLiteral("R7"), QStringLiteral("\"0.5;2\""));
        addDevice(QStringLiteral("R5"), QStringLiteral("Yard"), QStringLiteral("Out"));
        addDevice(QStringLiteral("R6"), QStringLiteral("Hall"), QStringLiteral("Door"));
        addDevice(QStringLiteral("R7"), QStringLiteral("Garage"), QStringLiteral("Temp"));
        addDevice(QStringLiteral("N1"), QStringLiteral("Roof"), QStringLiteral("Rain"), QStringLiteral("Nimbrix"));
        slot(kThermo, QStringLiteral("97"), QStringLiteral("COM3"));
    }

    void set(const QString &section, const QString &key, const QString &value) { host.setIni(kIni, section, key, value); }
    QString ini(const QString &section, const QString &key) const { return host.ini(kIni, section, key); }
    void addDevice(const QString &code, const QString &location, const QString &name,
                   const QString &owner = QStringLiteral("Vorlanta"))
    {
        host.addDevice(code, name, owner);
        host.device(code)->location = location;
    }
    void slot(const QString &key, const QString &t05, const QString &port)
    {
        SensorTable &l = ctx.sensors.SensorList;
        l.resetToSpare();
        l.SerialNumber[0] = key;
        l.SensorT05ID[0] = t05;
        l.SensorPort[0] = port;
        l.appendSpare();
    }

    QString view() { return m_html = request(StatusPage); }

    // The form as the last view shows it, to be edited by row and posted.
    using Form = QMap<QString, QString>;
    Form shownForm()
    {
        Form f{{QStringLiteral("clientvalue"), QStringLiteral("yes")},
               {QStringLiteral("clientinput"), QString()},
               {QStringLiteral("Save"), QStringLiteral("Save Setup Changes")}};
        const SensorRecordset &t = *ctx.setupPages.SensorTable;
        f.insert(shownMap().first, shownMap().second);
        for (const SensorRow &r : t.rows) {
            const QString k = QString::number(r.Key);
            f.insert(QStringLiteral("SensorName") + k, r.SensorName);
            f.insert(QStringLiteral("SensorType") + k, ctx.sensors.SensorTypeName.at(r.SensorType));
            f.insert(QStringLiteral("DeviceID") + k, UnescapeDeviceID(r.DeviceID));
            f.insert(QStringLiteral("Database") + k, r.Database);
            if (r.SensorType == 11 || r.SensorType == 12) {
                if (r.Reverse == 1)
                    f.insert(QStringLiteral("Reverse") + k, QStringLiteral("1"));
            } else {
                f.insert(QStringLiteral("Calc") + k, r.Calc);
                f.insert(QStringLiteral("Avg") + k, r.Avg);
                if (r.SensorType == 0 && r.Resolution == 1)
                    f.insert(QStringLiteral("Resolution") + k, QStringLiteral("1"));
            }
        }
        return f;
    }
    // The Key of the row of a sensor key or device code ("" for the empty row).
    QString keyOf(const QString &sensorOrCode)
    {
        for (const SensorRow &r : ctx.setupPages.SensorTable->rows) {
            if ((!sensorOrCode.isEmpty() && (r.SensorID == sensorOrCode || r.DeviceID == sensorOrCode))
                || (sensorOrCode.isEmpty() && r.SensorID.isEmpty() && r.DeviceID.isEmpty()))
                return QString::number(r.Key);
        }
        ADD_FAILURE() << "no row " << qPrintable(sensorOrCode);
        return QString();
    }
    QString post(const Form &f) { return m_html = request(StatusPage, f); }
    // The hidden field that names the map the last page showed.
    std::pair<QString, QString> shownMap() const
    {
        static const QRegularExpression field(QStringLiteral("<input type='hidden' name='(Generation|ShownMap)' value='([^']*)'>"));
        const auto m = field.match(m_html);
        return {m.captured(1), m.captured(2)};
    }
    QString m_html; // the last page
    // Whether the page marks the control of that name as refused.
    static bool markedIn(const QString &html, const QString &name)
    {
        const qsizetype at = html.indexOf(QStringLiteral("name='") + name + QLatin1Char('\''));
        const qsizetype end = html.indexOf(QLatin1Char('>'), at);
        return at >= 0 && QStringView(html).mid(at, end - at).contains(QLatin1String("aria-invalid='true'"));
    }

    // A post that must be refused: nothing written, no device touched.
    void expectRefused(const Form &f, const QString &logged)
    {
        const QStringList before = host.savedIni;
        const int devices = host.deviceTotal();
        const QString html = post(f);
        EXPECT_EQ(host.savedIni, before);
        EXPECT_EQ(host.deviceTotal(), devices);
        EXPECT_EQ(host.device(QStringLiteral("R5"))->name, QStringLiteral("Out"));
        bool found = false;
        for (const QString &l : logTexts())
            found |= l.startsWith(QStringLiteral("Sensor Changes not accepted: ")) && l.contains(logged);
        EXPECT_TRUE(found) << qPrintable(logTexts().join(QLatin1Char('\n')));
        EXPECT_TRUE(html.contains(QStringLiteral("Sensor Changes not accepted: ")));
    }
};

TEST_F(SensorsPageTest, ViewShowsEveryRowAndTheEmptyRow)
{
    const QString html = view();
    const SensorRecordset &t = *ctx.setupPages.SensorTable;
    EXPECT_EQ(t.rows.size(), 5); // two sensors, R7, N1, the empty row
    EXPECT_TRUE(t.complete);
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='hidden' name='ShownMap' value='%1'>").arg(t.fingerprint)));
    EXPECT_TRUE(html.contains(QStringLiteral("<form name='control' method='post' action='/Temperature.asp'>"
                                             "<input type='hidden' name='page' value='sensor'>")));
    EXPECT_TRUE(html.contains(QStringLiteral("value='Yard Out' size='25'>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected='Switch'>Switch</option>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<option selected='Delete Sensor'>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</tr></table></form></small></center></div></body></html>")));
    // Sorted by SensorID: the device rows (empty key) first, then the switch,
    // then the thermometer.
    EXPECT_LT(html.indexOf(kSwitch), html.indexOf(kThermo));
    EXPECT_EQ(t.rows.last().SensorID, kThermo);
}

TEST_F(SensorsPageTest, NameTwiceSortsUpThenDown)
{
    view();
    post({{QStringLiteral("clientvalue"), QStringLiteral("yes")}, {QStringLiteral("Name"), QStringLiteral("Name")}});
    EXPECT_EQ(ini(QStringLiteral("General"), QStringLiteral("StatusSortKey")), QStringLiteral("\"SensorName\""));
    EXPECT_EQ(ini(QStringLiteral("General"), QStringLiteral("StatusSortDirection")), QStringLiteral("\"\""));
    const auto &rows = ctx.setupPages.SensorTable->rows;
    EXPECT_EQ(rows.first().SensorName, QString());                  // the empty row
    EXPECT_EQ(rows.last().SensorName, QStringLiteral("Yard Out"));
    post({{QStringLiteral("clientvalue"), QStringLiteral("yes")}, {QStringLiteral("Name"), QStringLiteral("Name")}});
    EXPECT_EQ(ini(QStringLiteral("General"), QStringLiteral("StatusSortDirection")), QStringLiteral("\"DESC\""));
    EXPECT_EQ(ctx.setupPages.SensorTable->rows.first().SensorName, QStringLiteral("Yard Out"));
    post({{QStringLiteral("clientvalue"), QStringLiteral("yes")}, {QStringLiteral("Type"), QStringLiteral("Type")}});
    EXPECT_EQ(ini(QStringLiteral("General"), QStringLiteral("StatusSortKey")), QStringLiteral("\"SensorType\""));
    EXPECT_EQ(ini(QStringLiteral("General"), QStringLiteral("StatusSortDirection")), QStringLiteral("\"\""));
}

TEST_F(SensorsPageTest, UnknownSortCaptionStoresNothing)
{
    view();
    const QStringList before = host.savedIni;
    post({{QStringLiteral("clientvalue"), QStringLiteral("yes")}, {QStringLiteral("Name"), QStringLiteral("x; DROP")}});
    EXPECT_EQ(host.savedIni, before);
}

TEST_F(SensorsPageTest, StoredSortKeyInAnyCaseOrUnknown)
{
    set(QStringLiteral("General"), QStringLiteral("StatusSortKey"), QStringLiteral("\"sensorname\""));
    set(QStringLiteral("General"), QStringLiteral("StatusSortDirection"), QStringLiteral("desc"));
    view();
    EXPECT_EQ(ctx.setupPages.gStatusSortKey, QStringLiteral("SENSORNAME"));
    EXPECT_EQ(ctx.setupPages.SensorTable->rows.first().SensorName, QStringLiteral("Yard Out"));
    set(QStringLiteral("General"), QStringLiteral("StatusSortKey"), QStringLiteral("\"Bogus\""));
    view();
    EXPECT_EQ(ctx.setupPages.gStatusSortKey, QStringLiteral("SENSORID"));
    EXPECT_EQ(ctx.setupPages.gPriorSortKey, QStringLiteral("SENSORID"));
}

TEST_F(SensorsPageTest, SaveAsShownKeepsTheMapAndTheStoredTag)
{
    view();
    const qsizetype before = host.savedIni.size();
    post(shownForm());
    // Every entry of the map keeps its text: none is written, and a device
    // row without calibration gets no empty one.
    for (const QString &write : host.savedIni.mid(before))
        for (const char *section : {"|Devices|", "|Database|", "|Cals|"})
            EXPECT_FALSE(write.contains(QLatin1String(section))) << write.toStdString();
    EXPECT_EQ(ini(QStringLiteral("Devices"), kThermo), QStringLiteral("\"R5,97,0.5;2,0,0\""));
    EXPECT_EQ(ini(QStringLiteral("Devices"), kSwitch), QStringLiteral("\"R6,97,0,4,0\""));
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R5")), QStringLiteral("\"Outdoor,0,1\""));
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("N1")), QStringLiteral("\"Rain,4,1\""));
    EXPECT_EQ(ini(QStringLiteral("Cals"), QStringLiteral("R7")), QStringLiteral("\"0.5;2\""));
    EXPECT_EQ(ini(QStringLiteral("Group"), QStringLiteral("Default")),
              QStringLiteral("\"None\",\"LinSel\",\"N1\"|0-1,\"R7\"|0-1,\"R6\"|0-1,\"R5\"|0-1"));
}

TEST_F(SensorsPageTest, EditsReachEntriesAndDevices)
{
    view();
    Form f = shownForm();
    f[QStringLiteral("SensorName") + keyOf(kThermo)] = QStringLiteral("Kitchen Temperature");
    f[QStringLiteral("Database") + keyOf(kThermo)] = QStringLiteral("Out side");
    f[QStringLiteral("SensorType") + keyOf(kSwitch)] = QStringLiteral("Relay");
    f[QStringLiteral("Database") + keyOf(kSwitch)] = QStringLiteral("1st Door");
    f[QStringLiteral("SensorName") + keyOf(QStringLiteral("N1"))] = QStringLiteral("Mine Now");
    f[QStringLiteral("DeviceID") + keyOf(QStringLiteral("R7"))] = QString();
    const QString empty = keyOf(QString());
    f[QStringLiteral("DeviceID") + empty] = QStringLiteral("R20");
    f[QStringLiteral("Database") + empty] = QStringLiteral("Shed");
    post(f);
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R5")), QStringLiteral("\"Outside,0,1\""));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->location, QStringLiteral("Kitchen"));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->name, QStringLiteral("Temperature"));
    EXPECT_EQ(ini(QStringLiteral("Devices"), QStringLiteral("12AA000000000002Y")), QStringLiteral("\"R6,97,0,4,0\""));
    EXPECT_EQ(ini(QStringLiteral("Devices"), kSwitch), QString());
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R6")), QStringLiteral("\"s1stDoor,12,1\""));
    EXPECT_EQ(host.device(QStringLiteral("R6"))->typeString, QStringLiteral("Relay"));
    EXPECT_EQ(host.device(QStringLiteral("R6"))->iotypeValue, 1);
    // Another owner's device keeps its name; its row still writes its entry.
    EXPECT_EQ(host.device(QStringLiteral("N1"))->name, QStringLiteral("Rain"));
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("N1")), QStringLiteral("\"Rain,4,1\""));
    // The cleared code leaves the map and its device goes.
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R7")), QString());
    EXPECT_EQ(ini(QStringLiteral("Cals"), QStringLiteral("R7")), QString());
    EXPECT_FALSE(host.device(QStringLiteral("R7")));
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R20")), QStringLiteral("\"Shed,0,1\""));
    EXPECT_EQ(ini(QStringLiteral("Cals"), QStringLiteral("R20")), QString()); // no calibration: no entry
}

TEST_F(SensorsPageTest, HostileNameComesBackUnchangedAndEscaped)
{
    const QString hostile = QStringLiteral("Yard '\"><script>alert(1)</script>");
    view();
    Form f = shownForm();
    f[QStringLiteral("SensorName") + keyOf(kThermo)] = hostile;
    const QString html = post(f);
    EXPECT_EQ(host.device(QStringLiteral("R5"))->name, QStringLiteral("'\"><script>alert(1)</script>"));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&#39;&quot;&gt;&lt;script&gt;")) || html.contains(QStringLiteral("&#x27;")));
    EXPECT_EQ(ctx.setupPages.SensorTable->rows.last().SensorName, hostile);
}

TEST_F(SensorsPageTest, DeleteSensorAndUnnamedTypeAndOtherOwner)
{
    host.device(QStringLiteral("R6"))->iface = QStringLiteral("Nimbrix");
    view();
    Form f = shownForm();
    f[QStringLiteral("SensorType") + keyOf(kSwitch)] = QStringLiteral("Delete Sensor");
    f[QStringLiteral("SensorType") + keyOf(kThermo)] = QString(); // an unnamed user type
    // Asked first: nothing removed until the question's button is pressed.
    EXPECT_TRUE(post(f).contains(QStringLiteral("name='ConfirmDelete'")));
    EXPECT_FALSE(ini(QStringLiteral("Devices"), kSwitch).isEmpty());
    f[QStringLiteral("ConfirmDelete")] = QStringLiteral("Yes, delete");
    EXPECT_TRUE(post(f).contains(QStringLiteral("Saved. Deleted: R6")));
    EXPECT_EQ(ini(QStringLiteral("Devices"), kSwitch), QString());
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R6")), QString());
    EXPECT_TRUE(host.device(QStringLiteral("R6"))); // not ours: kept
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R5")), QStringLiteral("\"Outdoor,0,1\""));
}

// Deleting a sensor still on the bus asks first, saying whether it comes
// back: under a new code while one is free for it, else only under a code
// the deletion frees, which another new sensor may take first.
TEST_F(SensorsPageTest, TheDeleteQuestionSaysWhetherASensorOnTheBusComesBack)
{
    ctx.sensors.TypeFirstUnit[0] = 1;
    ctx.sensors.TypeLastUnit[0] = 31;
    ctx.sensors.LastFoundOnBus.insert(kThermo.toUpper(), ctx.now());
    const QString free = QStringLiteral("R5 is still on the bus: the next poll registers it again under a new code.");
    const QString full = QStringLiteral(
        "R5 is still on the bus, but no other device code is free for it (units R1 to R31 and R65 to R99 are all "
        "taken): the next poll registers it again only under a code this deletion frees, if no other new sensor "
        "takes it first; otherwise it waits, named in the log, until a code is freed.");
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "every unit taken" : "units free");
        if (taken) {
            for (int unit = 1; unit <= 99; ++unit) {
                const QString code = QStringLiteral("R%1").arg(unit);
                if ((unit <= 31 || unit >= 65) && !host.device(code))
                    addDevice(code, QStringLiteral("Boards"), QStringLiteral("Temp08 sensor"));
            }
        }
        view();
        Form f = shownForm();
        f[QStringLiteral("SensorType") + keyOf(kThermo)] = QStringLiteral("Delete Sensor");
        const QString html = post(f);
        EXPECT_TRUE(html.contains(QStringLiteral("name='ConfirmDelete'")));
        EXPECT_EQ(html.contains(full), taken) << html.toStdString();
        EXPECT_EQ(html.contains(free), !taken);
    }
}

// A bus channel whose type's range is its one code comes back as itself:
// the question says so rather than promising a new code.
TEST_F(SensorsPageTest, TheDeleteQuestionSaysASensorOfAOneCodeRangeComesBackAsItself)
{
    ctx.sensors.TypeFirstUnit[0] = 5;
    ctx.sensors.TypeLastUnit[0] = 5;
    ctx.sensors.LastFoundOnBus.insert(kThermo.toUpper(), ctx.now());
    view();
    Form f = shownForm();
    f[QStringLiteral("SensorType") + keyOf(kThermo)] = QStringLiteral("Delete Sensor");
    const QString html = post(f);
    EXPECT_TRUE(html.contains(QStringLiteral("name='ConfirmDelete'")));
    EXPECT_TRUE(html.contains(
        QStringLiteral("R5 is still on the bus: the next poll registers it again under the same code, R5, as a new sensor.")))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("under a new code"))) << html.toStdString();
}

// Bus sensors that held a board's fixed units (R34, R35, R37), moved to
// R80 to R82: the devices they leave behind are read by nothing now and
// are marked as not read, as a device of a board that went away, so their
// last values are not taken for current readings; the new codes are not
// marked.
TEST_F(SensorsPageTest, ADeviceAMoveLeavesBehindIsMarkedNotRead)
{
    const QStringList keys = {QStringLiteral("28BB000000000034"), QStringLiteral("28BB000000000035"),
                              QStringLiteral("28BB000000000037")};
    const QStringList from = {QStringLiteral("R34"), QStringLiteral("R35"), QStringLiteral("R37")};
    const QStringList to = {QStringLiteral("R80"), QStringLiteral("R81"), QStringLiteral("R82")};
    for (int i = 0; i < keys.size(); ++i) {
        set(QStringLiteral("Devices"), keys[i], QLatin1Char('"') + from[i] + QStringLiteral(",97,0,0,0\""));
        set(QStringLiteral("Database"), from[i], QStringLiteral("\"Board%1,0,1\"").arg(i));
        addDevice(from[i], QStringLiteral("Boards"), QStringLiteral("Temp"));
        host.device(from[i])->string = QStringLiteral("21.5");
    }
    view();
    Form f = shownForm();
    for (int i = 0; i < keys.size(); ++i)
        f[QStringLiteral("DeviceID") + keyOf(keys[i])] = to[i];
    post(f);
    for (int i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(from[i].toStdString());
        ASSERT_TRUE(ini(QStringLiteral("Devices"), keys[i]).startsWith(QLatin1Char('"') + to[i] + QLatin1Char(',')))
            << qPrintable(ini(QStringLiteral("Devices"), keys[i]));
        ASSERT_TRUE(host.device(from[i]));
        EXPECT_TRUE(ReadingLost(ctx, from[i]));
        EXPECT_TRUE(ReadingMissing(ctx, from[i]));
        EXPECT_TRUE(host.device(from[i])->string.startsWith(QStringLiteral("21.5 (not read since ")))
            << qPrintable(host.device(from[i])->string);
        EXPECT_FALSE(ReadingLost(ctx, to[i]));
    }
    // The rows that stayed are not marked.
    EXPECT_FALSE(ReadingLost(ctx, QStringLiteral("R5")));
    EXPECT_FALSE(ReadingLost(ctx, QStringLiteral("R7")));
}

struct RefusalCase
{
    const char *name;
    const char *row;   // sensor key or code
    const char *field; // form field without key
    const char *value;
    const char *logged;
    const char *other = nullptr; // the row whose same field is marked too
};

class SensorRefusalTest : public SensorsPageTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SensorRefusalTest, RefusedPostWritesNothing)
{
    const RefusalCase c = GetParam();
    view();
    Form f = shownForm();
    f[QString::fromLatin1(c.field) + keyOf(QString::fromLatin1(c.row))] = QString::fromLatin1(c.value);
    expectRefused(f, QString::fromLatin1(c.logged));
    // The page shows the refused field, and only it, marked.
    QStringList marked{QString::fromLatin1(c.field) + keyOf(QString::fromLatin1(c.row))};
    if (c.other)
        marked << QString::fromLatin1(c.field) + keyOf(QString::fromLatin1(c.other));
    const QString html = post(f);
    for (const QString &name : marked)
        EXPECT_TRUE(markedIn(html, name)) << qPrintable(name);
    EXPECT_EQ(html.count(QStringLiteral("aria-invalid")), marked.size());
}

INSTANTIATE_TEST_SUITE_P(
    Values, SensorRefusalTest,
    ::testing::Values(RefusalCase{"FieldInOtherCase", "R7", "Database", "outdoor",
                                  "28AA000000000001 AND R7 have same database entry of Outdoor", "R5"},
                      RefusalCase{"CodeInOtherCase", "R7", "DeviceID", "r5", "28AA000000000001 AND R7 have same DC R5",
                                  "R5"},
                      RefusalCase{"Hyphen", "R7", "Database", "Out-side",
                                  "R7 (DB Field \"Out-side\": not a valid database field name (letters, digits and _, at most 63))"},
                      RefusalCase{"Semicolon", "R7", "Database", "a;b",
                                  "R7 (DB Field \"a;b\": not a valid database field name (letters, digits and _, at most 63))"},
                      RefusalCase{"BadCode", "R7", "DeviceID", "R5x",
                                  "R7 (DC \"R5x\": not a device code (a house code, then 1 to 3 digits))"},
                      RefusalCase{"UnknownType", "R7", "SensorType", "Bogus", "R7 (Type \"Bogus\": not one of the types of the list)"},
                      RefusalCase{"QuoteInCalc", "R7", "Calc", "1\"",
                                  "R7 (Calc \"1\"\": not a number, a device code or an expression without \" or ;)"},
                      RefusalCase{"ControlInName", "R7", "SensorName", "Gar\x01" "age", "R7 (Name: not text without control characters)"},
                      RefusalCase{"TextInCheckBox", "28AA000000000001", "Resolution", "yes",
                                  "28AA000000000001 (Low Resolution: not a ticked or clear box)"},
                      // A smoothing weight is the share of the previous value.
                      RefusalCase{"WeightAboveOne", "R7", "Avg", "3",
                                  "R7 (Avg \"3\": not a number from 0 to 1, a device code or empty)"},
                      RefusalCase{"NegativeWeight", "28AA000000000001", "Avg", "-0.5",
                                  "28AA000000000001 (Avg \"-0.5\": not a number from 0 to 1, a device code or empty)"},
                      RefusalCase{"WeightNoNumber", "R7", "Avg", "half",
                                  "R7 (Avg \"half\": not a number from 0 to 1, a device code or empty)"},
                      // The plug-in's own devices: a move onto one is refused.
                      RefusalCase{"StatusDevice", "R7", "DeviceID", "R61",
                                  "R7 (DC \"R61\": kept by the plug-in for its status device \"DS9097 Error Count\")"},
                      RefusalCase{"StatusDeviceOfASensor", "28AA000000000001", "DeviceID", "r63",
                                  "28AA000000000001 (DC \"r63\": kept by the plug-in for its status device \"Sensor Error Count\")"},
                      RefusalCase{"VersionDevice", "R7", "DeviceID", "S64", "R7 (DC \"S64\": kept by the plug-in for its version device)"}),
    [](const auto &info) { return std::string(info.param.name); });

// A refused save shows the table it was read against again, every row as
// the user posted it (escaped), the refused field marked; the page posts
// back to that same table, so the mended post saves every edit.
TEST_F(SensorsPageTest, ARefusedSaveShowsEveryRowAsPosted)
{
    view();
    const QString shown = shownMap().second;
    const QStringList before = host.savedIni;
    Form f = shownForm();
    const QString thermo = keyOf(kThermo), sw = keyOf(kSwitch), r7 = keyOf(QStringLiteral("R7")),
                  fresh = keyOf(QString());
    f[QStringLiteral("SensorName") + thermo] = QStringLiteral("Kitchen <b>'hot'</b>");
    f[QStringLiteral("Calc") + thermo] = QStringLiteral("1.5");
    f.remove(QStringLiteral("Resolution") + thermo);
    f[QStringLiteral("SensorType") + sw] = QStringLiteral("Relay");
    f[QStringLiteral("Reverse") + sw] = QStringLiteral("1");
    f[QStringLiteral("DeviceID") + fresh] = QStringLiteral("R9");
    f[QStringLiteral("Database") + fresh] = QStringLiteral("Shed");
    f[QStringLiteral("Database") + r7] = QStringLiteral("Out-side");
    const QString html = post(f);
    EXPECT_EQ(host.savedIni, before);
    EXPECT_TRUE(html.contains(QStringLiteral("Sensor Changes not accepted: R7 (DB Field &quot;Out-side&quot;: not a valid database field name")));
    EXPECT_EQ(shownMap().second, shown);

    const auto has = [&](const QString &text) { return html.contains(text) ? QString() : text; };
    EXPECT_EQ(has("name='SensorName" + thermo + "' value='Kitchen &lt;b&gt;&#39;hot&#39;&lt;/b&gt;' size='25'>"), QString());
    EXPECT_EQ(has("<input type='checkbox' value='1' name='Resolution" + thermo + "'>"), QString());
    EXPECT_EQ(has("name='Calc" + thermo + "' value='1.5' size='4'>"), QString());
    EXPECT_EQ(has("name='DeviceID" + fresh + "' value='R9' size='2'>"), QString());
    EXPECT_EQ(has("name='Database" + fresh + "' value='Shed' size='15'>"), QString());
    EXPECT_EQ(has("name='Database" + r7 + "' value='Out-side' size='15' aria-invalid='true'"), QString());
    EXPECT_EQ(has("<input type='checkbox' value='1' name='Reverse" + sw + "' checked>"), QString());
    // The switch's pull-down has Relay chosen, and only Relay.
    const qsizetype select = html.indexOf("name='SensorType" + sw + "'");
    const QString options = html.mid(select, html.indexOf(QStringLiteral("</select>"), select) - select);
    EXPECT_TRUE(options.contains(QStringLiteral("<option value='Relay' selected>Relay</option>"))) << qPrintable(options);
    EXPECT_EQ(options.count(QStringLiteral("selected")), 1) << qPrintable(options);
    EXPECT_EQ(html.count(QStringLiteral("aria-invalid")), 1);

    f[QStringLiteral("Database") + r7] = QStringLiteral("Cellar");
    const QString saved = post(f);
    EXPECT_TRUE(saved.contains(QStringLiteral("<p class='answer'><b>Saved</b></p>"))) << qPrintable(saved);
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R7")), QStringLiteral("\"Cellar,0,1\""));
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R9")), QStringLiteral("\"Shed,0,1\""));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->name, QStringLiteral("<b>'hot'</b>"));
    EXPECT_FALSE(saved.contains(QStringLiteral("aria-invalid")));
    EXPECT_NE(shownMap().second, shown);
}

// A mere look at the page by another browser makes no form stale: the
// earlier form's post is saved.
TEST_F(SensorsPageTest, ALookMeanwhileLeavesTheFormCurrent)
{
    view();
    Form f = shownForm();
    f[QStringLiteral("Database") + keyOf(QStringLiteral("R7"))] = QStringLiteral("Shed");
    view(); // another browser shows the page meanwhile
    const QString html = post(f);
    EXPECT_TRUE(html.contains(QStringLiteral("<p class='answer'><b>Saved</b></p>"))) << qPrintable(m_html);
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R7")), QStringLiteral("\"Shed,0,1\""));
}

// Another save between a form's view and its post: each field the form
// left as shown takes that save's value (named in the answer, also when the
// user typed the old value back), each field it changed is stored.
TEST_F(SensorsPageTest, AnotherSaveMeanwhileIsKeptAndNamed)
{
    view();
    const Form shown = shownForm();
    const QString r7 = keyOf(QStringLiteral("R7")), thermo = keyOf(kThermo);
    Form b = shown;
    b[QStringLiteral("Database") + r7] = QStringLiteral("Cellar");
    b[QStringLiteral("Calc") + thermo] = QStringLiteral("1.5");
    EXPECT_TRUE(post(b).contains(QStringLiteral("<p class='answer'><b>Saved</b></p>")));
    Form a = shown;
    a[QStringLiteral("SensorName") + thermo] = QStringLiteral("Kitchen Temp");
    a[QStringLiteral("Database") + r7] = QStringLiteral("Garage"); // typed back as it was
    const QString html = post(a);
    EXPECT_TRUE(html.contains(QStringLiteral("<p class='answer'><b>Saved. ")) && !html.contains(QStringLiteral("aria-invalid")))
        << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("R7 DB Field: kept Cellar, saved meanwhile from another page")));
    EXPECT_TRUE(html.contains(kThermo + QStringLiteral(" Calc: kept 1.5, saved meanwhile from another page")));
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R7")), QStringLiteral("\"Cellar,0,1\""));
    EXPECT_TRUE(ini(QStringLiteral("Devices"), kThermo).contains(QStringLiteral(",1.5;2,")));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->name, QStringLiteral("Temp"));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->location, QStringLiteral("Kitchen"));
}

// A post that would write over another save is refused: the page comes
// back on the map now with the user's value in its box, marked, and a
// second press stores it.
TEST_F(SensorsPageTest, APostThatWouldWriteOverAnotherSaveIsRefusedThenStored)
{
    view();
    const Form shown = shownForm();
    const QString r7 = keyOf(QStringLiteral("R7"));
    Form b = shown;
    b[QStringLiteral("Database") + r7] = QStringLiteral("Cellar");
    post(b);
    Form a = shown;
    a[QStringLiteral("Database") + r7] = QStringLiteral("Shed");
    const QStringList before = host.savedIni;
    const QString html = post(a);
    EXPECT_EQ(host.savedIni, before);
    EXPECT_TRUE(html.contains(QStringLiteral("Sensor Changes not accepted: R7 (DB Field &quot;Cellar&quot; saved meanwhile "
                                             "from another page)")))
        << qPrintable(html);
    EXPECT_TRUE(markedIn(html, QStringLiteral("Database") + keyOf(QStringLiteral("R7"))));
    EXPECT_TRUE(html.contains(QStringLiteral("value='Shed' size='15'")));
    // The second press: the form as that page shows it.
    Form again = shownForm();
    again[QStringLiteral("Database") + keyOf(QStringLiteral("R7"))] = QStringLiteral("Shed");
    EXPECT_TRUE(post(again).contains(QStringLiteral("<p class='answer'><b>Saved</b></p>"))) << qPrintable(m_html);
    EXPECT_EQ(ini(QStringLiteral("Database"), QStringLiteral("R7")), QStringLiteral("\"Shed,0,1\""));
}

TEST_F(SensorsPageTest, PostMissingARowIsRefused)
{
    view();
    Form f = shownForm();
    f.remove(QStringLiteral("DeviceID") + keyOf(QStringLiteral("R7")));
    expectRefused(f, QStringLiteral("R7 (row not posted)"));
}

// After a restart a page of the map as stored is still read against it; a
// page of a map changed since cannot be.
TEST_F(SensorsPageTest, FirstPostAfterStart)
{
    view();
    Form f = shownForm();
    f[QStringLiteral("Database") + keyOf(QStringLiteral("R7"))] = QStringLiteral("Shed");
    ctx.setupPages = SetupPagesState();
    EXPECT_TRUE(post(f).contains(QStringLiteral("<p class='answer'><b>Saved</b></p>"))) << qPrintable(m_html);
    view();
    f = shownForm();
    set(QStringLiteral("Database"), QStringLiteral("R7"), QStringLiteral("\"Cellar,0,1\""));
    ctx.setupPages = SetupPagesState();
    expectRefused(f, QStringLiteral("not shown since the start"));
}

TEST_F(SensorsPageTest, PostAgainstAPartialTableIsRefused)
{
    host.failDeviceCalls = true;
    view();
    host.failDeviceCalls = false;
    const Form f = shownForm();
    expectRefused(f, QStringLiteral("incomplete"));
}

TEST(SensorMapField, BlanksAndLeadingNonLetter)
{
    EXPECT_EQ(SensorMapField(QStringLiteral("1st Floor")), QStringLiteral("s1stFloor"));
    EXPECT_EQ(SensorMapField(QStringLiteral("_temp")), QStringLiteral("s_temp"));
    EXPECT_EQ(SensorMapField(QStringLiteral("outside")), QStringLiteral("outside"));
    EXPECT_EQ(SensorMapField(QStringLiteral(" ")), QString());
}

// The trends page's Default group after a map save: what the user set in
// it stays; only a code the save took out of the map leaves it, and a code
// new to the map joins it.
TEST(DefaultGroupAfterSave, KeepsTheStoredGroupButRemovedAndNewCodes)
{
    const QString stored = QStringLiteral("\"None\",\"LinTab\",\"R1\"+1,\"R2\"+1,\"R3\"+1FF0000,\"X9\"+0");
    struct Case
    {
        const char *what;
        QStringList before, after;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"saved as shown", {"R1", "R2", "R3", "R4"}, {"R1", "R2", "R3", "R4"}, stored},
        {"R2 removed", {"R1", "R2", "R3"}, {"R1", "R3"},
         QStringLiteral("\"None\",\"LinTab\",\"R1\"+1,\"R3\"+1FF0000,\"X9\"+0")},
        {"R3 renamed R8", {"R1", "R2", "R3"}, {"R1", "R2", "R8"},
         QStringLiteral("\"None\",\"LinTab\",\"R1\"+1,\"R2\"+1,\"X9\"+0,\"R8\"|0-1")},
        {"a new row in another case", {"R1", "", "R3"}, {"R1", "r10", "R3"}, stored + QStringLiteral(",\"r10\"|0-1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultGroupAfterSave(stored, QStringLiteral("Avg"), QStringLiteral("LinSel"), c.before, c.after,
                                        QStringLiteral("|0-1")),
                  c.expected)
            << c.what;
    // Nothing stored yet: built from the defaults and every code.
    EXPECT_EQ(DefaultGroupAfterSave(QString(), QStringLiteral("None"), QStringLiteral("LinSel"), {QStringLiteral("R1")},
                                    {QStringLiteral("R1"), QStringLiteral("R2")}, QStringLiteral("-1")),
              QStringLiteral("\"None\",\"LinSel\",\"R1\"-1,\"R2\"-1"));
}

// A refused weight comes back as typed in its box, marked, with the other
// edits of the post; a stored weight out of range, shown and posted back as
// it was, is no reason to refuse (it is what runs).
TEST_F(SensorsPageTest, AWeightOutOfRangeIsRefusedAndKeptAsTyped)
{
    set(QStringLiteral("Cals"), QStringLiteral("R7"), QStringLiteral("\"0.5;7\""));
    view();
    Form f = shownForm();
    const QString thermo = keyOf(kThermo);
    f[QStringLiteral("Avg") + thermo] = QStringLiteral("3");
    f[QStringLiteral("Calc") + thermo] = QStringLiteral("1.5");
    const QStringList before = host.savedIni;
    const QString html = post(f);
    EXPECT_EQ(host.savedIni, before);
    EXPECT_TRUE(html.contains(QStringLiteral("Sensor Changes not accepted: 28AA000000000001 (Avg &quot;3&quot;: not a "
                                             "number from 0 to 1, a device code or empty)")))
        << qPrintable(html);
    EXPECT_TRUE(html.contains("name='Avg" + thermo + "' value='3' size='4' aria-invalid='true'")) << qPrintable(html);
    EXPECT_TRUE(html.contains("name='Calc" + thermo + "' value='1.5' size='4'"));
    EXPECT_EQ(html.count(QStringLiteral("aria-invalid")), 1);
    Form again = shownForm();
    again[QStringLiteral("Avg") + keyOf(kThermo)] = QStringLiteral("0.25");
    again[QStringLiteral("Calc") + keyOf(kThermo)] = QStringLiteral("1.5");
    EXPECT_TRUE(post(again).contains(QStringLiteral("<p class='answer'><b>Saved</b></p>"))) << qPrintable(m_html);
    EXPECT_TRUE(ini(QStringLiteral("Devices"), kThermo).contains(QStringLiteral(",1.5;0.25,")));
    EXPECT_EQ(ini(QStringLiteral("Cals"), QStringLiteral("R7")), QStringLiteral("\"0.5;7\""));
}

// A sensor whose entry leaves Avg empty, as registration writes it: another
// browser's save of the same page, or the same entry written elsewhere in
// another text of the same meaning, is no reason to refuse a weight typed
// on a page fetched before it.
TEST_F(SensorsPageTest, ATextOfTheSameMeaningSavedMeanwhileKeepsTheTypedWeight)
{
    const struct
    {
        const char *name;
        const char *meanwhile; // the entry another writer leaves, "" for B's untouched save
    } cases[] = {{"untouched save of another page", ""}, {"same meaning written elsewhere", "\"R5,97,0;0,,0\""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set(QStringLiteral("Devices"), kThermo, QStringLiteral("\"R5,97,,0,0\""));
        view();
        const Form shown = shownForm();
        if (*c.meanwhile) {
            set(QStringLiteral("Devices"), kThermo, QString::fromLatin1(c.meanwhile));
        } else {
            EXPECT_TRUE(post(shown).contains(QStringLiteral("<p class='answer'><b>Saved</b></p>")));
            EXPECT_EQ(ini(QStringLiteral("Devices"), kThermo), QStringLiteral("\"R5,97,,0,0\""));
        }
        Form a = shown;
        a[QStringLiteral("Avg") + keyOf(kThermo)] = QStringLiteral("0.5");
        const QString html = post(a);
        EXPECT_TRUE(html.contains(QStringLiteral("<p class='answer'><b>Saved</b></p>"))) << qPrintable(html);
        EXPECT_FALSE(html.contains(QStringLiteral("not accepted")));
        EXPECT_TRUE(ini(QStringLiteral("Devices"), kThermo).contains(QStringLiteral(";0.5,"))) << qPrintable(ini(QStringLiteral("Devices"), kThermo));
    }
}

} // namespace
