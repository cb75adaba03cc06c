// The Interface Setup page and its save on the fake host.
#include "setupfixture.h"
#include "web/setup/setupfields.h"

#include "platform/onewire/onewireaccessprovider.h"
#include "sensors/onewirebus.h"
#include "support/strictserial.h"
#include "core/services/weatherservices.h"
#include "web/setup/interfacepage.h"
#include "support/quietservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The settings file these tests read and set on the fake host. The forecast retry count is the
// exception: its save is checked in qdzForecast.ini.
const QString kIni = QStringLiteral("Vorlanta.ini");

// Stands in for the three serial boards. Each open or close adds one line such as "open CK1610 4"
// to a single list, so a test can check which ports were touched and in what order across the
// boards.
class RecordingBoards : public StrictSerial
{
public:
    QStringList calls;
    // The comma operator appends first and then yields true, so the page sees every port open
    // successfully.
    bool InitCommPort(const QString &p) override { return calls << QStringLiteral("open Temp05 ") + p, true; }
    bool InitQuasarPort(const QString &p) override { return calls << QStringLiteral("open Quasar ") + p, true; }
    bool InitCK1610Port(const QString &p) override { return calls << QStringLiteral("open CK1610 ") + p, true; }
    void CloseCommPort(const QString &p) override { calls << QStringLiteral("close Temp05 ") + p; }
    void CloseQuasarPort(const QString &p) override { calls << QStringLiteral("close Quasar ") + p; }
    void CloseCK1610Port(const QString &p) override { calls << QStringLiteral("close CK1610 ") + p; }
};

using QuietWeather = StrictWeather;

// Drives the page through request() from the base fixture. A test sets stored keys or running
// settings, renders with view() or sends a form with post(), and then compares the HTML, the fake
// host's keys, host.savedIni and boards.calls.
class InterfacePageTest : public SetupPageTest
{
protected:
    // The members are built before this body runs, so the addresses put into ctx point at live
    // objects, and the assignments here win over anything SettingsLoadPeers may have set while it
    // was built.
    InterfacePageTest()
    {
        ctx.services.serial = &boards;
        ctx.services.weather = &weather;
        // ResetErrorCounts relies on this base code: its devices are "[60" to "[63".
        ctx.core.gBaseCode = QStringLiteral("[");
    }
    // Renders the page without a form. The save tests call it before they post, as a browser loads
    // a page before sending it back.
    QString view() { return request(InterfacePage); }
    // The form is taken by value, so adding clientinput leaves the caller's map unchanged and the
    // same map can be posted again.
    QString post(QMap<QString, QString> form)
    {
        form.insert(QStringLiteral("clientinput"), QStringLiteral("yes"));
        return request(InterfacePage, form);
    }
    // A Save post of the page as shown with no keys stored.
    QMap<QString, QString> defaults()
    {
        // A browser leaves a clear check box out of its post, so a box absent here counts as clear
        // and a test ticks it by inserting "1". The file names and ports are absent too until a
        // test adds them. Each call builds a new map, so a test may change its copy freely.
        return {{QStringLiteral("UpdateButton"), QStringLiteral("Save Changes")},
                {QStringLiteral("IterationInterval"), QStringLiteral("30")},
                {QStringLiteral("AdapterType"), QStringLiteral("DS9097U")},
                {QStringLiteral("T05SampleInterval"), QStringLiteral("5")},
                {QStringLiteral("DSSampleInterval"), QStringLiteral("5")},
                {QStringLiteral("CK1610SampleInterval"), QStringLiteral("15")},
                {QStringLiteral("QuasarSampleInterval"), QStringLiteral("5")},
                {QStringLiteral("CSVSampleInterval"), QStringLiteral("5")},
                {QStringLiteral("CSVSampleInterval2"), QStringLiteral("5")},
                {QStringLiteral("CSVSampleInterval3"), QStringLiteral("5")},
                {QStringLiteral("DataCollectionInterval"), QStringLiteral("5")},
                {QStringLiteral("ForecastUpdateInterval"), QStringLiteral("30")},
                {QStringLiteral("ForecastRetry"), QStringLiteral("0")},
                {QStringLiteral("MetricTemp"), QStringLiteral("0")},
                {QStringLiteral("MetricWind"), QStringLiteral("0")},
                {QStringLiteral("MetricRain"), QStringLiteral("0")},
                {QStringLiteral("MetricBaro"), QStringLiteral("0")},
                {QStringLiteral("usePreviousOnBadReadings"), QStringLiteral("0")},
                {QStringLiteral("MinimumHumidity"), QStringLiteral("20")},
                {QStringLiteral("NormalPriority"), QStringLiteral("0")},
                {QStringLiteral("InMenu"), QStringLiteral("1")},
                {QStringLiteral("decimalCharacter"), QStringLiteral(".")}};
    }
    // Reads one key of the Temperature section. An empty result compares equal to QString(), which
    // is how the tests see that a key was not written; a key stored as a bare pair of quotes does
    // not compare equal.
    QString temp(const char *key) const { return host.ini(kIni, QStringLiteral("Temperature"), QLatin1String(key)); }

