/*
 * Turns the text of a raw analog reading into the text a device shows, keeping state between calls
 * in ctx.sensors. Calibrate finds the device's table entry, applies the bias and moves that
 * entry's running average; CalibrateHumidity goes through it before applying its limits.
 * ComputeBarometer keeps its own pair of averages, whose difference gives the trend. These
 * averages move with every call that reaches them, so a reading passed twice counts twice.
 */
#include "sensors/calibration.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/sensorlocal.h"
#include "core/sensortypes.h"
#include "sensors/statusstrings.h"

using sensorlocal::NumberOf;
using sensortypes::TypeDecimals;

namespace {

int findEntry(const CalibrationTableData &t, const QString &deviceCode)
{
    // Only the searched code is upper-cased, so a table code holding lower-case letters never
    // matches. The count is capped at the table's size to keep the loop inside the array, and the
    // first of duplicate entries wins.
    const QString dc = deviceCode.toUpper();
    const int count = std::min(t.CalibrationCount, CalibrationTableData::Size);
    for (int i = 0; i < count; ++i)
        if (t.CalibrationDC[size_t(i)] == dc)
            return i;
    return -1;
}

// Wind direction is smoothed the short way round north: from 350 a reading
// of 10 counts as 370, and the mean is brought back into 0..360.
float smoothWind(float previous, float reading, float w)
{
    // With previous 10, reading 350 and w 0.25, a becomes -10 and the mean 2.5 - 7.5 = -5, which
    // is brought back to 355. A mean of exactly 360 stays 360.
    float a = reading;
    if (previous <= 90 && a > 270)
        a -= 360;
    else if (previous >= 270 && a < 90)
        a += 360;
    float p = w * previous + (1 - w) * a;
    if (p > 360)
        p -= 360;
    else if (p < 0)
        p += 360;
    return p;
}

QString roundedText(float x, int decimals)
{
    return NumberText(RoundHalfEven(x, decimals));
}

// A single-precision number as the double it shows.
double asShown(float x)
{
    return NumberText(x).toDouble();
}

} // namespace

std::optional<QString> Calibrate(PluginContext &ctx, const QString &deviceCode, const QString &value, int SensorType)
{
    try {
        QString v = value;
        v.remove(QLatin1Char('%'));
        v = v.trimmed();
        CalibrationTableData &t = ctx.sensors.CalibrationTable;
        const int i = findEntry(t, deviceCode);
        if (i < 0)
            return v;
        const size_t e = size_t(i);
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QStringLiteral("Vorlanta Debug"),
                       QStringLiteral("Calibrate ") + v + QStringLiteral(" with bias ") + NumberText(t.CalibrationBias[e]));
        if (!IsNumeric(v))
            return v;

        const float reading = CSng(v);
        float r;
        // The bias text decides the branch, not the stored number: a numeric text means a plain
        // offset.
        if (IsNumeric(t.CalibrationBiasText[e])) {
            r = reading + t.CalibrationBias[e];
        } else {
            // A bias that names a device averages the reading with the first
            // number of that text.
            const float b = float(NumberOf(ctx, MakeNumber(ctx, StripHTML(ctx, t.CalibrationBiasText[e]))));
            r = (b + reading) / 2;
        }
        if (t.CalibrationWeightText[e].isEmpty())
            return NumberText(r);

        // p refers into the table, so the new average is kept unrounded for the next reading and
        // only the returned text is rounded. w is the share of the old average: p 20, r 25 and w
        // 0.8 give 5 + 16 = 21.
        const float w = t.CalibrationWeight[e];
        float &p = t.CalibrationValue[e];
        if (SensorType == 1)
            p = smoothWind(p, r, w);
        else
            p = r * (1 - w) + w * p;
        return roundedText(p, TypeDecimals(SensorType));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Calibrate:"), e);
        return std::nullopt;
    }
}

std::optional<QString> CalibrateHumidity(PluginContext &ctx, const QString &deviceCode, const QString &value)
{
    try {
        QString s = value;
        s.remove(QLatin1Char('>'));
        s.remove(QLatin1Char('%'));
        if (ctx.sensors.CalibrationTable.CalibrationCount > 0) {
            const auto c = Calibrate(ctx, deviceCode, MakeNumber(ctx, s), 6);
            if (!c)
                return std::nullopt;
            s = *c;
        }
        const double h = Val(s);
        const int minimum = ctx.settings.MinimumHumidity;
        // With a minimum of 10 and an empty calibration table, "07" gives "100%" when the limit is
        // on and "107%" when it is off. Without the limit a reading above 100 passes unchanged.
        if (ctx.settings.LimitHumidity) {
            if (h > 100 || h < minimum)
                s = QStringLiteral("100");
        } else if (h < minimum) {
            // A low reading is taken as a lost leading "1" (07 was 107).
            s = QLatin1Char('1') + s;
        }
        return s + QLatin1Char('%');
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" CalibrateHumidity:"), e);
        return std::nullopt;
    }
}

std::optional<QString> ComputeBarometer(PluginContext &ctx, const QString &trendDeviceCode, const QString &value,
                                        const QString &interval)
{
    try {
        SensorState &st = ctx.sensors;
        const auto &set = ctx.settings;
        const float a = float(NumberOf(ctx, MakeNumber(ctx, value)));
        const QString result = set.metricBaro ? roundedText(a * 33.8638f, 2) : value;

        // Averaging from 0 would make the first trends absurd (the whole
        // pressure within an hour): the first sample seeds both averages.
        if (st.BarometerSamples == 0) {
            st.SlowBarometerAverage = a;
            st.FastBarometerAverage = a;
        } else {
            // With SlowWeight 9, an average of 30.00 and a sample of 30.10 give (270 + 30.10) / 10
            // = 30.01. The averages stay in the unit of the incoming value, as metricBaro changes
            // only the shown text.
            st.SlowBarometerAverage = (set.SlowWeight * st.SlowBarometerAverage + a) / (set.SlowWeight + 1);
            st.FastBarometerAverage = (set.FastWeight * st.FastBarometerAverage + a) / (set.FastWeight + 1);
        }
        st.BarometerSamples = qMin(st.BarometerSamples + 1, 2);

        const float minutes = float(Val(interval));
        if (minutes == 0)
            throw VbError(VbError::DivisionByZero);
        // The trend is per hour: fast 30.04 less slow 30.01 over 15 minutes, times 60, is 0.12.
        st.BaroTrend = (st.FastBarometerAverage - st.SlowBarometerAverage) / minutes * 60;
        if (st.BarometerSamples < 2)
            return result; // one sample has no trend to show

        if (!trendDeviceCode.isEmpty()) {
            const QString t = roundedText(st.BaroTrend, 2);
            const std::optional<QString> shown = set.UseHTML ? FormatHTML(ctx, 9, t) : std::optional<QString>(t);
            if (shown)
                WriteAnalogDevice(ctx, trendDeviceCode, *shown, asShown(st.BaroTrend));
        }
        return result;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" ComputeBarometer:"), e);
        return std::nullopt;
    }
}
