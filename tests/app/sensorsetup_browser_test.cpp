// The Sensors setup page in headless Chromium against the running program,
// on a root whose simulated bus holds a thermometer and a DS2406 switch,
// whose map also names another owner's device (N1) and a device known only
// by its calibration (R7), and whose SQLite sensor database holds a reading:
// the table and its sorting, a save through the form that renames columns
// and tables, changes and deletes devices and shows hostile text as text,
// and refused posts that leave the files and the schema as they were.
#include "setupbrowser.h"
#include "support/testdatabase.h"

using namespace setupbrowser;

namespace {

const QString kThermo = QStringLiteral("3A0000054A913C28");
const QString kSwitch = QStringLiteral("9C000000317B4612S");

const char *const kBus = R"(
[Bus]
[3A0000054A913C28]
temperature=wave 8 6 86400
[9C000000317B4612]
sensed.A=square 1 0 120
sensed.B=1
)";

const char *const kIni = R"([Temperature]
InMenu="True"
UseDatabase="True"
DataCollectionInterval="1"
HouseCode="82"
HouseCode2="83"
UseDS9097="1"
AdapterType="DS9097U"
DSPort="COM1"
DSSampleInterval="10"
DS9097SwitchInterval="0"
UseHTML="1"
UserDefinedLabel0="Pool"
EnableTriggers="False"
[Devices]
3A0000054A913C28="R2,97,,0,0"
9C000000317B4612S="S1,97,,0,0"
9C000000317B4612S1="S2,97,,0,0"
[Database]
R2="Outdoor,0,1"
S1="Door,11,1"
S2="Door2,11,1"
N1="Rain,4,1"
R7="Garage,0,1"
[Cals]
R7="0.5;2"
)";

void prepareRoot(const QString &root)
{
    writeText(root + "/Config/demo-bus.ini", QString::fromLatin1(kBus));
    writeText(root + "/Config/Vorlanta.ini", QString::fromLatin1(kIni));
    const QJsonArray devices{deviceJson(1, "R2", "Yard", "Out", "Temperature", "Vorlanta"),
                             deviceJson(2, "S1", "Hall", "Door", "Switch", "Vorlanta"),
                             deviceJson(3, "S2", "Hall", "Door B", "Switch", "Vorlanta"),
                             deviceJson(4, "R7", "Garage", "Temp", "Temperature", "Vorlanta"),
                             deviceJson(5, "N1", "Roof", "Rain", "Rain", "Nimbrix")};
    writeText(root + "/Config/devices.json", QString::fromUtf8(QJsonDocument(devices).toJson()));
    QFile::remove(root + "/Config/events.json");
}

class SensorsBrowserTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        if (IsSkipped())
            return;
        startBoth(prepareRoot);
        if (HasFatalFailure())
            return;
        // The environment made the sensor table at the start; one stored
        // reading must survive the renames.
        execWhileStopped(
            QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", \"Outdoor\") VALUES ('2026-12-01 10:00:00', 1550)"));
    }

    QStringList columns(const QString &table)
    {
        dbaccess::Session s = db();
        return testdb::columnNames(s, table);
    }
    QStringList tables()
    {
        dbaccess::Session s = db();
        QStringList t = dbaccess::Catalog(s).tables();
        t.sort(Qt::CaseInsensitive);
        return t;
    }
    QString schema() { return tables().join(',') + " | " + columns(QStringLiteral("Temperature")).join(','); }

    // The row key of the page's row for a sensor address or a device code.
    QString keyOf(const QString &sensorOrCode)
    {
        const QString key = m_browser
                                .evaluate(QStringLiteral(R"JS((() => {
  const want = %1;
  for (const tr of document.querySelectorAll('tr')) {
    const name = tr.querySelector("input[name^='SensorName']"), code = tr.querySelector("input[name^='DeviceID']");
    if (!name || !code) continue;
    if (tr.cells[2].innerText.trim() == want || code.value == want) return name.name.slice(10);
  }
  return ''; })())JS")
                                              .arg(jsText(sensorOrCode)))
                                .toString();
        EXPECT_FALSE(key.isEmpty()) << "no row for " << sensorOrCode.toStdString();
        return key;
    }
    QStringList shownNames()
    {
        QStringList out;
        for (const QJsonValue &v :
             m_browser.evaluate("[...document.querySelectorAll(\"input[name^='SensorName']\")].map(e => e.value)").toArray())
            out << v.toString();
        return out;
    }
    // The devices the host keeps, as code -> "location|name|type|owner";
    // read after a stop, when the host has saved them.
    QMap<QString, QString> savedDevices()
    {
        QMap<QString, QString> out;
        for (const QJsonValue &v : QJsonDocument::fromJson(readBytes(config("devices.json"))).array()) {
            const QJsonObject d = v.toObject();
            out.insert(d.value("hc").toString() + d.value("DC").toString(),
                       QStringList{d.value("Location").toString(), d.value("Name").toString(),
                                   d.value("dev_type_string").toString(), d.value("Interface").toString()}
                           .join('|'));
        }
        return out;
    }
};

