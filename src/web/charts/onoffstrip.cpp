// On/off strips. The strip walks the state changes of the window in date
// order and keeps two sums of seconds not yet drawn, one on and one off.
// Whenever a sum passes a whole column, the columns up to the change's own
// column are written as one run at level 0 or 256; whenever the two sums
// fill a column together, that column is written alone at its on-fraction,
// floored to a multiple of 16. The writers differ in image height on
// purpose (see the comments below): the page's look depends on it.
#include "web/charts/onoffstrip.h"
#include "web/charts/wallclock.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "web/framework/hostwebfiles.h"
#include "web/trends/fixtable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

qint32 add32(qint64 a, qint64 b)
{
    const qint64 v = a + b;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        throw VbError(VbError::Overflow);
    return qint32(v);
}

qint16 to16(qint64 v)
{
    if (v > std::numeric_limits<qint16>::max() || v < std::numeric_limits<qint16>::min())
        throw VbError(VbError::Overflow);
    return qint16(v);
}

// A state as a 16-bit whole number; integers as stored, other numbers
// rounded.
qint16 stateOf(const QVariant &v)
{
    if (v.isNull())
        throw VbError(VbError::TypeMismatch, QStringLiteral("Invalid use of Null"));
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return to16(v.toLongLong());
    return CInt(v.toDouble());
}

// One state change as the strip walks it.
struct Change
{
    qint64 seconds; // wall clock
    qint64 id;
    qint16 state;
};

// Row: date, state, ID.
Change changeOf(const dbaccess::Row &r)
{
    const std::optional<qint64> t = wallclock::secondsOf(r.value(0));
    if (!t)
        throw VbError(VbError::TypeMismatch, QStringLiteral("unreadable date ") + r.value(0).toString());
    return {*t, r.value(2).toLongLong(), stateOf(r.value(1))};
}

QVariant hourValue(const QDateTime &t)
{
    return dbaccess::Dialect::dateValue(QDateTime(t.date(), QTime(t.time().hour(), 0)));
}

class Strip
{
public:
    Strip(PluginContext &ctx, qint16 pixels, QString prefix, qint32 columnSeconds, const QDateTime &start)
        : m_ctx(ctx), m_pixels(pixels), ImagePrefix(std::move(prefix)), ColumnSeconds(columnSeconds),
          m_startSeconds(wallclock::seconds(start))
    {
    }

    // Takes the window's rows one by one in date order, then closes the
    // strip; "" when no row came.
    void add(const Change &c);
    QString finish();

private:
    void row(const Change &c);
    void DrawOn();
    void DrawOff();
    void drawOnStep();
    void drawOffStep();
    void image(const QString &level, qint64 width, const QString &height);

    PluginContext &m_ctx;
    const qint16 m_pixels; // the request's gGraphPixels
    const QString ImagePrefix;
    const qint32 ColumnSeconds;
    qint16 PriorState = 0;
    qint16 RowState = 0;
    qint32 OnTime = 0;
    qint32 OffTime = 0;
    qint32 Elapsed = 0;
    qint16 RowColumn = 0;
    qint64 ColumnsDrawn = 0;
    QString HeightText;
    QString StripHtml;
    qint64 m_startSeconds = 0;
    qint64 m_span = 0;
    bool m_started = false;
};

void Strip::add(const Change &c)
{
    const qint16 height = m_ctx.settings.MaxVerticalPixels;
    if (ColumnSeconds == 0)
        throw VbError(VbError::DivisionByZero);
    if (!m_started) {
        // The time before the first change counts as the opposite state.
        PriorState = to16(std::abs(qint64(c.state) - 1));
        OnTime = 0;
        OffTime = 0;
        // The first change's runs are one pixel lower than the later ones.
        HeightText = QString::number(height - 1);
        m_started = true;
    }
    row(c);
    PriorState = RowState;
    HeightText = QString::number(height);
}

QString Strip::finish()
{
    if (ColumnSeconds == 0)
        throw VbError(VbError::DivisionByZero);
    if (!m_started)
        return QString();
    const qint16 pixels = m_pixels;
    const qint16 height = m_ctx.settings.MaxVerticalPixels;
    // Close the column of the last change with one more column's time of
    // the opposite state, so that a column the last change left half full
    // is written.
    Elapsed = ColumnSeconds;
    const QString filler = RowState == 1 ? QStringLiteral("256") : QStringLiteral("0");
    RowState = PriorState == 0 ? 1 : 0;
    if (OnTime > OffTime)
        DrawOff();
    else if (OffTime > 0)
        DrawOn();
    const qint64 width = qint64(pixels) - RowColumn;
    if (width > 0)
        StripHtml += QStringLiteral("<img SRC ='") + ImagePrefix + filler + QStringLiteral(".jpg' width ='")
            + QString::number(width) + QStringLiteral("' height='") + QString::number(height - 1)
            + QStringLiteral("'>");
    return StripHtml;
}

void Strip::row(const Change &c)
{
    RowState = c.state;
    const qint64 previous = m_span;
    m_span = c.seconds - m_startSeconds;
    RowColumn = to16(qint64(std::floor(double(m_span) / ColumnSeconds)));
    Elapsed = add32(m_span, -previous);
    if (RowState != 0)
        DrawOn();
    else
        DrawOff();
}

void Strip::image(const QString &level, qint64 width, const QString &height)
{
    StripHtml += QStringLiteral("<img SRC = '") + ImagePrefix + level + QStringLiteral(".jpg' width ='")
        + QString::number(width) + QStringLiteral("' height='") + height + QStringLiteral("'>");
}

