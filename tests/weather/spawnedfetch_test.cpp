#include "weather/spawnedfetch.h"

#include "fetchfixture.h"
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
        server.set(QStringLiteral("/hang"), {200, "text/plain", "", 0, true});
    }
    bool urlDone() { return WaitFor([this] { return ctx.weather.SpawnedURLExec->status() != 0; }); }
};

TEST_F(SpawnedFetch, AnOutputFileLeftFromBeforeIsReturnedAtOnce)
{
    write(ctx.weather.SpawnedURLFile, "<weather>old</weather>");
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QStringLiteral("<weather>old</weather>"));
    EXPECT_FALSE(QFileInfo::exists(ctx.weather.SpawnedURLFile));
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
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
    ASSERT_TRUE(urlDone());
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(SpawnedFetch, AHangingDownloadRunsFivePollsAndIsReplacedOnTheSixth)
{
    GetSpawnedURL(ctx, server.url(QStringLiteral("/hang")));
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 1; }));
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
    EXPECT_EQ(GetSpawnedURL(ctx, QString()), QStringLiteral("<weather>ok</weather>"));
}

TEST_F(SpawnedFetch, WithUseInetThePageComesThroughSlotZero)
{
    ctx.settings.UseInet = true;
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QString());
    EXPECT_FALSE(ctx.weather.SpawnedURLExec);
    ASSERT_TRUE(WaitFor([this] { return !ctx.weather.InetResult[0].isEmpty(); }));
    EXPECT_EQ(GetSpawnedURL(ctx, server.url(QStringLiteral("/xml"))), QStringLiteral("<weather>ok</weather>"));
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
    server.set(QStringLiteral("/radar.gif"), {200, "image/gif", "GIF89a-new"});
    GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), file);
    EXPECT_EQ(ctx.weather.SpawnedImagePolls, 0);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(file); }));
    EXPECT_EQ(contents(file), QByteArray("GIF89a-new"));
    EXPECT_EQ(server.clientAborts, 1);

    // Ended: the next call downloads again, whether or not the file is there.
    GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), file);
    ASSERT_TRUE(WaitFor([this] { return server.requests.size() == 3; }));
}

TEST_F(SpawnedFetch, TheImageFileMustLieInTheDataFolders)
{
    GetSpawnedImage(ctx, server.url(QStringLiteral("/radar.gif")), appFile(QStringLiteral("HTML/Images/Weather/..")));
    EXPECT_TRUE(host.logged(QStringLiteral("GetSpawnedImage")));
    EXPECT_FALSE(ctx.weather.SpawnedImageExec);
    Pump(50);
    EXPECT_TRUE(server.requests.isEmpty());
}

} // namespace
