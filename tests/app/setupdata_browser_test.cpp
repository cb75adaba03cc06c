// The Database, Display and Forecast setup pages in headless Chromium
// against the running program: the destructive database buttons run only
// with the confirmation box; display sizes and client profiles round-trip
// and the settings are read again; the forecast secrets never reach a page,
// an empty box keeps them, the file stays owner-only, and "Get Forecast Now"
// asks the weather service. Each refused value changes no file and is named
// on the page.
#include "setupbrowser.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace setupbrowser;

namespace {

// ---- Database ---------------------------------------------------------------

class DatabaseBrowserTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        if (IsSkipped())
            return;
        startBoth();
        if (HasFatalFailure())
            return;
        execWhileStopped(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", \"t7C0000063B11A228\") "
                                        "VALUES ('2026-12-01 10:00:00', 55)"));
    }

    qsizetype rows() { return db().query(QStringLiteral("SELECT \"SampleDate\" FROM \"Temperature\"")).size(); }
    bool backupExists() const { return QFileInfo::exists(dbPath() + QStringLiteral("_bck")); }

    void press(const char *button, bool confirmed)
    {
        ASSERT_TRUE(open("database"));
        if (confirmed)
            set("ConfirmDatabaseAction", "1");
        submit(QLatin1String(button));
    }
};

TEST_F(DatabaseBrowserTest, DestructiveButtonsRunOnlyWithTheConfirmationBox)
{
    ASSERT_EQ(rows(), 1);
    press("CompactAndRepair", false); // keeps a backup, asks nothing
    ASSERT_TRUE(backupExists()) << QDir(root() + "/Data").entryList().join(' ').toStdString();
    EXPECT_EQ(rows(), 1);

    const QMap<QString, QByteArray> before = configFiles();
    for (const char *button : {"SelectivelyRemoveRecords", "DeleteAndRecreate", "RestoreFromBackup", "DeleteBackup"}) {
        SCOPED_TRACE(button);
        press(button, false);
        EXPECT_TRUE(logShows(QLatin1String(button) + QStringLiteral(" not run: the confirmation box was not ticked")));
        EXPECT_EQ(rows(), 1);
        EXPECT_TRUE(backupExists());
        expectUnchanged(before);
    }
    m_browser.screenshot("setup-database");

    // Each command says what it did at the top of the page.
    press("DeleteAndRecreate", true);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(answer(), QStringLiteral("Sensor table Temperature deleted and created again, empty"));
    press("RestoreFromBackup", true);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(answer().contains(QStringLiteral("restored from backup"))) << answer().toStdString();
    press("DeleteBackup", true);
    EXPECT_FALSE(backupExists());
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(answer().startsWith(QStringLiteral("Backup "))) << answer().toStdString();

    // 23 hours of one row a minute, 40 days old: one row an hour keeps
    // the first ten minutes of each, 1,150 rows go.
    execWhileStopped(QStringLiteral(
        "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 1379) "
        "INSERT INTO \"Temperature\" (\"SampleDate\", \"t7C0000063B11A228\") "
        "SELECT strftime('%Y-%m-%d %H:%M:%S', date('now', '-40 days'), '+' || i || ' minutes'), 1 FROM m"));
    ASSERT_GE(rows(), 1381);
    ASSERT_TRUE(open("database"));
    set("WeedFirstDays", "30");
    set("WeedLastDays", "30");
    set("WeedMaxInterval", "60");
    set("ConfirmDatabaseAction", "1");
    submit("SelectivelyRemoveRecords");
    EXPECT_LT(rows(), 240); // 231, and a periodic row if one fell due
    EXPECT_EQ(answer(), QStringLiteral("1,150 rows removed"));
    m_browser.screenshot("setup-database-removed");
    expectNoPageErrors();
}

