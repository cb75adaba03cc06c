/*
 * Checks the two polled downloads of the weather code, GetSpawnedURL for page text and
 * GetSpawnedImage for a radar file, against a test web server. Neither call waits: one call starts
 * a transfer and returns, and a later one takes the text or starts the next transfer. The tests
 * therefore poll, let the event loop run through WaitFor or Pump, and look again. What lasts
 * between calls is in ctx.weather: the Exec objects, their poll counters, the output file's path
 * and InetResult. With ctx.settings.UseInet the same calls go through the slots of TCPClientForm,
 * 0 for text and 1 for images.
 */
#include "weather/spawnedfetch.h"

#include "fetchfixture.h"
#include "support/hostlog.h"
#include "weather/tcpclient.h"
#include "weather/webfiledownload.h"

#include <QFileInfo>

namespace {

class SpawnedFetch : public FetchFixture
{
protected:
    SpawnedFetch()
    {
        ctx.weather.SpawnedURLFile = appFile(QStringLiteral("Data/Vorlanta/~TempWeather.txt"));
        server.set(QStringLiteral("/xml"), {200, "text/xml", "<weather>ok</weather>"});
        // The last flag leaves the request open without an answer, so a download stays running for
        // as many polls as a test needs.
        server.set(QStringLiteral("/hang"), {200, "text/plain", "", 0, true});
    }
    // A status other than 0 means ended, well or badly, so the caller still has to check the file
    // or the text. SpawnedURLExec must exist: use this only after a poll has started a download
    // without UseInet.
    bool urlDone() { return WaitFor([this] { return ctx.weather.SpawnedURLExec->status() != 0; }); }
};

TEST_F(SpawnedFetch, AnOutputFileLeftFromBeforeIsReturnedAtOnce)
{
    write(ctx.weather.SpawnedURLFile, "<weather>old</weather>");
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QStringLiteral("<weather>old</weather>"));
    EXPECT_FALSE(QFileInfo::exists(ctx.weather.SpawnedURLFile));
    // Gives a request started by mistake time to arrive; without it the list would be empty
    // whatever the call did.
    Pump(50);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(SpawnedFetch, APollStartsTheDownloadALaterOneTakesItsText)
{
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
    ASSERT_TRUE(urlDone());
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QStringLiteral("<weather>ok</weather>"));
    EXPECT_FALSE(QFileInfo::exists(ctx.weather.SpawnedURLFile));
}

TEST_F(SpawnedFetch, AFailedDownloadLeavesNoFileAndTheNextPollAsksAgain)
{
    GetSpawnedURL(ctx, server.url(QStringLiteral("/missing")));
    ASSERT_TRUE(urlDone());
    EXPECT_FALSE(QFileInfo::exists(ctx.weather.SpawnedURLFile));
    // Empty because this poll only starts a new download; its request is the second of the two
    // counted below.
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
    ASSERT_TRUE(urlDone());
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(SpawnedFetch, AHangingDownloadRunsFivePollsAndIsReplacedOnTheSixth)
{
    GetSpawnedURL(ctx, server.url(QStringLiteral("/hang")));
    // The request has to reach the server before it is given up, or there would be no client abort
    // to count at the end.
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 1; }));
    // The call that started the download is not counted, so the counter reads 1 to 5 here. The
    // sixth poll drops the hanging request, starts /xml and sets the counter back to 0.
    for (int poll = 1; poll <= 5; ++poll) {
        EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
        EXPECT_EQ(ctx.weather.SpawnedURLPolls, poll);
    }
    Pump(50);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
    EXPECT_EQ(ctx.weather.SpawnedURLPolls, 0);
    ASSERT_TRUE(urlDone());
    EXPECT_EQ(server.clientAborts, 1);
    // Finished text is handed out even for an empty address.
    EXPECT_EQ(GetSpawnedURL(ctx, QString()), QStringLiteral("<weather>ok</weather>"));
}

TEST_F(SpawnedFetch, WithUseInetThePageComesThroughSlotZero)
{
    ctx.settings.UseInet = true;
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
    // SpawnedURLExec stays null on this path, so urlDone() cannot be used and the wait is on the
    // slot's text.
    EXPECT_FALSE(ctx.weather.SpawnedURLExec);
    ASSERT_TRUE(WaitFor([this] { return !ctx.weather.InetResult[0].isEmpty(); }));
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QStringLiteral("<weather>ok</weather>"));
    // Taking the text empties the slot, so one page is handed out once.
    EXPECT_EQ(ctx.weather.InetResult[0], QString());
}

