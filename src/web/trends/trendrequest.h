#pragma once
// One request of the trends page: the posted fields, the period, the loaded
// trend group, the page's chart file names and the value ranges of the
// statistics pass. The page builds one per request (Temperature_ASP) and
// passes it to the period and group routines, the statistics pass and the
// chart routines; nothing of it outlives the request.
//
// Dates are local wall-clock QDateTimes. A profile window (Daily, Weekly,
// Monthly, Yearly) is recognised by its start lying after its end.

#include "platform/database/dialect.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace dbaccess {
struct HandedWindow;
}
namespace trends {
struct HandedPoints;
}

namespace trends {

inline constexpr int PeriodCount = 15;
inline constexpr int ForecastPeriod = 14;
inline constexpr int ProfilePeriods = 4; // indexes 0..3
inline constexpr int ChartTypes = 22;    // chart types 0..21
inline constexpr int Axes = 3;           // 0 chosen by the chart, 1 left, 2 right
inline constexpr int DiscreteChartType = 5;
inline constexpr int ThermochronChartType = 12;
// gTypeMax / gTypeMin of a pair that has no value.
inline constexpr float NoTypeMax = -999999.0f;
inline constexpr float NoTypeMin = 999999.0f;
inline constexpr char ForecastCompareTable[] = "tblTemperatureForecast";
inline constexpr char IniFile[] = "Vorlanta.ini";

using TypeRange = std::array<std::array<float, Axes>, ChartTypes>;

} // namespace trends

// The slots of the loaded group, all of one size (DisplaySensorDevice.size()).
// DisplaySensorCount slots are in use; after a failed load it can be smaller.
struct TrendGroup
{
    QStringList DisplaySensorDevice;
    QList<qint16> DisplaySensorType; // chart type 0..21
    QStringList DisplaySensorField;  // column; own table for chart types 5 and 12
    QStringList DisplaySensorDatabase;
    QStringList DisplaySensorTable;
    QStringList DisplaySensorName;
    QStringList DisplaySensorLocation;
    QList<qint32> DisplaySensorColor; // RRGGBB
    QList<qint16> DisplaySensorAxis;  // 0, 1 or 2
    QList<bool> DisplaySensorExZero;
    qint16 DisplaySensorCount = 0;

    // `count` slots (at least one), keeping the lower slots' content.
    void resize(int count);
    // `count` empty slots.
    void reset(int count);
    int size() const { return int(DisplaySensorDevice.size()); }
};

// Axis limits of a group ([Scale]); texts, "" = automatic.
struct GroupScale
{
    QString Y1Min, Y1Max, Y2Min, Y2Max;
};

struct TrendRequest
{
    // --- request ---------------------------------------------------------
    bool gWideChart = false;
    qint16 gStatisticsColumns = 2;
    bool gChartItemsSelected = false;
    bool gHourGiven = false;
    bool gChartRedraw = false;
    // The count of reads not made (DatabaseOutageState::seen) as the
    // request began: a read given up since leaves the page without a word
    // on what it would have shown.
    quint64 ReadsNotMadeBefore = 0;
    QString gRequestedEnd; // the end text handed to ComputePeriod
    QString gEndDateText;  // the End box: "Now" on a first visit
    QString gPeriodName;
    QDateTime gStartDate;

    // --- period table, filled by every request ----------------------------
    QStringList gPeriodNames;
    QStringList gPeriodDescriptions;
    QList<qint16> gLabelCount;
    QList<qint16> gLabelStep;
    QList<qint16> gBucketSize;
    QStringList gBucketUnit;
    QStringList gUnitNames;
    QStringList gForecastLabels; // R1..R14

    // --- period state (ComputePeriod) -------------------------------------
    qint16 gPeriodIndex = 5;
    QDateTime gEndDate;       // end moment
    QString gEndDateString;   // its text: date, date and hour, or today
    // "End date not understood: <text>" when the End box could not be read
    // (the page then draws nothing); "" otherwise.
    QString gEndRefusal;
    dbaccess::BucketSpec BucketExpression; // SQL: dialect.bucketExpression(...)
    qint16 gDataPoints = 0;
    qint16 gGraphPixels = 0;
    qint16 gLegendCells = 0;
    qint16 gLegendStep = 0;
    qint16 gLegendFirst = 0;
    qint16 gLegendWrap = 0;
    qint16 gLegendOffset = 0;
    // Exclusive end of every SQL window of the page.
    QDateTime gQueryEndDate;

    // --- group -------------------------------------------------------------
    QString gGroupName;
    QString gAggregate;  // "Min", "Max", "Avg", "None" or ""
    QString gGraphStyle;
    TrendGroup group;
    // Axis limits of the group ([Scale]); texts, "" = automatic.
    QString Y1Min, Y1Max, Y2Min, Y2Max;

    // --- page --------------------------------------------------------------
    QString gImageBase = QStringLiteral("/");
    QString gTrendPageTitle;
    QString gChartPageURL;
    QString gChartImageURL;
    QString gChartPagePath;
    QString gChartImagePath;
    // The height of the chart image drawn for this request (it grows below
    // the plot when its legend needs the room); 0 when none was drawn.
    int ChartImageHeight = 0;
    // How the group chart's drawing for this request ended (DrawCDChart),
    // so the chart's place says why there is no chart: nothing ticked to
    // draw, ticked series without a row in the window, or a failure.
    enum class ChartEnd { NotDrawn, Drawn, NothingSelected, NoRows, Failed };
    ChartEnd ChartResult = ChartEnd::NotDrawn;
    bool gRowToggle = false;
    QString gRowClass;

    // --- statistics pass -----------------------------------------------------
    trends::TypeRange gTypeMax{};
    trends::TypeRange gTypeMin{};
    float gScaleMax = trends::NoTypeMax;
    float gScaleMin = trends::NoTypeMin;
    float gScaleRange = 0;
    float LocalMax = trends::NoTypeMax;
    float LocalMin = trends::NoTypeMin;
    // Windows of the sensor (or forecast) table that the statistics pass
    // read once and folded for the page's mini graphs too: the first strip
    // of such a window takes its folds (and removes them), unless rows came
    // or were rewritten since. One per table the pass read.
    std::vector<std::shared_ptr<const dbaccess::HandedWindow>> PageWindows;
    // The group chart follows the pass on this page: the pass's read of the
    // sensor table folds the chart's data points too (ChartPoints), which
    // the chart takes (and removes) instead of reading the window again.
    bool ChartFollows = false;
    std::shared_ptr<const trends::HandedPoints> ChartPoints;
};
