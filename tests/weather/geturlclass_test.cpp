/*
 * Drives the fetch routines against the local server. The polling ones return nothing while they
 * start a load, and a later poll hands over the text once and forgets it. Answers arrive only
 * while the event loop runs, so the tests wait between polls. BrowserFetch joins browser, timer
 * and fetcher by hand, whereas the form test lets CreateURLFetcher do it and checks how the
 * time-out travels from the form's timer to the fetcher.
 */
#include "weather/geturlclass.h"

#include "core/commandtimerform.h"
#include "core/formtimer.h"
#include "fetchfixture.h"
#include "weather/tcpclient.h"
#include "weather/webbrowser.h"

#include <QFileInfo>
#include <QTimer>

namespace {

const QByteArray kForecast = "<?xml version=\"1.0\"?><dwml><data>Sunny</data></dwml>";

class BrowserFetch : public FetchFixture
{
protected:
    BrowserFetch()
    {
        fetcher = std::make_unique<GetURLClass>(ctx);
        // The fetcher learns of a finished page only through this connection. Without it no poll
        // would ever find a text.
        QObject::connect(&browser, &WebBrowser::DocumentComplete, &browser,
                         [this](QObject *d, const QString &u) { fetcher->IEObj_DocumentComplete(d, u); });
        fetcher->IEObject(&browser);
        fetcher->IETimer(&timer);
        server.set(QStringLiteral("/fc"), {200, "text/xml", kForecast});
    }
    // Tells that the load has ended, not that it went well: a page answered with status 404 also
    // leaves the browser idle.
    bool loaded() { return WaitFor([this] { return !browser.Busy(); }); }

    QObject timerOwner;
    FormTimer timer{&timerOwner, 0, false};
    WebBrowser browser;
    // Declared last so that it is destroyed first, while the browser and the timer it was given
    // still exist.
    std::unique_ptr<GetURLClass> fetcher;
};

TEST_F(BrowserFetch, APollStartsTheLoadTheNextTakesTheTextOnce)
{
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc?a=1"))), QString());
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 30000);
    ASSERT_TRUE(loaded());
    // This poll takes the text loaded for a=1 and does not request its own address, which is why
    // a=2 is absent from the server's list.
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc?a=2"))), QString::fromUtf8(kForecast));
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc?a=3"))), QString());
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.requests, (QStringList{QStringLiteral("/fc?a=1"), QStringLiteral("/fc?a=3")}));
}

TEST_F(BrowserFetch, APageCompletingAfterTheTimeOutIsStillDelivered)
{
    server.set(QStringLiteral("/slow"), {200, "text/plain", "late", 300});
    fetcher->GetURLIE(server.url(QStringLiteral("/slow")));
    // Called by hand in place of the timer, well before the answer that the server delays by 300
    // ms. The time-out does not cancel the load.
    fetcher->IETimeout();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/slow"))), QStringLiteral("late"));
}

TEST_F(BrowserFetch, APollWhileLoadingRestartsTheLoad)
{
    server.set(QStringLiteral("/hang"), {200, "text/plain", "", 0, true});
    fetcher->GetURLIE(server.url(QStringLiteral("/hang")));
    // The request must have reached the server before the next poll, or there would be no open
    // connection whose abort it could count.
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 1; }));
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc"))), QString());
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.clientAborts, 1);
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc"))), QString::fromUtf8(kForecast));
}

TEST_F(BrowserFetch, AFailedLoadStoresNothingAndIsLoggedWhileDebugging)
{
    ctx.settings.DebugLog = true;
    struct Failure { const char *path; TestWebServer::Answer answer; };
    const std::vector<Failure> failures = {
        {"/missing", {404, "text/html", "<html><body>Not Found</body></html>"}},
        {"/broken", {500, "text/plain", "Internal error"}},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.path);
        // Cleared in each round so that a line from the previous failure cannot satisfy the check.
        host.log.clear();
        server.set(QString::fromLatin1(f.path), f.answer);
        fetcher->GetURLIE(server.url(QString::fromLatin1(f.path)));
        ASSERT_TRUE(loaded());
        EXPECT_TRUE(host.logged(QStringLiteral("IEObj Timer is Timer")));
        // Nothing is returned because the error page was not kept, and the same poll starts
        // loading the good address.
        EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc"))), QString());
        ASSERT_TRUE(loaded());
        EXPECT_EQ(fetcher->GetURLIE(QString()), QString::fromUtf8(kForecast)); // the restarted load
    }
}

