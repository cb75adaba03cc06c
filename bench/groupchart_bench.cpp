// The group chart of a year: 8 sensors, 5-minute rows for 365 days (105,120
// rows of 8 values, about 840,000 values read and averaged by the database
// into daily buckets) on SQLite, drawn as the Year chart with aggregate Avg.
// Goals: the first DrawCDChart no slower than rrdtool; the page's timed
// redraw (every 60 s) under 10 ms. Reported apart:
//   BM_DrawCDChart      the whole routine, JPEG written, nothing kept from
//                       an earlier drawing, on a table without an index on
//                       its date;
//   BM_DrawCDChartIndexed the same with the date index the service's own
//                       tables have (the database then finds the window
//                       through it);
//   BM_Redraw           the same drawing again: the closed buckets from
//                       memory, only the open bucket read;
//   BM_RedrawRows       the redraw on a component that draws nothing;
//   BM_Queries          its query stage alone: the series chosen and the
//                       bucketed query run, its 365 rows read;
//   BM_QueryAndRows     the same routine on a component that draws nothing
//                       (queries, bucketing, value rows, axes);
//   BM_DrawOnly         the drawing and encoding of the same chart alone;
//   BM_RrdtoolGraph     rrdtool drawing the same data, loaded once into an
//                       RRD, at the same size (PNG: rrdtool writes no JPEG),
//                       run through QProcess; skipped without rrdtool. What
//                       is compared: rrdtool reads 365 daily averages per
//                       sensor that its RRD consolidated when the rows were
//                       loaded, and starts a process each time; the chart
//                       reads the 105,120 rows of 8 values from SQLite and
//                       averages them itself, in the service's process.

#include "platform/chart/painterchart.h"
#include "platform/chart/recordingchart.h"
#include "web/charts/groupchart.h"
#include "web/charts/groupchartwork.h"
#include "yearchart.h"

#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

// Every round a first draw: no kept buckets.
void drawFirst(benchmark::State &state, YearChart &y)
{
    y.ctx.chart = ChartState();
    for (auto _ : state) {
        y.resetRanges();
        y.ctx.chart.closedBuckets.clear();
        if (!DrawCDChart(y.ctx, y.trend, QStringLiteral("Avg"), 100))
            state.SkipWithError("DrawCDChart gave false");
    }
}

void BM_DrawCDChart(benchmark::State &state)
{
    drawFirst(state, fixture());
}
BENCHMARK(BM_DrawCDChart)->Unit(benchmark::kMillisecond);

// The sensor tables the service makes have an index on their date, which
// the open bucket's query uses; the first draw reads the whole year either
// way. Made for the redraws and BM_DrawCDChartIndexed only, so the other
// figures stay comparable.
struct DateIndex
{
    YearChart &y;
    void exec(const QString &sql)
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(y.ctx.settings.Database, false));
        s.exec(sql);
    }
    explicit DateIndex(YearChart &chart) : y(chart)
    {
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"IX_Redraw\" ON \"Temperature\" (\"SampleDate\")"));
    }
    ~DateIndex() { exec(QStringLiteral("DROP INDEX IF EXISTS \"IX_Redraw\"")); }
};

void BM_DrawCDChartIndexed(benchmark::State &state)
{
    YearChart &y = fixture();
    DateIndex index(y);
    drawFirst(state, y);
}
BENCHMARK(BM_DrawCDChartIndexed)->Unit(benchmark::kMillisecond);

