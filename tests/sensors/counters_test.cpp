/*
 * Checks how a rising meter count becomes a day's total, a rate and a stored history entry, for
 * rain, water, lightning and power counters. A test puts an entry into the fake host's ini where
 * it needs one, calls a Compute function, and reads back the devices and the rewritten entry. That
 * entry carries the state from one reading to the next: rate, last count, its time, and the base
 * the total counts from. The fixture's clock stands still at noon, so the time since the last
 * reading follows from the entry alone.
 */
#include "sensors/counters.h"
#include "sensors/statusstrings.h"
#include "sensorfixture.h"

namespace {

class CounterTest : public SensorFixture
{
protected:
    CounterTest()
    {
        host.addDevice(QStringLiteral("R36"));
        host.addDevice(QStringLiteral("R38"));
        // The total device changed earlier today: no day change.
        host.device(QStringLiteral("R36"))->lastChange = QDateTime(clock.date(), QTime(0, 5));
    }
    // The fields between the semicolons are two empty ones, the smoothed rate in counts, an empty
    // one, the last count, its time and the base. The total is the count less the base.
    void setHistory(const QString &device, const QString &value)
    {
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("History_") + device, value);
    }
    QString history(const QString &device) const
    {
        return host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("History_") + device);
    }
    QString nowText() const { return clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
    FakeDevice *dev(const char *code) const { return host.device(QString::fromLatin1(code)); }
};

// The rain example: 10 counts in ten minutes on a total of 60 counts.
class RainExample : public CounterTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(RainExample, TotalRateAndHistory)
{
    const QString tenMinutesAgo = QString::fromLatin1(GetParam());
    // A parameter with commas is a whole entry in the older form; the others are only a date, put
    // into an otherwise fixed entry.
    setHistory(QStringLiteral("R36"), tenMinutesAgo.contains(QLatin1Char(','))
                                          ? tenMinutesAgo
                                          : QStringLiteral(";;0.5;;1200;") + tenMinutesAgo + QStringLiteral(";1150"));
    ASSERT_TRUE(ComputeRainCount(ctx, QStringLiteral("1210"), QStringLiteral("R36"), QStringLiteral("R38"), 5));

    // 1210 - 1150 = 60 counts of 0.01 inch each; the device value holds the same total in
    // hundredths.
    EXPECT_EQ(dev("R36")->string, QStringLiteral("0.6"));
    EXPECT_EQ(dev("R36")->value, 60);
    // 10 counts in 600 seconds are 1440 a day. The new rate takes a tenth of that and nine tenths
    // of the old one: 144 + 0.45 = 144.45, shown as 1.44 inches. Count and time move on, the base
    // stays.
    EXPECT_EQ(history(QStringLiteral("R36")), QStringLiteral(";;144.45;;1210;") + nowText() + QStringLiteral(";1150"));
    EXPECT_EQ(dev("R38")->string, QStringLiteral("1.44"));
    EXPECT_EQ(dev("R38")->value, 144);
    EXPECT_EQ(dev("R38")->status, 2);
    EXPECT_EQ(host.calls, (QStringList{"SetDeviceValue R36 60", "SetDeviceString R36", "SetDeviceLastChange R36",
                                       "setdevicestatus R38 2", "SetDeviceValue R38 144", "SetDeviceString R38",
                                       "SetDeviceLastChange R38"}));
}

// Our own date form, the older 12-hour form, and the older comma-separated entry.
INSTANTIATE_TEST_SUITE_P(HistoryForms, RainExample,
                         ::testing::Values("2026-03-14 11:50:00", "3/14/2026 11:50:00 AM", "14.3.2026 11:50:00",
                                           "\",,0.5,,1200,3/14/2026 11:50:00 AM,1150\""));

TEST_F(CounterTest, FirstReadingStartsTheBaseAtTheCount)
{
    ASSERT_TRUE(ComputeRainCount(ctx, QStringLiteral("500"), QStringLiteral("R36"), QStringLiteral("R38"), 5));
    EXPECT_EQ(dev("R36")->string, QStringLiteral("0"));
    EXPECT_TRUE(history(QStringLiteral("R36")).endsWith(QStringLiteral(";500;") + nowText() + QStringLiteral(";500")));
    EXPECT_EQ(dev("R38")->string, QStringLiteral("0")); // 500 counts over 26 years: close to 0
}

TEST_F(CounterTest, AFailedReadIsNeitherShownNorStored)
{
    setHistory(QStringLiteral("R36"), QStringLiteral(";;0.5;;1200;2026-03-14 11:50:00;1150"));
    // 12x must fail as a whole and not pass as 12. The entry keeps the last good count and time,
    // so the next good reading measures over the whole gap.
    for (const char *count : {"", "timeout", "12x"})
        EXPECT_FALSE(ComputeRainCount(ctx, QString::fromLatin1(count), QStringLiteral("R36"), QStringLiteral("R38"), 5));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(history(QStringLiteral("R36")), QStringLiteral(";;0.5;;1200;2026-03-14 11:50:00;1150"));
}

