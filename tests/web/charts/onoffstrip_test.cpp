// On/off strips: the exact images of a day at 400 pixels (216 seconds per
// column), the cases that give no strip, the error path, and the session
// closed again on every path.
#include "onofffixture.h"

#include "database/databaseconnection.h"
#include "platform/database/connectionpool.h"
#include "web/charts/onoffstrip.h"
#include "web/trends/trendcharts.h"

namespace {

// One image of the strip: a run or single column ('r') or the closing
// filler ('f'), its level, width and height.
struct Img
{
    char kind;
    int level;
    int width;
    int height;
};

QString html(const QList<Img> &images)
{
    QString out;
    for (const Img &i : images) {
        out += QStringLiteral("<img SRC %1'/motion/MOTION%2.jpg' width ='%3' height='%4'>")
                   .arg(i.kind == 'f' ? QStringLiteral("=") : QStringLiteral("= "))
                   .arg(i.level)
                   .arg(i.width)
                   .arg(i.height);
    }
    return out;
}

struct Change
{
    int hour;
    int minute;
    int state;
};

struct StripCase
{
    const char *name;
    QList<Change> changes;
    QList<Img> expected;
    int columns;
};

class OnOffStripTest : public OnOffFixture
{
};

TEST_P(OnOffStripTest, ExactImagesOfADay)
{
    const QList<StripCase> cases{
        {"on at 10:00", {{10, 0, 1}}, {{'r', 0, 166, 15}, {'f', 256, 234, 15}}, 400},
        {"off at 10:00", {{10, 0, 0}}, {{'r', 256, 166, 16}, {'f', 0, 234, 15}}, 400},
        {"on at 10:00, off at 11:00",
         {{10, 0, 1}, {11, 0, 0}},
         {{'r', 0, 166, 15}, {'r', 256, 17, 16}, {'r', 160, 1, 16}, {'f', 0, 217, 15}},
         401},
        // A repeated state adds to the on-time; its row completes one
        // column at most, the closing step writes the rest as a run.
        {"on at 10:00, on again at 10:30",
         {{10, 0, 1}, {10, 30, 1}},
         {{'r', 0, 166, 15}, {'r', 80, 1, 16}, {'r', 256, 8, 16}, {'f', 256, 225, 15}},
         400},
    };
    for (const StripCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto s = open();
            s->exec(QStringLiteral("DELETE FROM \"tblRelay\""));
        }
        for (const Change &ch : c.changes)
            change(at(ch.hour, ch.minute), ch.state);
        // Rows outside the window take no part.
        change(at(23, 0, -1), 1);
        change(at(0, 0, 1), 0);
        const QString strip = DrawDiscrete(ctx, trend, Relay);
        EXPECT_EQ(strip, html(c.expected));
        int columns = 0;
        for (const Img &i : c.expected)
            columns += i.width;
        EXPECT_EQ(columns, c.columns);
    }
    EXPECT_TRUE(host->log.empty());
}

TEST_P(OnOffStripTest, NoStripWithoutRowsColumnOrTimeLine)
{
    // No row in the window (one before, one after).
    change(at(23, 0, -1), 1);
    change(at(0, 0, 1), 0);
    EXPECT_EQ(DrawDiscrete(ctx, trend, Relay), QString());
    // A table without the state column: no strip, nothing repaired, no log.
    createRelay(QStringLiteral("tblNoState"), false);
    EXPECT_EQ(DrawDiscrete(ctx, trend, QStringLiteral("tblNoState")), QString());
    EXPECT_EQ(columnNames(QStringLiteral("tblNoState")),
              (QStringList{QStringLiteral("ID"), QStringLiteral("SampleDate"), QStringLiteral("Duration")}));
    EXPECT_TRUE(host->log.empty());
    // A profile period (start after end) has no time line: empty, although
    // the table has rows.
    change(at(10), 1);
    trend.gEndDate = day0.addDays(-1);
    trend.gQueryEndDate = day0;
    EXPECT_EQ(DrawDiscrete(ctx, trend, Relay), QString());
    EXPECT_TRUE(host->log.empty());
    // Connections handed back for the next page are not sessions left open.
    vorlanta::db::ServerConnections(ctx).closeIdle();
    EXPECT_EQ(dbaccess::Session::openSessionsOn(vorlanta::db::SensorDatabase(ctx)), 0);
}

TEST_P(OnOffStripTest, FaultsGiveNoStripAndOneLine)
{
    change(at(10), 1);
    trend.gGraphPixels = 0;
    EXPECT_EQ(DrawDiscrete(ctx, trend, Relay), QString());
    EXPECT_EQ(logCount(QStringLiteral("DrawDiscrete:")), 1);
    // More columns than seconds: no whole second per column.
    trend.gGraphPixels = 400;
    trend.gQueryEndDate = trend.gEndDate = day0.addSecs(100);
    change(at(0, 1), 0);
    EXPECT_EQ(DrawDiscrete(ctx, trend, Relay), QString());
    EXPECT_EQ(logCount(QStringLiteral("DrawDiscrete:")), 2);
    // A missing table is a failed query: no strip, no line.
    trend.gQueryEndDate = trend.gEndDate = day0.addDays(1);
    EXPECT_EQ(DrawDiscrete(ctx, trend, QStringLiteral("tblNoSuchRelay")), QString());
    EXPECT_EQ(host->log.size(), 2u);
    // Connections handed back for the next page are not sessions left open.
    vorlanta::db::ServerConnections(ctx).closeIdle();
    EXPECT_EQ(dbaccess::Session::openSessionsOn(vorlanta::db::SensorDatabase(ctx)), 0);
}

TEST_P(OnOffStripTest, ImageRootIsEscapedAndTheHookDrawsTheStrip)
{
    change(at(10), 1);
    trend.gImageBase = QStringLiteral("http://127.0.0.1:80'><script>/");
    const QString strip = makeTrendCharts(ctx)->DrawDiscrete(trend, Relay);
    EXPECT_FALSE(strip.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(strip.startsWith(
        QStringLiteral("<img SRC = 'http://127.0.0.1:80&#39;&gt;&lt;script&gt;/motion/MOTION0.jpg' width ='166'")))
        << strip.toStdString();
}

VORLANTA_BOTH_PROVIDERS(OnOffStripTest);

} // namespace
