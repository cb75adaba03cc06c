// Group chart, first stage: the working data, the axis title of every chart
// type, the series chosen from the group and the include flags, one query per
// source (main sensor table, forecast table, sprinkler table), run with one
// repair and retry, and the time-axis title.
#include "web/charts/groupchartwork.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/bucketfold.h"
#include "platform/database/catalog.h"
#include "web/charts/groupchartshared.h"
#include "web/trends/fixtable.h"
#include "web/trends/periods.h"
#include "web/trends/trendgroups.h"

namespace groupchart {

namespace {

const QString kSprinklerTable = QStringLiteral("tblSprinklers");

// SetUpWork asks for a title for each type from 0 to 21. Type 21 has no case of its own and gets
// the default, so a new type needs a case here as well as a higher Types.
QString typeTitle(const SettingsVars &s, int type)
{
    // Either metric flag is enough for Celsius; Fahrenheit needs both to be off.
    const QString degrees = s.metricTemp || s.metricInTemp ? QStringLiteral("Degrees C") : QStringLiteral("Degrees F");
    switch (type) {
    case 0:
    case 12:
    case 14:
        return degrees;
    case 1:
        return s.metricWind == 1 ? QStringLiteral("Wind KM/H")
                                 : s.metricWind == 2 ? QStringLiteral("Wind Knots") : QStringLiteral("Wind MPH");
    case 2:
        return QStringLiteral("% Humidity");
    case 3:
        return s.metricBaro ? QStringLiteral("mbar") : QStringLiteral("inHg");
    case 4:
        return s.metricRain ? QStringLiteral("Rain mm") : QStringLiteral("Rain in");
    case 5:
        return QStringLiteral("~");
    case 6:
        return QStringLiteral("ft");
    case 7:
        return QStringLiteral("Index");
    case 8:
    case 9:
    case 10:
    case 11:
        // Types 8 to 11 map to entries 0 to 3 of the user's labels, so type 10 reads entry 2.
        return s.UserDefinedLabel.value(type - 8);
    case 13:
        return QStringLiteral("Voltage");
    case 15:
        return QStringLiteral("Moisture");
    case 16:
        return QStringLiteral("Minutes");
    case 17:
        return s.metricRain ? QStringLiteral("Liters") : QStringLiteral("Gallons");
    case 18:
        return QStringLiteral("Rate per Hr");
    case 19:
        return QStringLiteral("Rate per Day");
    case 20:
        return QStringLiteral("Wattage per Day");
    default:
        return QStringLiteral("Degrees");
    }
}

// Tells profile periods by the ending of their name: "Hourly" passes, "Day" does not, and the test
// is case-sensitive. The answer turns the aggregate None into Avg, keeps closed buckets from being
// reused and leaves the date out of the chart title, so renaming a period can change all three.
bool isProfile(const TrendRequest &request)
{
    return request.gPeriodName.endsWith(QLatin1String("ly"));
}

// The label does more than name the line: SelectSeries derives the key of the member's include
// flag from it. A change of its format therefore also changes which flag is looked up.
QString memberLabel(PluginContext &ctx, const TrendRequest &request, int k)
{
    const TrendGroup &g = request.group;
    if (ctx.web.gTouchscreenClient || ctx.settings.ShowOnlyDeviceName)
        return g.DisplaySensorName.value(k);
    return g.DisplaySensorLocation.value(k) + QLatin1Char(' ') + g.DisplaySensorName.value(k);
}

// Appends to seven parallel lists, where entry n describes one series. They must grow together,
// because later steps use one index for all of them. The member is the 1-based group position,
// which also names the result column in buildQuery and leads back to the group slot in
// TakePassPoints.
void addSeries(SourceSeries &src, int member, const QString &column, const QString &label, qint32 color, int axis,
               int type, bool exZero)
{
    src.columns << column;
    src.labels << label;
    src.colors << color;
    src.axes << axis;
    src.types << type;
    src.members << member;
    src.exZero << exZero;
}

// Lines the series up as main, forecast, sprinkler. Labels carry the date header at index 0 and so
// run one ahead of the other lists: with two main series and one forecast series, the forecast
// label is at 3 and its type at 2. Types, colors and axes are appended without being cleared, so a
// Work is joined once.
void joinLists(Work &w)
{
    w.SeriesLabels.clear();
    // The header follows the forecast table's date column where forecast series come without any
    // main series; any other mix uses the configured date field.
    w.SeriesLabels << (w.main.count() == 0 && w.forecast.count() > 0 ? QStringLiteral("Time")
                                                                      : w.ctx.settings.DateFieldName);
    for (const SourceSeries *src : {&w.main, &w.forecast, &w.sprinkler}) {
        w.SeriesLabels << src->labels;
        w.SeriesTypes << src->types;
        w.SeriesColors << src->colors;
        w.SeriesAxes << src->axes;
    }
    w.MainSeriesCount = w.main.count();
    w.ForecastSeriesCount = w.forecast.count();
    w.SprinklerSeriesCount = w.sprinkler.count();
}

} // namespace

dbaccess::Session &Work::sensor()
{
    // The main and sprinkler sources share this session. The Work owns it, so the returned
    // reference must not outlast the Work.
    if (!sensorSession)
        sensorSession = std::make_unique<dbaccess::Session>(vorlanta::db::SensorDatabase(ctx));
    return *sensorSession;
}

int MemberCount(const TrendGroup &g)
{
    // The smaller of the two counts keeps a loop over the members inside the group's lists even if
    // the stored count is larger. SelectSeries instead throws in that case.
    return std::min<int>(g.DisplaySensorCount, g.size());
}

void CheckIndex(qint64 i, qint64 size)
{
    if (i < 0 || i >= size)
        throw VbError(VbError::SubscriptOutOfRange);
}

void SetUpWork(Work &w, const QString &aggregate, float valueScale)
{
    PluginContext &ctx = w.ctx;
    w.ValueScale = valueScale;
    // For the two line styles the ranges start reversed, the maximum at -999999 and the minimum at
    // 999999, so comparing an ordinary value with them moves both. Other styles start at 0.
    w.TrackRanges = w.request.gGraphStyle == QLatin1String("Line") || w.request.gGraphStyle == QLatin1String("LinSel");
    for (auto &row : w.TypeAxisMax)
        row.fill(w.TrackRanges ? NoMax : 0);
    for (auto &row : w.TypeAxisMin)
        row.fill(w.TrackRanges ? NoMin : 0);
    // The aggregate reaches SQL as a function name: only the known ones pass.
    w.Aggregate = trends::CheckedAggregate(ctx, aggregate);
    // None means raw rows, except for a profile, whose buckets fold many days and need some
    // aggregate. An empty Aggregate is what RunQueries takes as "do not group".
    if (w.Aggregate == QLatin1String("None"))
        w.Aggregate = isProfile(w.request) ? QStringLiteral("Avg") : QString();
    for (int t = 0; t < Types; ++t)
        w.TypeTitle[t] = typeTitle(ctx.settings, t);
    w.TypeSide.fill(-10);
}

// Sorts the members by the database and table they are stored in. On/off members (types 5 and 12)
// found in the main or forecast table are passed over there; the last two branches see just
// members of other tables.
void SelectSeries(Work &w)
{
    PluginContext &ctx = w.ctx;
    const SettingsVars &s = ctx.settings;
    const TrendGroup &g = w.request.group;
    if (s.DebugLog)
        LogDebug(ctx, QStringLiteral("SensorCount=") + QString::number(g.DisplaySensorCount));
    w.main.table = s.TemperatureTable;
    w.main.dateColumn = s.DateFieldName;
    w.forecast.table = s.ForecastTable;
    w.forecast.dateColumn = QStringLiteral("Time");
    w.sprinkler.table = kSprinklerTable;
    w.sprinkler.dateColumn = s.DateFieldName;
    for (int i = 1; i <= g.DisplaySensorCount; ++i) {
        const int k = i - 1;
        CheckIndex(k, g.size());
        const int t = g.DisplaySensorType.value(k);
        const int axis = g.DisplaySensorAxis.value(k);
        // Type and axis index the fixed arrays of the Work, so a stored value out of range ends
        // the drawing here and not as a stray access later.
        CheckIndex(t, Types);
        CheckIndex(axis, Axes);
        const QString column = g.DisplaySensorField.value(k);
        const QString label = memberLabel(ctx, w.request, k);
        const QString database = g.DisplaySensorDatabase.value(k);
        const QString table = g.DisplaySensorTable.value(k);
        const qint32 color = g.DisplaySensorColor.value(k);
        const bool exZero = g.DisplaySensorExZero.value(k);
        // Evaluated on call, so the flag is read just for members that passed the tests before it.
        // Any non-empty flag text includes the member.
        auto included = [&] { return !trends::ReadAspFlag(ctx, trends::AspKeyOfLabel(label, false)).isEmpty(); };
        if (database == s.Database && table == s.TemperatureTable) {
            if (t != 5 && t != 12 && included())
                addSeries(w.main, i, column, label, color, axis, t, exZero);
        } else if (database == s.DatabaseName && table == s.ForecastTable) {
            // The forecast is matched against DatabaseName, a different setting from the Database
            // used for the other two sources. exZero is passed as false because emptyRows drops
            // forecast zeros regardless of it.
            if (t != 5 && t != 12 && included())
                addSeries(w.forecast, i, column, label, color, axis, t, false);
        } else if (database == s.Database && table == kSprinklerTable) {
            if (included()) {
                QString c = column;
                // With house code B, column B3 becomes S3. The check matters: QString::replace
                // with an empty search text would insert an S between all the characters.
                if (!s.SprinklerHouseCode.isEmpty())
                    c.replace(s.SprinklerHouseCode, QStringLiteral("S"));
                addSeries(w.sprinkler, i, c, label, color, axis, t, false);
            }
        } else if (t == 12) {
            ++w.ApartSeriesCount;
        } else if (t == 5) {
            w.DiscreteSeries << DiscreteProperty{column, qint16(i)};
        }
    }
    joinLists(w);
}

namespace {

// Anything other than Min and Max becomes AVG, so an aggregate newly allowed by CheckedAggregate
// would be averaged until it gets a branch here.
QString sqlAggregate(const QString &aggregate)
{
    if (aggregate == QLatin1String("Min"))
        return QStringLiteral("MIN");
    if (aggregate == QLatin1String("Max"))
        return QStringLiteral("MAX");
    return QStringLiteral("AVG");
}

// The whole hour of a moment, as the window bounds are written.
QVariant hourValue(const QDateTime &t)
{
    // A time of 14:37 is bound as 14:00. For the start this takes in the whole first hour; the end
    // bound is exclusive.
    return dbaccess::Dialect::dateValue(QDateTime(t.date(), QTime(t.time().hour(), 0)));
}

// Every name checked and quoted in its stored spelling; the rows come back
// ordered by StartDate, so the earliest row leads and a later row of the
// same data point wins on either database.
void buildQuery(Work &w, SourceSeries &src, dbaccess::Session &s, bool aggregated)
{
    dbaccess::Catalog catalog(s);
    const QString table = catalog.resolveTable(src.table);
    const QList<dbaccess::ColumnInfo> stored = catalog.columns(table);
    const QString dateName = vorlanta::db::ResolveColumns(stored, {src.dateColumn}).value(0);
    const QString date = dbaccess::Dialect::quote(dateName);
    const QStringList columns = vorlanta::db::ResolveColumns(stored, src.columns);
    const dbaccess::Dialect::BucketGrouping bucket = s.dialect().bucketGrouping(w.request.BucketExpression, dateName);
    const QString start = aggregated ? bucket.select : date;
    QStringList select{start + QStringLiteral(" AS \"StartDate\"")};
    QStringList nonZero;
    QStringList quoted;
    for (int n = 0; n < columns.size(); ++n) {
        const QString c = dbaccess::Dialect::quote(columns[n]);
        // Named after the group position, so two members showing the same column still get
        // different result names: members 2 and 5 become Q2 and Q5.
        const QString alias = dbaccess::Dialect::quote(QStringLiteral("Q%1").arg(src.members[n]));
        // Without an aggregate the function name is empty and the column just stands in
        // parentheses, so both kinds of query share one shape.
        select << (aggregated ? sqlAggregate(w.Aggregate) : QString()) + QLatin1Char('(') + c + QStringLiteral(") AS ") + alias;
        nonZero << c + QStringLiteral(" <> 0");
        quoted << c;
    }
    QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                  dbaccess::Dialect::quote(table);
    src.binds.clear();
    // Two binds are the later steps' sign of a time window. If the end lies before the start there
    // is none: the table is read whole, keeping rows in which every chosen column is non-zero, and
    // the empty binds switch off folding by group and closed buckets.
    if (w.request.gEndDate >= w.request.gStartDate) {
        sql += QStringLiteral(" WHERE %1 >= ? AND %1 < ?").arg(date);
        src.binds << hourValue(w.request.gStartDate) << hourValue(w.request.gQueryEndDate);
    } else {
        sql += QStringLiteral(" WHERE ") + nonZero.join(QStringLiteral(" AND "));
    }
    if (aggregated)
        sql += QStringLiteral(" GROUP BY ") + bucket.groupBy;
    src.sql = sql + QStringLiteral(" ORDER BY 1");
    src.grouped.reset();
    src.bucket = w.request.BucketExpression;
    src.dateName = dateName;
    if (aggregated && src.binds.size() == 2)
        src.grouped = dbaccess::GroupedQuery{dbaccess::Dialect::quote(table), date, bucket, quoted,
                                             QStringLiteral(" WHERE %1 >= ? AND %1 < ?").arg(date), src.binds,
                                             sqlAggregate(w.Aggregate), false};
    // From here on the source carries the table's stored spelling, which querySource and the
    // repair use. It is set after the configured name has been resolved above.
    src.table = table;
    // Profiles fold many days into one bucket: none of them closes.
    src.keepsClosedBuckets = aggregated && src.binds.size() == 2 && !isProfile(w.request);
}

// A source's rows, folded as they are read where the window allows it.
SourceRows emptyRows(const Work &w, const SourceSeries &src)
{
    SourceRows rows;
    // Without a known placement the rows are kept one by one, and the zero rules worked out below
    // are not applied at this stage.
    const std::optional<Placement> at = w.placementBeforeRows();
    if (!at)
        return rows;
    std::vector<unsigned char> skipZero(size_t(src.count()), 0);
    for (int n = 0; n < src.count(); ++n) {
        // The source is recognised by its address, so callers must pass the Work's own member and
        // not a copy. Forecast zeros are left out, main zeros where the member says so, and
        // sprinkler zeros stay.
        if (&src == &w.forecast)
            skipZero[size_t(n)] = 1;
        else if (&src == &w.main)
            skipZero[size_t(n)] = src.exZero.value(n) ? 1 : 0;
    }
    rows.fold(*at, std::move(skipZero));
    return rows;
}

SourceRows rowsOf(const Work &w, const SourceSeries &src, const QList<dbaccess::Row> &rows, LocalHours &hours)
{
    SourceRows out = emptyRows(w, src);
    for (const dbaccess::Row &row : rows)
        out.add(dbaccess::RowView(row), hours);
    return out;
}

// One attempt. A column the table lacks fails the query on either
// database (SQLite would read a quoted unknown name as a text).
SourceRows querySource(Work &w, const SourceSeries &src, dbaccess::Session &s)
{
    PluginContext &ctx = w.ctx;
    const QList<dbaccess::ColumnInfo> stored = dbaccess::Catalog(s).columns(src.table);
    for (const QString &c : src.columns) {
        if (!dbaccess::Catalog::findIn(stored, c, Qt::CaseInsensitive))
            throw platform::DatabaseError(platform::DatabaseError::Kind::MissingColumn,
                                          QStringLiteral("no such column: ") + c, QString(), c);
    }
    // Comes after the column check and before any read of the window. Points that no longer fit
    // give nullopt, and the ordinary query below runs.
    if (std::optional<SourceRows> taken = TakePassPoints(w, src, s, stored))
        return std::move(*taken);
    const auto id = dbaccess::Catalog::findIn(stored, QStringLiteral("ID"), Qt::CaseInsensitive);
    const auto date = dbaccess::Catalog::findIn(stored, src.dateColumn, Qt::CaseInsensitive);
    // Reusing closed buckets needs the ID to notice new rows and the date to place them. Without
    // either, or for raw rows, the result is streamed row by row into the fold and no list of rows
    // is built.
    if (!src.keepsClosedBuckets || !id || !date) {
        SourceRows rows = emptyRows(w, src);
        s.queryRows(src.sql, src.binds, [&](const dbaccess::RowView &row) { rows.add(row, w.hours); });
        return rows;
    }
    const dbaccess::ConnectionSpec &db = s.spec();
    // The SQL holds placeholders, not the bounds, so drawings of a moving window share one key as
    // long as connection, table, columns and grouping stay the same.
    const QString key = QStringLiteral("%1|%2|%3|%4\n").arg(int(db.provider)).arg(db.host).arg(db.port).arg(db.database)
                        + src.sql;
    const QString table = dbaccess::Dialect::quote(src.table);
    const QString idName = dbaccess::Dialect::quote(id->name);
    ClosedBuckets::Source source;
    // Tries the quickest way first: a fold by date bucket, then a fold of the grouped parts, then
    // the SQL itself. Each fold answers nullopt where it does not apply, so all three must yield
    // the same rows for the bounds given.
    source.read = [&](const QVariant &start, const QVariant &end) {
        if (src.grouped) {
            dbaccess::GroupedQuery q = *src.grouped;
            q.binds = {start, end};
            // This form takes table and date by their stored names, while the grouped parts hold
            // them already quoted.
            const dbaccess::DateBucketQuery plain{src.table, src.dateName, q.terms, start, end, q.aggregate, q.skipZero,
                                                  src.bucket};
            if (std::optional<QList<dbaccess::Row>> folded = dbaccess::FoldDateBuckets(s, plain))
                return *folded;
            if (std::optional<QList<dbaccess::Row>> folded = dbaccess::FoldGroupedRows(s, q))
                return *folded;
        }
        return s.query(src.sql, {start, end});
    };
    source.highestId = [&] {
        return s.query(QStringLiteral("SELECT MAX(%1) FROM %2").arg(idName, table)).value(0).value(0);
    };
    // Through the ID's index only (a MIN over the date would walk the date
    // index): the rows since the last drawing are few, or too many to look at.
    source.earliestAfter = [&](const QVariant &after) {
        constexpr int kMost = 1000;
        // Asks for one row more than the limit: 1000 rows back means all were seen, 1001 means
        // there are too many.
        const QList<dbaccess::Row> added = s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
                                                       .arg(dbaccess::Dialect::quote(date->name), table, idName)
                                                       .arg(kMost + 1),
                                                   {after});
        // Too many new rows to inspect are reported as reaching back to 1900, as if they could
        // touch any bucket.
        if (added.size() > kMost)
            return dbaccess::Dialect::dateValue(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        // Stays null when no row was added or none of the added rows has a date.
        QVariant earliest;
        for (const dbaccess::Row &r : added) {
            const QVariant v = r.value(0);
            // Compared as parsed times, since a stored date may come back as text. The null test
            // has to stand before the comparison for the first dated row.
            if (!v.isNull() && (earliest.isNull() || dbaccess::Dialect::toDateTime(v) < dbaccess::Dialect::toDateTime(earliest)))
                earliest = v;
        }
        return earliest;
    };
    // Both binds exist here, because keepsClosedBuckets is set just for windows with two bounds.
    return rowsOf(w, src, ctx.chart.closedBuckets.rows(key, src.binds.at(0), src.binds.at(1), ctx.database.RowsRewritten, source),
                  w.hours);
}

// Runs a source's query; on a failure notes it for each of its columns
// (FixTable) and runs it once more. A second failure leaves the source without rows.
void runSource(Work &w, SourceSeries &src, dbaccess::Session &s)
{
    try {
        src.rows = querySource(w, src, s);
        return;
    } catch (const std::exception &e) {
        // Every column is handed over, whichever one caused the failure, since the exception may
        // concern the query as a whole.
        for (const QString &column : std::as_const(src.columns))
            FixTable(w.ctx, s, src.table, column, e);
    }
    try {
        // The second attempt runs the same SQL; it is not rebuilt after the repair. The table's
        // columns are looked up again, so a column added by FixTable can now be found.
        src.rows = querySource(w, src, s);
    } catch (const std::exception &) {
        // Unset rows count as no rows in RunQueries. SourceDropped is what tells a failed source
        // from one that is merely empty.
        src.rows.reset(); // dropped without a message of its own
        w.SourceDropped = true;
    }
}

} // namespace

// Builds all statements before running any, so the debug log shows them even if a source fails. An
// empty sql marks a source that takes no part.
void RunQueries(Work &w)
{
    PluginContext &ctx = w.ctx;
    w.SeriesChosen = w.main.count() + w.forecast.count() + w.sprinkler.count() > 0;
    const bool anything = w.SeriesChosen || w.ApartSeriesCount > 0;
    if (ctx.settings.UseForecast && w.forecast.count() > 0)
        w.forecastSession = std::make_unique<dbaccess::Session>(vorlanta::db::ForecastDatabase(ctx));
    if (anything) {
        if (w.main.count() > 0)
            buildQuery(w, w.main, w.sensor(), !w.Aggregate.isEmpty());
        // Without a session the forecast sql stays empty, and that is what makes the dereference
        // of forecastSession further down valid. Forecast and sprinkler rows are read raw,
        // whatever the aggregate.
        if (w.forecast.count() > 0 && w.forecastSession)
            buildQuery(w, w.forecast, *w.forecastSession, false);
        if (w.sprinkler.count() > 0)
            buildQuery(w, w.sprinkler, w.sensor(), false);
    }
    if (ctx.settings.DebugLog) {
        LogDebug(ctx, QStringLiteral("Chart SQL=") + w.main.sql);
        LogDebug(ctx, QStringLiteral("Chart SQL2=") + w.forecast.sql);
        LogDebug(ctx, QStringLiteral("Chart SQL3=") + w.sprinkler.sql);
    }
    w.HaveRows = false;
    if (!w.main.sql.isEmpty())
        runSource(w, w.main, w.sensor());
    if (!w.forecast.sql.isEmpty()) {
        runSource(w, w.forecast, *w.forecastSession);
        // True once the query succeeded, even if it returned no rows.
        w.ForecastOpen = w.forecast.rows.has_value();
    }
    if (!w.sprinkler.sql.isEmpty())
        runSource(w, w.sprinkler, w.sensor());
    for (const SourceSeries *src : {&w.main, &w.forecast, &w.sprinkler})
        w.HaveRows = w.HaveRows || (src->rows && !src->rows->isEmpty());

    w.ChartTitle = w.request.gPeriodDescriptions.value(w.request.gPeriodIndex);
    // A profile covers no single date, so its title is the period description alone.
    if (!isProfile(w.request))
        w.ChartTitle += QLatin1Char(' ') + trends::ShortDateText(ctx.trends.locale, w.request.gEndDate.date());
}

} // namespace groupchart