TEST_F(DatabaseBrowserTest, SaveWritesTheFieldsAndRefusesNamesThatCouldEscape)
{
    ASSERT_TRUE(open("database")); // the host writes its include settings once
    const QMap<QString, QByteArray> before = configFiles();
    const std::vector<std::pair<const char *, const char *>> refused{
        {"TemperatureTable", "x;DROP"}, {"DateFieldName", "Sample Date"}, {"Database", "../../etc/passwd"},
        {"DatabaseName", "/etc/passwd"}, {"WeedFirstDays", "0"},         {"SQLSource", "host;rm -rf"}};
    expectEachRefused("database", "DatabaseUI", refused, before);

    ASSERT_TRUE(open("database"));
    set("WeedFirstDays", "40");
    set("WeedLastDays", "365");
    set("WeedMaxInterval", "15");
    set("ForecastTable", "Outlook");
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Saved"));
    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Temperature", "WeedFirstDays"), QStringLiteral("\"40\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "WeedLastDays"), QStringLiteral("\"365\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "WeedMaxInterval"), QStringLiteral("\"15\""));
    // Missing and left at their defaults: they stay missing.
    EXPECT_EQ(iniValue(ini, "Temperature", "UseSQL"), QString());
    EXPECT_EQ(iniValue(ini, "Temperature", "TemperatureTable"), QString());
    EXPECT_EQ(iniValue(configText("qdzForecast.ini"), "Forecast", "ForecastTable"), QStringLiteral("\"Outlook\""));
    EXPECT_EQ(shown("WeedFirstDays"), QStringLiteral("40"));
    EXPECT_EQ(shown("ForecastTable"), QStringLiteral("Outlook"));
    EXPECT_EQ(rows(), 1);
    expectNoPageErrors();
}

// ---- Display ----------------------------------------------------------------

TEST_F(SetupBrowserTest, DisplaySizesAndClientProfilesRoundTripAndTheSettingsAreReadAgain)
{
    startBoth();
    ASSERT_TRUE(open("display"));
    EXPECT_EQ(shown("ClientChartOverallWidth1"), QStringLiteral(" 700"));
    set("Client1", "192.168.1.");
    set("ClientScreen1", " 800");
    set("ClientChartHeight3", "430");
    set("UserDefinedLabel0", "Pool");
    set("bca", "#102030");
    const QString label = QStringLiteral("<i>Spa</i>'><img src=x onerror=alert(4)>");
    set("UserDefinedLabel2", label);
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(answer(), QStringLiteral("Saved"));
    m_browser.screenshot("setup-display-saved");

    const QString ini = configText("Vorlanta.ini");
    EXPECT_EQ(iniValue(ini, "Temperature", "ClientChartOverallWidth"), QString()); // missing, left at its default
    EXPECT_EQ(iniValue(ini, "Temperature", "ClientChartHeight"),
              QStringLiteral("\"210, 280, 350,430, 490, 560, 630, 700, 770, 840\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "Client1"), QStringLiteral("\"192.168.1.,2\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "UserDefinedLabel0"), QStringLiteral("\"Pool\""));
    EXPECT_EQ(iniValue(ini, "Temperature", "bca"), QStringLiteral("\"#102030\""));

    // The returned page shows what was saved, " 700" labels included.
    EXPECT_EQ(shown("ClientChartOverallWidth1"), QStringLiteral(" 700"));
    EXPECT_EQ(shown("ClientChartHeight3"), QStringLiteral("430"));
    EXPECT_EQ(shown("Client1"), QStringLiteral("192.168.1."));
    EXPECT_EQ(shown("ClientScreen1"), QStringLiteral(" 800"));
    EXPECT_EQ(shown("bca"), QStringLiteral("#102030"));
    EXPECT_EQ(shown("UserDefinedLabel2"), label);
    EXPECT_EQ(m_browser.evaluate("document.querySelectorAll('img[src=x]').length").toInt(), 0);
    EXPECT_FALSE(m_browser.evaluate("[...document.querySelectorAll('i')].some(i => i.innerText == 'Spa')").toBool());
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(shown(QStringLiteral("ClientChartWidth%1").arg(i)).trimmed().isEmpty()) << i;

    // A second save of the page as shown writes the same lists again.
    submit("UpdateButton");
    EXPECT_EQ(configText("Vorlanta.ini"), ini);

    // The running settings took the new label: the Sensors page offers it.
    ASSERT_TRUE(open("sensor"));
    EXPECT_TRUE(m_browser.evaluate("[...document.querySelectorAll('option')].some(o => o.value == 'Pool')").toBool());
    // A label with markup is an option's text there, not markup.
    EXPECT_TRUE(m_browser.evaluate(QStringLiteral("[...document.querySelectorAll('option')].some(o => o.value == %1)")
                                       .arg(jsText(label)))
                    .toBool());
    EXPECT_EQ(m_browser.evaluate("document.querySelectorAll('img[src=x]').length").toInt(), 0);
    EXPECT_FALSE(m_browser.evaluate("[...document.querySelectorAll('i')].some(i => i.innerText == 'Spa')").toBool());
    expectNoPageErrors();
}

