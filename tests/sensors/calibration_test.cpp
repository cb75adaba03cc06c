/*
 * Checks how a raw reading becomes the shown one: bias and weight from the calibration table, the
 * clean-up of humidity text, and the barometer's two averages with their trend. The calibration
 * tests fill the table in ctx.sensors and pass readings through it; with a weight set, the
 * smoothed value goes back into the table for the next call. ComputeBarometer keeps its averages
 * in ctx.sensors as well, so the order of the samples decides the trend. Loops that need a fresh
 * start reset this state themselves.
 */
#include "sensors/calibration.h"
#include "sensors/statusstrings.h"
#include "sensorfixture.h"

#include <cmath>

namespace {

class CalibrationTest : public SensorFixture
{
protected:
    // One calibration entry as the settings load builds it.
    int addCal(const QString &dc, const QString &bias, const QString &weight = QString(), float start = 0)
    {
        auto &t = ctx.sensors.CalibrationTable;
        const size_t i = size_t(t.CalibrationCount++);
        // A bias such as R12 is no number: it is stored as 0, and only its text still shows what
        // was entered. An empty weight and a weight of 0 also give the same number, so here too
        // just the text tells them apart.
        bool numeric = false;
        const float b = bias.toFloat(&numeric);
        t.CalibrationDC[i] = dc;
        t.CalibrationBiasText[i] = bias;
        t.CalibrationBias[i] = numeric ? b : 0;
        t.CalibrationWeightText[i] = weight;
        t.CalibrationWeight[i] = weight.toFloat();
        t.CalibrationValue[i] = start;
        return int(i);
    }
};

TEST_F(CalibrationTest, WithoutAnEntryOnlyPercentAndBlanksGo)
{
    addCal(QStringLiteral("R9"), QStringLiteral("5"));
    // The trailing zero survives: without an entry for R5 the reading is passed on as text, not
    // parsed and formatted again.
    EXPECT_EQ(Calibrate(ctx, QStringLiteral("R5"), QStringLiteral("21.50"), 0), QStringLiteral("21.50"));
    EXPECT_EQ(Calibrate(ctx, QStringLiteral("R5"), QStringLiteral(" 45% "), 6), QStringLiteral("45"));
}

TEST_F(CalibrationTest, BiasCases)
{
    // start is the smoothed value left by earlier readings; the weight is its share and the
    // reading gets the rest. Type 1 averages across north, type 6 rounds to whole numbers.
    struct Case { QString bias; QString weight; float start; int type; QString value; QString result; };
    const std::vector<Case> cases = {
        {"1.5", "", 0, 0, "20", "21.5"},
        {"R12", "", 0, 0, "20", "16"},             // a device code: the mean of its number and the reading
        {"<b>none</b>", "", 0, 0, "20", "10"},     // no digit at all: the mean with 0
        {"-0.3", "", 0, 0, "20.1", "19.8"},
        {"0", "0.25", 20, 0, "22", "21.5"},        // 22 x 0.75 + 20 x 0.25
        {"0", "0.5", 22, 6, "23", "22"},           // 22.5 rounds to the even 22
        {"0", "0.5", 67, 6, "68", "68"},           // 67.5 rounds to the even 68
        {"1", "0", 0, 0, "20.04", "21"},           // weight 0: transparent but rounded to 1 decimal
        {"0", "0.5", 350, 1, "10", "360"},         // wind: 10 is taken as 370
        {"0", "0.5", 10, 1, "350", "0"},           // wind: 350 is taken as -10
        {"2", "", 0, 0, "abc", "abc"},             // no number: unchanged
        {"2", "", 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        // Setting the count to 0 makes addCal fill slot 0 again. Otherwise the first case's entry
        // would stay first in the table and decide every later result.
        ctx.sensors.CalibrationTable.CalibrationCount = 0;
        addCal(QStringLiteral("R5"), c.bias, c.weight, c.start);
        EXPECT_EQ(Calibrate(ctx, QStringLiteral("r5"), c.value, c.type), c.result)
            << "bias " << c.bias.toStdString() << " weight " << c.weight.toStdString() << " value " << c.value.toStdString();
    }
}

TEST_F(CalibrationTest, OnlyTheFirstEntryOfADeviceCountsAndItKeepsTheSmoothedValue)
{
    const int first = addCal(QStringLiteral("R5"), QStringLiteral("0"), QStringLiteral("0.5"), 10);
    addCal(QStringLiteral("R5"), QStringLiteral("100"));
    EXPECT_EQ(Calibrate(ctx, QStringLiteral("R5"), QStringLiteral("20"), 0), QStringLiteral("15"));
    // The call before gave 20 x 0.5 + 10 x 0.5 = 15 and stored it, so this one gives 20 x 0.5 + 15
    // x 0.5 = 17.5. The 100 of the second entry never shows up.
    EXPECT_EQ(Calibrate(ctx, QStringLiteral("R5"), QStringLiteral("20"), 0), QStringLiteral("17.5"));
    EXPECT_FLOAT_EQ(ctx.sensors.CalibrationTable.CalibrationValue[size_t(first)], 17.5f);
    // A text that is no number must leave the stored 17.5 alone, or the next real reading would be
    // averaged with a wrong value.
    EXPECT_EQ(Calibrate(ctx, QStringLiteral("R5"), QStringLiteral("n/a"), 0), QStringLiteral("n/a"));
    EXPECT_FLOAT_EQ(ctx.sensors.CalibrationTable.CalibrationValue[size_t(first)], 17.5f);
}

TEST_F(CalibrationTest, HumidityCleanUpAndLimits)
{
    struct Case { bool limit; QString value; QString result; };
    // 5 and 07 get a 1 in front and become 15 and 107. With the limit on, 105 is cut to 100 and 12
    // ends at 100 too, while 50 stays.
    const std::vector<Case> cases = {
        {false, "45", "45%"}, {false, "5", "15%"}, {false, "07", "107%"}, {false, ">99", "99%"}, {false, "45%", "45%"},
        {true, "105", "100%"}, {true, "12", "100%"}, {true, "50", "50%"},
    };
    for (const Case &c : cases) {
        ctx.settings.LimitHumidity = c.limit;
        EXPECT_EQ(CalibrateHumidity(ctx, QStringLiteral("R41"), c.value), c.result) << c.value.toStdString();
    }
    // Added only after the loop, so the cases above see the clean-up without a bias. Here 45 is
    // taken out of the text, 2 is added and the percent sign is put back.
    addCal(QStringLiteral("R41"), QStringLiteral("2"));
    ctx.settings.LimitHumidity = false;
    EXPECT_EQ(CalibrateHumidity(ctx, QStringLiteral("R41"), QStringLiteral("45 %RH")), QStringLiteral("47%"));
}

class BarometerTest : public SensorFixture
{
protected:
    BarometerTest() { host.addDevice(QStringLiteral("R39")); }
};

// The first sample seeds both averages and shows no trend; from the second
// on the trend comes from real samples only (never from a start at 0).
TEST_F(BarometerTest, TheTrendIsShownFromTheSecondSampleOn)
{
    struct Case { const char *reading; const char *shown; float trend; };
    // The third reading repeats the second, yet the trend climbs from 0.49 to 0.69, because the
    // averages are still moving towards 30.10.
    const Case cases[] = {
        {"30.00", "", 0.0f}, {"30.10", "0.49", 0.4909f}, {"30.10", "0.69", 0.6917f}, {"29.90", "-0.23", -0.2302f},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComputeBarometer(ctx, QStringLiteral("R39"), QLatin1String(c.reading), QStringLiteral("5")),
                  QLatin1String(c.reading));
        EXPECT_NEAR(ctx.sensors.BaroTrend, c.trend, 0.001f) << c.reading;
        EXPECT_EQ(host.device(QStringLiteral("R39"))->string, QLatin1String(c.shown)) << c.reading;
    }
    // The device value is the trend in hundredths as a whole number: -0.2302 becomes -23.
    EXPECT_EQ(host.device(QStringLiteral("R39"))->value, -23);
}

TEST_F(BarometerTest, FirstReadingGivesMillibarAndNoTrend)
{
    ctx.settings.metricBaro = true;
    EXPECT_EQ(ComputeBarometer(ctx, QStringLiteral("R39"), QStringLiteral("30.00"), QStringLiteral("5")),
              QStringLiteral("1015.91"));
    // Only the returned text is converted to millibar; the averages stay in the unit of the
    // reading.
    EXPECT_FLOAT_EQ(ctx.sensors.SlowBarometerAverage, 30.0f);
    EXPECT_FLOAT_EQ(ctx.sensors.FastBarometerAverage, 30.0f);
    EXPECT_FLOAT_EQ(ctx.sensors.BaroTrend, 0.0f);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(BarometerTest, TheTrendDeviceShowsItsStatusString)
{
    ctx.settings.UseHTML = true;
    ComputeBarometer(ctx, QStringLiteral("R39"), QStringLiteral("30.00"), QStringLiteral("5"));
    EXPECT_EQ(ComputeBarometer(ctx, QStringLiteral("R39"), QStringLiteral("31.00"), QStringLiteral("5")),
              QStringLiteral("31.00"));
    EXPECT_EQ(host.device(QStringLiteral("R39"))->string, *FormatHTML(ctx, 9, QStringLiteral("4.91")));
    EXPECT_TRUE(host.device(QStringLiteral("R39"))->string.contains(QStringLiteral("sensors/rising")));
    EXPECT_EQ(host.calls, (QStringList{"SetDeviceValue R39 491", "SetDeviceString R39", "SetDeviceLastChange R39"}));
}

TEST_F(BarometerTest, WithoutTrendDeviceOnlyTheAveragesMove)
{
    ComputeBarometer(ctx, QString(), QStringLiteral("30.00"), QStringLiteral("5"));
    EXPECT_EQ(ComputeBarometer(ctx, QString(), QStringLiteral("30.10"), QStringLiteral("5")), QStringLiteral("30.10"));
    // The same trend as with a device: an empty code drops the device writes, not the calculation.
    EXPECT_NEAR(ctx.sensors.BaroTrend, 0.4909f, 0.001f);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(BarometerTest, AZeroIntervalIsAFailureAfterTheAveragesMoved)
{
    for (const QString &interval : {QStringLiteral("0"), QStringLiteral("soon")}) {
        ctx.sensors = SensorState();
        EXPECT_FALSE(ComputeBarometer(ctx, QStringLiteral("R39"), QStringLiteral("30.00"), interval).has_value());
        // The average is already set when the call fails, so a bad interval does not undo the
        // sample.
        EXPECT_FLOAT_EQ(ctx.sensors.FastBarometerAverage, 30.0f);
        EXPECT_FLOAT_EQ(ctx.sensors.BaroTrend, 0.0f);
    }
    EXPECT_EQ(logCount(QStringLiteral(" ComputeBarometer:")), 2);
    EXPECT_TRUE(host.calls.isEmpty());
}

} // namespace
