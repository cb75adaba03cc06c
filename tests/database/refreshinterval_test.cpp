/*
 * Checks the seconds NextRefreshInterval gives until the next refresh, with the clock fixed at
 * noon so that a row's age is exact. Expected values in the table fit the interval in seconds
 * times the rate, less the last row's age, less 20; a result below zero, or both sources switched
 * off, gives 60.
 */
#include "database/refreshinterval.h"

#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/hostlog.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

namespace {

class RefreshInterval : public ::testing::Test
{
protected:
    RefreshInterval() { wireContext(ctx, host).clock(now); }
    QStringList logTexts() const { return hostlog::lines(host); }

    FakeHost host;
    PluginContext ctx;
    QDateTime now{QDate(2026, 6, 1), QTime(12, 0, 0)};
};

struct RefreshCase
{
    const char *name;
    bool useTemp05;
    bool useDatabase;
    const char *t05Interval;
    qint16 rate;
    int lastRowSecondsAgo;
    qint32 expected;
};

TEST_F(RefreshInterval, FollowsTheNextRow)
{
    const RefreshCase cases[] = {
        {"two minutes after a row", false, true, "10", 1, 120, 160},
        {"too close to the next row", false, true, "10", 1, 290, 60},
        {"exactly ten seconds left", false, true, "10", 1, 270, 10},
        {"row long overdue", false, true, "10", 1, 3600, 60},
        {"every third row", false, true, "10", 3, 0, 880},
        {"board interval wins", true, true, "10", 1, 60, 520},
        {"fractional board interval", true, false, "2.5", 1, 0, 130},
        {"nothing logged", false, false, "10", 1, 0, 60},
    };
    // Five minutes, used where UseTemp05 is off: a row 120 s old gives 300 - 120 - 20 = 160, one
    // 290 s old gives -10 and so 60.
    ctx.settings.DataCollectionInterval = QStringLiteral("5");
    for (const auto &c : cases) {
        ctx.settings.UseTemp05 = c.useTemp05;
        ctx.settings.UseDatabase = c.useDatabase;
        ctx.settings.T05SampleInterval = QString::fromLatin1(c.t05Interval);
        ctx.settings.RefreshImageRate = c.rate;
        ctx.database.LastLogTime = now.addSecs(-c.lastRowSecondsAgo);
        EXPECT_EQ(NextRefreshInterval(ctx), c.expected) << c.name;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(RefreshInterval, LogsABadInterval)
{
    ctx.settings.UseTemp05 = true;
    // Text that is no number must give 0, not the usual 60, and exactly one log line.
    ctx.settings.T05SampleInterval = QStringLiteral("five");
    ctx.database.LastLogTime = now;
    EXPECT_EQ(NextRefreshInterval(ctx), 0);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Vorlanta | NextRefreshInterval: on line 20 Type mismatch")});
}

} // namespace