TEST_F(CounterTest, AReadingInTheSameSecondOrFromTheFutureIsDropped)
{
    // The clock stands at 12:00:00, so these entries are 0 and -30 seconds old. A rate needs a
    // positive time to divide by.
    for (const QString &when : {nowText(), QStringLiteral("2026-03-14 12:00:30")}) {
        const QString h = QStringLiteral(";;0.5;;1200;") + when + QStringLiteral(";1150");
        setHistory(QStringLiteral("R36"), h);
        EXPECT_FALSE(ComputeRainCount(ctx, QStringLiteral("1210"), QStringLiteral("R36"), QStringLiteral("R38"), 5));
        EXPECT_EQ(history(QStringLiteral("R36")), h);
    }
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(CounterTest, ACountBelowTheBaseShowsZeroAndHoldsTheRateAtZero)
{
    // Status 2 goes with a rate above 0 and status 3 with a rate of 0; starting at 2 makes the
    // change visible.
    dev("R38")->status = 2;
    setHistory(QStringLiteral("R36"), QStringLiteral(";;0;;1200;2026-03-14 11:50:00;1150"));
    // 3 - 1150 is negative and shows as 0. The entry still takes 3 as the last count, so the next
    // rate is measured from there.
    ASSERT_TRUE(ComputeRainCount(ctx, QStringLiteral("3"), QStringLiteral("R36"), QStringLiteral("R38"), 5));
    EXPECT_EQ(dev("R36")->string, QStringLiteral("0"));
    EXPECT_EQ(dev("R38")->string, QStringLiteral("0"));
    EXPECT_EQ(dev("R38")->status, 3);
    EXPECT_TRUE(history(QStringLiteral("R36")).startsWith(QStringLiteral(";;0;;3;")));
}

// The day is the one of the history entry's own last reading (the total
// device's last change may lag behind or run ahead of it after a restart).
TEST_F(CounterTest, TheTotalRestartsWhenTheCalendarDateChanges)
{
    struct Case { const char *lastReading; QDateTime lastChange; bool restarts; };
    const std::vector<Case> cases = {
        {"2026-03-14 00:01:00", QDateTime(QDate(2026, 3, 13), QTime(23, 59)), false},
        {"2026-03-13 23:59:50", QDateTime(QDate(2026, 3, 14), QTime(0, 1)), true},
        {"2026-02-14 12:00:00", QDateTime(QDate(2026, 3, 14), QTime(0, 1)), true}, // same day number, a month earlier
        {"3/13/2026 11:59:50 PM", QDateTime(), true},                                // an older entry's form
        {"", QDateTime(QDate(2026, 3, 14), QTime(0, 1)), true},                      // no date: no day
    };
    for (const Case &c : cases) {
        dev("R36")->lastChange = c.lastChange;
        // Cleared so that the 0.6 below must come from this call and not from the case before.
        dev("R36")->string.clear();
        setHistory(QStringLiteral("R36"), QStringLiteral(";;0.5;;1200;%1;1150").arg(QLatin1String(c.lastReading)));
        ASSERT_TRUE(ComputeRainCount(ctx, QStringLiteral("1210"), QStringLiteral("R36"), QString(), 5));
        // The total shown now still counts from the old base.
        EXPECT_EQ(dev("R36")->string, QStringLiteral("0.6"));
        // On a new date this reading's count becomes the base for the next total, so another 1210
        // would then show 0. On the same date 1150 stays.
        EXPECT_TRUE(history(QStringLiteral("R36")).endsWith(c.restarts ? QStringLiteral(";1210") : QStringLiteral(";1150")))
            << c.lastReading;
    }
}

TEST_F(CounterTest, WaterDecimalsFollowTheCalibrationAndMetricRain)
{
    struct Case { float calibration; bool metric; QString total; };
    // There are 7 counts each time: x 0.5 gives 3.5 and x 0.3 gives 2.1, with one decimal, while a
    // calibration of 1 shows none.
    const std::vector<Case> cases = {{1, false, "7"}, {0.5f, false, "3.5"}, {0.3f, false, "2.1"}, {1, true, "32"}};
    host.addDevice(QStringLiteral("S44"));
    for (const Case &c : cases) {
        ctx.settings.WaterFlowCalibration = c.calibration;
        ctx.settings.metricRain = c.metric;
        host.device(QStringLiteral("S44"))->lastChange = clock;
        // Each call stores 107 and the present time, so the entry is put back for every case;
        // otherwise the next reading would fall in the same second and be dropped.
        setHistory(QStringLiteral("S44"), QStringLiteral(";;0;;100;2026-03-14 11:50:00;100"));
        ASSERT_TRUE(ComputeGallonCount(ctx, QStringLiteral("107"), QStringLiteral("S44"), QString(), 5));
        EXPECT_EQ(host.device(QStringLiteral("S44"))->string, c.total) << c.calibration << " metric " << c.metric;
    }
}

TEST_F(CounterTest, LightningRateIsTheInstantRate)
{
    host.addDevice(QStringLiteral("S66"));
    host.addDevice(QStringLiteral("S65"));
    host.device(QStringLiteral("S65"))->lastChange = clock;
    setHistory(QStringLiteral("S65"), QStringLiteral(";;50;;100;2026-03-14 11:50:00;90"));
    ASSERT_TRUE(ComputeLightningCount(ctx, QStringLiteral("103"), QStringLiteral("S65"), QStringLiteral("S66"), 5));
    EXPECT_EQ(host.device(QStringLiteral("S65"))->string, QStringLiteral("13"));
    // 3 counts in ten minutes are 18 an hour. The old rate of 50 has no share in it; smoothing as
    // for rain would give 46.8.
    EXPECT_EQ(host.device(QStringLiteral("S66"))->string, QStringLiteral("18"));
}

TEST_F(CounterTest, LargeMeterCountsKeepWholeCountDifferences)
{
    host.addDevice(QStringLiteral("S48"));
    host.device(QStringLiteral("S48"))->lastChange = clock;
    // A float holds whole numbers without gaps only up to 16777216, so these counts need a wider
    // type for 20000011 - 19999991 to be exactly 20. The rate is 11 counts in ten minutes, 66 an
    // hour, a tenth of which is 6.6.
    setHistory(QStringLiteral("S48"), QStringLiteral(";;0;;20000000;2026-03-14 11:50:00;19999991"));
    ASSERT_TRUE(ComputeWattageCount(ctx, QStringLiteral("20000011"), QStringLiteral("S48"), QString(), 5));
    EXPECT_EQ(host.device(QStringLiteral("S48"))->string, QStringLiteral("20"));
    EXPECT_TRUE(history(QStringLiteral("S48")).startsWith(QStringLiteral(";;6.6;;20000011;")));
}

TEST_F(CounterTest, WithHtmlTheTotalDeviceShowsItsStatusString)
{
    ctx.settings.UseHTML = true;
    setHistory(QStringLiteral("R36"), QStringLiteral(";;0.5;;1200;2026-03-14 11:50:00;1150"));
    ASSERT_TRUE(ComputeRainCount(ctx, QStringLiteral("1210"), QStringLiteral("R36"), QStringLiteral("R38"), 5));
    EXPECT_EQ(dev("R36")->string, *FormatHTML(ctx, 4, QStringLiteral("0.6")));
    EXPECT_EQ(dev("R36")->value, 60);
    EXPECT_EQ(dev("R38")->string, *FormatHTML(ctx, 5, QStringLiteral("1.44")));
}

TEST_F(CounterTest, BoardWrappersPickTheChannelDevicesAndIgnoreShortCounts)
{
    host.addDevice(QStringLiteral("R44"));
    // The first index is the channel, which the wrappers get as text; the second picks the kind of
    // device, 29 for water and 4 for rain.
    ctx.sensors.Temp05DeviceCode[3][29] = QStringLiteral("R44");
    ctx.sensors.Temp05DeviceCode[1][4] = QStringLiteral("R36");

    // A refused count returns false and leaves no history: 12 is too short for water, 120 passes.
    EXPECT_FALSE(ComputeGallon(ctx, QStringLiteral("12"), QStringLiteral("3"), 5));
    EXPECT_TRUE(history(QStringLiteral("R44")).isEmpty());
    EXPECT_TRUE(ComputeGallon(ctx, QStringLiteral("120"), QStringLiteral("3"), 5));
    EXPECT_FALSE(history(QStringLiteral("R44")).isEmpty());

    EXPECT_FALSE(ComputeRain(ctx, QStringLiteral("0"), QStringLiteral("1"), 5));
    EXPECT_TRUE(history(QStringLiteral("R36")).isEmpty());
    EXPECT_TRUE(ComputeRain(ctx, QStringLiteral("125"), QStringLiteral("1"), 5));
    EXPECT_FALSE(history(QStringLiteral("R36")).isEmpty());

    // A channel outside the table, too high or negative, is refused with one log line.
    EXPECT_FALSE(ComputeRain(ctx, QStringLiteral("5"), QStringLiteral("101"), 5));
    EXPECT_EQ(logCount(QStringLiteral(" ComputeRain:")), 1);
    EXPECT_FALSE(ComputeWattage(ctx, QStringLiteral("500"), QStringLiteral("-1"), 5));
    EXPECT_EQ(logCount(QStringLiteral("ComputeWattage")), 1);
}

} // namespace