TEST_F(SensorsBrowserTest, RowsAndTheEmptyRowShowAndNameSortsUpThenDown)
{
    ASSERT_TRUE(open("sensor"));
    m_browser.screenshot("setup-sensors");
    for (const QString &row : {kThermo, kSwitch, kSwitch + "1", QStringLiteral("N1"), QStringLiteral("R7")})
        keyOf(row);
    EXPECT_EQ(shown("SensorName" + keyOf(kThermo)), QStringLiteral("Yard Out"));
    EXPECT_EQ(shown("Database" + keyOf(kThermo)), QStringLiteral("Outdoor"));
    EXPECT_EQ(shown("Database" + keyOf("R7")), QStringLiteral("Garage"));
    // The empty row, for a device the map does not hold yet.
    EXPECT_EQ(m_browser
                  .evaluate("[...document.querySelectorAll(\"input[name^='DeviceID']\")].filter(e => e.value == '').length")
                  .toInt(),
              1);
    EXPECT_EQ(shownNames().size(), 6);

    const auto sorted = [](QStringList names, bool up) {
        std::stable_sort(names.begin(), names.end(), [up](const QString &a, const QString &b) {
            const int c = a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive);
            return up ? c < 0 : c > 0;
        });
        return names;
    };
    submit("Name");
    const QStringList up = shownNames();
    EXPECT_EQ(up, sorted(up, true));
    submit("Name");
    const QStringList down = shownNames();
    EXPECT_EQ(down, sorted(down, false));
    EXPECT_NE(up, down);
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "General", "StatusSortKey"), QStringLiteral("\"SensorName\""));
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "General", "StatusSortDirection"), QStringLiteral("\"DESC\""));
    expectNoPageErrors();
}

