#include "weather/tcpclient.h"

#include "fetchfixture.h"
#include "support/hostlog.h"
#include "weather/fetchhealth.h"
#include "weather/secretmask.h"
#include "weather/wuupload.h"
#include "testproxy.h"

#include <QMetaEnum>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QProcess>
#include <QStringDecoder>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

namespace {

class TransferControls : public FetchFixture
{
protected:
    TCPClient &form() { return TCPClientForm(ctx); }
    QString &slot0() { return ctx.weather.InetResult[0]; }
    bool idle(int slot) { return WaitFor([this, slot] { return !form().requestRunning(slot); }); }
    // Sends the upload and waits for its end; false when it never ended.
    bool upload(const QString &url)
    {
        form().SendWUData(url);
        return WaitFor([this] { return !form().uploadRunning(); });
    }
    // The station KXX1's observation uploaded with `password` once for each
    // of `answers`, the stand-in's answer at `path`: each upload is asked
    // of the stand-in and told as one failure more of its address.
    void uploadRefused(const QString &path, const QString &password, const std::vector<TestWebServer::Answer> &answers)
    {
        const QString source = FetchSourceName(server.url(path));
        const QString url = WeatherStationUpload(QStringLiteral("KXX1"), password, QStringLiteral("2026-03-14 12:00:00"),
                                                 {{QStringLiteral("tempf"), QStringLiteral("70.2")}},
                                                 server.url(QString()));
        for (const TestWebServer::Answer &answer : answers) {
            server.set(path, answer);
            const qsizetype asked = server.requests.size();
            const int failures = ctx.weather.FetchHealth.value(source).failures;
            ASSERT_TRUE(upload(url));
            ASSERT_TRUE(WaitFor([&] { return server.requests.size() > asked; }));
            EXPECT_EQ(ctx.weather.FetchHealth.value(source).failures, failures + 1) << answer.body.constData();
        }
    }
};

// A TLS server on 127.0.0.1 with a certificate of its own (made by
// openssl, for 127.0.0.1): every request gets `answer`, and its path is
// kept. start() is false without openssl or TLS in Qt.
class TlsStandIn
{
public:
    bool start(const QString &folder)
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty() || !QSslSocket::supportsSsl())
            return false;
        const QString key = folder + QStringLiteral("/tls.key"), crt = folder + QStringLiteral("/tls.crt");
        QProcess make;
        make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                             "-addext", QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:") + QLatin1String(TestProxy::kHost), "-keyout", key, "-out", crt});
        if (!make.waitForFinished(60000) || make.exitCode() != 0) {
            ADD_FAILURE() << make.readAllStandardError().constData();
            return false;
        }
        QFile c(crt), k(key);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        certificate = QSslCertificate(c.readAll());
        QSslConfiguration served = QSslConfiguration::defaultConfiguration();
        served.setLocalCertificate(certificate);
        served.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa));
        server.setSslConfiguration(served);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] { accept(); });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }
    // On `host` (which a proxy may know it by).
    QString url(const QString &pathAndQuery, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(port()).arg(pathAndQuery);
    }

    QSslServer server;
    QSslCertificate certificate;
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nsuccess";
    QStringList requests;

private:
    void accept()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->setProperty("in", socket->property("in").toByteArray() + socket->readAll());
                const QByteArray in = socket->property("in").toByteArray();
                if (!in.contains("\r\n\r\n") || socket->property("asked").toBool())
                    return;
                socket->setProperty("asked", true);
                requests << QString::fromLatin1(in.split(' ').value(1));
                socket->write(answer);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
};

// The default TLS configuration trusts `certificate` while this lives.
class Trusting
{
public:
    explicit Trusting(const QSslCertificate &certificate) : m_before(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_before;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~Trusting() { QSslConfiguration::setDefaultConfiguration(m_before); }

private:
    QSslConfiguration m_before;
};

// The application's proxy while this lives (every transfer's, as the
// system's http_proxy would be), then none again.
class UsingProxy
{
public:
    explicit UsingProxy(const QNetworkProxy &proxy) { QNetworkProxy::setApplicationProxy(proxy); }
    ~UsingProxy() { QNetworkProxy::setApplicationProxy(QNetworkProxy()); }
};

// What the service prints (Qt's messages) while this lives.
class CapturedOutput
{
public:
    CapturedOutput()
    {
        s_lines = &lines;
        m_before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (s_lines)
                s_lines->append(text);
        });
    }
    ~CapturedOutput()
    {
        qInstallMessageHandler(m_before);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static inline QStringList *s_lines = nullptr;
    QtMessageHandler m_before;
};

TEST_F(TransferControls, SlotZeroDeliversThePageTextAndStopsItsTimer)
{
    server.set(QStringLiteral("/obs"), {200, "text/xml; charset=iso-8859-1", "<t>21\xB0</t>"});
    form().GetURL(0, server.url(QStringLiteral("/obs")), QString());
    EXPECT_TRUE(form().InetTimer(0).Enabled());
    EXPECT_EQ(form().InetTimer(0).Interval(), 45000);
    ASSERT_TRUE(idle(0));
    EXPECT_EQ(slot0(), QStringLiteral("<t>21\u00B0</t>"));
    EXPECT_FALSE(form().InetTimer(0).Enabled());
}

TEST_F(TransferControls, TheTimeOutCancelsARequestWithoutAnswer)
{
    server.set(QStringLiteral("/hang"), {200, "text/plain", "", 0, true});
    form().GetURL(0, server.url(QStringLiteral("/hang")), QString());
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 1; }));
    form().InetTimer_Timer(0);
    EXPECT_FALSE(form().requestRunning(0));
    EXPECT_FALSE(form().InetTimer(0).Enabled());
    ASSERT_TRUE(WaitFor([this] { return server.clientAborts == 1; }));
    EXPECT_EQ(slot0(), QString());
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of ") + server.url(QStringLiteral("/hang"))
                            + QStringLiteral(" failed: no answer within 45 seconds")));
}

