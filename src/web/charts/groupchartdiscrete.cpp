// Group chart, fourth stage: one series per on/off member stored in a table
// of its own. In the 6Hour period a step line between an off level and an on
// level of its own; in the other periods the on-time of each bucket. Ends
// with the test whether there is anything to draw.
#include "web/charts/groupchartwork.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "web/trends/trendgroups.h"

#include <cmath>

namespace groupchart {

namespace {

// Cuts the time down to the whole hour, so 14:37 becomes 14:00. With the exclusive end used in
// stepLine, an end of 14:37 therefore leaves out the rows from 14:00 on.
QVariant hourValue(const QDateTime &t)
{
    return dbaccess::Dialect::dateValue(QDateTime(t.date(), QTime(t.time().hour(), 0)));
}

// The names are held already quoted, because they are pasted into the SQL text; only the dates are
// bound as parameters.
struct DiscreteNames
{
    QString table;
    QString date;
    QString state;
    QString id;
};

DiscreteNames storedNames(dbaccess::Session &s, const QString &table, const QString &dateColumn)
{
    dbaccess::Catalog catalog(s);
    DiscreteNames n;
    n.table = catalog.resolveTable(table);
    const QStringList cols = vorlanta::db::ResolveColumns(
        catalog.columns(n.table), {dateColumn, QStringLiteral("Discrete"), QStringLiteral("ID")});
    n.date = dbaccess::Dialect::quote(cols[0]);
    n.state = dbaccess::Dialect::quote(cols[1]);
    n.id = dbaccess::Dialect::quote(cols[2]);
    // Quoted last, since the column lookup above needs the plain resolved name.
    n.table = dbaccess::Dialect::quote(n.table);
    return n;
}

// Fills the half-open range from..to, clipped to the row: 3 and 6 write points 3, 4 and 5. An
// empty or reversed range writes nothing.
void fillLevels(chart::Values &row, qint64 from, qint64 to, double level)
{
    for (qint64 i = std::max<qint64>(0, from); i < to && i < row.size(); ++i)
        row[int(i)] = level;
}

// The step line of one on/off table in the 6Hour period.
void stepLine(Work &w, int n, const QString &table, int member)
{
    PluginContext &ctx = w.ctx;
    const TrendRequest &t = w.request;
    dbaccess::Session &s = w.sensor();
    const DiscreteNames names = storedNames(s, table, ctx.settings.DateFieldName);
    chart::Values &row = w.SeriesValues[n];
    // One more than DataPoints, because DataPoints itself is a valid index. Points not filled
    // below stay gaps.
    row = chart::Values(w.DataPoints + 1, chart::ChartApi::NoValue);
    const QString sql = QStringLiteral("SELECT %1 AS \"StartDate\", %2, %3 FROM %4 WHERE %1 >= ? AND %1 < ? ORDER BY %1, %3")
                            .arg(names.date, names.state, names.id, names.table);
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("Discrete Chart SQL=") + sql);
    const QList<dbaccess::Row> rows = s.query(sql, {hourValue(t.gStartDate), hourValue(t.gQueryEndDate)});
    // Set even if the query finds no rows, so a chosen step line counts as something to draw.
    w.HaveRows = true;
    if (rows.isEmpty()) {
        // The state before the window: that of the newest earlier row.
        const auto last = s.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = (SELECT MAX(%3) FROM %2 WHERE %4 < ?)")
                                       .arg(names.state, names.table, names.id, names.date),
                                   {hourValue(t.gStartDate)});
        // Any other outcome (off, null, no earlier row) leaves the whole row as gaps.
        if (last && !last->isNull() && last->toDouble() == 1)
            fillLevels(row, 0, row.size(), w.DiscreteHighLevel);
    } else {
        qint64 p = 0;
        // Before the first row the member is taken to have been in the opposite state: a first row
        // of 0 means it was on until then.
        double level = rows.first().value(1).toInt() == 0 ? w.DiscreteHighLevel : w.DiscreteLowLevel;
        for (const dbaccess::Row &r : rows) {
            qint64 x = w.dataIndex(RowDate(r.value(0), &w.hours));
            if (x == -1)
                x = 0;
            // A skipped row changes neither p nor level, so the level before it runs on to the
            // next accepted row.
            if (x > w.DataPoints || x < 0) {
                if (ctx.settings.DebugLog)
                    LogDebug(ctx, QStringLiteral("Draw CD Chart Y axis dataIndex limit of %1exceeded with %2 for index %3")
                                      .arg(w.DataPoints).arg(x).arg(member));
                continue;
            }
            // Draws the level that held until this row, then switches. On at 10 and off at 25
            // gives low for 0 to 9, high for 10 to 24 and low from 25. If two rows share an index,
            // the later one decides.
            fillLevels(row, p, x, level);
            p = x;
            level = r.value(1).toInt() == 0 ? w.DiscreteLowLevel : w.DiscreteHighLevel;
        }
        fillLevels(row, p, row.size(), level);
    }
    const float h = float(w.DiscreteHighLevel);
    // Raises the on level for the next table, so that step lines do not coincide: with a spacing
    // of 0.1, 10 becomes 11, then 12.1. The absolute value keeps the step upward for a negative
    // level too.
    w.DiscreteHighLevel = double(float(h + std::abs(h) * ctx.settings.DiscreteSpacing));
}