TEST_F(SensorsBrowserTest, ASaveThroughTheFormRenamesChangesAndDeletesAsThePageSays)
{
    const QString hostile = QStringLiteral("Evil '\"><script>alert(1)</script>");
    ASSERT_TRUE(open("sensor"));
    ASSERT_TRUE(set("Database" + keyOf(kThermo), "Out side"));
    ASSERT_TRUE(set("SensorName" + keyOf(kThermo), "Kitchen Temperature"));
    ASSERT_TRUE(set("SensorType" + keyOf(kSwitch), "Relay"));
    ASSERT_TRUE(set("Database" + keyOf(kSwitch), "Gate"));
    ASSERT_TRUE(set("SensorName" + keyOf(kSwitch + "1"), hostile));
    ASSERT_TRUE(set("SensorName" + keyOf("N1"), "Mine Now"));
    ASSERT_TRUE(set("DeviceID" + keyOf("R7"), ""));
    submit("Save");
    m_browser.screenshot("setup-sensors-saved");
    EXPECT_EQ(refusal(), QString());

    // The page shows the map as saved, the hostile name as typed.
    EXPECT_EQ(shown("Database" + keyOf(kThermo)), QStringLiteral("Outside"));
    EXPECT_EQ(shown("SensorName" + keyOf(kSwitch + "1")), hostile);
    EXPECT_FALSE(m_browser.evaluate("[...document.scripts].some(s => s.text.includes('alert(1)'))").toBool());
    EXPECT_FALSE(m_browser.dom().contains("<script>alert(1)"));
    EXPECT_EQ(m_browser.evaluate("[...document.querySelectorAll(\"input[name^='DeviceID']\")].some(e => e.value == 'R7')")
                  .toBool(),
              false);

    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Database", "R2"), QStringLiteral("\"Outside,0,1\""));
    EXPECT_EQ(iniValue(ini, "Devices", "9C000000317B4612Y"), QStringLiteral("\"S1,97,0,,0\"")) << ini.toStdString();
    EXPECT_EQ(iniValue(ini, "Devices", kSwitch), QString());
    EXPECT_EQ(iniValue(ini, "Database", "R7"), QString());
    EXPECT_EQ(iniValue(ini, "Cals", "R7"), QString());
    EXPECT_EQ(iniValue(ini, "Database", "N1"), QStringLiteral("\"Rain,4,1\""));

    const QStringList cols = columns(QStringLiteral("Temperature"));
    EXPECT_TRUE(cols.contains("Outside")) << cols.join(',').toStdString();
    EXPECT_FALSE(cols.contains("Outdoor"));
    EXPECT_EQ(db().query(QStringLiteral("SELECT \"Outside\" FROM \"Temperature\" WHERE \"Outside\" = 1550")).size(), 1);
    EXPECT_TRUE(tables().contains("Gate")) << tables().join(',').toStdString();
    EXPECT_FALSE(tables().contains("Door"));

    // /stat shows the new location and name.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/stat")));
    const QString statRow = m_browser
                                .evaluate("[...document.querySelectorAll('tr')].find(r => r.cells[0] && "
                                          "r.cells[0].innerText.trim() == 'R2')?.innerText ?? ''")
                                .toString();
    EXPECT_TRUE(statRow.contains("Kitchen") && statRow.contains("Temperature")) << statRow.toStdString();
    EXPECT_TRUE(m_browser.dialogs().isEmpty()) << m_browser.dialogs().join('\n').toStdString();
    expectNoPageErrors();

    m_service.stop();
    const QMap<QString, QString> devices = savedDevices();
    EXPECT_EQ(devices.value("R2"), QStringLiteral("Kitchen|Temperature|Temperature|Vorlanta"));
    EXPECT_EQ(devices.value("S1").section('|', 2, 2), QStringLiteral("Relay"));
    EXPECT_EQ(devices.value("N1"), QStringLiteral("Roof|Rain|Rain|Nimbrix"));
    EXPECT_FALSE(devices.contains("R7"));
}