TEST_F(BrowserFetch, AnHtmlPageGivesTheTextOfItsBody)
{
    server.set(QStringLiteral("/page"),
               {200, "text/html; charset=utf-8",
                "<html><head><title>T</title><script>var x=1;</script></head>"
                "<body><p>Fair &amp; warm</p><div>High 21&#176;C</div></body></html>"});
    fetcher->GetURLIE(server.url(QStringLiteral("/page")));
    ASSERT_TRUE(loaded());
    // An empty address is enough to collect a finished text. Title and script are gone, the
    // entities are decoded and the two blocks stand on separate lines.
    EXPECT_EQ(fetcher->GetURLIE(QString()), QStringLiteral("Fair & warm\nHigh 21\u00B0C"));
}

TEST_F(BrowserFetch, WhileDebuggingEveryPollRewritesWeatherTxt)
{
    ctx.settings.DebugLog = true;
    const QString file = appFile(QStringLiteral("Data/Vorlanta/Weather.txt"));
    write(file, "old text");
    fetcher->GetURLIE(server.url(QStringLiteral("/fc")));
    // The first poll has no text yet and still rewrites the file, so the old content is replaced
    // by nothing.
    EXPECT_EQ(contents(file), QByteArray());
    ASSERT_TRUE(loaded());
    fetcher->GetURLIE(server.url(QStringLiteral("/fc")));
    EXPECT_EQ(contents(file), kForecast);
}

TEST_F(BrowserFetch, AnAddressThatIsNotAWebAddressIsRefusedAndLogged)
{
    for (const char *address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not an address"}) {
        SCOPED_TRACE(address);
        host.log.clear();
        EXPECT_EQ(fetcher->GetURLIE(QString::fromLatin1(address)), QString());
        EXPECT_TRUE(host.logged(QStringLiteral("GetURLIE")));
        // A refused address must not start a load at all, and the check after the loop confirms
        // that no request reached the server.
        EXPECT_FALSE(browser.Busy());
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(BrowserFetch, WithUseInetThePollsGoThroughTransferSlotZero)
{
    ctx.settings.UseInet = true;
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc"))), QString());
    EXPECT_FALSE(browser.Busy());
    ASSERT_TRUE(WaitFor([this] { return !ctx.weather.InetResult[0].isEmpty(); }));
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc"))), QString::fromUtf8(kForecast));
    // Taking the text empties the slot, so the next poll finds nothing and sends a second request.
    EXPECT_EQ(ctx.weather.InetResult[0], QString());
    EXPECT_EQ(fetcher->GetURLIE(server.url(QStringLiteral("/fc"))), QString()); // asks again
    EXPECT_TRUE(WaitFor([this] { return server.requests.size() == 2; }));
}

TEST_F(BrowserFetch, WaitingFetchReturnsThePageOrNothingAfterTheTimeOut)
{
    EXPECT_EQ(fetcher->GetURLIEWait(server.url(QStringLiteral("/fc"))), QString::fromUtf8(kForecast));

    server.set(QStringLiteral("/hang"), {200, "text/plain", "", 0, true});
    // Has to be set up before the call, which does not return until the page is there or the
    // time-out comes. The shot fires from inside that wait.
    QTimer::singleShot(200, &timerOwner, [this] { fetcher->IETimeout(); });
    EXPECT_EQ(fetcher->GetURLIEWait(server.url(QStringLiteral("/hang"))), QString());
}

TEST_F(BrowserFetch, DownloadPollsTakeTheFileOnceAndRestartARunningDownload)
{
    EXPECT_EQ(fetcher->GetURL(server.url(QStringLiteral("/fc"))), QString());
    const QString temp = fetcher->temporaryFile();
    EXPECT_TRUE(temp.startsWith(appFile(QStringLiteral("Data/Vorlanta/~"))));
    // The appearance of the file is the sign that the download is complete. Taking its text
    // deletes it again.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(temp); }));
    EXPECT_EQ(fetcher->GetURL(server.url(QStringLiteral("/fc"))), QString::fromUtf8(kForecast));
    EXPECT_FALSE(QFileInfo::exists(temp));

    server.set(QStringLiteral("/hang"), {200, "text/plain", "", 0, true});
    fetcher->GetURL(server.url(QStringLiteral("/hang")));
    const qint32 first = fetcher->downloadProcessId();
    // The count includes the first download. Waiting for the hanging request makes sure there is a
    // transfer for the next poll to abort.
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 2; }));
    EXPECT_EQ(fetcher->GetURL(server.url(QStringLiteral("/fc"))), QString());
    EXPECT_NE(fetcher->downloadProcessId(), first);
    // Both downloads use the same file name, so the file that appears after the abort belongs to
    // the restarted one.
    ASSERT_TRUE(WaitFor([&] { return server.clientAborts == 1 && QFileInfo::exists(temp); }));
    EXPECT_EQ(fetcher->GetURL(QString()), QString::fromUtf8(kForecast));
}