TEST_F(SetupBrowserTest, DisplayRefusesColoursPathsAndAddressesThatDoNotFit)
{
    startBoth();
    ASSERT_TRUE(open("display"));
    const QMap<QString, QByteArray> before = configFiles();
    const std::vector<std::pair<const char *, const char *>> refused{
        {"bca", "red;x"},           {"TableFontColor", "#12345"},      {"LineChartBorderColor", "red"},
        {"StyleSheet", "../x.css"}, {"GraphColorBase", "../../etc"},    {"Client1", "10.0.0.1,evil"},
        {"Client0", "a,b"},         {"ClientChartWidth2", "wide"},      {"UserDefinedLabel1", "a,b"}};
    expectEachRefused("display", "Display", refused, before);
    m_browser.screenshot("setup-display-refused");
    expectNoPageErrors();
}

// ---- Forecast ---------------------------------------------------------------

// Stands in for the weather service: notes each request line, answers 404.
class WeatherStandIn : public QObject
{
public:
    WeatherStandIn()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray head = s->readAll();
                    requests << QString::fromLatin1(head.left(head.indexOf("\r\n")));
                    s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QStringList requests;

private:
    QTcpServer m_server;
};

const QString kLicense = QStringLiteral("lic-Secret-1");
const QString kPassword = QStringLiteral("wu-Secret-2");

class ForecastSetupBrowserTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        if (IsSkipped())
            return;
        startBoth([this](const QString &root) {
            writeText(root + "/Config/qdzForecast.ini",
                      QStringLiteral("[Forecast]\nForecastSite=\"%1\"\nObservationSite=\"%1\"\n"
                                     "[WeatherXML]\nLicense=\"%2\"\n[WeatherUnderground]\nWUPassword=\"%3\"\n")
                          .arg(m_standIn.address(), kLicense, kPassword));
        });
    }
    QString forecastIni() const { return configText("qdzForecast.ini"); }
    // The page as the server sent it, and as the browser holds it.
    QString pageSource()
    {
        return m_browser
                   .evaluate(QStringLiteral("fetch(%1).then(r => r.text())")
                                 .arg(jsText(m_service.url("/Temperature.asp?Page=forecast"))))
                   .toString()
               + m_browser.dom();
    }

    WeatherStandIn m_standIn;
};