TEST_F(TransferControls, FailuresAndEmptyBodiesLeaveNoText)
{
    struct Case { const char *path; TestWebServer::Answer answer; };
    const std::vector<Case> cases = {{"/empty", {200, "text/plain", ""}},
                                     {"/gone", {404, "text/html", "<html>Not Found</html>"}},
                                     {"/error", {503, "text/plain", "busy"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        server.set(QString::fromLatin1(c.path), c.answer);
        form().GetURL(0, server.url(QString::fromLatin1(c.path)), QString());
        ASSERT_TRUE(idle(0));
        EXPECT_EQ(slot0(), QString());
    }
    // Each failing address is reported in words: the server's status.
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of ") + server.url(QStringLiteral("/gone"))
                            + QStringLiteral(" failed: HTTP status 404")));
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of ") + server.url(QStringLiteral("/error"))
                            + QStringLiteral(" failed: HTTP status 503")));
    EXPECT_EQ(host.log.size(), 2u);
}

TEST_F(TransferControls, SlotOneReplacesTheFileOnlyWithACompleteAnswer)
{
    const QString file = appFile(QStringLiteral("HTML/Images/Weather/radar.gif"));
    write(file, "previous");
    server.set(QStringLiteral("/radar.gif"), {200, "image/gif", QByteArray("GIF89a\0\x01\xFF", 9)});
    form().GetURL(1, server.url(QStringLiteral("/radar.gif")), file);
    ASSERT_TRUE(idle(1));
    EXPECT_EQ(contents(file), QByteArray("GIF89a\0\x01\xFF", 9));
    EXPECT_EQ(slot0(), QString());

    form().GetURL(1, server.url(QStringLiteral("/nothing.gif")), file);
    ASSERT_TRUE(idle(1));
    EXPECT_EQ(contents(file), QByteArray("GIF89a\0\x01\xFF", 9));
}

TEST_F(TransferControls, SlotOneWritesOnlyInsideTheDataFolders)
{
    server.set(QStringLiteral("/x"), {200, "text/plain", "payload"});
    QFile::link(QDir::tempPath(), appFile(QStringLiteral("Data/outside")));
    QFile::link(QStringLiteral("/tmp/vorlanta-evil-target"), appFile(QStringLiteral("Data/link.txt")));
    const QStringList outside = {appFile(QStringLiteral("Data/outside/evil.txt")),
                                 appFile(QStringLiteral("Data/link.txt")),appFile(QStringLiteral("HTML/Images/Weather/../../../evil.txt")),
                                 QStringLiteral("/tmp/vorlanta-evil.txt"),
                                 appFile(QStringLiteral("Bin/evil.txt")),
                                 appFile(QStringLiteral("Data")),
                                 QString()};
    for (const QString &file : outside) {
        SCOPED_TRACE(file.toStdString());
        host.log.clear();
        form().GetURL(1, server.url(QStringLiteral("/x")), file);
        EXPECT_TRUE(host.logged(QStringLiteral("TCPClient GetURL1 ") + server.url(QStringLiteral("/x"))));
        EXPECT_FALSE(form().requestRunning(1));
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(TransferControls, AnUnknownSlotIsLogged)
{
    form().GetURL(2, server.url(QStringLiteral("/x")), QString());
    EXPECT_TRUE(host.logged(QStringLiteral("TCPClient GetURL2 ") + server.url(QStringLiteral("/x"))));
}

TEST_F(TransferControls, TheUploadIsSentAndItsAddressNeverLogged)
{
    server.set(QStringLiteral("/weatherstation/updateweatherstation.php"), {200, "text/plain", "success"});
    const QString upload = server.url(QStringLiteral(
        "/weatherstation/updateweatherstation.php?ID=KXX1&PASSWORD=secret&tempf=70.2&action=updateraw"));
    form().SendWUData(upload);
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 1; }));
    EXPECT_EQ(server.requests.first(),
              QStringLiteral("/weatherstation/updateweatherstation.php?ID=KXX1&PASSWORD=secret&tempf=70.2&action=updateraw"));

    form().SendWUData(QStringLiteral("ftp://example.invalid/up?PASSWORD=secret"));
    EXPECT_TRUE(host.logged(QStringLiteral("SendWUData")));
    for (const FakeHost::LogLine &line : host.log)
        EXPECT_FALSE(line.text.contains(QStringLiteral("secret")));
}

