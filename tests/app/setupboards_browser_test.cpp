// The setup pages in headless Chromium against the running program: every
// page loads with its sections; the Interface page opens and closes board
// ports played by pseudo-terminals, flips the raw-data caption, resets
// error counts and polls the 1-Wire ports; the Temp05/08 page starts the
// Relay05 and moves its version device; the Devices-Files page makes the
// plug-in's house codes and a thermostat and resets the high wind. Saves
// write the INI files as the page says; a refused value changes no file.
#include "setupbrowser.h"
#include "support/pseudoterminal.h"

#include <QTemporaryDir>

using namespace setupbrowser;

namespace {

struct PageSections
{
    const char *page;
    const char *title;
    std::vector<const char *> sections;
};

const std::vector<PageSections> kPages{
    {"interface", "Interface Setup",
     {"Control Buttons", "Data Collection Methods", "Sensor Display Metric/English Units", "Handling of Bad Readings",
      "Temperature Trigger and Action Settings", "Other Settings", "Debug Settings"}},
    {"temp0x", "Temp05/08-Relay05 Setup", {"Temp05 / 08 Interface Characteristics", "Relay 05 Changes to Database"}},
    {"files", "Devices-Files Setup",
     {"Virtual Devices", "Delimited Text File Format", "Sensitivity of Trend Arrows for Local Sensors", "Wind",
      "Barometric Pressure", "New Thermostat Device", "Counter Calibrations"}},
    {"database", "Database Setup",
     {"Local Sensor Database Parameters", "Forecast / Web Database Parameters", "Database Provider",
      "Manage Sensor Table in Database"}},
    {"display", "Display Setup",
     {"Characteristics of Web Page", "Page Header Formatting", "Display Mode Defaults", "Device Formatting",
      "Content Selection", "Color Intensity Chart Parameters", "Line Chart Parameters", "Client Screen Size",
      "User Defined Type Labels"}},
    {"forecast", "Forecast",
     {"Forecast Location Information", "Sensor Virtual Devices for Forecast Display and Controls",
      "Forecast Display Preferences", "WeatherXML", "Weather Underground Upload", "Nimbrix",
      "Store Forecast Data in Devices and Database"}},
};

TEST_F(SetupBrowserTest, EveryPageLoadsWithItsTitleAndSections)
{
    startBoth();
    for (const PageSections &p : kPages) {
        SCOPED_TRACE(p.page);
        ASSERT_TRUE(open(QLatin1String(p.page)));
        const QString title = m_browser.evaluate("document.querySelector('.pagetitle')?.innerText ?? ''").toString();
        EXPECT_TRUE(title.startsWith(QLatin1String(p.title))) << title.toStdString();
        EXPECT_TRUE(title.contains(QStringLiteral("Vorlanta"))) << title.toStdString();
        const QStringList shownSections = sections();
        for (const char *s : p.sections)
            EXPECT_TRUE(shownSections.contains(QLatin1String(s))) << s << " in " << shownSections.join(" | ").toStdString();
        EXPECT_EQ(m_browser.evaluate("document.querySelectorAll(\"input[name='UpdateButton']\").length").toInt(), 1);
        EXPECT_EQ(refusal(), QString());
        m_browser.screenshot(QStringLiteral("setup-") + QLatin1String(p.page));
    }
    expectNoPageErrors();
}

// ---- Interface ------------------------------------------------------------

class InterfaceBrowserTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_board3.ok() && m_board4.ok());
        startBoth([this](const QString &root) {
            writeText(root + "/Config/serial.ini",
                      QStringLiteral("[Ports]\nCOM3=%1\nCOM4=%2\n").arg(m_board3.slavePath(), m_board4.slavePath()));
            // A sensor with three errors, and the error-count devices.
            QString ini = QString::fromUtf8(readBytes(root + "/Config/Vorlanta.ini"));
            ini.replace("[Devices]\n", "[Devices]\nF00000000000AA28=\"R5,0,,3,1\"\n");
            // 1-Wire on: the port search asks its library.
            ini.replace("UseDS9097=\"0\"", "UseDS9097=\"1\"");
            writeText(root + "/Config/Vorlanta.ini", ini);
            QJsonArray counts;
            for (int unit = 60; unit <= 63; ++unit)
                counts.append(deviceJson(unit, QStringLiteral("R%1").arg(unit), "Errors", QStringLiteral("Count %1").arg(unit),
                                         "Errors", "Vorlanta", "7"));
            addDevices(root, counts);
        });
    }

    PseudoTerminal m_board3, m_board4;
};