    RecordingBoards boards;
    QuietWeather weather;
    SettingsLoadPeers quiet{ctx};
};

TEST_F(InterfacePageTest, MissingKeysShowThePageDefaults)
{
    const QString html = view();
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='checkbox' value='1' name='InMenu' checked>&nbsp;Include in host menu")));
    // The bracket straight after the name is what shows the box is clear: a ticked box has "
    // checked" in between, as in the InMenu line above.
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='checkbox' value='1' name='UseTemp05'>&nbsp;Use Temp05/08 to collect data on comm port")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='AdapterType' value ='DS9097U'")));
    // Where the load's default differs, the page shows what the service runs with.
    EXPECT_TRUE(html.contains(QStringLiteral("name='CK1610SampleInterval' value ='5'")));
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='checkbox' value='1' name='EnableTriggers' checked>")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='ForecastUpdateInterval' value ='30'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='MinimumHumidity' value ='20'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='decimalCharacter' value ='.'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='MetricWind' value='0' checked>&nbsp;mph")));
    // The label names what the next press would do, so "Show" means that ShowRawData starts off.
    EXPECT_TRUE(html.contains(QStringLiteral("value='Show Raw Data'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='CSVNoDelete2'>&nbsp;Do not delete after reading")));
    EXPECT_LT(html.indexOf(QStringLiteral("Control Buttons")), html.indexOf(QStringLiteral("Debug Settings")));
}

TEST_F(InterfacePageTest, WindRadioAndQuotedAdapterAndEscapedText)
{
    // Each stored code with the label that must be ticked. 1 and 2 select their own unit; 7 is
    // outside the choices and x is no number, so both fall back to mph, the choice with value 0.
    const std::pair<const char *, const char *> cases[] = {{"2", "knots"}, {"1", "kph"}, {"7", "mph"}, {"x", "mph"}};
    for (const auto &[stored, checked] : cases) {
        host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("MetricWind"), QString::fromLatin1(stored));
        // The label follows its radio button directly, so finding " checked>&nbsp;knots" ties the
        // tick to that one button.
        EXPECT_TRUE(view().contains(QStringLiteral(" checked>&nbsp;") + QLatin1String(checked))) << stored;
    }
    // The adapter is stored inside double quotes and must be shown without them. The file name
    // holds a single quote, which would end the single-quoted value attribute early if it were not
    // written as &#39;.
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("AdapterType"), QStringLiteral("\"DS9097E\""));
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("CSVFilename"), QStringLiteral("a'><b>.csv"));
    const QString html = view();
    EXPECT_TRUE(html.contains(QStringLiteral("name='AdapterType' value ='DS9097E'")));
    EXPECT_TRUE(html.contains(QStringLiteral("value ='a&#39;&gt;&lt;b&gt;.csv'")));
}

TEST_F(InterfacePageTest, RawDataOnlyFlipsTheRunningFlag)
{
    // defaults() carries the Save button as well, and the ticked UseTemp05 is a real change. The
    // empty savedIni below therefore shows that the RawData button is acted on without the save
    // running too.
    QMap<QString, QString> f = defaults();
    f.insert(QStringLiteral("RawData"), QStringLiteral("Show Raw Data"));
    f.insert(QStringLiteral("UseTemp05"), QStringLiteral("1"));
    const QString html = post(f);
    EXPECT_TRUE(ctx.settings.ShowRawData);
    EXPECT_TRUE(host.savedIni.isEmpty());
    // The button now offers the other way, and the answer says what the press did.
    EXPECT_TRUE(html.contains(QStringLiteral("value='Hide Raw Data'")));
    EXPECT_TRUE(html.contains(QStringLiteral("Raw data is shown")));
}

