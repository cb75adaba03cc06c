// On/off strips. The strip walks the state changes of the window in date
// order and keeps two sums of seconds not yet drawn, one on and one off.
// Whenever a sum passes a whole column, the columns up to the change's own
// column are written as one run at level 0 or 256; whenever the two sums
// fill a column together, that column is written alone at its on-fraction,
// floored to a multiple of 16. The writers differ in image height on
// purpose (see the comments below): the page's look depends on it.
#include "web/charts/onoffstrip.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "web/framework/hostwebfiles.h"
#include "web/pages/fixtable.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString Source = QStringLiteral("Vorlanta");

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

// Seconds between two local times counted on the wall clock, so a day is
// always 86400 seconds whatever the zone does.
qint64 wallSeconds(const QDateTime &from, const QDateTime &to)
{
    return QDateTime(from.date(), from.time(), Qt::UTC).secsTo(QDateTime(to.date(), to.time(), Qt::UTC));
}

QVariant hourValue(const QDateTime &t)
{
    return dbaccess::Dialect::dateValue(QDateTime(t.date(), QTime(t.time().hour(), 0)));
}

class Strip
{
public:
    Strip(PluginContext &ctx, QString prefix, qint32 columnSeconds)
        : m_ctx(ctx), ImagePrefix(std::move(prefix)), ColumnSeconds(columnSeconds)
    {
    }

    QString draw(const QList<dbaccess::Row> &rows, const QDateTime &start);

private:
    void row(const QVariant &date, const QVariant &state, const QDateTime &start, qint64 &span);
    void DrawOn();
    void DrawOff();
    void drawOnStep();
    void drawOffStep();
    void image(const QString &level, qint64 width, const QString &height);

    PluginContext &m_ctx;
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
};

QString Strip::draw(const QList<dbaccess::Row> &rows, const QDateTime &start)
{
    const qint16 pixels = m_ctx.trends.gGraphPixels;
    const qint16 height = m_ctx.settings.MaxVerticalPixels;
    // The time before the first change counts as the opposite state.
    if (rows.first().value(1).isNull())
        throw VbError(VbError::TypeMismatch, QStringLiteral("Invalid use of Null"));
    PriorState = to16(std::abs(qint64(CInt(rows.first().value(1).toDouble())) - 1));
    OnTime = 0;
    OffTime = 0;
    // The first change's runs are one pixel lower than the later ones.
    HeightText = QString::number(height - 1);
    qint64 span = 0;
    for (const dbaccess::Row &r : rows) {
        row(r.value(0), r.value(1), start, span);
        PriorState = RowState;
        HeightText = QString::number(height);
    }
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

void Strip::row(const QVariant &date, const QVariant &state, const QDateTime &start, qint64 &span)
{
    const QDateTime t = dbaccess::Dialect::toDateTime(date);
    if (!t.isValid())
        throw VbError(VbError::TypeMismatch, QStringLiteral("unreadable date ") + date.toString());
    if (state.isNull())
        throw VbError(VbError::TypeMismatch, QStringLiteral("Invalid use of Null"));
    RowState = CInt(state.toDouble());
    const qint64 previous = span;
    span = wallSeconds(start, t);
    RowColumn = to16(qint64(std::floor(double(span) / ColumnSeconds)));
    Elapsed = add32(span, -previous);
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
        LogMessage(m_ctx, Source, QStringLiteral(" DrawOn:"), e);
    }
}

void Strip::DrawOff()
{
    try {
        drawOffStep();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, Source, QStringLiteral(" DrawOff:"), e);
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

StripQuery stripQuery(dbaccess::Session &s, const QString &table, const QString &dateColumn, const TrendState &t)
{
    dbaccess::Catalog catalog(s);
    StripQuery q;
    q.table = catalog.resolveTable(table);
    const QStringList cols =
        vorlanta::db::ResolveColumns(catalog.columns(q.table), {dateColumn, QStringLiteral("Discrete")});
    q.state = cols[1];
    const QString date = dbaccess::Dialect::quote(cols[0]);
    q.sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 >= ? AND %1 < ? ORDER BY %1, %4")
                .arg(date, dbaccess::Dialect::quote(q.state), dbaccess::Dialect::quote(q.table),
                     dbaccess::Dialect::quote(QStringLiteral("ID")));
    q.binds = {hourValue(t.gStartDate), hourValue(t.gQueryEndDate)};
    return q;
}

// Runs the strip's query; a column the table lacks gives no strip, any
// other failure one repair of the state column and one retry.
std::optional<QList<dbaccess::Row>> stripRows(PluginContext &ctx, dbaccess::Session &s, const StripQuery &q)
{
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("DrawDigital Query=") + q.sql + QStringLiteral(" [%1, %2]")
                          .arg(q.binds.value(0).toString(), q.binds.value(1).toString()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return s.query(q.sql, q.binds);
        } catch (const platform::DatabaseError &e) {
            if (e.kind() == platform::DatabaseError::Kind::MissingColumn || attempt == 1)
                return std::nullopt;
            FixTable(ctx, s, q.table, q.state, e.description());
        }
    }
    return std::nullopt;
}

} // namespace

QString DrawDiscrete(PluginContext &ctx, const QString &table)
{
    const TrendState &t = ctx.trends;
    try {
        // A profile period folds many days onto one: no time line to draw.
        if (t.gEndDate < t.gStartDate)
            return QString();
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        const StripQuery q = stripQuery(s, table, ctx.settings.DateFieldName, t);
        const std::optional<QList<dbaccess::Row>> rows = stripRows(ctx, s, q);
        if (!rows)
            return QString();
        if (t.gGraphPixels == 0)
            throw VbError(VbError::DivisionByZero);
        const qint32 columnSeconds =
            CLng(RoundHalfEven(double(wallSeconds(t.gStartDate, t.gQueryEndDate)) / t.gGraphPixels));
        if (columnSeconds == 0)
            throw VbError(VbError::DivisionByZero);
        if (rows->isEmpty())
            return QString();
        const QString prefix = HtmlText(t.gImageBase + QStringLiteral("motion/MOTION"));
        return Strip(ctx, prefix, columnSeconds).draw(*rows, t.gStartDate);
    } catch (const std::exception &e) {
        LogMessage(ctx, Source, QStringLiteral("DrawDiscrete:"), e);
        return QString();
    }
}
