#pragma once
// The group chart's share of the statistics pass's read. The trends page
// reads the sensor table's window once: where the group chart follows the
// pass and places its rows as they are read (raw rows of a period that
// starts at its start), the pass's read also folds the chart's data points
// of every analog column it reads and hands them on in the request; the
// chart takes the columns of its series from them instead of reading the
// window again, unless rows came or were rewritten since, a minute passed,
// or its window or data points differ.

#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "web/trends/pointfold.h"

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

struct PluginContext;
struct TrendRequest;

namespace groupchart {

class LocalHours;
struct SourceRows;
struct SourceSeries;
struct Work;

// The chart's side of the pass's read, made before the read.
class PassPoints
{
public:
    // `table` and `date` as stored, `columns` as stored with the group slot
    // of each, `binds` the window's bounds. Wanted only where the chart
    // will take them.
    PassPoints(PluginContext &ctx, const TrendRequest &request, const QString &database, const QString &configuredTable,
               const QString &table, const QString &date, const QStringList &columns, const QList<int> &groupSlots,
               const QVariantList &binds);
    ~PassPoints();
    bool wanted() const { return m_rows != nullptr; }
    // One row of the read: the date, then the columns.
    void add(const dbaccess::RowView &row);
    // After a read that handed every row: the points go to the request.
    // newestId: the table's newest ID, asked before the read.
    void handOver(TrendRequest &request, qint64 newestId);

private:
    PluginContext &m_ctx;
    std::shared_ptr<trends::HandedPoints> m_handed;
    std::unique_ptr<SourceRows> m_rows;
    std::unique_ptr<LocalHours> m_hours;
};

// The main source's rows from the pass's read of its window, when they
// still hold and hold every series; taken from the request either way.
// `stored`: the table's columns.
std::optional<SourceRows> TakePassPoints(Work &w, const SourceSeries &src, dbaccess::Session &s,
                                         const QList<dbaccess::ColumnInfo> &stored);

} // namespace groupchart