TEST_F(InterfacePageTest, ResetErrorCounts)
{
    // Three shapes of device entry. In A1 the fourth of five comma-separated fields goes from 3 to
    // 0 and the others stay. A2 has no fields to reset, and A3 ends at its fourth field; both must
    // come back exactly as stored.
    host.setIni(kIni, QStringLiteral("Devices"), QStringLiteral("A1"), QStringLiteral("R5,0,,3,1"));
    host.setIni(kIni, QStringLiteral("Devices"), QStringLiteral("A2"), QStringLiteral("deleted"));
    host.setIni(kIni, QStringLiteral("Devices"), QStringLiteral("A3"), QStringLiteral("R6,0,,3"));
    // The four devices start at "12", so the "0" expected afterwards can only come from the reset.
    for (int unit = 60; unit <= 63; ++unit) {
        host.addDevice(QStringLiteral("[%1").arg(unit));
        host.device(QStringLiteral("[%1").arg(unit))->string = QStringLiteral("12");
    }
    ctx.database.CompositeErrorRate = 9;
    // Only the button is posted; the reset must work without the rest of the form.
    post({{QStringLiteral("ResetErrorCount"), QStringLiteral("Reset Error Counts")}});
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Devices"), QStringLiteral("A1")), QStringLiteral("R5,0,,0,1"));
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Devices"), QStringLiteral("A2")), QStringLiteral("deleted"));
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Devices"), QStringLiteral("A3")), QStringLiteral("R6,0,,3"));
    for (int unit = 60; unit <= 63; ++unit)
        EXPECT_EQ(host.device(QStringLiteral("[%1").arg(unit))->string, QStringLiteral("0"));
    EXPECT_EQ(ctx.database.CompositeErrorRate, 0);
}

TEST_F(InterfacePageTest, PollWithoutLibraryEmptiesThePorts)
{
    // A port is stored first so that the change is visible. This test installs no 1-Wire provider,
    // and the result must be an empty quoted text, not the old port and not a removed key.
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("DSPort"), QStringLiteral("\"COM3\""));
    post({{QStringLiteral("Poll9x9x"), QStringLiteral("Poll for 9x9x Ports")}});
    EXPECT_EQ(temp("DSPort"), QStringLiteral("\"\""));
}

