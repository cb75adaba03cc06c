#include "web/charts/groupchartgaps.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "web/charts/groupchartwork.h"

#include <cmath>

namespace groupchart {

namespace {

constexpr double kMinutesPerDay = 1440;

double number(const QString &text, double fallback)
{
    return IsNumeric(text) ? Val(text) : fallback;
}

double bucketMinutes(QChar unit, double size)
{
    switch (unit.toLower().unicode()) {
    case u'h': return 60 * size;
    case u'd': return kMinutesPerDay * size;
    case u'w': return 7 * kMinutesPerDay * size;
    case u'm': return 30 * kMinutesPerDay * size;
    default: return size; // 'n': minutes
    }
}

// The spacing for a row `ageSeconds` old.
double thinnedSpacing(const SettingsVars &s, qint64 ageSeconds)
{
    const double logging = std::max(1.0, std::floor(number(s.DataCollectionInterval, 1)));
    const double widest = std::max(logging, std::floor(number(s.WeedMaxInterval, logging)));
    const double firstDays = std::floor(number(s.WeedFirstDays, 0));
    const double lastDays = std::floor(number(s.WeedLastDays, firstDays));
    const double age = ageSeconds / 60.0 / kMinutesPerDay;
    if (age < firstDays)
        return logging; // never thinned
    if (age >= lastDays || lastDays <= firstDays)
        return widest;
    // Between the two: the spacing grows from the logging interval to the
    // widest one, one minute per step of days.
    return logging + (widest - logging) * (age - firstDays) / (lastDays - firstDays);
}

} // namespace

double ThinnedSpacingMinutes(const SettingsVars &s, const QDateTime &when, const QDateTime &now)
{
    return thinnedSpacing(s, when.secsTo(now));
}

QList<int> JoinLimits(const Work &w)
{
    const SettingsVars &s = w.ctx.settings;
    const double bucket = std::max(1e-6, bucketMinutes(w.BucketUnit, w.BucketSize));
    const double logging = std::max(1.0, std::floor(number(s.DataCollectionInterval, 1)));
    // Ages counted on the time line, as QDateTime::secsTo counts them from
    // XOrigin.addSecs(...): two conversions of local time for the whole
    // axis instead of three per point.
    const QDateTime now = w.ctx.now();
    const bool dated = w.XOrigin.isValid() && now.isValid();
    const qint64 originMs = dated ? w.XOrigin.toMSecsSinceEpoch() : 0;
    const qint64 nowMs = dated ? now.toMSecsSinceEpoch() : 0;
    QList<int> limits;
    limits.reserve(w.DataPoints + 1);
    for (int i = 0; i <= w.DataPoints; ++i) {
        const qint64 atMs = originMs + qint64(std::llround(i * bucket * 60)) * 1000;
        const qint64 age = dated ? (nowMs - atMs) / 1000 : 0;
        // A kept row is the first at or after its mark: up to one logging
        // interval later; a row's bucket rounds down: one index more.
        const double allowed = thinnedSpacing(s, age) + logging;
        limits << std::max(1, int(std::floor(allowed / bucket)) + 1);
    }
    return limits;
}

} // namespace groupchart
