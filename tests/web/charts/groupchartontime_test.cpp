// The group chart with the real on-time routines: a relay's table without
// a Duration column gets one, is filled, and its on-time is drawn per
// bucket in minutes, the hour's excess carried into the next hour.
#include "groupchartfixture.h"

namespace {

class GroupChartOnTimeTest : public GroupChartFixture
{
};

TEST_P(GroupChartOnTimeTest, RelayOnTimeInMinutesWithCarry)
{
    // 24Hour ending 3/5 15:00, from 3/4 15:00, in buckets of the period table.
    const QString table = QStringLiteral("tblRelay1");
    createTable(table, QStringLiteral("SampleDate"), {QStringLiteral("Discrete")});
    member(table, 5, 0, 0x00FF00, true, table, false, QStringLiteral("Relay1"));
    const QDateTime d = start();
    const QList<std::pair<int, int>> changes{{11 * 60, 1}, {12 * 60 + 30, 0}, {14 * 60, 1}, {14 * 60 + 10, 0}};
    for (const auto &[minutes, state] : changes)
        insert(table, QStringLiteral("SampleDate"), d.addSecs(minutes * 60), {QStringLiteral("Discrete")}, {state});
    ASSERT_TRUE(draw());
    EXPECT_EQ(call(QStringLiteral("yaxis.setTitle")), QStringLiteral("yaxis.setTitle(\"Minutes On\", \"\", 8)"));
    const auto *r = record->dataSet(QStringLiteral("RoomRelay1"));
    ASSERT_TRUE(r);
    ASSERT_EQ(trend.gBucketUnit.value(5), QStringLiteral("n"));
    const int size = trend.gBucketSize.value(5);
    ASSERT_GT(size, 0);
    const auto hour = [size](int i) { return i * size / 60; };
    for (int i = 0; i < r->values.size(); ++i) {
        double expected = 0;
        if (hour(i) == 11)
            expected = 60; // 90 minutes on, capped at the hour
        else if (hour(i) == 12)
            expected = 30; // the rest, carried into the empty hour
        else if (hour(i) == 14)
            expected = 10;
        ASSERT_DOUBLE_EQ(r->values[i], expected) << i;
    }
    EXPECT_TRUE(columnNames(table).contains(QStringLiteral("Duration")));
    EXPECT_TRUE(host->log.empty());
}

VORLANTA_BOTH_PROVIDERS(GroupChartOnTimeTest);

} // namespace