// Each refused post leaves Vorlanta.ini, the devices and the schema as they
// were and says why above the save button.
TEST_F(SensorsBrowserTest, RefusedPostsLeaveFilesAndSchemaUnchanged)
{
    struct Case
    {
        const char *what;
        std::function<void()> edit; // on the open page
        const char *reason;         // what the refusal line names
    };
    const auto field = [this](const char *name, const char *row, const char *value) {
        return [=, this] { set(QLatin1String(name) + keyOf(QLatin1String(row)), QLatin1String(value)); };
    };
    const std::vector<Case> cases{
        {"field repeated in another letter case", field("Database", "R7", "OUTDOOR"), "3A0000054A913C28 AND R7 have same database entry of Outdoor"},
        {"code repeated in another letter case", field("DeviceID", "R7", "r2"), "3A0000054A913C28 AND R7 have same DC R2"},
        {"hyphen in a field", field("Database", "R7", "Out-side"),
         "R7 (DB Field \"Out-side\": not a valid database field name (letters, digits and _, at most 63))"},
        {"semicolon in a field", field("Database", "R7", "a;b"),
         "R7 (DB Field \"a;b\": not a valid database field name (letters, digits and _, at most 63))"},
        {"bad code", field("DeviceID", "R7", "R5x"), "R7 (DC \"R5x\": not a device code (a house code, then 1 to 3 digits))"},
        {"weight above 1", field("Avg", "R7", "3"), "R7 (Avg \"3\": not a number from 0 to 1, a device code or empty)"},
        {"status device", field("DeviceID", "R7", "R61"),
         "R7 (DC \"R61\": kept by the plug-in for its status device \"DS9097 Error Count\")"},
        {"row missing from the post", [this] {
             set("Database" + keyOf("R7"), "Shed");
             m_browser.evaluate(QStringLiteral("document.getElementsByName('DeviceID' + %1)[0].remove()").arg(jsText(keyOf("N1"))));
         }, "N1 (row not posted)"},
    };
    const QByteArray ini = readBytes(config("Vorlanta.ini"));
    const QMap<QString, QString> devicesBefore = [&] {
        m_service.stop();
        const auto d = savedDevices();
        EXPECT_TRUE(m_service.start()) << m_service.error().toStdString();
        return d;
    }();
    const QString schemaBefore = schema();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open("sensor"));
        c.edit();
        submit("Save");
        EXPECT_TRUE(refusal().startsWith("Sensor Changes not accepted: ")) << refusal().toStdString();
        EXPECT_TRUE(refusal().contains(QLatin1String(c.reason))) << refusal().toStdString();
        EXPECT_EQ(readBytes(config("Vorlanta.ini")), ini);
        EXPECT_EQ(schema(), schemaBefore);
    }
    m_browser.screenshot("setup-sensors-refused");

    // A page from before a restart of a map changed since: its post is the
    // first after the start and cannot be read against the map it showed.
    ASSERT_TRUE(open("sensor"));
    set("Database" + keyOf("R7"), "Shed");
    const QJsonArray form = m_browser
                                .evaluate("[...new FormData(document.forms.control).entries()]"
                                          ".concat([['Save', 'Save Setup Changes']])")
                                .toArray();
    m_service.stop();
    EXPECT_EQ(savedDevices(), devicesBefore);
    QString changed = QString::fromUtf8(ini);
    changed.replace("N1=\"Rain,4,1\"", "N1=\"Rainfall,4,1\"");
    writeText(config("Vorlanta.ini"), changed);
    ASSERT_TRUE(m_service.start()) << m_service.error().toStdString();
    ASSERT_TRUE(postFromStat(form));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(refusal().contains("the page was not shown since the start")) << refusal().toStdString();
    EXPECT_EQ(configText("Vorlanta.ini"), changed);
    EXPECT_EQ(schema(), schemaBefore);
    m_service.stop();
    EXPECT_EQ(savedDevices(), devicesBefore);
    expectNoPageErrors();
}

