// The weather fetches of a started plug-in against a local web server: the
// default route (the page browser, driven by the main loop's minute work),
// failures and recovery in the host log, and the station upload.
#include "core/commandtimerform.h"
#include "plugin/hspi.h"
#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "sensors/statusstrings.h"
#include "support/hostlog.h"
#include "weather/geturlclass.h"
#include "weather/webbrowser.h"
#include "core/services/weatherservices.h"
#include "weather/tcpclient.h"
#include "weather/wuupload.h"
#include "support/qtprint.h"
#include "testwebserver.h"
#include "weatherfixture.h"

#include <QDirIterator>
#include <algorithm>
#include <QUrlQuery>

namespace {

const QString kProductIni = QStringLiteral("Vorlanta.ini");
const QString kForecastIni = QStringLiteral("qdzForecast.ini");
const QString kForecastPath = QStringLiteral("/nws/forecasts/xml/SOAP_server/ndfdSOAPclientByDay.php");
const QString kObservationPath = QStringLiteral("/nws/data/current_obs/KSGF.xml");
const QString kRadarPath = QStringLiteral("/radar/ktlx.gif");
const QString kUploadPath = QStringLiteral("/wu/weatherstation/updateweatherstation.php");

class SiteFetches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        host.appPath = root.path();
        temperature("HouseCode", "82");
        temperature("UseForecast", "True");
        temperature("UseWeatherXMLSite", "True");
        forecast("ForecastUpdateInterval", QStringLiteral("1"));
        forecast("DatabaseName", QStringLiteral("forecast.db"));
        forecast("myACCID", QStringLiteral("KSGF"));
        // A mirror with a path prefix stands in for the service.
        forecast("ForecastSite", server.url(QStringLiteral("/nws/")));
        forecast("ObservationSite", server.url(QStringLiteral("/nws")));
        forecast("RadarURL", server.url(kRadarPath));
        // The first day's high, shown in a forecast device.
        host.setIni(kProductIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVD7"), QStringLiteral("True"));
        host.setIni(kProductIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVDCode7"), QStringLiteral("Q7"));
        host.addDevice(QStringLiteral("Q7"));
        serveDocuments();
    }

    void temperature(const char *key, const char *value)
    {
        host.setIni(kProductIni, QStringLiteral("Temperature"), QLatin1String(key), QLatin1String(value));
    }
    void forecast(const char *key, const QString &value)
    {
        host.setIni(kForecastIni, QStringLiteral("Forecast"), QLatin1String(key), value);
    }
    void serveDocuments()
    {
        server.set(kForecastPath, {200, "text/xml", testDocument(QStringLiteral("nws_dwml_byday/sgf_3day_2014-02-26_soap_response.xml"))});
        server.set(kObservationPath, {200, "text/xml", testDocument(QStringLiteral("nws_current_obs/KSGF_2013-08-12.xml"))});
        server.set(kRadarPath, {200, "image/gif", "GIF89a"});
    }

    // The host's start, with the real one-second timer stopped: the test
    // gives the main loop its ticks.
    void start()
    {
        plugin.RegisterCallback(&host);
        plugin.InitIO(0);
        ASSERT_TRUE(ctx().core.PluginReady);
        form().Timer1.setEnabled(false);
        form().ControlTimer.setEnabled(false);
    }
    PluginContext &ctx() { return plugin.context(); }
    CommAndTimerForm &form() { return *ctx().core.CommAndTimer; }

    // One minute of the main loop, then the transfer it started is let run
    // to its end (or for `waitMs`, for a server that never answers).
    void minute(int waitMs = 5000)
    {
        for (int tick = 0; tick < 60; ++tick)
            form().Timer1Elapsed();
        WebBrowser *browser = ctx().weather.IEObjFile.get();
        WaitFor([browser] { return !browser || !browser->Busy(); }, waitMs);
    }
    int requestsTo(const QString &path) const
    {
        return int(std::count_if(server.requests.begin(), server.requests.end(),
                                 [&](const QString &r) { return r.startsWith(path); }));
    }
    int forecastRows()
    {
        dbaccess::Session s(vorlanta::db::ForecastDatabase(ctx()));
        return s.scalar(QStringLiteral("SELECT COUNT(*) FROM \"Forecast\""))->toInt();
    }
    // A column of the newest forecast row.
    QVariant forecastValue(const QString &column)
    {
        dbaccess::Session s(vorlanta::db::ForecastDatabase(ctx()));
        const auto v = s.scalar(QStringLiteral("SELECT %1 FROM \"Forecast\" ORDER BY \"ID\" DESC LIMIT 1")
                                    .arg(dbaccess::Dialect::quote(column)));
        return v ? *v : QVariant();
    }
    int logCount(const QString &text) const { return hostlog::containing(host, text); }
    QStringList logLines() const { return hostlog::lines(host); }

    QTemporaryDir root;
    FakeHost host;
    TestWebServer server;
    hspi plugin;
};

// A full fetch takes four minutes (start the forecast, take it, start the
// observation, take it); the next starts with the next interval (a minute
// here).
TEST_F(SiteFetches, TheDefaultRouteFetchesEveryIntervalWithoutAnErrorLine)
{
    start();
    const size_t startLines = host.log.size();
    for (int m = 0; m < 8; ++m)
        minute();
    EXPECT_EQ(requestsTo(kForecastPath), 2) << qPrintable(server.requests.join(u'\n'));
    EXPECT_EQ(requestsTo(kObservationPath), 2);
    const QStringList forecasts = server.requests.filter(kForecastPath);
    ASSERT_FALSE(forecasts.isEmpty());
    EXPECT_TRUE(forecasts[0].startsWith(kForecastPath + QStringLiteral("?lat=&lon=-&format=24+hourly&")))
        << qPrintable(forecasts[0]);
    EXPECT_EQ(forecastRows(), 1); // one issue time
    EXPECT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    // The radar image of every forecast row step reached its folder.
    EXPECT_GE(requestsTo(kRadarPath), 1);
    EXPECT_TRUE(WaitFor([this] { return QFile::exists(root.filePath(QStringLiteral("HTML/Images/Weather/ktlx.gif"))); }));
    // Only the forecast table's making on its first use is logged.
    const QStringList lines = logLines().mid(int(startLines));
    EXPECT_EQ(lines.size(), 2) << qPrintable(lines.join(u'\n'));
    for (const QString &l : lines)
        EXPECT_TRUE(l.contains(QStringLiteral("Creating database table for forecast data"))
                    || l.contains(QStringLiteral("to support charting"))) << qPrintable(l);
    EXPECT_FALSE(ctx().weather.bWeatherPending);
}

// The forecast source answers 500, then not at all, then again: one line
// per way of failing, one when it answers again; the devices keep their
// values meanwhile.
TEST_F(SiteFetches, FailuresAreLoggedOncePerKindAndTheRecoveryOnce)
{
    start();
    for (int m = 0; m < 4; ++m)
        minute();
    ASSERT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    const size_t startLines = host.log.size();
    const QString source = server.url(kForecastPath);

    server.set(kForecastPath, {500, "text/html", "<html><body>Internal error</body></html>"});
    for (int m = 0; m < 4; ++m) // the next interval's fetch, retried every minute
        minute();
    server.set(kForecastPath, {200, "text/xml", QByteArray(), 0, true});
    for (int m = 0; m < 3; ++m) {
        minute(100);
        // The browser's 30-second time-out, without waiting for it.
        ASSERT_TRUE(form().IETimerFile.isRunning());
        IETimerFile_Timer(ctx());
    }
    EXPECT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    serveDocuments();
    for (int m = 0; m < 4; ++m)
        minute();

    const QStringList lines = logLines().mid(int(startLines));
    EXPECT_EQ(lines.size(), 3) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + source + QStringLiteral(" failed: HTTP status 500")), 1);
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + source
                       + QStringLiteral(" failed: no answer within 30 seconds (after 4 failures: HTTP status 500)")),
              1);
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + source + QStringLiteral(" answers again after 7 failures")), 1);
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("cachebust"))) << qPrintable(l); // no query in the log
    EXPECT_EQ(requestsTo(kObservationPath), 2);
    EXPECT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
}

