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
    void store(const char *key, const char *value)
    {
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), QString::fromLatin1(key),
                    QString::fromLatin1(value));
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
        {"0000000000000012S1", "[3", "", "0", "", 3, 0},           // switch: output polarity alone
        {"2900000000ABCDEF29H", "R7", "0", "0.5", "", 2147483647, -1},
    });
    store("10A2B3C4D5E6F728T", "\"R5,1,1.5;3,0,12\"");
    store("0000000000000012S1", "\"[3,,0,0,0\"");
    store("2900000000ABCDEF29H", "\"R7,0,0.5,0,-1\"");
    host.writes.clear();
    SaveErrorCounts(ctx);
    EXPECT_EQ(host.writes, (QStringList{QStringLiteral("Devices|10A2B3C4D5E6F728T|Vorlanta.ini"),
                                        QStringLiteral("Devices|0000000000000012S1|Vorlanta.ini"),
                                        QStringLiteral("Devices|2900000000ABCDEF29H|Vorlanta.ini")}));
    EXPECT_EQ(devices("10A2B3C4D5E6F728T"), QStringLiteral("\"R5,1,1.5;3,17,12\""));
    EXPECT_EQ(devices("0000000000000012S1"), QStringLiteral("\"[3,,0,3,0\""));
    EXPECT_EQ(devices("2900000000ABCDEF29H"), QStringLiteral("\"R7,0,0.5,2147483647,-1\""));
    EXPECT_TRUE(host.log.empty());
}

// The service writes what it owns into the entry as the file holds it now:
// a person's edit of any other field since the load stays, byte for byte.
TEST_F(ErrorCounts, TheCountGoesIntoTheEntryAsTheFileHoldsIt)
{
    const struct
    {
        const char *name;
        const char *stored;   // the entry now, after the load read "R1,97,0,0,0"
        qint32 errors;        // counted in memory
        const char *expected; // "" when the entry is not written
    } cases[] = {
        {"a weight typed by hand", "\"R1,97,0;0.3,0,0\"", 0, ""},
        {"a weight typed by hand, errors counted", "\"R1,97,0;0.3,0,0\"", 4, "\"R1,97,0;0.3,4,0\""},
        {"blanks and a count of the same meaning", "\"R1, 97,0 ;0.3,4.0,1\"", 4, ""},
        {"other code and resolution, no quotes", "R2,97,0.5,1,1", 4, "R2,97,0.5,4,1"},
        {"a short entry gets the load's defaults", "\"R1\"", 4, "\"R1,0,0,4,0\""},
        {"a marker", "\"deleted\"", 4, ""},
        {"no device", "\"\"", 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.sensors.SensorList = SensorTable();
        load({{"3F0008012E5DA310", "R1", "97", "0", "", c.errors, 0}});
        ctx.sensors.StoredT05ID.insert(QStringLiteral("3F0008012E5DA310"), QStringLiteral("97"));
        store("3F0008012E5DA310", c.stored);
        host.writes.clear();
        SaveErrorCounts(ctx);
        EXPECT_EQ(host.writes.size(), *c.expected ? 1 : 0);
        EXPECT_EQ(devices("3F0008012E5DA310"), QLatin1String(*c.expected ? c.expected : c.stored));
    }
}

// A tag the bus search found reaches the file; a tag as it was read leaves
// the entry's field as the file holds it (a Thermochron's mission profile
// edited by hand). A key the file has no entry for gets none.
TEST_F(ErrorCounts, AFoundTagIsWrittenAnEditedOneKept)
{
    load({{"A1", "R1", "USB2", "0", "", 0, 0}, {"A2", "R2", "97", "0", "", 0, 0}, {"A3", "R3", "97", "0", "", 0, 0}});
    ctx.sensors.StoredT05ID.insert(QStringLiteral("A1"), QStringLiteral("97"));
    ctx.sensors.StoredT05ID.insert(QStringLiteral("A2"), QStringLiteral("97"));
    store("A1", "\"R1,97,0,0,0\"");
    store("A2", "\"R2,M5;10,0,0,0\"");
    host.writes.clear();
    SaveErrorCounts(ctx);
    EXPECT_EQ(devices("A1"), QStringLiteral("\"R1,USB2,0,0,0\""));
    EXPECT_EQ(devices("A2"), QStringLiteral("\"R2,M5;10,0,0,0\""));
    EXPECT_EQ(devices("A3"), QString());
    EXPECT_EQ(host.writes, QStringList{QStringLiteral("Devices|A1|Vorlanta.ini")});
    // Written once, the tag is the entry's: a later edit of it stays.
    store("A1", "\"R1,97,0,0,0\"");
    SaveErrorCounts(ctx);
    EXPECT_EQ(devices("A1"), QStringLiteral("\"R1,97,0,0,0\""));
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
    for (const char *key : {"A1", "A2", "A3"})
        store(key, "\"R1,,0,0,0\"");
    host.writes.clear();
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
    store("A1", "\"R1,,0,0,0\"");
    store("A2", "\"R2,,0,0,0\"");
    host.writes.clear();
    host.failAt = 1;
    SaveErrorCounts(ctx);
    EXPECT_EQ(devices("A1"), QStringLiteral("\"R1,,0,1,0\""));
    EXPECT_EQ(devices("A2"), QStringLiteral("\"R2,,0,0,0\""));
    ASSERT_EQ(host.log.size(), 3u);
    EXPECT_TRUE(host.log[0].text.contains(QStringLiteral("settings file is read-only")));
}

} // namespace