TEST_F(InterfaceBrowserTest, BoardPortsFollowTheBoxesAndPorts)
{
    ASSERT_TRUE(open("interface"));
    set("UseTemp05", "1");
    set("Temp05CommPort", "3");
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    EXPECT_TRUE(logShows("Temp05/08 Comm Port 3 Opened")) << hostLog().toStdString();
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Temperature", "UseTemp05"), QStringLiteral("1"));
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Temperature", "Temp05CommPort"), QStringLiteral("\"3\""));
    EXPECT_EQ(shown("UseTemp05"), QStringLiteral("1"));

    set("UseTemp05", "");
    submit("UpdateButton");
    EXPECT_TRUE(logShows("Closed Comm Port 3")) << hostLog().toStdString();
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Temperature", "UseTemp05"), QStringLiteral("0"));

    set("UseCK1610", "1");
    set("CK1610Port", "3");
    submit("UpdateButton");
    EXPECT_TRUE(logShows("CK1610 Comm Port 3 Opened")) << hostLog().toStdString();
    set("CK1610Port", "4");
    submit("UpdateButton");
    EXPECT_TRUE(logShows("Closed CK1610 Comm Port 3")) << hostLog().toStdString();
    EXPECT_TRUE(logShows("CK1610 Comm Port 4 Opened")) << hostLog().toStdString();
    EXPECT_EQ(shown("CK1610Port"), QStringLiteral("4"));
    m_browser.screenshot("setup-interface-ports");
    expectNoPageErrors();
}

TEST_F(InterfaceBrowserTest, ControlButtonsFlipResetAndPoll)
{
    ASSERT_TRUE(open("interface"));
    const QString before = shown("RawData");
    submit("RawData");
    const QString after = shown("RawData");
    EXPECT_NE(before, after);
    EXPECT_TRUE(QStringList({"Show Raw Data", "Hide Raw Data"}).contains(after)) << after.toStdString();
    submit("RawData");
    EXPECT_EQ(shown("RawData"), before);

    submit("ResetErrorCount");
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Devices", "F00000000000AA28"), QStringLiteral("\"R5,0,,0,1\""));

    // The demo's onewire.ini lists COM1, a simulated bus: the only port.
    set("DSPort", "COM7");
    submit("Poll9x9x");
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Temperature", "DSPort"), QStringLiteral("\"<COM1>\""));
    EXPECT_EQ(shown("DSPort"), QStringLiteral("<COM1>"));
    expectNoPageErrors();

    m_service.stop();
    for (int unit = 60; unit <= 63; ++unit)
        EXPECT_EQ(savedDevice(QStringLiteral("R%1").arg(unit)).value("string").toString(), QStringLiteral("0")) << unit;
}

// A delimited file named outside Data/CSV by hand is neither read nor
// deleted; the page refuses to store such a name and changes no file.
TEST_F(SetupBrowserTest, InterfaceRefusesAFileOutsideTheCsvFolderAndTheReaderLeavesOne)
{
    QTemporaryDir outside;
    const QString planted = outside.filePath("planted.csv");
    const QString content = QStringLiteral("Date,Temp\n2026-12-01,5\n");
    writeText(planted, content);
    startBoth([&](const QString &root) {
        QString ini = QString::fromUtf8(readBytes(root + "/Config/Vorlanta.ini"));
        ini.replace("[Temperature]\n", QStringLiteral("[Temperature]\nUseCSV=\"1\"\nCSVFilename=\"%1\"\nCSVSampleInterval=\"1\"\n")
                                           .arg(planted));
        writeText(root + "/Config/Vorlanta.ini", ini);
    });
    ASSERT_TRUE(open("interface"));
    EXPECT_EQ(shown("CSVFilename"), planted);

    const QMap<QString, QByteArray> before = configFiles();
    for (const char *hostile : {"../../etc/passwd", "/etc/passwd"}) {
        set("CSVFilename", QLatin1String(hostile));
        set("IterationInterval", "15");
        submit("UpdateButton");
        EXPECT_TRUE(refusal().startsWith("Interface Changes not accepted: ")) << refusal().toStdString();
        EXPECT_TRUE(refusal().contains(QStringLiteral("CSVFilename ") + QLatin1String(hostile))) << refusal().toStdString();
        expectUnchanged(before);
    }
    m_browser.screenshot("setup-interface-refused");
    expectNoPageErrors();

    // The file is due a minute after the start.
    EXPECT_TRUE(logShows(QStringLiteral("GetCSVData: file outside Data/CSV not read: ") + planted, 90000))
        << hostLog().toStdString();
    EXPECT_EQ(QString::fromUtf8(readBytes(planted)), content);
}