void Strip::DrawOn()
{
    try {
        drawOnStep();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral(" DrawOn:"), e);
    }
}

void Strip::DrawOff()
{
    try {
        drawOffStep();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral(" DrawOff:"), e);
    }
}

// A change to on: the slice since the previous change had that change's
// state.
void Strip::drawOnStep()
{
    if (RowState == PriorState)
        OnTime = add32(OnTime, Elapsed);
    else
        OffTime = add32(OffTime, Elapsed);
    if (OffTime > ColumnSeconds) {
        const qint64 n = qint64(RowColumn) - ColumnsDrawn;
        if (n > 0)
            image(QStringLiteral("0"), n, HeightText);
        OffTime %= ColumnSeconds;
        ColumnsDrawn = RowColumn;
    }
    if (qint64(OnTime) + OffTime <= ColumnSeconds)
        return; // the current column is not complete
    const qint32 part = ColumnSeconds - OffTime;
    const qint64 level = 16 * ((qint64(part) * 256 / ColumnSeconds) / 16);
    OnTime = add32(OnTime, -qint64(part));
    OffTime = 0;
    ++ColumnsDrawn;
    image(QString::number(level), 1, HeightText);
}

// A change to off. Its images always take the full height.
void Strip::drawOffStep()
{
    if (RowState == PriorState)
        OffTime = add32(OffTime, Elapsed);
    else
        OnTime = add32(OnTime, Elapsed);
    const QString height = QString::number(m_ctx.settings.MaxVerticalPixels);
    if (OnTime > ColumnSeconds) {
        const qint64 n = qint64(RowColumn) - ColumnsDrawn;
        ColumnsDrawn = RowColumn;
        if (n > 0)
            image(QStringLiteral("256"), n, height);
        OnTime %= ColumnSeconds;
    }
    if (qint64(OffTime) + OnTime <= ColumnSeconds)
        return;
    const qint64 level = 16 * ((qint64(OnTime) * 256 / ColumnSeconds) / 16);
    OffTime = add32(qint64(OffTime) + OnTime, -qint64(ColumnSeconds));
    OnTime = 0;
    ++ColumnsDrawn;
    image(QString::number(level), 1, height);
}

struct StripQuery
{
    QString sql;
    QVariantList binds;
    QString table;
    QString state;
};

StripQuery stripQuery(dbaccess::Session &s, const QString &table, const QString &dateColumn, const TrendRequest &t)
{
    dbaccess::Catalog catalog(s);
    StripQuery q;
    q.table = catalog.resolveTable(table);
    const QStringList cols =
        vorlanta::db::ResolveColumns(catalog.columns(q.table), {dateColumn, QStringLiteral("Discrete")});
    q.state = cols[1];
    const QString date = dbaccess::Dialect::quote(cols[0]);
    // Sorted here rather than by the database: without an index on the
    // date, the database's sort of a year's rows costs more than the strip.
    q.sql = QStringLiteral("SELECT %1, %2, %4 FROM %3 WHERE %1 >= ? AND %1 < ?")
                .arg(date, dbaccess::Dialect::quote(q.state), dbaccess::Dialect::quote(q.table),
                     dbaccess::Dialect::quote(QStringLiteral("ID")));
    q.binds = {hourValue(t.gStartDate), hourValue(t.gQueryEndDate)};
    return q;
}

// Runs the strip's query into the strip; a column the table lacks gives
// no strip, any other failure is noted (FixTable) and the query runs once
// more.
// Faults of the strip itself are no query failures and pass on.
bool runStrip(PluginContext &ctx, dbaccess::Session &s, const StripQuery &q, Strip &strip)
{
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("DrawDigital Query=") + q.sql + QStringLiteral(" [%1, %2]")
                          .arg(q.binds.value(0).toString(), q.binds.value(1).toString()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reading = false;
        std::vector<Change> changes;
        try {
            s.queryEach(q.sql, q.binds, [&](const dbaccess::Row &r) {
                reading = true;
                changes.push_back(changeOf(r));
            });
            // In date order, ties in the order they were logged.
            std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
                return a.seconds != b.seconds ? a.seconds < b.seconds : a.id < b.id;
            });
            for (const Change &c : changes)
                strip.add(c);
            return true;
        } catch (const platform::DatabaseError &e) {
            if (reading)
                throw;
            if (e.kind() == platform::DatabaseError::Kind::MissingColumn || attempt == 1)
                return false;
            FixTable(ctx, s, q.table, q.state, e);
        }
    }
    return false;
}

} // namespace

QString DrawDiscrete(PluginContext &ctx, const TrendRequest &request, const QString &table)
{
    const TrendRequest &t = request;
    try {
        // A profile period folds many days onto one: no time line to draw.
        if (t.gEndDate < t.gStartDate)
            return QString();
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        const StripQuery q = stripQuery(s, table, ctx.settings.DateFieldName, t);
        // No pixels, or more pixels than seconds: the strip fails on its
        // first use, after the query, as a strip without a column width.
        const qint32 columnSeconds = t.gGraphPixels == 0
            ? 0
            : CLng(RoundHalfEven(double(wallclock::seconds(t.gQueryEndDate) - wallclock::seconds(t.gStartDate))
                                 / t.gGraphPixels));
        Strip strip(ctx, t.gGraphPixels, HtmlText(t.gImageBase + QStringLiteral("motion/MOTION")), columnSeconds, t.gStartDate);
        if (!runStrip(ctx, s, q, strip))
            return QString();
        return strip.finish();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DrawDiscrete:"), e);
        return QString();
    }
}