// The service says "success" in the body of an upload it took; any other
// answer, an error page a proxy sends with 200 included, is a failure with
// its reason, counted as the others are. One upload after the other to the
// same address: the failures add up until the next one taken.
TEST_F(TransferControls, AnUploadIsDeliveredOnlyWhenTheServiceAnswersSuccess)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const QString upload = server.url(path + QStringLiteral("?ID=KXX1&PASSWORD=s3cr3t&tempf=70.2&action=updateraw"));
    struct Case
    {
        const char *name;
        TestWebServer::Answer answer;
        int failures;         // counted after it (0: delivered)
        const char *reason;   // the failure logged ("" for none)
    };
    // A password where the logged words are cut off.
    const QByteArray padding(115, 'x');
    const std::string atTheCut = "answer is not \"success\": " + padding.toStdString() + "*** r";
    const std::vector<Case> cases = {
        {"success", {200, "text/plain", "success\n"}, 0, ""},
        {"proxy page",
         {200, "text/html", "<!DOCTYPE html><html><head><title>502</title></head><body><h1>502 Bad Gateway</h1>"
                            "<hr><center>nginx</center></body></html>"},
         1, "answer is an HTML page, not \"success\": 502 Bad Gateway nginx"},
        {"refusal", {200, "text/plain", "INVALIDPASSWORDID|Password or key and/or id are incorrect\n"}, 2,
         "answer is not \"success\": INVALIDPASSWORDID|Password or key and/or id are incorrect"},
        // The service's own refusals come typed as HTML.
        {"refusal typed HTML", {200, "text/html; charset=UTF-8", "unknown station KXX1\n"}, 3,
         "answer is not \"success\": unknown station KXX1"},
        {"empty", {200, "text/plain", ""}, 4, "answer is empty, not \"success\""},
        {"password echoed", {200, "text/plain", "bad key s3cr3t for KXX1"}, 5,
         "answer is not \"success\": bad key *** for KXX1"},
        {"password echoed in a page", {200, "text/html", "<html><body><p>key s3cr3t refused</p></body></html>"}, 6,
         "answer is an HTML page, not \"success\": key *** refused"},
        {"password at the cut", {200, "text/plain", padding + "s3cr3t refused"}, 7, atTheCut.c_str()},
        {"server error", {500, "text/html", "<html>oops</html>"}, 8, "HTTP status 500: oops"},
        {"cut connection", {200, "text/plain", "", 0, false, -1, true}, 9, "connection closed by the server"},
        {"cut short", {200, "text/plain", "succ", 0, false, 7}, 10, "cut short: 4 of 7 bytes"},
        {"success again", {200, "text/html; charset=utf-8", "success"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.set(path, c.answer);
        const qsizetype asked = server.requests.size();
        form().SendWUData(upload);
        ASSERT_TRUE(WaitFor([&] { return server.requests.size() > asked; }));
        ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
        EXPECT_EQ(ctx.weather.FetchHealth.value(source).failures, c.failures);
        if (*c.reason) {
            EXPECT_EQ(ctx.weather.FetchHealth.value(source).failure, QLatin1String(c.reason));
            EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: %2").arg(source, QLatin1String(c.reason))));
        }
    }
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 10 failures").arg(source)));
    for (const FakeHost::LogLine &line : host.log)
        EXPECT_FALSE(line.text.contains(QStringLiteral("s3cr3"))) << qPrintable(line.text);
}

// An upload the service takes and never answers is given up at its time
// limit: a failure with its reason, counted and logged as the others, and
// the upload delivered after it says so. An upload given up for the next
// one was replaced by a newer observation: no failure, neither counted
// nor told as one; one line says how many were replaced.
TEST_F(TransferControls, AnUnansweredUploadIsAFailureWithItsReasonAndAReplacedOneIsNone)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const QString upload = server.url(path + QStringLiteral("?ID=KXX1&PASSWORD=s3cr3t&tempf=70.2&action=updateraw"));
    const auto health = [&] { return ctx.weather.FetchHealth.value(source); };
    const auto send = [&] {
        const qsizetype asked = server.requests.size();
        form().SendWUData(upload);
        return WaitFor([&] { return server.requests.size() > asked; });
    };
    server.set(path, {200, "text/plain", "success", 0, true});

    ASSERT_TRUE(send());
    EXPECT_TRUE(form().UploadTimer().Enabled());
    EXPECT_EQ(form().UploadTimer().Interval(), TCPClient::UploadTimeoutMs);
    for (int next = 1; next <= 3; ++next) {
        ASSERT_TRUE(send());
        EXPECT_EQ(health().failures, 0);
        EXPECT_TRUE(form().UploadTimer().Enabled());
    }
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 0)
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));

    // The time limit, shortened: its tick tells the silence, and the
    // upload out now, which replaced the one the limit ran for, goes on
    // under a limit of its own.
    form().UploadTimer().setInterval(50);
    ASSERT_TRUE(WaitFor([&] { return health().failures == 1; }));
    EXPECT_TRUE(form().uploadRunning());
    EXPECT_TRUE(form().UploadTimer().Enabled());
    EXPECT_EQ(form().UploadTimer().Interval(), TCPClient::UploadTimeoutMs);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: no answer within 30 seconds").arg(source)));
    EXPECT_TRUE(host.logged(
        QStringLiteral("Web fetch of %1: 3 uploads replaced by a newer observation before an answer came").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    // Its own limit, shortened, gives it up: one failure more, no line.
    form().UploadTimer().setInterval(50);
    ASSERT_TRUE(WaitFor([this] { return !form().uploadRunning(); }));
    EXPECT_FALSE(form().UploadTimer().Enabled());
    EXPECT_EQ(health().failures, 2);
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 1);
    ASSERT_TRUE(WaitFor([this] { return server.clientAborts == 4; }));

    server.set(path, {200, "text/plain", "success"});
    ASSERT_TRUE(send());
    EXPECT_EQ(form().UploadTimer().Interval(), TCPClient::UploadTimeoutMs);
    ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
    EXPECT_FALSE(form().UploadTimer().Enabled());
    EXPECT_FALSE(ctx.weather.FetchHealth.contains(source));
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 2 failures").arg(source)));
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("replaced by a newer observation")), 1);
    for (const FakeHost::LogLine &line : host.log)
        EXPECT_FALSE(line.text.contains(QStringLiteral("s3cr3t"))) << qPrintable(line.text);
}