// Answers with status 200 that hold no document: one cut short (the server
// closes before the length it announced), an HTML page, half a document
// with its own length. Each is a failure with its reason, counted as the
// others are; only the next true document is an answer again.
TEST_F(SiteFetches, AnAnswerCutShortOrNotAForecastDocumentIsAFailureWithItsReason)
{
    start();
    for (int m = 0; m < 4; ++m)
        minute();
    ASSERT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    const size_t startLines = host.log.size();
    const QString source = server.url(kForecastPath);
    const QByteArray document =
        testDocument(QStringLiteral("nws_dwml_byday/sgf_3day_2014-02-26_soap_response.xml"));
    ASSERT_GT(document.size(), 4000);

    TestWebServer::Answer cut{200, "text/xml", document.left(812)};
    cut.announcedLength = 4000;
    server.set(kForecastPath, cut);
    for (int m = 0; m < 2; ++m)
        minute();
    server.set(kForecastPath, {200, "text/html", "<html><body><h1>Service Unavailable</h1></body></html>"});
    for (int m = 0; m < 2; ++m)
        minute();
    server.set(kForecastPath, {200, "text/xml", document.left(document.size() / 2)});
    for (int m = 0; m < 2; ++m)
        minute();
    EXPECT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    serveDocuments();
    for (int m = 0; m < 4; ++m)
        minute();

    const QStringList lines = logLines().mid(int(startLines));
    EXPECT_EQ(lines.size(), 3) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + source + QStringLiteral(" failed: cut short: 812 of 4,000 bytes")),
              1);
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + source
                       + QStringLiteral(" failed: not a forecast document (after 2 failures: cut short: 812 of 4,000 bytes)")),
              1);
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + source + QStringLiteral(" answers again after 6 failures")), 1);
    EXPECT_EQ(logCount(QStringLiteral("HTTP status 200")), 0);
    EXPECT_EQ(host.device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
}