TEST_F(SetupBrowserTest, InterfaceSaveWritesEachFieldAsThePageShowsIt)
{
    startBoth();
    ASSERT_TRUE(open("interface"));
    const std::vector<std::pair<const char *, const char *>> typed{
        {"CSVFilename", "inbox.csv"}, {"IterationInterval", "15"}, {"MetricTemp", "1"},
        {"MetricWind", "2"},          {"DebugLog2", "1"},          {"ForecastUpdateInterval", "45"},
        {"decimalCharacter", ","},    {"DS9097SwitchInterval", ""}};
    for (const auto &[field, value] : typed)
        set(QLatin1String(field), QLatin1String(value));
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Temperature", "CSVFilename"), QStringLiteral("\"inbox.csv\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "IterationInterval"), QStringLiteral("\"15\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "MetricTemp"), QStringLiteral("\"1\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "MetricWind"), QStringLiteral("\"2\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "DebugLog2"), QStringLiteral("1"));
    EXPECT_EQ(iniValue(ini, "Temperature", "DebugLog"), QStringLiteral("0"));
    EXPECT_EQ(iniValue(ini, "Temperature", "decimalCharacter"), QStringLiteral("\",\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "DS9097SwitchInterval"), QStringLiteral("\"\""));
    EXPECT_EQ(iniValue(configText("qdzForecast.ini"), "Forecast", "ForecastUpdateInterval"), QStringLiteral("\"45\""));
    for (const auto &[field, value] : typed)
        EXPECT_EQ(shown(QLatin1String(field)), QLatin1String(value)) << field;
    expectNoPageErrors();
}

// ---- Temp05/08-Relay05 ------------------------------------------------------

class Temp0xBrowserTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_board.ok());
        startBoth([this](const QString &root) {
            writeText(root + "/Config/serial.ini", QStringLiteral("[Ports]\nCOM3=%1\n").arg(m_board.slavePath()));
            QString ini = QString::fromUtf8(readBytes(root + "/Config/Vorlanta.ini"));
            ini.replace("[Temperature]\n", "[Temperature]\nUseTemp05=1\nTemp05CommPort=\"3\"\nVersion_Id=\"S10\"\n");
            writeText(root + "/Config/Vorlanta.ini", ini);
            addDevices(root, {deviceJson(90, "S10", "Temperature", "Temp05 Version", "Temp05 Version", "Vorlanta", "4.16"),
                              deviceJson(91, "N1", "Roof", "Rain", "Rain", "Nimbrix")});
        });
    }

    PseudoTerminal m_board;
};