// A station that takes every upload and never answers, sent one every
// third of the time limit (shortened here): the limit runs from the first
// upload still unanswered, so the silence is told once it has run out,
// within one and a half limits of the first upload, whatever the pace. The
// uploads replaced within a limit are no failure. Every limit after the
// first counts one failure more without a line (nor one of the uploads it
// replaced); the station's first answer tells the count and the uploads
// replaced since the line before.
TEST_F(TransferControls, ASilentStationIsToldOnceWhateverThePaceAndItsCountWhenItAnswers)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const QString address = server.url(path + QStringLiteral("?ID=KXX1&PASSWORD=s3cr3t&tempf=70.2&action=updateraw"));
    const auto failures = [&] { return ctx.weather.FetchHealth.value(source).failures; };
    const auto replacedLines = [&] { return hostlog::containing(host, QStringLiteral("replaced by a newer observation")); };
    constexpr qint64 kLimit = 1200; // ms
    constexpr int kLimits = 2;
    form().setUploadLimit(std::chrono::milliseconds(kLimit));
    server.set(path, {200, "text/plain", "success", 0, true});

    QElapsedTimer sinceFirstSent; // started before the first upload went out
    QElapsedTimer sinceFirstAsked; // started once the stand-in had it
    sinceFirstSent.start();
    int toldWithTheFailure = -1; // replaced lines once the failure was told
    for (int sent = 0; failures() < kLimits; ++sent) {
        ASSERT_LT(sent, 10 * 3 * kLimits) << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
        // This upload goes out one and a half limits after the first or later.
        const bool overdue = sinceFirstAsked.isValid() && sinceFirstAsked.elapsed() >= kLimit * 3 / 2;
        const qsizetype asked = server.requests.size();
        form().SendWUData(address);
        ASSERT_TRUE(WaitFor([&] { return server.requests.size() > asked; }));
        if (!sinceFirstAsked.isValid())
            sinceFirstAsked.start();
        if (sinceFirstSent.elapsed() < kLimit) {
            EXPECT_EQ(failures(), 0) << "upload " << sent;
            EXPECT_EQ(replacedLines(), 0) << "upload " << sent;
        }
        if (overdue) {
            ASSERT_GE(failures(), 1) << "no failure told by upload " << sent;
        }
        ASSERT_TRUE(WaitFor([&] {
            return failures() >= 1 || sinceFirstSent.elapsed() >= (sent + 1) * kLimit / 3;
        }));
        if (failures() >= 1 && toldWithTheFailure < 0)
            toldWithTheFailure = replacedLines(); // none comes after it while failures are counted
        ASSERT_TRUE(WaitFor([&] {
            return failures() >= kLimits || sinceFirstSent.elapsed() >= (sent + 1) * kLimit / 3;
        }));
    }
    // The last upload, if one went out after the last limit, runs to its own.
    ASSERT_TRUE(WaitFor([this] { return !form().uploadRunning(); }));
    const int counted = failures();
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 1)
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: no answer within 1 second").arg(source)));
    EXPECT_EQ(replacedLines(), toldWithTheFailure) << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));

    server.set(path, {200, "text/plain", "success"});
    ASSERT_TRUE(upload(address));
    EXPECT_FALSE(ctx.weather.FetchHealth.contains(source));
    QStringList lines;
    for (const FakeHost::LogLine &line : host.log)
        lines << line.text;
    const QString back = QStringLiteral("Web fetch of %1 answers again after %2 failures").arg(source).arg(counted);
    ASSERT_TRUE(lines.contains(back)) << qPrintable(lines.join(QLatin1Char('\n')));
    // The uploads replaced since the failure's line, if any, after it.
    EXPECT_LE(replacedLines(), toldWithTheFailure + 1);
    if (replacedLines() > toldWithTheFailure) {
        EXPECT_EQ(lines.indexOf(back), lines.size() - 2) << qPrintable(lines.join(QLatin1Char('\n')));
        EXPECT_TRUE(lines.last().contains(QStringLiteral("replaced by a newer observation")));
    }
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 1);
}

// An upload sent a moment before the limit of the one it replaces runs
// out reaches the station: the silence so far is told, and the newest
// observation is not given up before it was even sent. The limit's tick
// comes in the same turn of the loop as the new upload's start, before its
// connection was made.
TEST_F(TransferControls, AnUploadSentJustBeforeTheLimitRunsOutStillReachesTheStation)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const QString address = server.url(path + QStringLiteral("?ID=KXX1&PASSWORD=s3cr3t&tempf=70.2&action=updateraw"));
    server.set(path, {200, "text/plain", "success", 0, true});

    form().SendWUData(address);
    ASSERT_TRUE(WaitFor([&] { return server.requests.size() == 1; }));
    form().SendWUData(address);
    form().UploadTimer_Timer();
    ASSERT_TRUE(WaitFor([&] { return server.requests.size() == 2; }))
        << "the newest upload was given up unsent\n" << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    EXPECT_EQ(ctx.weather.FetchHealth.value(source).failures, 1);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: no answer within 30 seconds").arg(source)));
    EXPECT_TRUE(form().uploadRunning());
}

// The forms a service or a proxy may quote a password in: as typed,
// form-encoded ("+" a blank), percent-encoded ("%20"), each with upper- and
// lower-case hex, and HTML-escaped.
QStringList quotedForms(const QString &password)
{
    static const QRegularExpression hex(QStringLiteral("%[0-9A-F]{2}"));
    const auto lowerHex = [](QString text) {
        for (auto it = hex.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            text.replace(m.capturedStart(), m.capturedLength(), m.captured().toLower());
        }
        return text;
    };
    const QString form = FormEncode(password);
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(password));
    return {password, form, lowerHex(form), percent, lowerHex(percent), password.toHtmlEscaped()};
}

