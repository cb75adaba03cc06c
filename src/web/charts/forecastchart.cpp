// The forecast chart: the chosen series, one query over the period's window,
// a value row per series and the month labels, then the chart itself.
#include "web/charts/forecastchart.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "database/forecastlayout.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "web/charts/groupchartwork.h"
#include "web/trends/trendgroups.h"

#include <QLocale>
#include <cmath>

using chart::ChartApi;
using dbaccess::Dialect;

namespace {


// The two lists run in step: entry k of both belongs to value column k + 1 of the query's rows, as
// column 0 is the date.
struct ForecastSeries
{
    QStringList labels;
    QStringList columns; // the comparison table's R1..R14
};

// Label i belongs to column Ri by position, so the number comes from the full label list and not
// from the count of ticked ones: with only the second and ninth ticked, the columns are R2 and R9.
ForecastSeries chosenSeries(PluginContext &ctx, const TrendRequest &request)
{
    ForecastSeries out;
    const QStringList &labels = request.gForecastLabels;
    for (int i = 1; i <= forecast::ComparisonColumns; ++i) {
        const QString label = labels.value(i - 1);
        if (trends::ReadAspFlag(ctx, trends::AspKeyOfLabel(label, true)).isEmpty())
            continue;
        out.labels << label;
        out.columns << QLatin1String(forecast::ComparisonColumnPrefix) + QString::number(i);
    }
    return out;
}

// Cuts a window bound down to its whole hour, so 14:37 binds as 14:00. As a start this takes in
// the rows of that hour, as an end it leaves them out.
QVariant hourValue(const QDateTime &when)
{
    return Dialect::dateValue(QDateTime(when.date(), QTime(when.time().hour(), 0)));
}

QList<dbaccess::Row> readRows(PluginContext &ctx, const TrendRequest &request, dbaccess::Session &s,
                              const ForecastSeries &series)
{
    dbaccess::Catalog catalog(s);
    const QString table = catalog.resolveTable(QString::fromLatin1(forecast::ComparisonTable));
    const QList<dbaccess::ColumnInfo> stored = catalog.columns(table);
    QStringList columns{ctx.settings.DateFieldName};
    columns << series.columns;
    // Each name is replaced by its stored spelling before it goes into the SQL. One missing column
    // ends the whole drawing, not just its own series.
    for (QString &c : columns) {
        const auto found = dbaccess::Catalog::findIn(stored, c, Qt::CaseInsensitive);
        if (!found)
            throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                          QStringLiteral("Column %1 not found in %2").arg(c, table), QString(), c);
        c = found->name;
    }
    const QString date = Dialect::quote(columns.first());
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? AND %3 < ? ORDER BY %3")
                            .arg(Dialect::quotedList(columns), Dialect::quote(table), date);
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("DrawForecast SQL = ") + sql);
    return s.query(sql, {hourValue(request.gStartDate), hourValue(request.gQueryEndDate)});
}

// The value to draw, or none for a gap. A stored 2150 with divisor 100 gives 21.5. A zero divisor
// throws only once a real value is met, so a window of nothing but gaps passes.
std::optional<double> plotted(const QVariant &v, float divisor)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    const QString text = v.toString();
    if (text.isEmpty() || !IsNumeric(text))
        return std::nullopt;
    const float value = CSng(text);
    if (value == 0)
        return std::nullopt;
    if (divisor == 0)
        throw VbError(VbError::DivisionByZero);
    return double(value / divisor);
}

struct Rows
{
    QStringList labels;           // X labels, one per data point
    QList<chart::Values> values;  // one row per series
};