TEST_F(Temp0xBrowserTest, SaveStartsTheRelayBoardAndMovesTheVersionDevice)
{
    ASSERT_TRUE(open("temp0x"));
    ASSERT_TRUE(logShows("Temp05/08 Comm Port 3 Opened")) << hostLog().toStdString();
    m_board.receive(1, 300); // whatever the start sent
    set("UseRelay05", "1");
    set("StoreRelay2", "1");
    set("VersionAfter416OrUsingV1", "1");
    set("RelayCommandDelay", "100");
    set("Version_Id", "S11");
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    m_browser.screenshot("setup-temp0x-saved");
    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Temperature", "UseRelay05"), QStringLiteral("1"));
    EXPECT_EQ(iniValue(ini, "Temperature", "StoreRelay2"), QStringLiteral("1"));
    EXPECT_EQ(iniValue(ini, "Temperature", "StoreRelay1"), QStringLiteral("0"));
    EXPECT_EQ(iniValue(ini, "Temperature", "VersionAfter416OrUsingV1"), QStringLiteral("\"1\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "RelayCommandDelay"), QStringLiteral("100"));
    EXPECT_EQ(iniValue(ini, "Temperature", "Version_Id"), QStringLiteral("\"S11\""));
    for (const char *f : {"UseRelay05", "StoreRelay2", "VersionAfter416OrUsingV1"})
        EXPECT_EQ(shown(QLatin1String(f)), QStringLiteral("1")) << f;
    EXPECT_EQ(shown("StoreRelay1"), QString());
    EXPECT_EQ(shown("Version_Id"), QStringLiteral("S11"));

    // The board hears the Relay05 start command: the queue goes on once
    // the board, having said something, has been quiet for a while.
    m_board.send("\r\n");
    QByteArray heard;
    for (int i = 0; i < 150 && !heard.contains("RLY"); ++i)
        heard += m_board.receive(1, 100);
    // Its parameter follows once the board has been quiet again.
    for (int i = 0; i < 150 && !heard.mid(heard.indexOf("RLY") + 3).contains('S'); ++i)
        heard += m_board.receive(1, 100);
    EXPECT_TRUE(heard.contains("RLY")) << heard.toStdString();
    EXPECT_TRUE(heard.mid(heard.indexOf("RLY")).contains('S')) << heard.toStdString();

    // The version device moved to the new plug-in code.
    EXPECT_NE(statRow("S11"), QString());
    EXPECT_EQ(statRow("S10"), QString());

    // Another owner's code and a broken code are refused; nothing changes.
    const QMap<QString, QByteArray> before = configFiles();
    for (const char *code : {"N1", "R5x"}) {
        ASSERT_TRUE(open("temp0x"));
        set("Version_Id", QLatin1String(code));
        submit("UpdateButton");
        EXPECT_TRUE(refusal().startsWith("Temp0x Changes not accepted: ")) << refusal().toStdString();
        EXPECT_TRUE(refusal().contains(QStringLiteral("Version_Id ") + QLatin1String(code))) << refusal().toStdString();
        expectUnchanged(before);
    }
    EXPECT_TRUE(statRow("N1").contains("Rain")) << statRow("N1").toStdString();
    EXPECT_NE(statRow("S11"), QString());

    // An emptied code deletes the plug-in's device.
    ASSERT_TRUE(open("temp0x"));
    set("Version_Id", "");
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Temperature", "Version_Id"), QStringLiteral("\"\""));
    EXPECT_EQ(statRow("S11"), QString());
    EXPECT_NE(statRow("N1"), QString());
    expectNoPageErrors();
}

// ---- Devices-Files ----------------------------------------------------------

TEST_F(SetupBrowserTest, DevicesFilesMakesTheHouseCodesOfARootWithoutThem)
{
    startBoth([](const QString &root) {
        writeText(root + "/Config/Vorlanta.ini", "[Temperature]\nUseHTML=\"1\"\n");
        writeText(root + "/Config/devices.json", "[]\n");
    });
    ASSERT_TRUE(open("files"));
    submit("CreatePluginDevices0");
    m_browser.screenshot("setup-files-housecodes");
    const QString ini = configText("Vorlanta.ini");
    const QString first = QString(QChar(iniValue(ini, "Temperature", "HouseCode").toInt()));
    const QString second = QString(QChar(iniValue(ini, "Temperature", "HouseCode2").toInt()));
    ASSERT_FALSE(first.trimmed().isEmpty() || second.trimmed().isEmpty()) << ini.toStdString();
    EXPECT_NE(first, second);
    const QString page = m_browser.evaluate("document.body.innerText").toString();
    EXPECT_TRUE(page.contains(QStringLiteral("Plugin House Codes are %1 and %2").arg(first, second))) << page.toStdString();
    EXPECT_EQ(iniValue(ini, "Temperature", "High_Wind"), QLatin1Char('"') + first + QStringLiteral("50\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "TemperatureHouse"), QStringLiteral("\"%1\"").arg(first));
    EXPECT_EQ(m_browser.evaluate("document.getElementsByName('CreatePluginDevices0').length").toInt(), 0);
    expectNoPageErrors();
}

