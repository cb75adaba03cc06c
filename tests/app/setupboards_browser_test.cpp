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
        EXPECT_EQ(changedSince(before), QStringList());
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

} // namespace