// The value rows and the month labels: a label marks the first row of each
// month after the first row's month (every gLabelStep months).
Rows fillRows(PluginContext &ctx, const TrendRequest &t, const QList<dbaccess::Row> &rows, int seriesCount, float divisor)
{
    const int points = t.gDataPoints;
    // Checked first because the count sizes the label list and every value row below.
    groupchart::CheckIndex(points, 1 << 15);
    // One place more than the data points, so buckets 0 to points all fit; places no row fills
    // stay gaps.
    Rows out{QStringList(points + 1), QList<chart::Values>(seriesCount, chart::Values(points + 1, ChartApi::NoValue))};
    const QDateTime first = t.gStartDate;
    const double size = t.gBucketSize.value(t.gPeriodIndex);
    const QString unitText = t.gBucketUnit.value(t.gPeriodIndex);
    const QChar unit = unitText.isEmpty() ? QChar(u'd') : unitText.at(0);
    const int step = t.gLabelStep.value(t.gPeriodIndex);
    // An entry missing from the list reads as 0 too and ends here, before the division in the
    // loop.
    if (size == 0)
        throw VbError(VbError::DivisionByZero);
    int nextMonth = -1;
    for (const dbaccess::Row &row : rows) {
        const QDateTime when = Dialect::toDateTime(row.value(0));
        if (!when.isValid())
            continue;
        // Set by the first row with a readable date. If that is in October, the first November row
        // gets the label 11; with a step of 2 the next label is then 1, in January.
        if (nextMonth < 0)
            nextMonth = when.addMonths(1).date().month();
        // Rounds down, not toward zero: with 7-day buckets, 20 days after the start is bucket 2,
        // and one day before it is bucket -1, where cutting off the fraction would give 0.
        const double whole = std::floor(double(groupchart::DateDiff(unit, first, when)) / size);
        // Tested while still a double, since converting a number too large for an int is
        // undefined.
        if (whole < std::numeric_limits<qint16>::min() || whole > std::numeric_limits<qint16>::max())
            throw VbError(VbError::Overflow);
        const int bucket = int(whole);
        groupchart::CheckIndex(bucket, points + 1);
        const int m = when.date().month();
        if (m == nextMonth) {
            out.labels[bucket] = QString::number(m);
            nextMonth = when.addMonths(step).date().month();
        }
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("Draw Forecast Date=%1, First date=%2, Index=%3, Data=%4")
                              .arg(GeneralDate(when), GeneralDate(first))
                              .arg(bucket)
                              .arg(row.value(1).toString()));
        for (int k = 0; k < seriesCount; ++k) {
            // Rows come in date order, so when several fall into one bucket the latest with a
            // value wins; a gap in a later row does not erase an earlier value.
            if (const std::optional<double> v = plotted(row.value(k + 1), divisor))
                out.values[k][bucket] = *v;
        }
    }
    return out;
}

// Sizes and font sizes come from lists with one entry per screen index. The data sets are added in
// the order of the chosen series, which is also the order of the value rows.
void drawChart(PluginContext &ctx, const TrendRequest &t, const ForecastSeries &series, const Rows &rows)
{
    const SettingsVars &set = ctx.settings;
    const int s = ctx.web.gScreenIndex;
    auto entry = [s](const QStringList &list) { return Val(list.value(s)); };
    const int width = int(entry(set.ClientChartOverallWidth));
    const int height = int(entry(set.ClientChartImageHeight));
    const qint32 border = CLng(Val(set.LineChartBorderColor));
    const std::unique_ptr<chart::ChartApi> api = ctx.chart.ChartApi(ctx);
    const std::unique_ptr<chart::XYChart> c = api->XYChart(width, height);
    c->setBackground(border, 0, 1);
    c->setPlotArea(set.LegendLeft, set.LegendHeight, int(entry(set.ClientChartWidth)),
                   int(entry(set.ClientChartHeight)), CLng(Val(set.LineChartCenterColor)), -1, -1, border, -1);
    c->addLegend(set.LegendLeft, 4, false, QString(), entry(set.ClientChartLegendSize))
        ->setBackground(ChartApi::Transparent);
    // Placed from the lower right corner: on an image of 600 by 300 the text is put at 480, 278.
    c->addText(width - 120, height - 22,
               QStringLiteral("Updated at ") + QLocale::c().toString(ctx.now().time(), QStringLiteral("h:mm AP")),
               QString(), entry(set.ClientChartUpdateTimeSize));
    c->yaxis()->setTitle(QStringLiteral("\"Degrees\""));
    c->XAxis()->setLabels(rows.labels);
    c->XAxis()->setTitle(t.gPeriodDescriptions.value(t.gPeriodIndex) + QStringLiteral(" (month)"));
    chart::Layer *layer = c->addLineLayer();
    layer->setLineWidth(1);
    for (int k = 0; k < series.labels.size(); ++k)
        layer->addDataSet(rows.values.at(k), -1, series.labels.at(k));
    c->makeChart(t.gChartImagePath);
}

} // namespace

// Runs the steps in order: choose the series, read their rows, sort them into buckets, draw. Every
// exception from these steps ends in the handler below, so the caller sees only true or false.
bool DrawCDForecast(PluginContext &ctx, const TrendRequest &request, const QString &, float divisor)
{
    try {
        dbaccess::Session session(vorlanta::db::SensorDatabase(ctx));
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("DrawForecast Sensor Count = %1").arg(forecast::ComparisonColumns));
        const ForecastSeries series = chosenSeries(ctx, request);
        const QList<dbaccess::Row> rows = readRows(ctx, request, session, series);
        if (rows.isEmpty())
            return false;
        // The rows are filled before drawChart is entered, so a row with an overflowing bucket
        // ends the call before a chart is begun.
        drawChart(ctx, request, series, fillRows(ctx, request, rows, int(series.labels.size()), divisor));
        return true;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" DrawCDForecast"), e);
        return false;
    }
}