// Another browser's look at the page makes no form stale: a rename posted
// after it is stored, also after a restart. A save another browser made
// meanwhile stays: a form that would write over it is refused with the
// typed value still in its box, marked, and the second press stores it; a
// value typed back as it was is kept from the other save and named.
TEST_F(SensorsBrowserTest, ARenamePostedAfterAnotherBrowserOpenedThePageIsStored)
{
    const QString page = jsText(m_service.url("/Temperature.asp?Page=sensor"));
    ASSERT_TRUE(open("sensor"));
    EXPECT_GT(m_browser.evaluate(QStringLiteral("fetch(%1).then(r => r.text()).then(t => t.length)").arg(page)).toInt(), 0);
    ASSERT_TRUE(set("SensorName" + keyOf(kThermo), "Kitchen Temperature"));
    submit("Save");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Saved"));
    EXPECT_EQ(shown("SensorName" + keyOf(kThermo)), QStringLiteral("Kitchen Temperature"));

    // Another browser opens the page and saves: R7's field and calibration.
    const auto otherSaves = [&](const QList<std::pair<QString, QString>> &fields) {
        QString sets;
        for (const auto &[name, value] : fields)
            sets += QStringLiteral("f.set(%1 + key(%2), %3);").arg(jsText(name.section('|', 0, 0)), jsText(name.section('|', 1)), jsText(value));
        return m_browser
            .evaluate(QStringLiteral(R"JS((async () => {
  const d = new DOMParser().parseFromString(await (await fetch(%1)).text(), 'text/html');
  const key = want => { for (const tr of d.querySelectorAll('tr')) {
      const name = tr.querySelector("input[name^='SensorName']"), code = tr.querySelector("input[name^='DeviceID']");
      if (name && code && code.value == want) return name.name.slice(10); } return ''; };
  const f = new FormData(d.forms.control);
  %2
  f.set('Save', 'Save Setup Changes');
  const answer = await (await fetch('/Temperature.asp', {method: 'POST', body: new URLSearchParams(f)})).text();
  return new DOMParser().parseFromString(answer, 'text/html').querySelector('.answer')?.innerText ?? ''; })())JS")
                          .arg(page, sets))
            .toString();
    };
    const QString r7 = keyOf("R7");
    EXPECT_EQ(otherSaves({{"Database|R7", "Cellar"}, {"Calc|R7", "1.5"}}), QStringLiteral("Saved"));
    ASSERT_TRUE(set("Database" + r7, "Shed"));
    ASSERT_TRUE(set("Calc" + r7, "0.5")); // typed back as the page shows it
    const QByteArray before = readBytes(config("Vorlanta.ini"));
    submit("Save");
    m_browser.screenshot("setup-sensors-saved-meanwhile");
    EXPECT_EQ(refusal(), QStringLiteral("Sensor Changes not accepted: R7 (DB Field \"Cellar\" saved meanwhile from another page)"));
    EXPECT_EQ(shown("Database" + keyOf("R7")), QStringLiteral("Shed"));
    EXPECT_EQ(m_browser.evaluate("[...document.querySelectorAll('[aria-invalid=true]')].map(e => e.name).join(',')").toString(),
              "Database" + keyOf("R7"));
    EXPECT_EQ(readBytes(config("Vorlanta.ini")), before);
    submit("Save");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Saved"));
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Database", "R7"), QStringLiteral("\"Shed,0,1\""));
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Cals", "R7"), QStringLiteral("\"1.5;2\""));

    // A value typed back as the page showed it while another save changed
    // it: the other save's value stays and the answer names it.
    EXPECT_EQ(otherSaves({{"Avg|R7", "0.4"}}), QStringLiteral("Saved"));
    ASSERT_TRUE(set("Avg" + keyOf("R7"), "2"));
    ASSERT_TRUE(set("SensorName" + keyOf("R7"), "Garage Air"));
    submit("Save");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Saved. R7 Avg: kept 0.4, saved meanwhile from another page"));
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Cals", "R7"), QStringLiteral("\"1.5;0.4\""));
    EXPECT_EQ(shown("SensorName" + keyOf("R7")), QStringLiteral("Garage Air"));
    expectNoPageErrors();
}