void BM_Redraw(benchmark::State &state)
{
    YearChart &y = fixture();
    DateIndex index(y);
    y.ctx.chart = ChartState();
    DrawCDChart(y.ctx, y.trend, QStringLiteral("Avg"), 100);
    const int reads = y.ctx.chart.closedBuckets.fullReads();
    for (auto _ : state) {
        y.resetRanges();
        if (!DrawCDChart(y.ctx, y.trend, QStringLiteral("Avg"), 100))
            state.SkipWithError("DrawCDChart gave false");
    }
    if (y.ctx.chart.closedBuckets.fullReads() != reads)
        state.SkipWithError("a redraw read the whole window");
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

void BM_RedrawRows(benchmark::State &state)
{
    YearChart &y = fixture();
    DateIndex index(y);
    y.ctx.chart = ChartState();
    auto record = std::make_shared<chart::ChartRecord>();
    y.ctx.chart.ChartApi = [record](PluginContext &) { return std::make_unique<chart::RecordingChartApi>(record); };
    DrawCDChart(y.ctx, y.trend, QStringLiteral("Avg"), 100);
    for (auto _ : state) {
        y.resetRanges();
        record->calls.clear();
        record->dataSets.clear();
        if (!DrawCDChart(y.ctx, y.trend, QStringLiteral("Avg"), 100))
            state.SkipWithError("DrawCDChart gave false");
    }
    y.ctx.chart = ChartState();
}
BENCHMARK(BM_RedrawRows)->Unit(benchmark::kMillisecond);

void BM_Queries(benchmark::State &state)
{
    YearChart &y = fixture();
    qsizetype rows = 0;
    for (auto _ : state) {
        y.ctx.chart.closedBuckets.clear();
        groupchart::Work w(y.ctx, y.trend);
        groupchart::SetUpWork(w, QStringLiteral("Avg"), 100);
        groupchart::SelectSeries(w);
        groupchart::RunQueries(w);
        rows = w.main.rows ? w.main.rows->size() : 0;
    }
    if (rows == 0)
        state.SkipWithError("the query gave no rows");
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Queries)->Unit(benchmark::kMillisecond);

void BM_QueryAndRows(benchmark::State &state)
{
    YearChart &y = fixture();
    auto record = std::make_shared<chart::ChartRecord>();
    y.ctx.chart.ChartApi = [record](PluginContext &) { return std::make_unique<chart::RecordingChartApi>(record); };
    for (auto _ : state) {
        y.resetRanges();
        y.ctx.chart.closedBuckets.clear();
        record->calls.clear();
        record->dataSets.clear();
        if (!DrawCDChart(y.ctx, y.trend, QStringLiteral("Avg"), 100))
            state.SkipWithError("DrawCDChart gave false");
    }
    y.ctx.chart = ChartState();
    state.counters["points"] = double(record->dataSets.empty() ? 0 : record->dataSets.front().values.size());
}
BENCHMARK(BM_QueryAndRows)->Unit(benchmark::kMillisecond);

void BM_DrawOnly(benchmark::State &state)
{
    YearChart &y = fixture();
    const int points = y.trend.gDataPoints + 1;
    for (auto _ : state) {
        chart::PainterChart c(kWidth, kHeight, y.dir.filePath(QStringLiteral("HTML/Vorl")));
        c.setBackground(14540253, 0, 1);
        c.setPlotArea(55, 45, 560, 220, 0xFFFFFF, -1, -1, 14540253, -1);
        c.addLegend(55, 10, false, QString(), 8)->setBackground(chart::ChartApi::Transparent);
        c.yaxis()->setLinearScale(0, 40, 0);
        QStringList labels(points);
        for (int m = 0; m < 12; ++m)
            labels[m * points / 12] = QString::number(m + 1);
        c.XAxis()->setLabels(labels);
        for (int k = 0; k < kSensors; ++k) {
            chart::Values v(points);
            for (int i = 0; i < points; ++i)
                v[i] = YearChart::value(i * 288 + 144, k) / 100.0;
            c.addLineLayer2()->addDataSet(v, 0x101010 * (k + 3), QStringLiteral("Room Sensor%1").arg(k + 1))->setLineWidth(2);
        }
        c.makeChart(y.dir.filePath(QStringLiteral("HTML/Vorl/drawonly.jpg")));
    }
}
BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond);

// The RRD of the same rows, made once: 8 gauges, 5-minute step, daily
// averages for a year.
QString rrdFile()
{
    static QString file;
    if (!file.isEmpty())
        return file;
    YearChart &y = fixture();
    const QString path = y.dir.filePath(QStringLiteral("year.rrd"));
    const qint64 start = y.first.toSecsSinceEpoch() - 300;
    QStringList create{QStringLiteral("create"), path, QStringLiteral("--start"), QString::number(start),
                       QStringLiteral("--step"), QStringLiteral("300")};
    for (int k = 1; k <= kSensors; ++k)
        create << QStringLiteral("DS:r%1:GAUGE:600:U:U").arg(k);
    create << QStringLiteral("RRA:AVERAGE:0.5:288:400");
    if (QProcess::execute(QStringLiteral("rrdtool"), create) != 0)
        return QString();
    for (int i = 0; i < kRows;) {
        QStringList update{QStringLiteral("update"), path};
        for (int n = 0; n < 2000 && i < kRows; ++n, ++i) {
            QString v = QString::number(y.first.toSecsSinceEpoch() + qint64(i) * 300);
            for (int k = 0; k < kSensors; ++k)
                v += QLatin1Char(':') + QString::number(YearChart::value(i, k) / 100.0);
            update << v;
        }
        if (QProcess::execute(QStringLiteral("rrdtool"), update) != 0)
            return QString();
    }
    file = path;
    return file;
}

void BM_RrdtoolGraph(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rrdtool")).isEmpty()) {
        state.SkipWithError("rrdtool not installed (Debian package rrdtool): its side is skipped");
        return;
    }
    const QString rrd = rrdFile();
    if (rrd.isEmpty()) {
        state.SkipWithError("rrdtool could not load the data");
        return;
    }
    YearChart &y = fixture();
    QStringList args{QStringLiteral("graph"), y.dir.filePath(QStringLiteral("year.png")),
                     QStringLiteral("--start"), QString::number(y.first.toSecsSinceEpoch()),
                     QStringLiteral("--end"), QString::number(y.trend.gQueryEndDate.toSecsSinceEpoch()),
                     QStringLiteral("--full-size-mode"), QStringLiteral("--width"),
                     QString::number(kWidth), QStringLiteral("--height"), QString::number(kHeight)};
    for (int k = 1; k <= kSensors; ++k) {
        args << QStringLiteral("DEF:r%1=%2:r%1:AVERAGE").arg(k).arg(rrd)
             << QStringLiteral("LINE2:r%1#%2:Room Sensor%1").arg(k).arg(0x101010 * (k + 2), 6, 16, QLatin1Char('0'));
    }
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("rrdtool"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            state.SkipWithError("rrdtool graph failed");
    }
}
BENCHMARK(BM_RrdtoolGraph)->Unit(benchmark::kMillisecond);

} // namespace