// A first start: the forecast arrives before any observation. Values never
// observed (or nil in the forecast) are NULL in the row and leave their
// devices alone; the newest observation reaches the row of the current issue
// time and the current-weather devices whenever it arrives.
TEST_F(SiteFetches, TheNewestObservationReachesRowAndDevicesAndNothingUnobservedIsZero)
{
    const std::pair<int, const char *> items[] = {{1, "Q1"}, {6, "Q6"}, {14, "Q14"}, {16, "Q16"}};
    for (const auto &[item, code] : items) {
        host.setIni(kProductIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVD%1").arg(item), QStringLiteral("True"));
        host.setIni(kProductIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVDCode%1").arg(item),
                    QLatin1String(code));
        host.addDevice(QLatin1String(code));
    }
    // The third day's low is nil; the document has no fourth and fifth day.
    QByteArray forecastDoc = testDocument(QStringLiteral("nws_dwml_byday/sgf_3day_2014-02-26_soap_response.xml"));
    forecastDoc.replace("&lt;value&gt;26&lt;/value&gt;", "&lt;value xsi:nil=&quot;true&quot;/&gt;");
    server.set(kForecastPath, {200, "text/xml", forecastDoc});
    start();

    minute();
    minute(); // the forecast is taken
    ASSERT_EQ(forecastRows(), 1);
    for (const char *column : {"V_Temp", "vHumidity", "vBarometer", "v_Real", "vWindS", "F3Min", "F4Max", "F5Min"})
        EXPECT_TRUE(forecastValue(QLatin1String(column)).isNull())
            << column << " = " << qPrintable(forecastValue(QLatin1String(column)).toString());
    EXPECT_EQ(forecastValue(QStringLiteral("F1Min")).toInt(), 1800);
    for (const char *code : {"Q1", "Q6", "Q14", "Q16"})
        EXPECT_EQ(host.device(QLatin1String(code))->string, QString()) << code;

    minute();
    minute(); // the observation is taken
    EXPECT_EQ(forecastRows(), 1);
    EXPECT_EQ(forecastValue(QStringLiteral("V_Temp")).toInt(), 7400);
    EXPECT_EQ(forecastValue(QStringLiteral("vHumidity")).toInt(), 8500);
    EXPECT_EQ(forecastValue(QStringLiteral("vBarometer")).toInt(), 3000);
    EXPECT_TRUE(forecastValue(QStringLiteral("v_Real")).isNull()); // the station reports no heat index
    EXPECT_TRUE(forecastValue(QStringLiteral("F3Min")).isNull());
    EXPECT_EQ(host.device(QStringLiteral("Q6"))->string, QStringLiteral("74"));
    EXPECT_EQ(host.device(QStringLiteral("Q1"))->string, QStringLiteral("85"));
    EXPECT_EQ(host.device(QStringLiteral("Q14"))->string, QString());

    // A newer observation under the same forecast replaces the current values.
    QByteArray observation = testDocument(QStringLiteral("nws_current_obs/KSGF_2013-08-12.xml"));
    observation.replace("<temp_f>74.0</temp_f>", "<temp_f>76.0</temp_f>");
    server.set(kObservationPath, {200, "text/xml", observation});
    for (int m = 0; m < 4; ++m)
        minute();
    EXPECT_EQ(forecastRows(), 1);
    EXPECT_EQ(forecastValue(QStringLiteral("V_Temp")).toInt(), 7600);
    EXPECT_EQ(host.device(QStringLiteral("Q6"))->string, QStringLiteral("76"));
}

// Everything a log could hold: the host log and the debug files.
QString allLogText(const FakeHost &host, const QString &root)
{
    QString text;
    for (const auto &l : host.log)
        text += l.text + u'\n';
    QDirIterator it(root + QStringLiteral("/Data"), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromLatin1(f.readAll());
    }
    return text;
}

// Devices that kept their strings over a restart (here 0 and a humidity)
// have no reading of this run: no upload goes out before the temperature was
// read, and then only what was read since the start.
TEST_F(SiteFetches, TheFirstUploadWaitsForTheTemperatureAndSendsOnlyValuesReadSinceTheStart)
{
    const QString wu = QStringLiteral("WeatherUnderground");
    host.setIni(kForecastIni, wu, QStringLiteral("UploadSite"), server.url(QStringLiteral("/wu")));
    host.setIni(kForecastIni, wu, QStringLiteral("WUStationID"), QStringLiteral("KMOSPRIN99"));
    host.setIni(kForecastIni, wu, QStringLiteral("WUPassword"), QStringLiteral("secret"));
    const std::pair<const char *, const char *> items[] = {
        {"WUTempF", "R5"}, {"WUBaromIn", "R6"}, {"WUHumidity", "R7"}, {"WUWindDir", "R8"}};
    for (const auto &[key, code] : items) {
        host.setIni(kForecastIni, wu, QLatin1String(key), QLatin1String(code));
        host.addDevice(QLatin1String(code));
        host.device(QLatin1String(code))->string = QStringLiteral("0");
    }
    host.device(QStringLiteral("R7"))->string = QStringLiteral("55");
    server.set(kUploadPath, {200, "text/plain", "success\n"});
    start();
    int sent = 0;
    const auto send = ctx().weather.SendWUData;
    ASSERT_TRUE(bool(send));
    ctx().weather.SendWUData = [&](const QString &url) {
        ++sent;
        send(url);
    };

    ctx().services.weather->UploadWU();
    EXPECT_EQ(sent, 0) << "an upload went out before the temperature was read";
    WriteAnalogDevice(ctx(), QStringLiteral("R6"), QStringLiteral("29.92"), 29.92);
    ctx().services.weather->UploadWU();
    EXPECT_EQ(sent, 0) << "an upload went out before the temperature was read";

    WriteAnalogDevice(ctx(), QStringLiteral("R5"), QStringLiteral("71.5"), 71.5);
    ctx().services.weather->UploadWU();
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(WaitFor([&] { return requestsTo(kUploadPath) == 1; }));
    const QUrlQuery query(QUrl(server.url(server.requests.last())).query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tempf")), QStringLiteral("71.5"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("baromin")), QStringLiteral("29.92"));
    for (const char *left : {"humidity", "winddir"})
        EXPECT_FALSE(query.hasQueryItem(QLatin1String(left))) << left << " was sent without a reading";
}

TEST_F(SiteFetches, TheUploadReachesTheServerEncodedAndThePasswordIsNeverLogged)
{
    const QString password = QStringLiteral("p&ss word#1");
    const QString wu = QStringLiteral("WeatherUnderground");
    host.setIni(kForecastIni, wu, QStringLiteral("UploadSite"), server.url(QStringLiteral("/wu")));
    host.setIni(kForecastIni, wu, QStringLiteral("WUStationID"), QStringLiteral("KMOSPRIN99"));
    host.setIni(kForecastIni, wu, QStringLiteral("WUPassword"), password);
    host.setIni(kForecastIni, wu, QStringLiteral("WUTempF"), QStringLiteral("R5"));
    host.setIni(kForecastIni, wu, QStringLiteral("WUBaromIn"), QStringLiteral("R6"));
    temperature("DebugLog", "True");
    host.addDevice(QStringLiteral("R5"));
    host.addDevice(QStringLiteral("R6"));
    server.set(kUploadPath, {200, "text/plain", "success\n"});
    start();
    // Readings of this run, as the readers show them.
    WriteAnalogDevice(ctx(), QStringLiteral("R5"), QStringLiteral("71.5 &deg;F"), 71.5);
    WriteAnalogDevice(ctx(), QStringLiteral("R6"), QStringLiteral("29.92"), 29.92);

    ctx().services.weather->UploadWU(); // as after a periodic row
    ASSERT_TRUE(WaitFor([&] { return requestsTo(kUploadPath) == 1; }));
    const QUrlQuery query(QUrl(server.url(server.requests.last())).query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("PASSWORD"), QUrl::FullyEncoded), QStringLiteral("p%26ss+word%231"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ID")), QStringLiteral("KMOSPRIN99"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tempf")), QStringLiteral("71.5"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("baromin")), QStringLiteral("29.92"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("dateutc"), QUrl::FullyEncoded).contains(QStringLiteral("%3A")));

    // A refused upload is reported by its address alone.
    server.set(kUploadPath, {500, "text/plain", "error\n"});
    ctx().services.weather->UploadWU();
    ASSERT_TRUE(WaitFor([&] { return logCount(QStringLiteral("Web fetch of ")) == 1; }));
    // On a slow machine the first upload's answer may not have been taken
    // yet: it is then replaced by this one, no failure, and the refusal is
    // the failure told. Either way the line names the address.
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + server.url(kUploadPath) + QStringLiteral(" failed: ")), 1);
    const QString logs = allLogText(host, root.path());
    for (const QString &secret : {password, QStringLiteral("p%26ss"), QStringLiteral("p&ss")})
        EXPECT_FALSE(logs.contains(secret)) << qPrintable(secret);
}