// A refused save shows every row as the user typed it, hostile text as
// text, and marks the refused field; nothing is written. Mended, the same
// page saves every edit.
TEST_F(SensorsBrowserTest, ARefusedSaveShowsTheTypedRowsAndTheMendedOneSavesThem)
{
    const QString hostile = QStringLiteral("Evil '\"><script>window.injected = 1</script>");
    ASSERT_TRUE(open("sensor"));
    const QString thermo = keyOf(kThermo), door = keyOf(kSwitch), r7 = keyOf("R7");
    const QString fresh = m_browser
                              .evaluate("[...document.querySelectorAll(\"input[name^='DeviceID']\")]"
                                        ".find(e => e.value == '').name.slice(8)")
                              .toString();
    const QList<std::pair<QString, QString>> typed{
        {"SensorName" + thermo, hostile}, {"Calc" + thermo, "0.5"},  {"Database" + thermo, "Yard"},
        {"SensorType" + door, "Relay"},   {"Database" + door, "Gate"}, {"DeviceID" + fresh, "R9"},
        {"Database" + fresh, "Shed"},     {"DeviceID" + r7, "R5x"}};
    for (const auto &[name, value] : typed)
        ASSERT_TRUE(set(name, value)) << name.toStdString();
    const QByteArray ini = readBytes(config("Vorlanta.ini"));
    const QString schemaBefore = schema();
    submit("Save");
    m_browser.screenshot("setup-sensors-refused-as-typed");

    EXPECT_EQ(refusal(), QStringLiteral("Sensor Changes not accepted: R7 (DC \"R5x\": not a device code (a house code, then 1 to 3 digits))"));
    for (const auto &[name, value] : typed)
        EXPECT_EQ(shown(name), value) << name.toStdString();
    const QString marked = "[...document.querySelectorAll('[aria-invalid=true]')].map(e => e.name).join(',')";
    EXPECT_EQ(m_browser.evaluate(marked).toString(), "DeviceID" + r7);
    EXPECT_TRUE(m_browser.evaluate("typeof window.injected === 'undefined'").toBool());
    EXPECT_EQ(readBytes(config("Vorlanta.ini")), ini);
    EXPECT_EQ(schema(), schemaBefore);

    ASSERT_TRUE(set("DeviceID" + r7, "R7"));
    submit("Save");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Saved"));
    const QString saved = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(saved, "Database", "R2"), QStringLiteral("\"Yard,0,1\""));
    EXPECT_EQ(iniValue(saved, "Database", "R9"), QStringLiteral("\"Shed,0,1\"")) << saved.toStdString();
    EXPECT_EQ(iniValue(saved, "Devices", "9C000000317B4612Y"), QStringLiteral("\"S1,97,0,,0\"")) << saved.toStdString();
    EXPECT_EQ(shown("SensorName" + keyOf(kThermo)), hostile);
    EXPECT_TRUE(tables().contains("Gate")) << tables().join(',').toStdString();
    EXPECT_EQ(m_browser.evaluate(marked).toString(), QString());
    expectNoPageErrors();
}

// A user-defined type is offered by its label; the page shows the chosen
// one selected, and a second save of the page as shown keeps it.
TEST_F(SensorsBrowserTest, AUserDefinedTypeStaysChosenAcrossSaves)
{
    ASSERT_TRUE(open("sensor"));
    ASSERT_TRUE(set("SensorType" + keyOf("R7"), "Pool"));
    submit("Save");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Database", "R7"), QStringLiteral("\"Garage,15,1\""));
    const QString selected = m_browser
                                 .evaluate(QStringLiteral("(() => { const s = document.getElementsByName('SensorType' + %1)[0];"
                                                          " return s.options[s.selectedIndex].text; })()")
                                               .arg(jsText(keyOf("R7"))))
                                 .toString();
    EXPECT_EQ(selected, QStringLiteral("Pool"));
    EXPECT_EQ(shown("SensorType" + keyOf("R7")), QStringLiteral("Pool"));
    submit("Save");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Database", "R7"), QStringLiteral("\"Garage,15,1\""));
    expectNoPageErrors();
}

// "Saved" means in the file: a rename the page answered "Saved" is in
// Config/ when the answer arrives, so a kill right after it (SIGKILL: no
// shutdown step runs) loses none, round after round.
TEST_F(SensorsBrowserTest, ARenameAnsweredSavedSurvivesAKillRightAfterTheAnswer)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString location = QStringLiteral("Room%1").arg(round);
        ASSERT_TRUE(open("sensor"));
        ASSERT_TRUE(set("SensorName" + keyOf(kThermo), location + " Temp"));
        submit("Save");
        ASSERT_EQ(answer(), QStringLiteral("Saved"));
        m_service.kill();
        EXPECT_EQ(savedDevices().value("R2").section('|', 0, 1), location + "|Temp");
        ASSERT_TRUE(m_service.start()) << m_service.error().toStdString();
        ASSERT_TRUE(open("sensor"));
        EXPECT_EQ(shown("SensorName" + keyOf(kThermo)), location + " Temp");
    }
}

} // namespace