TEST_F(ForecastSetupBrowserTest, SecretsNeverReachThePageAndEmptyBoxesKeepThem)
{
    ASSERT_TRUE(open("forecast"));
    QString source = pageSource();
    EXPECT_FALSE(source.contains(kLicense));
    EXPECT_FALSE(source.contains(kPassword));
    EXPECT_EQ(shown("License"), QString());
    EXPECT_EQ(shown("WUPassword"), QString());
    EXPECT_EQ(m_browser.evaluate("document.getElementsByName('License')[0].type").toString(), QStringLiteral("password"));

    const QString city = QStringLiteral("<b>Spring</b>'><img src=x onerror=alert(3)>field");
    set("City", city);
    submit("UpdateButton");
    EXPECT_EQ(refusal(), QString());
    // Stored and shown as typed, as text.
    EXPECT_EQ(iniValue(forecastIni(), "Forecast", "City"), QLatin1Char('"') + city + QLatin1Char('"'));
    EXPECT_EQ(shown("City"), city);
    EXPECT_EQ(m_browser.evaluate("document.querySelectorAll('img[src=x]').length").toInt(), 0);
    EXPECT_FALSE(m_browser.evaluate("[...document.querySelectorAll('b')].some(b => b.innerText == 'Spring')").toBool());
    EXPECT_EQ(iniValue(forecastIni(), "WeatherXML", "License"), QLatin1Char('"') + kLicense + QLatin1Char('"'));
    EXPECT_EQ(iniValue(forecastIni(), "WeatherUnderground", "WUPassword"), QLatin1Char('"') + kPassword + QLatin1Char('"'));
    EXPECT_TRUE(ownerOnly(config("qdzForecast.ini")));

    set("License", "lic-New-3");
    submit("UpdateButton");
    EXPECT_EQ(iniValue(forecastIni(), "WeatherXML", "License"), QStringLiteral("\"lic-New-3\""));
    EXPECT_EQ(iniValue(forecastIni(), "WeatherUnderground", "WUPassword"), QLatin1Char('"') + kPassword + QLatin1Char('"'));
    set("WUPassword", "wu-New-4");
    submit("UpdateButton");
    EXPECT_EQ(iniValue(forecastIni(), "WeatherUnderground", "WUPassword"), QStringLiteral("\"wu-New-4\""));
    source = pageSource();
    for (const char *secret : {"lic-New-3", "wu-New-4"})
        EXPECT_FALSE(source.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(ownerOnly(config("qdzForecast.ini")));
    expectNoPageErrors();
}

TEST_F(ForecastSetupBrowserTest, TheThreeSourcesMapToTheTwoKeysAndGetForecastAsksTheService)
{
    struct Source
    {
        const char *value;
        const char *file;
        const char *site;
    };
    // A key still missing and posted as its default stays missing ("").
    for (const Source &s : {Source{"1", "1", ""}, Source{"0", "0", ""}, Source{"2", "0", "1"}}) {
        ASSERT_TRUE(open("forecast"));
        set("WeatherSource", QLatin1String(s.value));
        submit("UpdateButton");
        EXPECT_EQ(refusal(), QString());
        const QString ini = configText("Vorlanta.ini");
        EXPECT_EQ(iniValue(ini, "Temperature", "UseWeatherXMLFile"), QStringLiteral("\"%1\"").arg(QLatin1String(s.file)))
            << s.value;
        EXPECT_EQ(iniValue(ini, "Temperature", "UseWeatherXMLSite"),
                  *s.site ? QStringLiteral("\"%1\"").arg(QLatin1String(s.site)) : QString())
            << s.value;
        EXPECT_EQ(shown("WeatherSource"), QLatin1String(s.value));
    }

    ASSERT_TRUE(m_standIn.requests.isEmpty()) << m_standIn.requests.join('\n').toStdString();
    submit("GetForecast");
    for (int i = 0; i < 600 && m_standIn.requests.isEmpty(); ++i)
        browsertest::runFor(100);
    ASSERT_FALSE(m_standIn.requests.isEmpty()) << "no forecast request reached the stand-in site within 60 s of GetForecast";
    EXPECT_TRUE(m_standIn.requests.first().startsWith("GET /forecasts/xml/") || m_standIn.requests.first().startsWith("GET /data/"))
        << m_standIn.requests.first().toStdString();
    expectNoPageErrors();
}

TEST_F(ForecastSetupBrowserTest, RefusedValuesChangeNoFileAndNameNoSecret)
{
    ASSERT_TRUE(open("forecast"));
    const QMap<QString, QByteArray> before = configFiles();
    const std::vector<std::pair<const char *, const char *>> refused{
        {"RadarURL", "javascript:x"}, {"BigRadarURL", "file:///etc/passwd"}, {"ForecastVDCode3", "R5x"},
        {"LocalRainDevice", "R 5"},   {"WUTempF", "a;b"},                    {"City", "Spring\"field"}};
    expectEachRefused("forecast", "ForecastUI", refused, before, [this] { set("License", "typed-Secret-5"); });
    // A secret typed into a refused post is neither shown nor logged.
    ASSERT_TRUE(open("forecast"));
    set("License", "bad\"Secret-6");
    submit("UpdateButton");
    EXPECT_TRUE(refusal().contains("License")) << refusal().toStdString();
    EXPECT_FALSE(pageSource().contains("Secret-6"));
    EXPECT_FALSE(hostLog().contains("Secret-6"));
    EXPECT_FALSE(hostLog().contains("typed-Secret-5"));
    expectUnchanged(before);
    m_browser.screenshot("setup-forecast-refused");
    expectNoPageErrors();
}

} // namespace
