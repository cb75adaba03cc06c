// The setup pages in headless Chromium against the running program: every
// page loads with its sections; the Interface and Temp05/08 pages save their
// fields and refuse what does not fit (a delimited file outside its folder
// is neither stored nor read); the Devices-Files page makes the plug-in's
// house codes and a thermostat and resets the high wind. Saves write the
// INI files as the page says; a refused value changes no file. The board
// actions of the Interface and Temp05/08 pages: setupboards_browser_test.cpp.
#include "setupbrowser.h"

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
        EXPECT_TRUE(refusal().contains(QStringLiteral("Use delimited file with file path (first) \"") + QLatin1String(hostile)))
            << refusal().toStdString();
        // The other edit is shown as typed, not lost.
        EXPECT_EQ(shown("IterationInterval"), QStringLiteral("15"));
        EXPECT_EQ(shown("CSVFilename"), QLatin1String(hostile));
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
    EXPECT_EQ(answer(), QStringLiteral("Saved"));
    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Temperature", "CSVFilename"), QStringLiteral("\"inbox.csv\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "IterationInterval"), QStringLiteral("\"15\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "MetricTemp"), QStringLiteral("\"1\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "MetricWind"), QStringLiteral("2")); // read with its quotes: "2" would be 0
    EXPECT_EQ(iniValue(ini, "Temperature", "DebugLog2"), QStringLiteral("1"));
    EXPECT_EQ(iniValue(ini, "Temperature", "DebugLog"), QString()); // missing, left at its default: stays missing
    EXPECT_EQ(iniValue(ini, "Temperature", "decimalCharacter"), QStringLiteral("\",\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "DS9097SwitchInterval"), QStringLiteral("\"\""));
    EXPECT_EQ(iniValue(configText("qdzForecast.ini"), "Forecast", "ForecastUpdateInterval"), QStringLiteral("\"45\""));
    // Shown as it runs: an empty switch interval is 0.
    for (const auto &[field, value] : typed)
        EXPECT_EQ(shown(QLatin1String(field)), *value ? QLatin1String(value) : QLatin1String("0")) << field;
    expectNoPageErrors();
}

// ---- Temp05/08-Relay05 ------------------------------------------------------

TEST_F(SetupBrowserTest, Temp0xSavesItsFieldsAsTheSettingsLoadReadsThemAndRefusesABrokenCode)
{
    startBoth();
    ASSERT_TRUE(open("temp0x"));
    const QMap<QString, QByteArray> before = configFiles();
    expectEachRefused("temp0x", "Temp0x", {{"Version_Id", "R5x"}, {"RelayCommandDelay", "soon"}, {"WDTString", "a\"b"}},
                      before);

    ASSERT_TRUE(open("temp0x"));
    set("StoreRelay2", "1");
    set("StoreRelay8", "1");
    set("Temp05Version5", "");
    set("VersionAfter416OrUsingV1", "1");
    set("DisableWindow", "1");
    set("RelayCommandDelay", "100");
    set("WDTString", "W<>'");
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    const QString ini = configText("Vorlanta.ini");
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(iniValue(ini, "Temperature", QStringLiteral("StoreRelay%1").arg(n)),
                  n == 2 || n == 8 ? QStringLiteral("1") : QString()) // a relay box never set and left clear: none
            << n;
    EXPECT_EQ(iniValue(ini, "Temperature", "Temp05Version5"), QStringLiteral("0"));
    EXPECT_EQ(iniValue(ini, "Temperature", "VersionAfter416OrUsingV1"), QString()); // ticked as it runs when missing
    EXPECT_EQ(iniValue(ini, "Temperature", "DisableWindow"), QStringLiteral("\"1\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "RelayCommandDelay"), QStringLiteral("100"));
    EXPECT_EQ(iniValue(ini, "Temperature", "WDTString"), QStringLiteral("W<>'"));
    // The page shows the boxes as the settings load reads them.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(shown(QStringLiteral("StoreRelay%1").arg(n)), n == 2 || n == 8 ? QStringLiteral("1") : QString()) << n;
    EXPECT_EQ(shown("Temp05Version5"), QString());
    EXPECT_EQ(shown("VersionAfter416OrUsingV1"), QStringLiteral("1"));
    EXPECT_EQ(shown("WDTString"), QStringLiteral("W<>'"));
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
    expectEachRefused("files", "Devices", refused, before);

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