// Refusals that quote the password, each in another form: the service's
// own text, a page, and a proxy's page or message naming the request
// address (as it arrived, "{request}"). Whatever the password holds, no
// log line shows it in any form.
TEST_F(TransferControls, APasswordIsInNoFormInAnyLogLine)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const char *const specials[] = {" ", "&", "$", "(", ")", "%", "/", "?", "#", "  "};
    for (const char *special : specials) {
        const QString password = QStringLiteral("Zq") + QLatin1String(special) + QStringLiteral("x7v");
        SCOPED_TRACE(password.toStdString());
        const QStringList forms = quotedForms(password);
        const std::vector<TestWebServer::Answer> answers = {
            {200, "text/plain", "INVALIDPASSWORDID|Password " + forms[0].toUtf8() + " is incorrect\n"},
            {200, "text/plain", "bad key " + forms[1].toUtf8() + " for KXX1"},
            {200, "text/plain", "bad key " + forms[2].toUtf8() + " for KXX1"},
            {200, "text/plain", "bad key " + forms[3].toUtf8() + " for KXX1"},
            {200, "text/plain", "bad key " + forms[4].toUtf8() + " for KXX1"},
            {200, "text/html", "<html><body><p>Key " + forms[5].toUtf8() + " refused</p></body></html>"},
            {200, "text/html",
             "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1><p>The request \"http://upload.example"
                 + QByteArray(TestWebServer::kRequestMark) + "\" could not be served.</p></body></html>"},
            {200, "text/plain", "ERROR: GET " + QByteArray(TestWebServer::kRequestMark) + " refused"},
            {200, "text/html",
             "<html><body><a href='http://upload.example" + QByteArray(TestWebServer::kRequestMark)
                 + "'>http://upload.example" + QByteArray(TestWebServer::kRequestMark) + "</a></body></html>"},
        };
        ASSERT_NO_FATAL_FAILURE(uploadRefused(path, password, answers));
        // The stand-in was sent the password (it did quote it).
        EXPECT_TRUE(FormQueryValue(server.url(server.requests.last()), QStringLiteral("PASSWORD")) == password)
            << qPrintable(server.requests.last());
        for (const FakeHost::LogLine &line : host.log)
            for (const QString &form : forms)
                EXPECT_FALSE(line.text.contains(form)) << qPrintable(form) << " in: " << qPrintable(line.text);
    }
    // The refusals were told, with their words.
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: answer is not \"success\": bad key *** for KXX1")
                                .arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
}

// Every form a piece of the password may show in: each run of
// kSecretPiece characters as typed, form- and percent-encoded (either hex
// case), HTML-escaped, and its UTF-8 read as Latin-1 or Windows-1252.
QStringList pieceForms(const QString &password)
{
    QStringList out;
    const QList<uint> characters = password.toUcs4();
    const qsizetype piece = std::min<qsizetype>(kSecretPiece, characters.size());
    for (qsizetype i = 0; i + piece <= characters.size(); ++i) {
        const QString p = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()) + i, piece);
        out << quotedForms(p) << QString::fromLatin1(p.toUtf8());
        QStringDecoder windows1252("windows-1252");
        out << windows1252.decode(p.toUtf8());
    }
    out.removeDuplicates();
    return out;
}

// Passwords with a blank, "&", "<", ">", quotes and letters beyond ASCII,
// refused by a stand-in that quotes the request address with its query
// decoded: as the service's message, in a proxy's error page (with its
// error status), in a page labelled Latin-1 that is UTF-8. No piece of
// five characters of the password, in any form, reaches a log line, the
// service's output or a file of its folder; the address's query is left
// out of the words.
TEST_F(TransferControls, NoPieceOfThePasswordReachesALogHoweverAnAnswerQuotesIt)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const QByteArray decoded = TestWebServer::kDecodedRequestMark;
    const QStringList passwords = {QStringLiteral("Ab 5xQkTail9"), QStringLiteral("Ab&5xQkTail9"),
                                   QStringLiteral("Ab<5>xQkTail9"), QStringLiteral("Ab\"5xQk'Tail9"),
                                   QString::fromUtf8("P\u00e4ssw\u00f6rd\u20acTail9")};
    CapturedOutput output;
    for (const QString &password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const std::vector<TestWebServer::Answer> answers = {
            {200, "text/plain", "ERROR: GET " + decoded + " refused"},
            {502, "text/html",
             "<html><body><h1>502 Bad Gateway</h1><p>The proxy could not reach http://upload.example" + decoded
                 + " now.</p></body></html>"},
            {200, "text/html; charset=iso-8859-1",
             "<html><body><p>Unknown station in " + decoded + "</p></body></html>"},
            {403, "text/plain; charset=iso-8859-1", "Forbidden: " + decoded},
            {200, "text/plain", "bad key " + password.toUtf8() + " for KXX1"},
            {200, "text/html", "<html><body><p>Key " + password.toHtmlEscaped().toUtf8() + " refused</p></body></html>"},
        };
        ASSERT_NO_FATAL_FAILURE(uploadRefused(path, password, answers));
        EXPECT_EQ(FormQueryValue(server.url(server.requests.last()), QStringLiteral("PASSWORD")), password);
    }
    QStringList seen = hostlog::lines(host) + output.lines;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QByteArray bytes = contents(it.next());
        seen << QString::fromUtf8(bytes) << QString::fromLatin1(bytes);
    }
    for (const QString &password : passwords)
        for (const QString &form : pieceForms(password))
            for (const QString &text : std::as_const(seen))
                EXPECT_FALSE(text.contains(form)) << qPrintable(form) << " in: " << qPrintable(text);
    // The refusals were told with their words, the quoted query left out.
    for (const char *words :
         {"answer is not \"success\": ERROR: GET /weatherstation/updateweatherstation.php?*** refused",
          "HTTP status 502: 502 Bad Gateway The proxy could not reach "
          "http://upload.example/weatherstation/updateweatherstation.php?*** now.",
          "answer is not \"success\": bad key *** for KXX1"})
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: %2").arg(source, QLatin1String(words))))
            << words << "\n" << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
}

