// Group chart, third stage: the side of every chart type, the axis titles,
// the on-time unit of on/off series, the fixed humidity scale, the shared
// temperature maximum and, for the 6Hour period, the levels at which on/off
// series draw their states.
#include "web/charts/groupchartwork.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <cmath>

namespace groupchart {

namespace {

// Joins distinct titles with " | ". The test is for a substring, so a title that already occurs
// inside a longer one is not added again.
void addTitle(QString &title, const QString &add)
{
    if (title.isEmpty())
        title = add;
    else if (!title.contains(add, Qt::CaseSensitive))
        title += QStringLiteral(" | ") + add;
}

// Axis 1 fixes the type to the left side and 2 to the right; any other value leaves the choice to
// openSides.
struct Member
{
    int type;
    int axis;
};

// Both numbers are checked here because the later steps use them as array subscripts unchecked.
QList<Member> members(const Work &w)
{
    const TrendGroup &g = w.request.group;
    QList<Member> out;
    for (int k = 0; k < MemberCount(g); ++k) {
        const int t = g.DisplaySensorType[k];
        const int a = g.DisplaySensorAxis[k];
        CheckIndex(t, Types);
        CheckIndex(a, Axes);
        out << Member{t, a};
    }
    return out;
}

// Where members of one type name both sides, the last one decides the side, while both titles
// receive the type's name.
void fixedSides(Work &w, const QList<Member> &all)
{
    for (const Member &m : all) {
        if (m.axis == 1) {
            w.TypeSide[m.type] = 0;
            w.TypeTitled[m.type] = true;
            addTitle(w.Y1Title, w.TypeTitle[m.type]);
        } else if (m.axis == 2) {
            w.TypeSide[m.type] = 1;
            w.TypeTitled[m.type] = true;
            addTitle(w.Y2Title, w.TypeTitle[m.type]);
        }
    }
}

// Steps the longest on-time up to a readable unit, rounding at each step: 1,000,000 seconds become
// 16,667 minutes, 278 hours and then 12 days. Exactly 600 seconds stay seconds.
void onTimeUnit(Work &w)
{
    TrendRequest &t = w.request;
    if (w.DiscreteSeries.isEmpty()) {
        t.gTypeMax[5][0] = float(NoMax);
        t.gTypeMin[5][0] = float(NoMin);
    } else if (t.gPeriodIndex != SixHourPeriod) {
        double d = w.TypeAxisMax[5][0];
        w.DurationUnitName = QStringLiteral("Seconds");
        w.DurationUnitSeconds = 1;
        if (d > 600) {
            d = RoundHalfEven(d / 60);
            w.DurationUnitName = QStringLiteral("Minutes On");
            w.DurationUnitSeconds = 60;
            if (d > 600) {
                d = RoundHalfEven(d / 60);
                w.DurationUnitName = QStringLiteral("Hours");
                w.DurationUnitSeconds = 3600;
                if (d > 240) {
                    d = RoundHalfEven(d / 24);
                    w.DurationUnitName = QStringLiteral("Days");
                    w.DurationUnitSeconds = 86400;
                }
            }
        }
        t.gTypeMax[5][0] = float(d);
        t.gTypeMin[5][0] = 0;
        w.TypeTitle[5] = w.DurationUnitName;
    }
    // fixedSides has already built its titles, so a unit placeholder in them is filled in here;
    // openSides takes the new TypeTitle instead.
    w.Y1Title.replace(QLatin1Char('~'), w.DurationUnitName);
    w.Y2Title.replace(QLatin1Char('~'), w.DurationUnitName);
    // On-time has one range whatever axis a member names, so lookups by any axis must agree.
    for (int a = 1; a < Axes; ++a) {
        t.gTypeMax[5][a] = t.gTypeMax[5][0];
        t.gTypeMin[5][a] = t.gTypeMin[5][0];
    }
}

void sharedRanges(Work &w)
{
    TrendRequest &t = w.request;
    if (w.ctx.settings.forceHumidityScale) {
        for (int a = 0; a < Axes; ++a) {
            // handOverRanges marks a type without readings with NoMax; it must keep that mark, or
            // openSides would give it a side.
            if (t.gTypeMax[2][a] != float(NoMax)) {
                t.gTypeMax[2][a] = float(100 / 1.1);
                t.gTypeMin[2][a] = 0.01f;
            }
        }
    }
    onTimeUnit(w);
    for (int a = 0; a < Axes; ++a) {
        // Types 14 and 0 share the higher maximum, so 25 and 21 both become 25. Both need
        // readings, else the mark for an empty type would be overwritten.
        if (t.gTypeMax[14][a] != float(NoMax) && t.gTypeMax[0][a] != float(NoMax)) {
            const float top = std::max(t.gTypeMax[14][a], t.gTypeMax[0][a]);
            t.gTypeMax[14][a] = top;
            t.gTypeMax[0][a] = top;
        }
    }
}

// The first pass gathers the maxima of the fixed sides and marks the open types: -1 needs a side,
// -2 has no readings. The second pass places the -1 types by comparing their maxima with those
// bounds.
void openSides(Work &w, const QList<Member> &all, bool sixHour)
{
    const TrendRequest &t = w.request;
    float leftTopMax = float(NoMax);
    float rightLowMax = float(NoMin);
    for (const Member &m : all) {
        if (sixHour && m.type == 5)
            continue;
        qint16 &side = w.TypeSide[m.type];
        if (t.gTypeMax[m.type][m.axis] != float(NoMax)) {
            if (side < 0)
                side = -1;
            const float v = t.gTypeMax[m.type][m.axis];
            if (side == 0 && v > leftTopMax)
                leftTopMax = v;
            if (side == 1 && v < rightLowMax)
                rightLowMax = v;
        } else if (side < 0) {
            side = -2;
        }
    }
    bool leftUsed = false;
    for (const Member &m : all) {
        if ((sixHour && m.type == 5) || w.TypeSide[m.type] != -1)
            continue;
        const float v = std::max(t.gTypeMax[m.type][0], t.gTypeMax[m.type][1]);
        bool right = false;
        // With no right title yet, a second open type goes right. Otherwise, with a fixed left
        // maximum of 80, a type reaching 50 stays left (40 < 50), while one reaching 30 goes right
        // unless the lowest fixed right maximum is 15 or less.
        if (w.Y2Title.isEmpty() && leftUsed)
            right = true;
        else if (leftTopMax == float(NoMax) || leftTopMax * 0.5f < v)
            right = false;
        else if (rightLowMax * 2 > v)
            right = true;
        w.TypeSide[m.type] = right ? 1 : 0;
        leftUsed = leftUsed || !right;
        if (!w.TypeTitled[m.type]) {
            addTitle(right ? w.Y2Title : w.Y1Title, w.TypeTitle[m.type]);
            w.TypeTitled[m.type] = true;
        }
    }
}

void discreteLevels(Work &w, bool sixHour)
{
    TrendRequest &t = w.request;
    float leftMin = float(NoMin);
    float leftMax = float(NoMax);
    for (int type = 0; type < Types; ++type) {
        if (w.TypeSide[type] != 0 || (sixHour && type == 5))
            continue;
        leftMin = std::min({leftMin, t.gTypeMin[type][0], t.gTypeMin[type][1]});
        leftMax = std::max({leftMax, t.gTypeMax[type][0], t.gTypeMax[type][1]});
    }
    if (!sixHour)
        return;
    // False when no left type has readings, as the start values are then still in place.
    if (leftMax > leftMin) {
        const double top = IsNumeric(t.Y1Max) ? Val(t.Y1Max) : double(leftMax);
        double bottom = leftMin;
        if (IsNumeric(t.Y1Min)) {
            bottom = Val(t.Y1Min);
            w.DiscreteLowLevel = bottom;
        } else {
            // Moves a tenth away from the lowest reading, downwards for either sign: 15 gives
            // 13.5, -10 gives -11.
            w.DiscreteLowLevel = bottom > 0 ? bottom * 0.9 : bottom * 1.1;
        }
        // A fifth of the way up from the lowest reading or the given minimum: 15 to 25 gives 17.
        w.DiscreteHighLevel = bottom + (top - bottom) * 0.2;
    } else {
        w.DiscreteLowLevel = 0;
        w.DiscreteHighLevel = 1;
        t.gTypeMin[5][0] = 0;
        t.gTypeMax[5][0] = 2;
    }
    w.TypeSide[5] = 0;
}

} // namespace

// The order matters: fixed titles come before the unit is filled in, the adjusted maxima before
// openSides compares them, and all sides before discreteLevels measures the left one.
void ChooseAxes(Work &w)
{
    const QList<Member> all = members(w);
    const bool sixHour = w.request.gPeriodIndex == SixHourPeriod;
    w.Y1Title.clear();
    w.Y2Title.clear();
    w.TypeTitled.fill(false);
    // -10 stays on types that no member uses, so openSides passes over them.
    w.TypeSide.fill(-10);
    fixedSides(w, all);
    sharedRanges(w);
    openSides(w, all, sixHour);
    discreteLevels(w, sixHour);
}

} // namespace groupchart