// The started plug-in, a password with a blank, "&", "<", ">" and letters
// beyond ASCII, refused by a stand-in that quotes the request with its
// query decoded (the service's message, a proxy's error page, a page in
// UTF-8 labelled Latin-1): no piece of five characters of the password,
// in any form, is in a log line, the service's output or any file of its
// folder but the settings that hold it.
TEST_F(SiteFetches, NoPieceOfThePasswordReachesALogOrAFileOfTheRoot)
{
    const QString password = QString::fromUtf8("Ab&5x Qk<T>\u00e4il9");
    const QString wu = QStringLiteral("WeatherUnderground");
    host.setIni(kForecastIni, wu, QStringLiteral("UploadSite"), server.url(QStringLiteral("/wu")));
    host.setIni(kForecastIni, wu, QStringLiteral("WUStationID"), QStringLiteral("KMOSPRIN99"));
    host.setIni(kForecastIni, wu, QStringLiteral("WUPassword"), password);
    host.setIni(kForecastIni, wu, QStringLiteral("WUTempF"), QStringLiteral("R5"));
    temperature("DebugLog", "True");
    host.addDevice(QStringLiteral("R5"));
    QStringList output;
    static QStringList *captured = nullptr;
    captured = &output;
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        if (captured)
            captured->append(m);
    });
    start();
    const QByteArray decoded = TestWebServer::kDecodedRequestMark;
    const std::vector<TestWebServer::Answer> answers = {
        {200, "text/plain", "ERROR: GET " + decoded + " refused"},
        {502, "text/html", "<html><body><h1>502 Bad Gateway</h1><p>http://wu.example" + decoded + "</p></body></html>"},
        {200, "text/html; charset=iso-8859-1", "<html><body><p>Unknown station in " + decoded + "</p></body></html>"},
    };
    for (const TestWebServer::Answer &answer : answers) {
        server.set(kUploadPath, answer);
        WriteAnalogDevice(ctx(), QStringLiteral("R5"), QStringLiteral("71.5"), 71.5);
        const int asked = requestsTo(kUploadPath);
        ctx().services.weather->UploadWU();
        ASSERT_TRUE(WaitFor([&] { return requestsTo(kUploadPath) > asked; }));
        ASSERT_TRUE(WaitFor([&] { return !TCPClientForm(ctx()).uploadRunning(); }));
    }
    qInstallMessageHandler(before);
    captured = nullptr;
    EXPECT_EQ(logCount(QStringLiteral("Web fetch of ") + server.url(QStringLiteral("/wu/weatherstation/updateweatherstation.php"))
                       + QStringLiteral(" failed: ")),
              3)
        << qPrintable(logLines().join(u'\n'));
    QStringList seen = logLines() + output;
    for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
            continue; // the settings hold the password
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        seen << QString::fromUtf8(bytes) << QString::fromLatin1(bytes);
    }
    const QList<uint> characters = password.toUcs4();
    for (qsizetype i = 0; i + 5 <= characters.size(); ++i) {
        const QString piece = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()) + i, 5);
        const QStringList forms = {piece, FormEncode(piece), QString::fromLatin1(QUrl::toPercentEncoding(piece)),
                                   piece.toHtmlEscaped(), QString::fromLatin1(piece.toUtf8())};
        for (const QString &form : forms)
            for (const QString &text : std::as_const(seen))
                EXPECT_FALSE(text.contains(form)) << qPrintable(form) << " in: " << qPrintable(text.left(300));
    }
}

} // namespace
