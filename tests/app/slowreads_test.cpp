// The demo root on a PostgreSQL server that takes 12 s over every read of
// the history (a row security policy that sleeps once per statement; the
// program signs in as a role that is no superuser, which the policy applies
// to). Two trends pages asked together: /stat answers all the while, and
// each page answers within its own bound from its own request, with what it
// read or the busy line; the pages that read no history answer beside a
// trends page still reading; a stop meanwhile ends the program without
// waiting for the server.
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using hosttest::runUntil;

namespace {

constexpr int ReadSeconds = 12;
constexpr char Role[] = "slowreader";

class SlowReads : public servicetest::DemoProgramTest<>
{
protected:
    SlowReads() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        useServerAs(QLatin1String(Role));
        // The forecast's tables in the same database, read quickly.
        hosttest::writeFile(root + QStringLiteral("/Config/qdzForecast.ini"), "[Forecast]\nDatabaseName=\"sensors\"\n");
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(runUntil([this] { return tableMade(); }, 120000)) << logTail();
        fillDayOfMinuteRows();
        // The plug-in's pages are there once its start-up has ended.
        ASSERT_TRUE(runUntil([this] {
            return hosttest::http(QStringLiteral("http://127.0.0.1:%1/Temperature.asp").arg(port)).status == 200;
        }, 120000)) << logTail();
        slowHistoryReads(ReadSeconds);
    }

    // A page's read of the history is out on the server.
    bool historyReadOut() const
    {
        return admin()
                   ->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND state = "
                                           "'active' AND query LIKE 'SELECT%Temperature%'")
                                .arg(QLatin1String(Role)))
                   ->toLongLong()
               > 0;
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }
};

// One page asked over HTTP, and when it answered.
struct PageAsked
{
    QNetworkReply *reply;
    QElapsedTimer since;
    qint64 answeredMs = -1;
};

std::unique_ptr<PageAsked> ask(QNetworkAccessManager &nam, const QString &url)
{
    auto p = std::make_unique<PageAsked>();
    p->since.start();
    p->reply = nam.get(QNetworkRequest(QUrl(url)));
    PageAsked *raw = p.get();
    QObject::connect(p->reply, &QNetworkReply::finished, [raw] { raw->answeredMs = raw->since.elapsed(); });
    return p;
}

} // namespace

// Before, every read was waited for on the loop: /stat waited behind the
// pages, a page took 59-85 s and the second one waited for the first.
TEST_F(SlowReads, TwoTrendsPagesEachAnswerWithinTheirBoundAndStatAllTheWhile)
{
    servicetest::StatProber stat(port);
    ASSERT_TRUE(stat.start());
    QNetworkAccessManager nam;
    const QString url = QStringLiteral("http://127.0.0.1:%1/Temperature.asp").arg(port);
    std::vector<std::unique_ptr<PageAsked>> pages;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<PageAsked>();
        p->since.start();
        p->reply = nam.get(QNetworkRequest(QUrl(url)));
        PageAsked *raw = p.get();
        QObject::connect(p->reply, &QNetworkReply::finished, [raw] { raw->answeredMs = raw->since.elapsed(); });
        pages.push_back(std::move(p));
    }
    auto anyOut = [&] {
        return std::any_of(pages.cbegin(), pages.cend(), [](const auto &p) { return p->answeredMs < 0; });
    };
    auto allOut = [&] {
        return std::all_of(pages.cbegin(), pages.cend(), [](const auto &p) { return p->answeredMs < 0; });
    };

    // Twenty answers take two seconds on a free loop; a read takes twelve.
    const int target = stat.answered + 20;
    runUntil([&] { return stat.answered >= target || !allOut(); }, 120000);
    EXPECT_GE(stat.answered, target) << "/stat waited behind the pages";
    EXPECT_EQ(stat.failed, 0);

    ASSERT_TRUE(runUntil([&] { return !anyOut(); }, 180000)) << "a page never answered";
    for (const auto &p : pages) {
        EXPECT_EQ(p->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Its bound is 30 s from its request; the read it gave up on is
        // cancelled, not waited for.
        EXPECT_LT(p->answeredMs, 40000);
        const QString body = QString::fromUtf8(p->reply->readAll());
        EXPECT_TRUE(body.contains(QLatin1String("<img")) || body.contains(QLatin1String("The database is busy")))
            << body.left(2000).toStdString();
    }
    EXPECT_FALSE(log().contains(QLatin1String("not answering"))) << logTail();
}

// Before, the Weather, Forecast and groups pages were held behind another
// person's trends page like pages that read the history, and answered only
// after it, 20 s later; they read none.
TEST_F(SlowReads, PagesThatReadNoHistoryAnswerWhileATrendsPageStillReads)
{
    QNetworkAccessManager nam;
    const std::unique_ptr<PageAsked> trends = ask(nam, url("/Temperature.asp"));
    ASSERT_TRUE(runUntil([this] { return historyReadOut(); }, 60000));
    std::vector<std::unique_ptr<PageAsked>> pages;
    for (const char *path : {"/Temperature.asp?Page=weather", "/Forecast.asp", "/Temperature.asp?Page=group",
                             "/TemperatureGroup.asp"})
        pages.push_back(ask(nam, url(path)));
    const auto allAnswered = [&] {
        return std::all_of(pages.cbegin(), pages.cend(), [](const auto &p) { return p->answeredMs >= 0; });
    };
    ASSERT_TRUE(runUntil([&] { return allAnswered() || trends->answeredMs >= 0; }, 120000)) << logTail();
    EXPECT_LT(trends->answeredMs, 0) << "the pages answered only once the trends page had";
    ASSERT_TRUE(runUntil(allAnswered, 120000)) << logTail();
    for (const auto &p : pages) {
        const QString path = p->reply->url().toString();
        EXPECT_EQ(p->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << path.toStdString();
        const QString body = QString::fromUtf8(p->reply->readAll());
        EXPECT_FALSE(body.contains(QLatin1String("The database is busy"))) << path.toStdString();
        EXPECT_FALSE(body.isEmpty()) << path.toStdString();
    }
    ASSERT_TRUE(runUntil([&] { return trends->answeredMs >= 0; }, 120000));
}

// Before, the stop waited for the reads the page had still to make.
TEST_F(SlowReads, AStopWhileAPageReadsEndsTheProgramWithoutWaitingForTheServer)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/Temperature.asp").arg(port))));
    // The page's first read is out on the server.
    ASSERT_TRUE(runUntil([&] {
        return admin()
                   ->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND state = "
                                           "'active' AND query LIKE 'SELECT%'")
                                .arg(QLatin1String(Role)))
                   ->toLongLong()
               > 0;
    }, 60000));
    QElapsedTimer stopping;
    stopping.start();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(120000));
    // Well before the read in flight would have ended on its own.
    EXPECT_LT(stopping.elapsed(), ReadSeconds * 1000 - 2000) << logTail();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(log().count(QLatin1String("Host state saved")), 1) << logTail();
    delete reply;
}