TEST_F(SetupBrowserTest, DevicesFilesSavesRefusesResetsTheHighWindAndMakesAThermostat)
{
    startBoth([](const QString &root) {
        QString ini = QString::fromUtf8(readBytes(root + "/Config/Vorlanta.ini"));
        ini.replace("[Temperature]\n", "[Temperature]\nHigh_Wind=\"R50\"\n");
        writeText(root + "/Config/Vorlanta.ini", ini);
        addDevices(root, {deviceJson(50, "R50", "Wind", "High Wind", "High Wind", "Vorlanta", "35")});
    });
    ASSERT_TRUE(open("files"));
    EXPECT_EQ(shown("High_Wind"), QStringLiteral("R50"));

    const QMap<QString, QByteArray> before = configFiles();
    const std::vector<std::pair<const char *, const char *>> refused{
        {"CSVFormat", "../../etc/passwd"}, {"CSVFormat2", ",R70,x;DROP,4,1"}, {"High_Wind", "R5x"},
        {"TemperatureHouse", "1"},         {"NorthDirection", "north"}};
    for (const auto &[field, value] : refused) {
        ASSERT_TRUE(open("files"));
        set(QLatin1String(field), QLatin1String(value));
        submit("UpdateButton");
        EXPECT_TRUE(refusal().startsWith("Devices Changes not accepted: ")) << refusal().toStdString();
        EXPECT_TRUE(refusal().contains(QLatin1String(field) + QLatin1Char(' ') + QLatin1String(value)))
            << refusal().toStdString();
        expectUnchanged(before);
    }

    ASSERT_TRUE(open("files"));
    const std::vector<std::pair<const char *, const char *>> typed{
        {"TemperatureDeviceLocation", "Garden"}, {"NorthDirection", "90"}, {"ReverseWind", "1"},
        {"RainSensitivity", "0.05"},             {"CSVFormat", "inbox.csv"}, {"WindCalibration", "1.5"}};
    for (const auto &[field, value] : typed)
        set(QLatin1String(field), QLatin1String(value));
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Temperature", "TemperatureDeviceLocation"), QStringLiteral("\"Garden\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "NorthDirection"), QStringLiteral("\"90\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "ReverseWind"), QStringLiteral("\"1\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "CSVFormat"), QStringLiteral("\"inbox.csv\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "WindCalibration"), QStringLiteral("\"1.5\""));
    EXPECT_EQ(iniValue(configText("qdzForecast.ini"), "Forecast", "RainSensitivity"), QStringLiteral("\"0.05\""));
    for (const auto &[field, value] : typed)
        EXPECT_EQ(shown(QLatin1String(field)), QLatin1String(value)) << field;

    submit("ResetHighWind");
    set("aThermostatRange0", "60");
    set("aThermostatRange1", "80");
    set("aThermostatRange2", "0.5");
    submit("CreatePluginDevices1");
    EXPECT_EQ(refusal(), QString());
    expectNoPageErrors();

    m_service.stop();
    EXPECT_EQ(savedDevice("R50").value("string").toString(), QStringLiteral("0"));
    QJsonObject thermostat;
    for (const QJsonValue &v : QJsonDocument::fromJson(readBytes(config("devices.json"))).array()) {
        if (v.toObject().value("Name").toString() == QLatin1String("Thermostat"))
            thermostat = v.toObject();
    }
    ASSERT_FALSE(thermostat.isEmpty());
    EXPECT_EQ(thermostat.value("dev_type_string").toString(), QStringLiteral("Thermostat"));
    EXPECT_EQ(thermostat.value("Location").toString(), QStringLiteral("Garden"));
    const QStringList values = thermostat.value("Values").toString().split(QChar(1));
    EXPECT_EQ(values.size(), 41);
    EXPECT_TRUE(values.first().startsWith("60")) << values.first().toStdString();
    EXPECT_TRUE(values.last().startsWith("80")) << values.last().toStdString();
}

} // namespace