TEST_F(BrowserFetch, WaitingDownloadReturnsTheTextOrNothingOnFailure)
{
    EXPECT_EQ(fetcher->GetURLWait(server.url(QStringLiteral("/fc"))), QString::fromUtf8(kForecast));
    EXPECT_TRUE(QFileInfo::exists(fetcher->temporaryFile())); // left in place
    EXPECT_EQ(fetcher->GetURLWait(server.url(QStringLiteral("/missing"))), QString());
    // The failed download also removes the file of the earlier success, so old text cannot pass
    // for its answer.
    EXPECT_FALSE(QFileInfo::exists(fetcher->temporaryFile()));
}

TEST_F(BrowserFetch, ReleaseDeletesTheTemporaryFile)
{
    const QString temp = fetcher->temporaryFile();
    write(temp, "x");
    // Destroying the fetcher is what deletes the file, even one it did not write itself.
    fetcher.reset();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(FetchFixture, TheFormsTimeOutReachesTheFetcherExceptWhileShuttingDown)
{
    ctx.core.CommAndTimer.reset(new CommAndTimerForm(ctx));
    CreateURLFetcher(ctx);
    ASSERT_TRUE(ctx.weather.URLFetcher && ctx.weather.IEObjFile);
    int timeOuts = 0;
    QObject::connect(ctx.weather.URLFetcher.get(), &GetURLClass::timedOut, [&] { ++timeOuts; });
    // Refers to a member of the form, so it is valid only until the form is released at the end.
    FormTimer &ie = ctx.core.CommAndTimer->IETimerFile;

    // The weather cycle's fetcher takes only the service's documents.
    const QByteArray observation = "<?xml version=\"1.0\"?><current_observation><temp_f>70</temp_f></current_observation>";
    server.set(QStringLiteral("/fc"), {200, "text/xml", observation});
    ctx.weather.URLFetcher->GetURLIE(server.url(QStringLiteral("/fc")));
    EXPECT_TRUE(ie.Enabled());
    // The handler stops the timer and passes one time-out on. The load goes on, and its text can
    // still be collected below.
    IETimerFile_Timer(ctx);
    EXPECT_FALSE(ie.Enabled());
    EXPECT_EQ(timeOuts, 1);
    ASSERT_TRUE(WaitFor([this] { return !ctx.weather.IEObjFile->Busy(); }));
    EXPECT_EQ(ctx.weather.URLFetcher->GetURLIE(QString()), QString::fromLatin1(observation)); // through the forwarder

    // During shutdown the handler still stops the timer but no longer tells the fetcher, so the
    // count stays at 1.
    ctx.core.ShuttingDown = true;
    ie.setEnabled(true);
    IETimerFile_Timer(ctx);
    EXPECT_FALSE(ie.Enabled());
    EXPECT_EQ(timeOuts, 1);
    // The fetcher goes before the form, which owns the timer it works with.
    ctx.weather.URLFetcher.reset();
    ctx.core.CommAndTimer.reset();
}

TEST(HtmlBodyText, KeepsTheVisibleTextOfTheBody)
{
    EXPECT_EQ(HtmlBodyText(QStringLiteral("<body bgcolor=x>a<br>b&lt;c<style>p{}</style></body>")),
              QStringLiteral("a\nb<c"));
    // Text without a body tag is returned whole rather than as nothing.
    EXPECT_EQ(HtmlBodyText(QStringLiteral("no tags at all")), QStringLiteral("no tags at all"));
}

} // namespace
