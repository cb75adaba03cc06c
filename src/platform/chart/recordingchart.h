#pragma once
// A charting component that draws nothing and records every call, for tests
// of the chart routines: the calls in order as text ("yaxis.setLinearScale(
// 9, 33, 0)"), the data sets with their values, and the image paths. A call
// named in `refuse` ("chart.makeChart", "chart.XYChart" ...) throws
// ChartError, as a refusing component would.
//
// Objects are named chart, legend, yaxis, yAxis2, XAxis, layerN, datasetN
// and lineN (N from 1, counted over the whole record).
//
// Having no fonts, it answers the layout questions with fixed sizes: an
// axis is RecordedAxisThickness pixels thick, and the legend holds
// RecordedLegendPerRow entries a row, RecordedLegendRow pixels high.

#include "platform/chart/chartapi.h"

#include <QMap>
#include <memory>
#include <vector>

namespace chart {

inline constexpr int RecordedAxisThickness = 30;
inline constexpr int RecordedLegendPerRow = 5;
inline constexpr int RecordedLegendRow = 13;

struct RecordedDataSet
{
    int id = 0;      // datasetN
    int layer = 0;   // layerN
    QString layerKind; // "addLineLayer", "addLineLayer2" or "addarealayer"
    Values values;
    qint32 color = -1;
    QString name;
    int lineWidth = -1;
    int symbol = 0;
    int symbolSize = 0;
    bool useYAxis2 = false;
};

struct ChartRecord
{
    QStringList calls;
    std::vector<RecordedDataSet> dataSets;
    QStringList madeCharts;
    QMap<QString, QStringList> labels; // axis name -> its setLabels texts
    QStringList refuse;

    // Calls whose text starts with `prefix`.
    QStringList callsStartingWith(const QString &prefix) const;
    int count(const QString &prefix) const { return int(callsStartingWith(prefix).size()); }
    const RecordedDataSet *dataSet(const QString &name) const;
};

class RecordingChartApi : public ChartApi
{
public:
    explicit RecordingChartApi(std::shared_ptr<ChartRecord> record) : m_record(std::move(record)) {}
    std::unique_ptr<chart::XYChart> XYChart(int width, int height) override;

private:
    std::shared_ptr<ChartRecord> m_record;
};

// Text of a number as records show it: up to 7 significant digits.
QString recordNumber(double v);

} // namespace chart