// A proxy that asks for a Basic sign-in and refuses every request (407),
// with a page quoting the Proxy-Authorization header it got, as some do,
// and the user and password it read from it.
class SignInProxy
{
public:
    SignInProxy()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QNetworkProxy proxy(const QString &user, const QString &password) const
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.serverPort(), user, password);
    }

    QTcpServer server;
    QStringList requests; // request lines
    QStringList signIns;  // the Proxy-Authorization headers that came

private:
    void answer(QTcpSocket *socket)
    {
        socket->setProperty("in", socket->property("in").toByteArray() + socket->readAll());
        const QByteArray in = socket->property("in").toByteArray();
        if (!in.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        requests << QString::fromLatin1(in.left(in.indexOf("\r\n")));
        QByteArray header;
        for (const QByteArray &line : in.left(in.indexOf("\r\n\r\n")).split('\n'))
            if (line.toLower().startsWith("proxy-authorization:"))
                header = line.trimmed();
        signIns << QString::fromLatin1(header);
        const QByteArray decoded = QByteArray::fromBase64(header.mid(header.lastIndexOf(' ') + 1));
        const QByteArray page = "<html><body><h1>407</h1><p>Refused: " + header + "</p><p>Sign-in " + decoded + " ("
                                + QUrl::toPercentEncoding(QString::fromUtf8(decoded)) + ") refused.</p></body></html>";
        socket->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"lan\"\r\n"
                      "Content-Type: text/html\r\nContent-Length: "
                      + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
        socket->disconnectFromHost();
    }
};

// The proxy's sign-in is a secret the service sends, as the station
// password: refused by a proxy whose page quotes it (the header's base64,
// the user and password decoded and percent-encoded), a plain upload and an
// https one (whose tunnel is refused) are told with the proxy's words, and
// no piece of the proxy's user, password or header reaches a log line, the
// service's output or a file of its folder. The sign-in comes from the
// application's proxy and from http_proxy, where it is set percent-encoded.
TEST_F(TransferControls, NoPieceOfTheProxysSignInReachesALogHoweverItsRefusalQuotesIt)
{
    SignInProxy proxy;
    ASSERT_TRUE(proxy.server.isListening());
    struct SignIn
    {
        const char *user;
        const char *password;
        bool environment; // set in http_proxy, else as the application's proxy
    };
    const SignIn signIns[] = {
        {"lanuser", "Pr0xy&Pa<ss>", false},
        {"bob", "kx7", false},
        {"envuser", "p@ss:w0rd 9", true},
    };
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    CapturedOutput output;
    QStringList secrets;
    for (const SignIn &s : signIns) {
        const QString user = QLatin1String(s.user), password = QLatin1String(s.password);
        SCOPED_TRACE(s.user);
        const QByteArray basic = (user + u':' + password).toUtf8().toBase64();
        secrets << user << password << QString::fromLatin1(basic);
        std::optional<UsingProxy> application;
        const bool systemBefore = QNetworkProxyFactory::usesSystemConfiguration();
        if (s.environment) {
            const QByteArray named = "http://" + QUrl::toPercentEncoding(user) + ':' + QUrl::toPercentEncoding(password)
                                     + "@127.0.0.1:" + QByteArray::number(proxy.server.serverPort());
            qputenv("http_proxy", named);
            qputenv("https_proxy", named);
            QNetworkProxyFactory::setUseSystemConfiguration(true);
        } else {
            application.emplace(proxy.proxy(user, password));
        }
        const auto restore = qScopeGuard([&] {
            qunsetenv("http_proxy");
            qunsetenv("https_proxy");
            QNetworkProxyFactory::setUseSystemConfiguration(systemBefore);
        });
        const QString upload = WeatherStationUpload(QStringLiteral("KXX1"), QStringLiteral("Kq7zXw3v"),
                                                    QStringLiteral("2026-03-14 12:00:00"),
                                                    {{QStringLiteral("tempf"), QStringLiteral("70.2")}},
                                                    QStringLiteral("http://") + QLatin1String(TestProxy::kHost));
        const qsizetype asked = proxy.requests.size();
        ASSERT_TRUE(this->upload(upload));
        ASSERT_EQ(proxy.requests.size(), asked + 1) << "the upload did not go through the proxy";
        EXPECT_EQ(proxy.signIns.last(), QStringLiteral("Proxy-Authorization: Basic ") + QLatin1String(basic));
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: HTTP status 407: 407 Refused: "
                                               "Proxy-Authorization: Basic *** Sign-in ***:*** (***%3A***) refused.")
                                    .arg(FetchSourceName(upload))))
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
        if (!QSslSocket::supportsSsl())
            continue;
        // The tunnel of an https upload, refused with the same page.
        QString secure = upload;
        secure.replace(QStringLiteral("http://"), QStringLiteral("https://"));
        ASSERT_TRUE(this->upload(secure));
        EXPECT_EQ(proxy.requests.last(), QStringLiteral("CONNECT %1:443 HTTP/1.1").arg(QLatin1String(TestProxy::kHost)));
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: proxy refused the tunnel: HTTP status 407 "
                                               "Proxy Authentication Required: 407 Refused: Proxy-Authorization: "
                                               "Basic *** Sign-in ***:*** (***%3A***) refused.")
                                    .arg(FetchSourceName(secure))))
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    }
    QStringList seen = hostlog::lines(host) + output.lines;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QByteArray bytes = contents(it.next());
        seen << QString::fromUtf8(bytes) << QString::fromLatin1(bytes);
    }
    for (const QString &secret : std::as_const(secrets))
        for (const QString &form : pieceForms(secret))
            for (const QString &text : std::as_const(seen))
                EXPECT_FALSE(text.contains(form)) << qPrintable(form) << " in: " << qPrintable(text);
}

