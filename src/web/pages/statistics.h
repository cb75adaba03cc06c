#pragma once
// The statistics pass of the trends page and its table: for every sensor of
// the loaded group the newest value and the average, minimum and maximum
// over the period window, read from the sensor (and forecast) tables. On the
// way it settles the per chart type and axis ranges gTypeMax / gTypeMin of
// the rows selected for the chart, which the group chart scales by, and the
// mini graphs' colour scale.
//
// On/off sensors are read from their own tables: Now is the device's state,
// Avg the number of "on" rows, Min and Max the shortest and longest on-time
// of one hour (periods up to 72Hour) or day.

#include <QList>
#include <QString>
#include <optional>

struct PluginContext;
struct TrendRequest;

// One table the pass reads: database name (a configured name), table and
// its date column.
struct DataSource
{
    QString database;
    QString table;
    QString dateColumn;
};

// How table labels and values are wrapped (TableFontColorSize).
struct TableLook
{
    QString open, close, sizeAttribute;
};

struct StatisticsRow
{
    QString Location;
    float RCur = 0, RAve = 0, RMin = 0, RMax = 0;
    // Whether RCur is a stored value, and whether the period held readings
    // for RAve, RMin and RMax: a value not found stays 0 above, but the
    // table shows no number for it (a 0.0 would read as a reading). An
    // on/off row shows its values all the same: no "on" row and no on-time
    // in a period without rows are true.
    bool hasNow = true;
    bool hasPeriodValues = true;
    QString FieldName;                // the column read; "Discrete" for on/off rows
    std::optional<qint32> DeviceType; // chart type; none for forecast rows
    qint32 DisplayOrder = 0;          // 20 minus the chart type
    QString Database;
    QString DataTable;
    qint32 Column = 0; // position in the two-block layout
    QString aspKey;    // chart key without the client address
};

using StatisticsTable = QList<StatisticsRow>;

// The sources of this page: the sensor table, and the forecast table when
// forecasts take part.
QList<DataSource> TrendDataSources(PluginContext &ctx);

// Runs the pass and answers the rows in table order. A source whose table
// is not there adds the "No Data Yet Available to Display" notice to the
// page buffer and has the sensor table created or completed; one whose read
// could not be made (NoteReadNotMade) leaves the page's busy notice.
StatisticsTable StatisticsPass(PluginContext &ctx, TrendRequest &request, const QList<DataSource> &sources);

// Appends the table (header, rows, mini graphs when shown) to the page
// buffer. A period without a reading for any row says so above the table.
void WriteStatisticsTable(PluginContext &ctx, TrendRequest &request, const StatisticsTable &rows, bool showChart,
                          const TableLook &look);

// What the page says above the table when the period held no reading.
QString NoPeriodDataText();

// Seconds as "0:05", "2:05", "1:02:05" (hours not limited to 23).
QString FormatTime(PluginContext &ctx, qint32 seconds);

// The include check box of a chart item: ticked only when its stored value,
// quotes removed, is "checked". A hidden field beside it (ShownBoxField)
// tells the post handler that the page showed this box: a box left unticked
// posts nothing, and neither does a box the page never showed.
QString IncludeCheckBox(PluginContext &ctx, const QString &aspKey);
// The name of the hidden field that comes with the include box of `aspKey`
// ("Shown Inc" + key; no box name holds a blank).
QString ShownBoxField(const QString &aspKey);