TEST_F(SpawnedFetch, TheImageDownloadIsLeftAloneForFivePollsThenRestarted)
{
    const QString file = appFile(QStringLiteral("HTML/Images/Weather/radar.gif"));
    GetSpawnedImage(ctx, server.url(QStringLiteral("/hang")), file);
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 1; }));
    EXPECT_EQ(ctx.weather.SpawnedImagePolls, 0);
    for (int poll = 1; poll <= 5; ++poll)
        GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), file);
    EXPECT_EQ(ctx.weather.SpawnedImagePolls, 5);
    // Set before the sixth poll, which asks for this address at once.
    server.set(QStringLiteral("/radar.gif"), {200, "image/gif", "GIF89a-new"});
    GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), file);
    EXPECT_EQ(ctx.weather.SpawnedImagePolls, 0);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(file); }));
    EXPECT_EQ(contents(file), QByteArray("GIF89a-new"));
    EXPECT_EQ(server.clientAborts, 1);

    // Ended: the next call downloads again, whether or not the file is there.
    GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), file);
    // The three are /hang, the restarted /radar.gif and this one.
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 3; }));
}

TEST_F(SpawnedFetch, TheImageFileMustLieInTheDataFolders)
{
    // The path ends in "..", so it names a folder, not a file. It is refused with a log line
    // before any download object or request is made.
    GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), appFile(QStringLiteral("HTML/Images/Weather/..")));
    EXPECT_TRUE(host.logged(QStringLiteral("GetSpawnedImage")));
    EXPECT_FALSE(ctx.weather.SpawnedImageExec);
    Pump(50);
    EXPECT_TRUE(server.requests.isEmpty());
}

// A radar source that answers with a page (a 200 with an HTML error page)
// has not answered with its image: the page is refused with a line, the
// image saved last stays, and only a real image again counts as the
// source's answer. The bytes decide, never the type header. Through the
// download and through transfer slot 1 alike.
TEST_F(SpawnedFetch, ARadarAnswerThatIsAPageIsRefusedAndTheLastImageKept)
{
    for (const bool useInet : {false, true}) {
        SCOPED_TRACE(useInet ? "UseInet" : "download");
        // Both rounds use the same address, so log lines left from the first could satisfy the
        // checks of the second.
        host.log.clear();
        ctx.weather.FetchHealth.clear();
        ctx.settings.UseInet = useInet;
        const QString file = appFile(QStringLiteral("HTML/Images/Weather/radar.gif"));
        const QString path = QStringLiteral("/radar.gif");
        const QString source = server.url(path);
        // True once the server was asked anew and the transfer has ended, so file, log and failure
        // count can be checked right after. The request count is taken before the call, as earlier
        // requests must not pass for this one.
        const auto poll = [&] {
            const qsizetype asked = server.requests.size();
            GetSpawnedImage(ctx, server.url(path), file);
            return WaitFor([&] { return server.requests.size() > asked; })
                   && WaitFor([&] {
                          return useInet ? !TCPClientForm(ctx).requestRunning(1)
                                         : ctx.weather.SpawnedImageExec->status() != 0;
                      });
        };
        // The length is given because the bytes hold zeros, at which a plain C string would end.
        const QByteArray image("GIF89a\x01\x00\x01\x00", 10);
        server.set(path, {200, "image/gif", image});
        ASSERT_TRUE(poll());
        ASSERT_EQ(contents(file), image);

        // Failure 1, with a reason of its own: the first page's log line must then name it as the
        // one before.
        server.set(path, {503, "text/plain", "busy"});
        ASSERT_TRUE(poll());
        // A page typed as HTML, one typed as a GIF, and one with a line break and blanks ahead of
        // its first tag.
        const struct
        {
            const char *contentType;
            QByteArray body;
        } pages[] = {{"text/html", "<!DOCTYPE html><html><body><h1>Service unavailable</h1></body></html>"},
                     {"image/gif", "<html><body>Sign in to see the radar</body></html>"},
                     {"text/plain", "\n  <html><body>moved</body></html>"}};
        for (const auto &page : pages) {
            server.set(path, {200, page.contentType, page.body});
            ASSERT_TRUE(poll());
            EXPECT_EQ(contents(file), image) << page.body.constData();
        }
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: answer is an HTML page, not an image "
                                               "(after 1 failures: HTTP status 503)")
                                    .arg(source)))
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
        // A page comes with status 200 but must not end the run of failures.
        EXPECT_EQ(hostlog::containing(host, QStringLiteral("answers again")), 0)
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));

        // Text typed as an image is no image either: the bytes decide.
        server.set(path, {200, "image/gif", "Radar image not available\n"});
        ASSERT_TRUE(poll());
        EXPECT_EQ(contents(file), image);
        // The 503 and three pages make 4 failures; this text is the fifth, which the recovery line
        // below counts.
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 failed: answer is not an image "
                                               "(after 4 failures: answer is an HTML page, not an image)")
                                    .arg(source)))
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));

        const QByteArray next("\x89PNG\r\n\x1A\nnext", 12);
        server.set(path, {200, "image/png", next});
        ASSERT_TRUE(poll());
        EXPECT_EQ(contents(file), next);
        EXPECT_TRUE(host.logged(QStringLiteral("Web fetch of %1 answers again after 5 failures").arg(source)))
            << qPrintable(hostlog::lines(host).join(QLatin1Char('\n')));
    }
}

} // namespace
