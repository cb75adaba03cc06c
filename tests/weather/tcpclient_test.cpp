#include "weather/tcpclient.h"

#include "fetchfixture.h"
#include "support/hostlog.h"
#include "weather/fetchhealth.h"
#include "weather/secretmask.h"
#include "weather/wuupload.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QUrl>

namespace {

class TransferControls : public FetchFixture
{
protected:
    TCPClient &form() { return TCPClientForm(ctx); }
    QString &slot0() { return ctx.weather.InetResult[0]; }
    bool idle(int slot) { return WaitFor([this, slot] { return !form().requestRunning(slot); }); }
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
        {"server error", {500, "text/html", "<html>oops</html>"}, 8, "HTTP status 500"},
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

// An upload the service takes and never answers is given up, at its time
// limit or for the next upload, whichever comes first: a failure with its
// reason, counted and logged as the others (its first line, then only
// counted), and the upload delivered after them says so.
TEST_F(TransferControls, AnUnansweredUploadIsAFailureWithItsReason)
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
    EXPECT_EQ(health().failures, 0);
    for (int next = 1; next <= 3; ++next) {
        ASSERT_TRUE(send());
        EXPECT_EQ(health().failures, next);
        EXPECT_EQ(health().failure, QStringLiteral("no answer before the next upload"));
    }
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: no answer before the next upload").arg(source)));
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed: no answer before the next upload")), 1);

    // The time limit, shortened: its tick gives the upload up.
    form().UploadTimer().setInterval(50);
    ASSERT_TRUE(WaitFor([this] { return !form().uploadRunning(); }));
    EXPECT_FALSE(form().UploadTimer().Enabled());
    EXPECT_EQ(health().failures, 4);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: no answer within 30 seconds "
                                           "(after 3 failures: no answer before the next upload)")
                                .arg(source)));
    ASSERT_TRUE(WaitFor([this] { return server.clientAborts == 4; }));

    server.set(path, {200, "text/plain", "success"});
    ASSERT_TRUE(send());
    EXPECT_EQ(form().UploadTimer().Interval(), TCPClient::UploadTimeoutMs);
    ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
    EXPECT_FALSE(form().UploadTimer().Enabled());
    EXPECT_FALSE(ctx.weather.FetchHealth.contains(source));
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 4 failures").arg(source)));
    for (const FakeHost::LogLine &line : host.log)
        EXPECT_FALSE(line.text.contains(QStringLiteral("s3cr3t"))) << qPrintable(line.text);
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
        const QString upload = WeatherStationUpload(QStringLiteral("KXX1"), password,
                                                    QStringLiteral("2026-03-14 12:00:00"),
                                                    {{QStringLiteral("tempf"), QStringLiteral("70.2")}},
                                                    server.url(QString()));
        for (const TestWebServer::Answer &answer : answers) {
            server.set(path, answer);
            const qsizetype asked = server.requests.size();
            const int failures = ctx.weather.FetchHealth.value(source).failures;
            form().SendWUData(upload);
            ASSERT_TRUE(WaitFor([&] { return server.requests.size() > asked; }));
            ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
            EXPECT_EQ(ctx.weather.FetchHealth.value(source).failures, failures + 1) << answer.body.constData();
        }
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
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty() || !QSslSocket::supportsSsl())
        GTEST_SKIP() << "no openssl, or no TLS in Qt";
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", appFile("tls.key"), "-out",
                         appFile("tls.crt")});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    const QSslCertificate certificate(contents(appFile("tls.crt")));
    QSslConfiguration served = QSslConfiguration::defaultConfiguration();
    served.setLocalCertificate(certificate);
    served.setPrivateKey(QSslKey(contents(appFile("tls.key")), QSsl::Rsa));
    QSslServer tls;
    tls.setSslConfiguration(served);
    ASSERT_TRUE(tls.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    QObject::connect(&tls, &QTcpServer::pendingConnectionAvailable, &tls, [&] {
        while (QTcpSocket *socket = tls.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                socket->setProperty("in", socket->property("in").toByteArray() + socket->readAll());
                if (!socket->property("in").toByteArray().contains("\r\n\r\n") || socket->property("asked").toBool())
                    return;
                socket->setProperty("asked", true);
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nsuccess");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString upload = QStringLiteral("https://127.0.0.1:%1/weatherstation/updateweatherstation.php?ID=KXX1&PASSWORD=s3cr3t")
                               .arg(tls.serverPort());
    const QString source = FetchSourceName(upload);

    form().SendWUData(upload);
    ASSERT_TRUE(WaitFor([&] { return !form().uploadRunning(); }));
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: secure connection failed").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    form().SendWUData(upload);
    const bool ended = WaitFor([&] { return !form().uploadRunning(); });
    QSslConfiguration::setDefaultConfiguration(before);
    ASSERT_TRUE(ended);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 1 failures").arg(source)))
        << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
}

} // namespace
