// Tick choice and label texts of the value axes.
#include "platform/chart/axisscale.h"

#include <QRegularExpression>
#include <cmath>

namespace chart {

double niceStep(double range, int maxTicks)
{
    // The negated comparison catches NaN as well; the logarithm below needs a positive, finite
    // range.
    if (!(range > 0) || !std::isfinite(range))
        return 1;
    const int parts = std::max(1, maxTicks);
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // A range of 100 in at most 8 parts gives raw 12.5 and power 10, so 2 * 10 = 20 is taken. The
    // slack lets a raw step that is a rounding error above 1, 2 or 5 keep that step instead of
    // jumping to the next.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    }
    return 10 * power;
}

namespace {

// Ticks at whole multiples of step inside [lower, upper].
QList<double> ticksInside(double lower, double upper, double step)
{
    QList<double> out;
    if (!(step > 0) || upper < lower)
        return out;
    const double eps = step * 1e-9;
    double first = std::ceil((lower - eps) / step) * step;
    // Each tick is computed from the first one, so rounding errors do not add up. The cap bounds
    // the list when a fixed step is tiny against the range.
    for (int i = 0; i < 1000; ++i) {
        double v = first + i * step;
        if (v > upper + eps)
            break;
        if (std::abs(v) < eps)
            v = 0; // no "-0"
        out << v;
    }
    return out;
}

std::optional<int> patternDecimals(const QString &labelFormat)
{
    static const QRegularExpression re(QStringLiteral("^\\{value\\|(\\d)\\}$"));
    const auto m = re.match(labelFormat);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

} // namespace

QString formatTick(double value, double step, const QString &labelFormat)
{
    if (const auto n = patternDecimals(labelFormat))
        return QString::number(value, 'f', *n);
    int decimals = 0;
    // A step of 0.05 has a -log10 of about 1.3 and gets 2 decimals; the slack keeps 0.1 at 1
    // decimal.
    if (step > 0 && step < 1)
        decimals = std::min(6, int(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(value, 'f', decimals);
}

AxisScale computeScale(const ScaleRequest &r)
{
    AxisScale s;
    if (r.fixedLower && r.fixedUpper) {
        s.lower = *r.fixedLower;
        s.upper = *r.fixedUpper;
        if (s.upper < s.lower)
            std::swap(s.lower, s.upper);
        if (s.upper == s.lower)
            s.upper = s.lower + 1;
        s.step = r.fixedStep > 0 ? r.fixedStep : niceStep(s.upper - s.lower, r.maxTicks);
    } else {
        double lo = r.dataMin.value_or(0);
        double hi = r.dataMax.value_or(r.dataMin ? lo : 1);
        if (hi < lo)
            std::swap(lo, hi);
        if (hi == lo) {
            // Equal ends would leave no range to divide. With maxTicks 8, a lone 50 is padded to
            // 45 to 55, gets step 2 and ends as 44 to 56; a lone 0 becomes 0 to 1.
            const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
            lo -= lo == 0 ? 0 : pad;
            hi += pad;
        }
        s.step = niceStep(hi - lo, r.maxTicks);
        s.lower = std::floor(lo / s.step + 1e-9) * s.step;
        s.upper = std::ceil(hi / s.step - 1e-9) * s.step;
        if (s.upper <= s.lower)
            s.upper = s.lower + s.step;
    }
    s.ticks = ticksInside(s.lower, s.upper, s.step);
    for (double t : s.ticks)
        s.labels << formatTick(t, s.step, r.labelFormat);
    return s;
}

} // namespace chart