// Posted while a bus cycle is under way (the request arrives in its yield):
// the search runs and the page shows its list; the adapter stays with the
// cycle, which lets it go when it ends.
TEST_F(InterfacePageTest, PollDuringABusCycleSearchesAndLeavesTheAdapterToTheCycle)
{
    QTemporaryDir root;
    host.appPath = root.path();
    const QString config = root.path() + QStringLiteral("/Config");
    QDir().mkpath(config);
    // Writes one simulated bus with a single sensor and a port map that leads three ports to that
    // same bus, so every listed port answers. Each QFile is flushed and closed when its turn of
    // the loop ends, before the provider is created on the folder.
    for (const auto &[name, text] : {std::pair{"bus.ini", "[0000000000AAAA28]\ntemperature=20\n"},
                                     std::pair{"onewire.ini", "[Ports]\nCOM1=sim:bus.ini\nCOM2=sim:bus.ini\nUSB3=sim:bus.ini\n"}}) {
        QFile f(config + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ctx.sensors.OneWireProvider = std::make_unique<onewire::AccessProvider>(config);
    ctx.settings.AdapterType = QStringLiteral("DS9097U");
    // The provider and the adapter type are set before this call. COM1 is then already held, as it
    // would be in the middle of a cycle, and the search must still list it.
    ASSERT_TRUE(SetAdapterPort(ctx, QStringLiteral("COM1")));
    ctx.sensors.bStillPolling = true;
    const QString html = post({{QStringLiteral("Poll9x9x"), QStringLiteral("Poll for 9x9x Ports")}});
    // Angle brackets mark the default port and the other ports follow in plain form. The whole
    // list is stored inside double quotes; the page drops those quotes and escapes the brackets.
    EXPECT_EQ(temp("DSPort"), QStringLiteral("\"<COM1>,COM2,USB3\""));
    EXPECT_TRUE(html.contains(QStringLiteral("name='DSPort' value ='&lt;COM1&gt;,COM2,USB3'"))) << html.toStdString();
    EXPECT_TRUE(ctx.sensors.OneWireAdapter);
    // This flag is how the release is handed over: the search leaves the adapter in place and asks
    // the cycle to drop it later.
    EXPECT_TRUE(ctx.sensors.AdapterReleaseAfterPoll);
}

TEST_F(InterfacePageTest, SaveWritesEveryFieldAsThePartSays)
{
    view();
    QMap<QString, QString> f = defaults();
    f.insert(QStringLiteral("EnableTriggers"), QStringLiteral("1")); // the second box only
    f.insert(QStringLiteral("CSVNoDelete2"), QStringLiteral("1"));
    f.insert(QStringLiteral("CSVFilename"), QStringLiteral("station.csv"));
    f.insert(QStringLiteral("DSPort"), QStringLiteral("<COM1>,COM3,USB2"));
    // The only entry of defaults() that is changed here; 2 differs from the default 0, so it must
    // reach the store.
    f[QStringLiteral("ForecastRetry")] = QStringLiteral("2");
    const QString html = post(f);
    // Shown again without the quotes the save wrote, so a second save does
    // not add another pair.
    EXPECT_TRUE(html.contains(QStringLiteral("name='CSVFilename' value ='station.csv'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='ForecastRetry' value ='2'")));
    // Missing keys posted as their defaults stay missing.
    EXPECT_EQ(temp("EnableTriggers"), QString());
    // The field and the key have different names: the box CSVNoDelete2 is stored under csvDelete2.
    // The first file's box was not posted and its key was missing, so csvDelete stays missing.
    EXPECT_EQ(temp("csvDelete2"), QStringLiteral("1"));
    EXPECT_EQ(temp("csvDelete"), QString());
    EXPECT_EQ(temp("UseTemp05"), QString());
    EXPECT_EQ(temp("Temp05CommPort"), QString());
    // Texts are stored inside double quotes, while a ticked box is stored as a bare 1.
    EXPECT_EQ(temp("CSVFilename"), QStringLiteral("\"station.csv\""));
    EXPECT_EQ(temp("DSPort"), QStringLiteral("\"<COM1>,COM3,USB2\""));
    EXPECT_EQ(temp("MetricWind"), QString());
    // The retry count belongs to the forecast file and is quoted there as well. The check after it
    // makes sure that no second copy lands in the main settings file.
    EXPECT_EQ(host.ini(QStringLiteral("qdzForecast.ini"), QStringLiteral("Forecast"), QStringLiteral("ForecastRetry")),
              QStringLiteral("\"2\""));
    EXPECT_EQ(temp("ForecastRetry"), QString());
}

// One field with a text that the page must refuse. The field name also goes to FieldCaption to
// build the expected message, so it has to be spelled as the form spells it.
struct BadValue
{
    const char *field;
    const char *value;
};

// Adds only the parameter. GoogleTest builds a new fixture for every value, so the log, savedIni
// and boards.calls hold nothing from another bad value.
class InterfaceRefusalTest : public InterfacePageTest, public ::testing::WithParamInterface<BadValue>
{
};

TEST_P(InterfaceRefusalTest, OneBadValueWritesNothingAndIsNamed)
{
    const BadValue b = GetParam();
    view();
    QMap<QString, QString> f = defaults();
    // Replaces a value that defaults() already has, such as T05SampleInterval, or adds one it
    // lacks, such as Temp05CommPort. The rest of the form stays acceptable, so the refusal can
    // only come from this field.
    f[QLatin1String(b.field)] = QLatin1String(b.value);
    const QString html = post(f);
    // One refused field holds back the whole form: no key is written and no port is opened or
    // closed.
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_TRUE(boards.calls.isEmpty());
    const QString line = QStringLiteral("Interface Changes not accepted: ") + FieldCaption(QLatin1String(b.field));
    // Exactly one log line may carry the refusal, and the page must show the same text. On failure
    // the whole log is printed.
    EXPECT_TRUE(logTexts().filter(line).size() == 1) << qPrintable(logTexts().join(QLatin1Char('\n')));
    EXPECT_TRUE(html.contains(line));
}

// The values sit close to what is accepted: a path that leaves the folder or starts at the root,
// two ports both marked as default, an interval that is empty, negative, zero or fractional, a
// number with a letter after it, a wind unit one past the highest code 2, a tick box posted as
// "yes" instead of 1, and a control character as decimal sign.
INSTANTIATE_TEST_SUITE_P(Rules, InterfaceRefusalTest,
                         ::testing::Values(BadValue{"CSVFilename", "../../etc/passwd"}, BadValue{"CSVFilename2", "/etc/passwd"},
                                           BadValue{"Temp05CommPort", "COMx"}, BadValue{"CK1610Port", "3;4"},
                                           BadValue{"DSPort", "<COM1>,<COM2>"}, BadValue{"DSPort", "COM/1"},
                                           BadValue{"AdapterType", "DS-9097"}, BadValue{"T05SampleInterval", ""},
                                           BadValue{"DSSampleInterval", "-7"}, BadValue{"DSSampleInterval", "abc"},
                                           BadValue{"DataCollectionInterval", "0"}, BadValue{"CSVSampleInterval2", "2.5"},
                                           BadValue{"MinimumHumidity", "20x"}, BadValue{"MetricWind", "3"},
                                           BadValue{"UseTemp05", "yes"}, BadValue{"decimalCharacter", "\x01"}));

// The CK1610 writes its relays and inputs to units 1 to 12 of the house
// code: while one of them shows another sensor (a Temp08 registered alone
// puts its first sensors there) the CK1610 is not switched on, and the
// page says why and what to do.
TEST_F(InterfacePageTest, TheCK1610IsRefusedWhileOneOfItsUnitsShowsAnotherSensor)
{
    struct Case
    {
        const char *device;
        bool refused;
    };
    // With house code R the reserved devices are R1 to R12. R2 and R12 fall inside, R13 is the
    // first one past the end, and R1x begins like R1 but has no whole number after the house code,
    // so matching by prefix would refuse it wrongly.
    for (const Case c : {Case{"R2", true}, Case{"R12", true}, Case{"R13", false}, Case{"R1x", false}}) {
        // All four turns share one fixture, so the records of saves and port calls are emptied
        // before each; otherwise an earlier turn would break the checks for emptiness.
        host.savedIni.clear();
        boards.calls.clear();
        ctx.settings.TemperatureHouse = QStringLiteral("R");
        SensorTable &t = ctx.sensors.SensorList;
        // Rebuilds the table so that row 0 holds the turn's only sensor. The serial number matters
        // because the refusal must quote it next to the device.
        t.resetToSpare();
        t.SerialNumber[0] = QStringLiteral("28A1B2C3D4E5F602T");
        t.SerialDeviceCode[0] = QLatin1String(c.device);
        t.appendSpare();
        // Rendered after the table is set, so that page and post both see this turn's sensor.
        view();
        QMap<QString, QString> f = defaults();
        f.insert(QStringLiteral("UseCK1610"), QStringLiteral("1"));
        f.insert(QStringLiteral("CK1610Port"), QStringLiteral("5"));
        const QString html = post(f);
        const QString line = QStringLiteral("Interface Changes not accepted: the CK1610 uses devices R1 to R12 for its "
                                            "relays and inputs, and %1 (28A1B2C3D4E5F602T) show other sensors. Give "
                                            "those sensors other devices on the Sensors page first, or leave the "
                                            "CK1610 off.")
                                 .arg(QLatin1String(c.device));
        if (c.refused) {
            EXPECT_TRUE(host.savedIni.isEmpty()) << c.device << ": " << qPrintable(host.savedIni.join(u'\n'));
            EXPECT_TRUE(boards.calls.isEmpty()) << c.device;
            // The log is not emptied between turns. The count still comes to 1 because the
            // expected line contains the device code, which differs in each turn.
            EXPECT_EQ(logTexts().filter(line).size(), 1) << c.device << "\n"
                                                          << qPrintable(logTexts().join(QLatin1Char('\n')));
            EXPECT_TRUE(html.contains(line.toHtmlEscaped()) || html.contains(line)) << c.device;
        } else {
            // An accepted post must both store the tick and open the port.
            EXPECT_EQ(temp("UseCK1610"), QStringLiteral("1")) << c.device;
            EXPECT_TRUE(boards.calls.contains(QStringLiteral("open CK1610 5"))) << c.device;
        }
        // Only switching the CK1610 on is refused, so the stored key goes back to off before the
        // next turn. The refusal text is kept in ctx between requests and is cleared with it, so
        // that it cannot show up in the next answer.
        host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("UseCK1610"), QStringLiteral("0"));
        ctx.setupPages.Post.RefusalLine.clear();
    }

    // A CK1610 in use already (settings edited by hand) does not lock the
    // page: a save that keeps it on is stored, and the board leaves the
    // taken unit alone.
    host.savedIni.clear();
    // The running flag and the stored key are both on, so this post does not switch the board on
    // but keeps it on. Row 0 is moved back to R2, the device refused in the first turn, and the
    // port changes to 6 so that there is something to store.
    ctx.settings.UseCK1610 = true;
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("UseCK1610"), QStringLiteral("1"));
    ctx.sensors.SensorList.SerialDeviceCode[0] = QStringLiteral("R2");
    view();
    QMap<QString, QString> f = defaults();
    f.insert(QStringLiteral("UseCK1610"), QStringLiteral("1"));
    f.insert(QStringLiteral("CK1610Port"), QStringLiteral("6"));
    post(f);
    // The first turn's refusal for R2 is still in the log, so a count of 1 means that this post
    // added none.
    EXPECT_TRUE(logTexts().filter(QStringLiteral("R2 (28A1B2C3D4E5F602T) show other sensors")).size() == 1)
        << "only the refusal of the first case: " << qPrintable(logTexts().join(QLatin1Char('\n')));
    EXPECT_EQ(temp("CK1610Port"), QStringLiteral("\"6\""));
}

