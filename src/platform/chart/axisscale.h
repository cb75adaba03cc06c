#pragma once
// Scale of one value axis: its range, its ticks and their label texts. An
// axis given setLinearScale keeps that range exactly (ticks at whole steps
// inside it); any other axis is scaled from what is drawn on it, rounded out
// to whole ticks, 0 to 1 when nothing is.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace chart {

struct AxisScale
{
    double lower = 0;
    double upper = 1;
    double step = 0.2;
    QList<double> ticks;
    QStringList labels; // one per tick

    // Pixel offset of v from the axis bottom, for an axis `length` long.
    double offset(double v, double length) const
    {
        return upper > lower ? (v - lower) / (upper - lower) * length : 0;
    }
};

struct ScaleRequest
{
    std::optional<double> fixedLower; // setLinearScale
    std::optional<double> fixedUpper;
    double fixedStep = 0;
    std::optional<double> dataMin; // what is drawn on the axis
    std::optional<double> dataMax;
    int maxTicks = 8; // from the axis length
    QString labelFormat; // "{value|N}" or empty
};

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most
// `maxTicks` parts.
double niceStep(double range, int maxTicks);

AxisScale computeScale(const ScaleRequest &request);

// The text of a tick value: N decimals for "{value|N}", else as many as
// the step needs.
QString formatTick(double value, double step, const QString &labelFormat);

} // namespace chart