// A connection cut during an upload (the service read the request and
// went before it answered) may have delivered it: it is never sent again,
// and the next upload carries the newer observation. Each observation
// reaches the service at most once.
TEST_F(TransferControls, AnUploadWhoseConnectionWasCutIsNeverSentAgain)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    const bool cuts[] = {true, true, false, true, false};
    QStringList sent;
    for (size_t i = 0; i < std::size(cuts); ++i) {
        server.set(path, {200, "text/plain", "success", 0, false, -1, cuts[i]});
        const QString observation = QStringLiteral("2026-03-14 12:0%1:00").arg(i);
        const QString upload = WeatherStationUpload(QStringLiteral("KXX1"), QStringLiteral("s3cr3t"), observation,
                                                    {{QStringLiteral("tempf"), QStringLiteral("70.%1").arg(i)}},
                                                    server.url(QString()));
        sent << upload;
        const qsizetype asked = server.requests.size();
        form().SendWUData(upload);
        ASSERT_TRUE(WaitFor([&] { return server.requests.size() > asked; }));
        // (A resend by the network layer would come before the upload ends.)
        ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
    }
    EXPECT_EQ(server.requests.size(), qsizetype(std::size(cuts))) << qPrintable(server.requests.join(QLatin1Char('\n')));
    for (const QString &upload : sent)
        EXPECT_EQ(server.requests.count(upload.mid(server.url(QString()).size())), 1) << qPrintable(upload);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: connection closed by the server").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 2 failures").arg(source)));
}

// The upload's own transfer reads an answer whatever its framing: by its
// length, its chunks or up to the close, after an interim answer, and
// follows a redirect (which the server did not take) to where it points.
TEST_F(TransferControls, AnUploadAnswerIsReadInEveryFramingAndARedirectFollowed)
{
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString moved = QStringLiteral("/moved/updateweatherstation.php");
    const QString source = FetchSourceName(server.url(path));
    struct Case
    {
        const char *name;
        QByteArray raw;
        int failures; // counted after it (0: delivered)
    };
    const QByteArray redirect = "HTTP/1.1 302 Found\r\nLocation: " + moved.toLatin1()
                                + "?ID=KXX1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::vector<Case> cases = {
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nsucc\r\n4\r\ness\n\r\n0\r\n\r\n", 0},
        {"up to the close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nsuccess", 0},
        {"interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nsuccess", 0},
        {"chunks cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\nsucc", 1},
        {"refused in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nno way\r\n0\r\n\r\n", 2},
        {"redirect", redirect, 0},
    };
    server.set(moved, {200, "text/plain", "success"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestWebServer::Answer answer;
        answer.raw = c.raw;
        server.set(path, answer);
        const qsizetype asked = server.requests.size();
        form().SendWUData(server.url(path + QStringLiteral("?ID=KXX1&PASSWORD=s3cr3t&tempf=70.2")));
        ASSERT_TRUE(WaitFor([&] { return server.requests.size() > asked; }));
        ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
        EXPECT_EQ(ctx.weather.FetchHealth.value(source).failures, c.failures)
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    }
    // The redirected upload went to the original address once, then once
    // where it pointed.
    EXPECT_EQ(server.requests.count(QStringLiteral("/moved/updateweatherstation.php?ID=KXX1")), 1)
        << qPrintable(server.requests.join(QLatin1Char('\n')));
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: connection closed by the server").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
}

// Over TLS, as the service is reached by default: a server whose
// certificate is not trusted gets no request (the upload fails as a secure
// connection that failed); a trusted one gets it once and takes it.
TEST_F(TransferControls, AnUploadOverTlsReachesOnlyATrustedServerAndOnce)
{
    TlsStandIn tls;
    if (!tls.start(dir.path()))
        GTEST_SKIP() << "no openssl, or no TLS in Qt";
    const QString upload = tls.url(QStringLiteral("/weatherstation/updateweatherstation.php?ID=KXX1&PASSWORD=s3cr3t"));
    const QString source = FetchSourceName(upload);

    ASSERT_TRUE(this->upload(upload));
    EXPECT_EQ(tls.requests.size(), 0);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: secure connection failed").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));

    {
        const Trusting trusting(tls.certificate);
        ASSERT_TRUE(this->upload(upload));
    }
    EXPECT_EQ(tls.requests.size(), 1);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 1 failures").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
}

// An https upload the server redirects to plain http would carry the
// password readable: it is not followed (the http server is never asked),
// and the refusal is a failure with its line, as the other fetches'.
TEST_F(TransferControls, AnHttpsUploadRedirectedToHttpIsNotFollowed)
{
    TlsStandIn tls;
    if (!tls.start(dir.path()))
        GTEST_SKIP() << "no openssl, or no TLS in Qt";
    const Trusting trusting(tls.certificate);
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    server.set(path, {200, "text/plain", "success"});
    const QString query = QStringLiteral("?ID=KXX1&PASSWORD=s3cr3tWord");
    const struct
    {
        const char *name;
        QByteArray location;
    } redirects[] = {{"absolute", server.url(path + query).toLatin1()},
                     {"scheme-relative", "http:" + server.url(path + query).toLatin1().mid(5)}};
    for (const auto &r : redirects) {
        SCOPED_TRACE(r.name);
        host.log.clear();
        ctx.weather.FetchHealth.clear();
        tls.answer = "HTTP/1.1 302 Found\r\nLocation: " + r.location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const qsizetype asked = tls.requests.size();
        ASSERT_TRUE(upload(tls.url(path + query)));
        EXPECT_EQ(tls.requests.size(), asked + 1);
        EXPECT_TRUE(server.requests.isEmpty()) << qPrintable(server.requests.join(QLatin1Char('\n')));
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: redirect from https to http refused")
                                    .arg(FetchSourceName(tls.url(path)))))
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    }
    // A redirect to another https address is still followed.
    tls.answer = "HTTP/1.1 302 Found\r\nLocation: /moved" + query.toLatin1()
                 + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(upload(tls.url(path + query)));
    EXPECT_EQ(tls.requests.last(), QStringLiteral("/moved") + query);
}