TEST_F(InterfacePageTest, BoardPortsFollowThePost)
{
    view(); // Temp05 shown off, CK1610 shown on port 3
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("UseCK1610"), QStringLiteral("1"));
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("CK1610Port"), QStringLiteral("\"3\""));
    // Marks the CK1610 port as open, so that moving the board from port 3 to port 4 has a port to
    // close. The second view() then shows the page with these settings before the post.
    ctx.settings.CK1610PortOpen = true;
    view();
    boards.calls.clear();
    QMap<QString, QString> f = defaults();
    f.insert(QStringLiteral("UseTemp05"), QStringLiteral("1"));
    // The Temp05 takes over port 3, the port the CK1610 gives up in the same post.
    f.insert(QStringLiteral("Temp05CommPort"), QStringLiteral("3"));
    f.insert(QStringLiteral("UseCK1610"), QStringLiteral("1"));
    f.insert(QStringLiteral("CK1610Port"), QStringLiteral("4"));
    post(f);
    EXPECT_TRUE(boards.calls.contains(QStringLiteral("open Temp05 3"))) << qPrintable(boards.calls.join(QLatin1Char(',')));
    EXPECT_TRUE(boards.calls.contains(QStringLiteral("close CK1610 3")));
    // The new CK1610 port must be opened after all the other calls, the close of its old port
    // included.
    EXPECT_EQ(boards.calls.last(), QStringLiteral("open CK1610 4"));
    boards.calls.clear();
    // The CK1610 entries repeat what was just saved and UseTemp05 is left out, which switches it
    // off.
    QMap<QString, QString> off = defaults();
    off.insert(QStringLiteral("UseCK1610"), QStringLiteral("1"));
    off.insert(QStringLiteral("CK1610Port"), QStringLiteral("4"));
    post(off); // Temp05 switched off
    // The complete list is compared: one close and nothing else, so a board whose port did not
    // change is neither closed nor opened again.
    EXPECT_EQ(boards.calls, QStringList{QStringLiteral("close Temp05 3")});
}

} // namespace
