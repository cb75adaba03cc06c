// The group chart's data points from the statistics pass's read.
#include "web/charts/groupchartshared.h"

#include "core/plugincontext.h"
#include "platform/database/catalog.h"
#include "platform/database/integerfold.h"
#include "web/charts/groupchartwork.h"
#include "web/trends/trendrequest.h"

namespace groupchart {

namespace {

// The chart reads raw rows: no aggregate, or None outside the profiles
// (which never fold).
bool rawRows(const TrendRequest &t)
{
    return t.gAggregate.isEmpty() || t.gAggregate == QLatin1String("None");
}

QString pointsKey(const QString &database, const QString &table, const QString &date, const TrendRequest &t,
                  const QVariantList &binds, const Placement &at)
{
    // The separator is a control character, so the window's part and the placement's part cannot
    // run into each other. Both sides build the key here; a difference in table, date column,
    // buckets, bounds or placement makes the strings differ and the points are refused.
    return dbaccess::WindowReadKey(database, table, date, t.BucketExpression, binds) + QChar(0x1f) + at.key();
}

} // namespace

PassPoints::PassPoints(PluginContext &ctx, const TrendRequest &request, const QString &database,
                       const QString &configuredTable, const QString &table, const QString &date,
                       const QStringList &columns, const QList<int> &groupSlots, const QVariantList &binds)
    : m_ctx(ctx)
{
    const SettingsVars &s = ctx.settings;
    const TrendRequest &t = request;
    // Each early return leaves m_rows unset, which is what wanted() reports. The bounds must be
    // two, and columns and groupSlots must pair up one to one.
    if (!t.ChartFollows || t.gPeriodIndex == trends::ForecastPeriod || !rawRows(t) || binds.size() != 2
        || database != s.Database || configuredTable != s.TemperatureTable || columns.size() != groupSlots.size())
        return;
    const std::optional<Placement> at = FoldedPlacement(ctx, t);
    if (!at)
        return;
    const TrendGroup &g = t.group;
    // The chart's rule for the sensor table: a member's zeros are left out
    // where it says so, whatever its type.
    std::vector<unsigned char> skipZero;
    // Kept in the order of the columns, since the fold applies entry n to value column n.
    for (const int slot : groupSlots)
        skipZero.push_back(g.DisplaySensorExZero.value(slot) ? 1 : 0);
    m_handed = std::make_shared<trends::HandedPoints>();
    m_handed->key = pointsKey(database, table, date, t, binds, *at);
    m_handed->groupSlots = groupSlots;
    m_handed->columns = columns;
    m_rows = std::make_unique<SourceRows>();
    m_rows->fold(*at, std::move(skipZero));
    m_hours = std::make_unique<LocalHours>();
}

PassPoints::~PassPoints() = default;

// Call it just while wanted() is true: neither pointer is checked here.
void PassPoints::add(const dbaccess::RowView &row)
{
    m_rows->add(row, *m_hours);
}

void PassPoints::handOver(TrendRequest &request, qint64 newestId)
{
    if (!wanted())
        return;
    // Because the ID was asked before the read, a row arriving during the read makes the table's
    // newest ID higher than this one, and TakePassPoints turns the points down.
    m_handed->newestId = newestId;
    m_handed->rowsRewritten = m_ctx.database.RowsRewritten;
    m_handed->readAt = m_ctx.now();
    // Copies the folded points, so it has to come before m_rows is released. After that wanted()
    // is false and a second call does nothing.
    m_handed->fold = m_rows->points();
    request.ChartPoints = std::move(m_handed);
    m_rows.reset();
}

std::optional<SourceRows> TakePassPoints(Work &w, const SourceSeries &src, dbaccess::Session &s,
                                         const QList<dbaccess::ColumnInfo> &stored)
{
    // Moved out before any check, so points refused once are not offered to a second attempt.
    const std::shared_ptr<const trends::HandedPoints> handed = std::move(w.request.ChartPoints);
    w.request.ChartPoints.reset();
    const std::optional<Placement> at = w.placementBeforeRows();
    if (!handed || &src != &w.main || src.keepsClosedBuckets || !at || src.binds.size() != 2
        || handed->key != pointsKey(w.ctx.settings.Database, src.table, src.dateName, w.request, src.binds, *at))
        return std::nullopt;
    const QDateTime now = w.ctx.now();
    // Points are good for less than a minute: 59 seconds pass, 60 do not. A read time later than
    // now, as after the clock was set back, is refused too.
    if (handed->rowsRewritten != w.ctx.database.RowsRewritten || !(handed->readAt <= now)
        || handed->readAt.secsTo(now) >= 60)
        return std::nullopt;
    std::vector<int> picked;
    for (int n = 0; n < src.count(); ++n) {
        // Members count from 1 and slots from 0. With groupSlots {0, 2}, member 3 is slot 2 and
        // gives k = 1, the second folded column.
        const int k = int(handed->groupSlots.indexOf(src.members.value(n) - 1));
        const auto column = dbaccess::Catalog::findIn(stored, src.columns.at(n), Qt::CaseInsensitive);
        // The zero rule must match as well, because zeros left out during the fold cannot be
        // brought back. One series that does not fit refuses the whole set.
        if (k < 0 || !column || handed->columns.at(k) != column->name
            || handed->fold.skipZero().at(size_t(k)) != (src.exZero.value(n) ? 1 : 0))
            return std::nullopt;
        picked.push_back(k);
    }
    // Rows that came since the read are the window's too.
    const auto id = dbaccess::Catalog::findIn(stored, QStringLiteral("ID"), Qt::CaseInsensitive);
    if (!id)
        return std::nullopt;
    const std::optional<QVariant> newest = s.scalar(QStringLiteral("SELECT MAX(%1) FROM %2")
                                                        .arg(dbaccess::Dialect::quote(id->name),
                                                             dbaccess::Dialect::quote(src.table)));
    // An empty table has no highest ID and counts as 0, so the reader must hand over 0 for it too.
    if ((newest && !newest->isNull() ? newest->toLongLong() : 0) != handed->newestId)
        return std::nullopt;
    // Picks the folded columns in the order of the chart's series, leaving out those the chart
    // does not show.
    return SourceRows::fromFold(*at, handed->fold.pick(picked));
}

} // namespace groupchart