// The on-time per bucket of one on/off table in the other periods.
void onTimeBars(Work &w, int n, const QString &table)
{
    PluginContext &ctx = w.ctx;
    const TrendRequest &t = w.request;
    // Starts at zero, not NoValue.
    chart::Values row(w.DataPoints + 1, 0.0);
    const bool had = ctx.chart.PopulateBarChart(ctx, t, w.sensor(), table, ctx.settings.DateFieldName, t.gPeriodIndex,
                                                t.gStartDate, t.gQueryEndDate, row, w.DurationUnitSeconds,
                                                w.TypeAxisMax[5][0]);
    // Combined with the earlier result, so a table without data does not clear what another series
    // found.
    w.HaveRows = w.HaveRows || had;
    w.SeriesValues[n] = row;
}

} // namespace

void AddDiscreteSeries(Work &w)
{
    PluginContext &ctx = w.ctx;
    const TrendGroup &g = w.request.group;
    for (const DiscreteProperty &d : std::as_const(w.DiscreteSeries)) {
        // SensorIndex counts from 1, the group's lists from 0.
        const int k = d.SensorIndex - 1;
        CheckIndex(k, g.size());
        QString label = ctx.web.gTouchscreenClient || ctx.settings.ShowOnlyDeviceName
                            ? g.DisplaySensorName.value(k)
                            : g.DisplaySensorLocation.value(k) + QLatin1Char(' ') + g.DisplaySensorName.value(k);
        // The label without spaces is both the name of the flag read next and the series' label.
        label.remove(QLatin1Char(' '));
        if (trends::ReadAspFlag(ctx, label).isEmpty())
            continue;
        w.SeriesChosen = true;
        // Labels and values keep slot 0 unused, while types, colours and axes start at 0. With one
        // series present, n is 2: the label goes to slot 2, the type to slot 1. Slot 0 of the
        // labels must exist beforehand, or n - 1 would be negative.
        const int n = int(w.SeriesLabels.size());
        w.SeriesTypes.resize(n);
        w.SeriesColors.resize(n);
        w.SeriesAxes.resize(n);
        w.SeriesLabels.resize(n + 1);
        w.SeriesValues.resize(n + 1);
        w.SeriesTypes[n - 1] = 5;
        w.SeriesColors[n - 1] = g.DisplaySensorColor.value(k);
        w.SeriesAxes[n - 1] = g.DisplaySensorAxis.value(k);
        w.SeriesLabels[n] = label;
        if (w.request.gPeriodIndex == SixHourPeriod)
            stepLine(w, n, g.DisplaySensorField.value(k), d.SensorIndex);
        else
            onTimeBars(w, n, g.DisplaySensorField.value(k));
    }
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("Y Axis Data Completed, SomeData=") + BoolText(w.HaveRows));
}

} // namespace groupchart