// With a proxy (http_proxy), the upload goes through it as the fetches
// do: a plain http upload as an ordinary proxied request, which a proxy
// that opens tunnels to port 443 only passes on like any page.
TEST_F(TransferControls, APlainUploadGoesThroughTheProxyAsAnOrdinaryRequest)
{
    TestProxy proxy;
    const UsingProxy using_(proxy.proxy());
    // The server by a name only the proxy knows (none is asked for 127.0.0.1).
    const auto named = [this](const QString &pathAndQuery) {
        return server.url(pathAndQuery).replace(QStringLiteral("//127.0.0.1:"),
                                                QStringLiteral("//") + QLatin1String(TestProxy::kHost) + u':');
    };
    const QString path = QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString source = FetchSourceName(named(path));
    server.set(QStringLiteral("/obs"), {200, "text/xml", "<t>21</t>"});
    server.set(path, {200, "text/plain", "success"});

    form().GetURL(0, named(QStringLiteral("/obs")), QString());
    ASSERT_TRUE(idle(0));
    EXPECT_EQ(slot0(), QStringLiteral("<t>21</t>"));
    const QString query = QStringLiteral("?ID=KXX1&PASSWORD=s3cr3t&tempf=70.2");
    ASSERT_TRUE(upload(named(path + query)));
    EXPECT_EQ(proxy.requests, (QStringList{QStringLiteral("GET %1 HTTP/1.1").arg(named(QStringLiteral("/obs"))),
                                           QStringLiteral("GET %1 HTTP/1.1").arg(named(path + query))}));
    EXPECT_EQ(server.requests.count(path + query), 1) << qPrintable(server.requests.join(QLatin1Char('\n')));
    EXPECT_FALSE(ctx.weather.FetchHealth.contains(source)) << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    EXPECT_TRUE(host.log.empty()) << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
}

// An https upload goes through a tunnel of the proxy; a tunnel the proxy
// refuses is logged with its status and words, and a tunnel it opens
// carries the upload to the server over TLS.
TEST_F(TransferControls, AnHttpsUploadGoesThroughATunnelOfTheProxy)
{
    TlsStandIn tls;
    if (!tls.start(dir.path()))
        GTEST_SKIP() << "no openssl, or no TLS in Qt";
    const Trusting trusting(tls.certificate);
    TestProxy proxy;
    const UsingProxy using_(proxy.proxy());
    const QString host = QLatin1String(TestProxy::kHost);
    const QString pathAndQuery = QStringLiteral("/weatherstation/updateweatherstation.php?ID=KXX1&PASSWORD=s3cr3t");
    const QString upload = tls.url(pathAndQuery, host);
    const QString source = FetchSourceName(upload);
    const QString tunnel = QStringLiteral("%1:%2").arg(host).arg(tls.port());

    ASSERT_TRUE(this->upload(upload));
    EXPECT_TRUE(tls.requests.isEmpty());
    EXPECT_EQ(proxy.requests, QStringList{QStringLiteral("CONNECT %1 HTTP/1.1").arg(tunnel)});
    EXPECT_TRUE(this->host.logged(QStringLiteral("Web fetch of %1 failed: proxy refused the tunnel: HTTP status 403 "
                                                 "Forbidden: Forbidden Tunnels go to port 443 only, not to %2.")
                                      .arg(source, tunnel)))
        << qPrintable(hostlog::lines(this->host).join(QLatin1Char('\n')));

    proxy.tunnelPorts << tls.port();
    ASSERT_TRUE(this->upload(upload));
    EXPECT_EQ(tls.requests, QStringList{pathAndQuery});
    EXPECT_EQ(proxy.requests.size(), 2);
    EXPECT_TRUE(this->host.logged(QStringLiteral("Web fetch of %1 answers again after 1 failures").arg(source)))
        << qPrintable(hostlog::lines(this->host).join(QLatin1Char('\n')));
}

// Every failure of a transfer is told in words: no error of Qt's network
// access or of a socket reads as a number.
TEST(TransferErrors, EveryErrorIsInWords)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]"));
    const QMetaEnum reply = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    for (int i = 0; i < reply.keyCount(); ++i) {
        const QString text = NetworkErrorText(QNetworkReply::NetworkError(reply.value(i)));
        EXPECT_FALSE(text.isEmpty() || text.contains(digits)) << reply.key(i) << ": " << qPrintable(text);
    }
    const QMetaEnum socket = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    for (int i = 0; i < socket.keyCount(); ++i) {
        const QString text = SocketErrorWords(QAbstractSocket::SocketError(socket.value(i)));
        EXPECT_FALSE(text.isEmpty() || text.contains(digits)) << socket.key(i) << ": " << qPrintable(text);
    }
    EXPECT_EQ(NetworkErrorText(QNetworkReply::ContentAccessDenied), QStringLiteral("content access denied"));
}

} // namespace
