#include "core/errorcounts.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

namespace {

struct Channel
{
    const char *key;
    const char *dc;
    const char *t05;
    const char *calc;
    const char *avg;
    qint32 errors;
    qint16 resolution;
};

// A host that records the order of the [Devices] writes.
class RecordingHost : public FakeHost
{
public:
    QStringList writes;
    int failAt = -1;
    void SaveIniSetting(const QString &section, const QString &key, const QString &value,
                        const QString &file) override
    {
        if (writes.size() == failAt)
            throw platform::HostError(QStringLiteral("settings file is read-only"));
        writes << section + u'|' + key + u'|' + file;
        FakeHost::SaveIniSetting(section, key, value, file);
    }
};

class ErrorCounts : public ::testing::Test
{
protected:
    ErrorCounts()
    {
        wireContext(ctx, host);
    }

    // Slots as the settings load leaves them: the channels and the spare slot.
    void load(std::initializer_list<Channel> channels)
    {
        SensorTable &l = ctx.sensors.SensorList;
        for (const Channel &c : channels) {
            l.SerialNumber << QString::fromLatin1(c.key);
            l.SerialDeviceCode << QString::fromLatin1(c.dc);
            l.SensorT05ID << QString::fromLatin1(c.t05);
            l.SensorCalc << QString::fromLatin1(c.calc);
            l.SensorAvg << QString::fromLatin1(c.avg);
            l.SensorErrors << c.errors;
            l.SensorResolution << c.resolution;
        }
        l.SerialNumber << QString();
        l.SerialDeviceCode << QString();
        l.SensorT05ID << QString();
        l.SensorCalc << QString();
        l.SensorAvg << QString();
        l.SensorErrors << 0;
        l.SensorResolution << 0;
    }
    QString devices(const char *key) const
    {
        return host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), QString::fromLatin1(key));
    }

    RecordingHost host;
    PluginContext ctx;
};

TEST_F(ErrorCounts, EveryChannelIsWrittenInSlotOrderWithItsCount)
{
    load({
        {"10A2B3C4D5E6F728T", "R5", "1", "1.5", "3", 17, 12},       // calc with averaging
        {"0000000000000012S1", "[3", "", "0", "", 0, 0},           // switch: output polarity alone
        {"2900000000ABCDEF29H", "R7", "0", "0.5", "", 2147483647, -1},
    });
    SaveErrorCounts(ctx);
    EXPECT_EQ(host.writes, (QStringList{QStringLiteral("Devices|10A2B3C4D5E6F728T|Vorlanta.ini"),
                                        QStringLiteral("Devices|0000000000000012S1|Vorlanta.ini"),
                                        QStringLiteral("Devices|2900000000ABCDEF29H|Vorlanta.ini")}));
    EXPECT_EQ(devices("10A2B3C4D5E6F728T"), QStringLiteral("\"R5,1,1.5;3,17,12\""));
    EXPECT_EQ(devices("0000000000000012S1"), QStringLiteral("\"[3,,0,0,0\""));
    EXPECT_EQ(devices("2900000000ABCDEF29H"), QStringLiteral("\"R7,0,0.5,2147483647,-1\""));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(ErrorCounts, AnEmptyListWritesNothing)
{
    SaveErrorCounts(ctx); // no arrays at all
    load({});             // the spare slot only
    SaveErrorCounts(ctx);
    EXPECT_TRUE(host.writes.isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(ErrorCounts, ShortArraysStopTheWritingAndAreLogged)
{
    load({{"A1", "R1", "", "0", "", 1, 0}, {"A2", "R2", "", "0", "", 2, 0}, {"A3", "R3", "", "0", "", 3, 0}});
    ctx.sensors.SensorList.SensorErrors.resize(1); // slot 1 has no count
    SaveErrorCounts(ctx);
    EXPECT_EQ(host.writes, QStringList{QStringLiteral("Devices|A1|Vorlanta.ini")});
    ASSERT_EQ(host.log.size(), 3u);
    EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral("SaveErrorCounts: i=1SerialNumberUbound=3")))
        << host.log[0].text.toStdString();
    EXPECT_TRUE(host.log[0].text.contains(QStringLiteral(" on line ")));
    EXPECT_EQ(host.log[1].text, QStringLiteral("3,3,3,3,0"));
    EXPECT_EQ(host.log[2].text, QStringLiteral("0,0,0,0,0"));
    for (const auto &l : host.log)
        EXPECT_EQ(l.source, QStringLiteral("Vorlanta"));
}

TEST_F(ErrorCounts, AFailedWriteKeepsTheEntriesBefore)
{
    load({{"A1", "R1", "", "0", "", 1, 0}, {"A2", "R2", "", "0", "", 2, 0}});
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), QStringLiteral("A2"),
                QStringLiteral("\"R2,,0,0,0\""));
    host.writes.clear();
    host.failAt = 1;
    SaveErrorCounts(ctx);
    EXPECT_EQ(devices("A1"), QStringLiteral("\"R1,,0,1,0\""));
    EXPECT_EQ(devices("A2"), QStringLiteral("\"R2,,0,0,0\""));
    ASSERT_EQ(host.log.size(), 3u);
    EXPECT_TRUE(host.log[0].text.contains(QStringLiteral("settings file is read-only")));
}

} // namespace
