// Group chart, second stage: the charting component, the data points of the
// period, the X labels and the title's unit, and one value row per queried
// series with gaps where a data point has no value. In the line styles it
// keeps the extremes per chart type and axis and hands them to the page's
// shared tables.
#include "web/charts/groupchartwork.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "web/trends/periods.h"

#include <QTimeZone>
#include <cmath>
#include <time.h>

namespace groupchart {

namespace {

constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString monthName(const QDate &d)
{
    return QString::fromLatin1(kMonths[d.month() - 1]);
}

// Wall-clock arithmetic: local times counted as written, so a day is always
// 24 hours whatever the zone does.
QDateTime wall(const QDateTime &t)
{
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

QDateTime local(const QDateTime &u)
{
    return QDateTime(u.date(), u.time());
}

QDateTime addUnits(const QDateTime &t, const QString &unit, int n)
{
    if (unit == QLatin1String("h"))
        return local(wall(t).addSecs(qint64(n) * 3600));
    if (unit == QLatin1String("d"))
        return t.addDays(n);
    if (unit == QLatin1String("ww"))
        return t.addDays(qint64(n) * 7);
    return t.addMonths(n);
}

QDateTime midnight(const QDateTime &t)
{
    return QDateTime(t.date(), QTime(0, 0));
}

} // namespace

std::optional<double> NumberOf(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    // The drivers' usual types, read without the general conversion.
    if (const std::optional<double> n = dbaccess::DriverNumber(v))
        return n;
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        if (!IsNumeric(text))
            return std::nullopt;
        return Val(text);
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

namespace {

struct LabelPlan
{
    QDateTime first;
    QDateTime prev;
    QString unit;
    QString suffix;
};

LabelPlan labelPlan(const Work &w, int period)
{
    const QDateTime o = w.XOrigin;
    const QDateTime nextHour = local(wall(midnight(o)).addSecs(qint64(o.time().hour() + 1) * 3600));
    const QDateTime nextDay = midnight(o).addDays(1);
    const QDateTime nextMonth(QDate(o.date().year(), o.date().month(), 1).addMonths(1), QTime(0, 0));
    const int s = std::max<int>(1, w.request.gLabelStep.value(6));
    switch (period) {
    case 0:
        return {nextHour, nextHour, QStringLiteral("h"), QStringLiteral(" (hour)")};
    case 4:
    case 5:
        return {nextHour, nextHour.addDays(-1), QStringLiteral("h"), QStringLiteral(" (hour)")};
    case 6: {
        const QDateTime first = local(wall(midnight(o)).addSecs(qint64(s) * (o.time().hour() / s + 1) * 3600));
        return {first, first.addDays(-1), QStringLiteral("h"), QStringLiteral(" (hour)")};
    }
    case 1:
        return {midnight(o), midnight(o), QStringLiteral("d"), QStringLiteral(" (day)")};
    case 2:
        return {nextDay, nextDay, QStringLiteral("d"), QStringLiteral(" (day)")};
    case 7:
    case 8:
    case 9:
        return {nextDay, nextDay.addMonths(-1), QStringLiteral("d"), QStringLiteral(" (day)")};
    case 10:
    case 11:
    case 12:
        // Months by name at their first day: week numbers between month
        // names read as days.
        return {nextMonth, nextMonth.addMonths(-1), QStringLiteral("m"), QStringLiteral(" (month)")};
    case 3:
        return {nextMonth, nextMonth, QStringLiteral("m"), QStringLiteral(" (month)")};
    default:
        return {nextMonth, nextMonth.addYears(-1), QStringLiteral("m"), QStringLiteral(" (month)")};
    }
}

// One X label; a major one stands at a boundary (midnight, a month's or a
// year's first day) and is kept where labels would touch. The first label
// names its day, month or year too, but stands wherever the window starts.
struct XLabel
{
    QString text;
    bool major = false;
};

XLabel labelText(int period, const QDateTime &t, const QDateTime &prev, bool &dayLabelShown)
{
    const QDate d = t.date();
    const QString dayMonth = QString::number(d.day()) + QLatin1Char('-') + monthName(d);
    const bool newDay = prev.date() != d;
    const bool midnight = t.time() == QTime(0, 0);
    switch (period) {
    case 0:
        return {QString::number(t.time().hour())};
    case 4:
    case 6:
        return newDay ? XLabel{dayMonth, midnight} : XLabel{QString::number(t.time().hour())};
    case 5:
        if (newDay) {
            dayLabelShown = true;
            return {dayMonth, midnight};
        }
        if (t.time().hour() == 23 || dayLabelShown) {
            dayLabelShown = false;
            return {QStringLiteral(" ")};
        }
        return {QString::number(t.time().hour())};
    case 1:
    case 2:
        return {QString::number(d.day())};
    case 7:
    case 8:
    case 9:
        return prev.date().month() != d.month() ? XLabel{monthName(d), d.day() == 1} : XLabel{QString::number(d.day())};
    case 10:
    case 11:
    case 12:
        return {monthName(d), true};
    case 3:
        return {QString::number(d.month())};
    default:
        return prev.date().year() != d.year() ? XLabel{QString::number(d.year()), d.month() == 1}
                                              : XLabel{QString::number(d.month())};
    }
}

void layOutLabels(Work &w)
{
    PluginContext &ctx = w.ctx;
    const int period = w.request.gPeriodIndex;
    LabelPlan plan = labelPlan(w, period);
    w.ChartTitle += plan.suffix;
    const int step = w.request.gLabelStep.value(period);
    const int count = w.request.gLabelCount.value(period);
    bool dayLabelShown = false;
    QDateTime labelTime = plan.first;
    QDateTime prev = plan.prev;
    const bool byMonth = period >= 10 && period <= 12;
    for (int i = 1; i <= count; ++i) {
        const qint64 d = w.dataIndex(labelTime);
        if (byMonth && d > w.DataPoints)
            break; // the count is of weeks: the months end sooner
        if (d > w.DataPoints || d < 0) {
            if (ctx.settings.DebugLog)
                LogDebug(ctx, QStringLiteral("Draw CD Chart X axis dataIndex limit of %1 exceeded with %2 for index %3 "
                                             "and time delta of %4")
                                  .arg(w.DataPoints).arg(d).arg(i).arg(NumberText(w.BucketSize)));
        } else {
            const XLabel label = labelText(period, labelTime, prev, dayLabelShown);
            w.XLabels[int(d)] = label.text;
            if (label.major)
                w.XMajorLabels << int(d);
        }
        prev = labelTime;
        labelTime = addUnits(labelTime, plan.unit, step);
    }
    if (ctx.settings.DebugLog)
        LogDebug(ctx, QStringLiteral("X Axis Data Completed"));
}

void noteRange(Work &w, int type, int axis, qint32 v)
{
    CheckIndex(type, Types);
    CheckIndex(axis, Axes);
    w.TypeAxisMax[type][axis] = std::max(w.TypeAxisMax[type][axis], v);
    w.TypeAxisMin[type][axis] = std::min(w.TypeAxisMin[type][axis], v);
}

enum class Fill { Main, Forecast, Sprinkler };

// A folded source's data points into the value rows from `firstSeries` on:
// what fillRows gives for its rows, the faults included (the first in row
// order stops the drawing).
void fillFolded(Work &w, const SourceSeries &src, int firstSeries)
{
    const SourceRows &rows = *src.rows;
    const std::vector<SourceRows::Column> &columns = rows.foldedColumns();
    const qsizetype noDate = rows.firstRowWithoutDate();
    const size_t series = std::min(columns.size(), size_t(src.count()));
    for (size_t n = 0; w.TrackRanges && n < series; ++n) {
        if (columns[n].firstShown >= 0 && (noDate < 0 || columns[n].firstShown < noDate)) {
            CheckIndex(src.types[qsizetype(n)], Types);
            CheckIndex(src.axes[qsizetype(n)], Axes);
        }
    }
    if (noDate >= 0)
        throw VbError(VbError::TypeMismatch, QStringLiteral("StartDate is no date"));
    for (size_t n = 0; w.TrackRanges && n < series; ++n) {
        const SourceRows::Column &c = columns[n];
        const int type = src.types[qsizetype(n)];
        const int axis = src.axes[qsizetype(n)];
        if (c.odd)
            noteRange(w, type, axis, WholeOf(*c.odd));
        // Rounding keeps the order, so the extremes of the rounded values
        // are the rounded extremes.
        if (c.low <= c.high) {
            noteRange(w, type, axis, WholeOf(c.low));
            noteRange(w, type, axis, WholeOf(c.high));
        }
    }
    const std::vector<double> &values = rows.pointValues();
    const std::vector<unsigned char> &present = rows.pointPresent();
    const size_t width = columns.size();
    for (size_t at = 0; at < values.size(); ++at) {
        if (!present[at])
            continue;
        const double v = values[at];
        const float slot = w.TrackRanges ? float(WholeOf(v)) / w.ValueScale : float(v) / w.ValueScale;
        w.SeriesValues[firstSeries + int(at % width)][int(at / width)] = slot;
    }
}

// Copies one source's rows into the value rows from `firstSeries` on.
void fillRows(Work &w, const SourceSeries &src, int firstSeries, Fill kind)
{
    PluginContext &ctx = w.ctx;
    const int period = w.request.gPeriodIndex;
    const SourceRows &rows = *src.rows;
    if (rows.folded()) {
        fillFolded(w, src, firstSeries);
        return;
    }
    const int columns = std::min(rows.columns, src.count());
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const qint64 rowWall = rows.wall[at];
        if (rowWall == SourceRows::NoDate)
            throw VbError(VbError::TypeMismatch, QStringLiteral("StartDate is no date"));
        qint64 d = w.dataIndexOfWall(rowWall);
        if (d == -1)
            d = 0;
        if (d > w.DataPoints || d < 0) {
            if (!ctx.settings.DebugLog)
                continue;
            const bool longForm = kind == Fill::Main && (period == 0 || (period >= 4 && period <= 6));
            QString line = QStringLiteral("Draw CD Chart Y axis dataIndex limit of %1exceeded with %2").arg(w.DataPoints).arg(d);
            if (longForm) {
                const QDateTime rowTime = QDateTime::fromSecsSinceEpoch(rowWall, QTimeZone::utc());
                line += QStringLiteral(" for date %1 with start date of %2 and time delta of %3")
                            .arg(GeneralDate(QDateTime(rowTime.date(), rowTime.time())), GeneralDate(w.XOrigin),
                                 NumberText(w.BucketSize));
            }
            else
                line += QStringLiteral(" for index %1").arg(src.count() + 1);
            LogDebug(ctx, line);
            continue;
        }
        const qsizetype first = at * rows.columns;
        for (int n = 1; n <= columns; ++n) {
            if (!rows.present[first + n - 1])
                continue;
            const std::optional<double> v = rows.values[first + n - 1];
            const bool zero = *v == 0;
            if (zero && (kind == Fill::Forecast || (kind == Fill::Main && src.exZero[n - 1])))
                continue;
            const int series = firstSeries + n - 1;
            double slot = 0;
            if (w.TrackRanges) {
                const qint32 whole = WholeOf(*v);
                noteRange(w, src.types[n - 1], src.axes[n - 1], whole);
                slot = float(whole) / w.ValueScale;
            } else {
                slot = float(*v) / w.ValueScale;
            }
            w.SeriesValues[series][int(d)] = slot;
        }
    }
}

void chooseOrigin(Work &w)
{
    w.XOrigin = w.request.gStartDate;
    if (w.request.gPeriodIndex > 3)
        return;
    auto firstOf = [](const SourceSeries &s) {
        return s.rows && !s.rows->isEmpty() ? RowDate(s.rows->firstDate) : QDateTime();
    };
    if (const QDateTime m = firstOf(w.main); m.isValid()) {
        w.XOrigin = m;
        return;
    }
    if (const QDateTime f = firstOf(w.forecast); f.isValid())
        w.XOrigin = f;
    if (const QDateTime s = firstOf(w.sprinkler); s.isValid())
        w.XOrigin = s;
}

void handOverRanges(Work &w)
{
    if (!w.TrackRanges)
        return;
    TrendRequest &t = w.request;
    const TrendGroup &g = t.group;
    for (int k = 0; k < MemberCount(g); ++k) {
        const int type = g.DisplaySensorType.value(k);
        const int axis = g.DisplaySensorAxis.value(k);
        CheckIndex(type, Types);
        CheckIndex(axis, Axes);
        const qint32 lo = w.TypeAxisMin[type][axis];
        const qint32 hi = w.TypeAxisMax[type][axis];
        t.gTypeMin[type][axis] = lo != NoMin ? float(lo) / w.ValueScale : float(NoMin);
        t.gTypeMax[type][axis] = hi != NoMax ? float(hi) / w.ValueScale : float(NoMax);
    }
}

} // namespace

namespace {

// Unit boundaries from wall-clock seconds a to b.
qint64 wallDiff(QChar unit, qint64 a, qint64 b)
{
    const qint64 per = unit == u'd' ? 86400 : unit == u'h' ? 3600 : 60;
    auto cut = [per](qint64 s) { return s >= 0 ? s / per : -((-s + per - 1) / per); };
    return cut(b) - cut(a);
}

} // namespace

// An average is seldom a whole number, and CLng rounds through its decimal
// digits; where the fraction is clearly off one half (15 significant digits
// keep six decimals below 10^9) rounding to the nearest gives the same.
qint32 WholeOf(double v)
{
    if (std::abs(v) < 1e9) {
        const double below = std::floor(v);
        const double fraction = v - below;
        if (std::abs(fraction - 0.5) > 1e-6)
            return qint32(fraction < 0.5 ? below : below + 1);
    }
    return CLng(v);
}

qint64 WallSeconds(const QDateTime &t)
{
    return wall(t).toSecsSinceEpoch();
}

qint64 DateDiff(QChar unit, const QDateTime &a, const QDateTime &b)
{
    if (unit == u'd')
        return a.date().daysTo(b.date());
    return wallDiff(unit, WallSeconds(a), WallSeconds(b));
}

namespace {

char16_t unitOf(QChar c)
{
    return c.unicode();
}
char16_t unitOf(char c)
{
    return char16_t(uchar(c));
}

// Digits at [from, from + n) of `t`, or -1.
template <class View>
int digitsAt(View t, qsizetype from, qsizetype n)
{
    int value = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = unitOf(t[i]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The shapes of nearly every row, "yyyy/MM/dd HH:mm[:ss]" and "yyyy/MM/dd"
// (midnight; a trailing blank as the parser trims it) of a bucket and
// "yyyy-MM-dd HH:mm:ss" as stored, read without the general date parser,
// which is the costliest step of filling a year of rows. Anything else, and
// a local time the clock skips, is left to the parser.
template <class View>
bool quickFields(View t, QDate &date, QTime &time)
{
    if ((t.size() == 10 || (t.size() == 11 && unitOf(t[10]) == u' ')) && unitOf(t[4]) == u'/'
        && unitOf(t[7]) == u'/') {
        date = QDate(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
        time = QTime(0, 0);
        return date.isValid() && digitsAt(t, 0, 4) >= 1000;
    }
    const bool seconds = t.size() == 19;
    if (!(seconds || t.size() == 16) || !(unitOf(t[4]) == u'/' || (seconds && unitOf(t[4]) == u'-'))
        || unitOf(t[7]) != unitOf(t[4]) || unitOf(t[10]) != u' ' || unitOf(t[13]) != u':'
        || (seconds && unitOf(t[16]) != u':'))
        return false;
    date = QDate(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
    time = QTime(digitsAt(t, 11, 2), digitsAt(t, 14, 2), seconds ? digitsAt(t, 17, 2) : 0);
    return date.isValid() && time.isValid() && digitsAt(t, 0, 4) >= 1000;
}

QDateTime quickRowDate(QStringView t, LocalHours *hours)
{
    QDate date;
    QTime time;
    if (!quickFields(t, date, time))
        return QDateTime();
    return hours ? hours->at(date, time) : QDateTime(date, time);
}

} // namespace

void SourceRows::add(const dbaccess::RowView &row, LocalHours &hours)
{
    if (m_rows == 0) {
        columns = std::max(0, row.size() - 1);
        firstDate = row.value(0);
        if (m_fold)
            m_fold->points.setColumns(columns);
    }
    // The date's wall fields: as written in a steady hour, else as the full
    // reading gives them.
    std::optional<qint64> seconds;
    QDate date;
    QTime time;
    if (const QByteArrayView bytes = row.utf8(0); !bytes.isNull()) {
        if (quickFields(bytes, date, time))
            seconds = hours.steadyWallSeconds(date, time);
    } else if (const QStringView text = row.text(0); !text.isNull() && quickFields(text, date, time)) {
        seconds = hours.steadyWallSeconds(date, time);
    }
    if (!seconds) {
        const QDateTime t = RowDate(row.value(0));
        seconds = t.isValid() ? WallSeconds(t) : NoDate;
    }
    if (m_fold) {
        // The rule of fillRows, applied as the row is read.
        qint64 d = *seconds == NoDate ? NoDate : m_fold->at.indexOf(*seconds);
        if (d == -1)
            d = 0;
        m_fold->points.add(d, [&row](int n) { return valueOf(row, n + 1); });
        ++m_rows;
        return;
    }
    if (wall.size() == wall.capacity()) {
        wall.reserve(std::max<size_t>(1024, wall.size() * 2));
        values.reserve(wall.capacity() * size_t(columns));
        present.reserve(wall.capacity() * size_t(columns));
    }
    wall.push_back(*seconds);
    for (int n = 1; n <= columns; ++n) {
        const std::optional<double> v = valueOf(row, n);
        values.push_back(v.value_or(0));
        present.push_back(v ? 1 : 0);
    }
    ++m_rows;
}

std::optional<double> SourceRows::valueOf(const dbaccess::RowView &row, int n)
{
    std::optional<double> v = n < row.size() ? row.number(n) : std::nullopt;
    if (!v && n < row.size() && !row.isNull(n))
        v = NumberOf(row.value(n));
    return v;
}

void SourceRows::fold(const Placement &at, std::vector<unsigned char> skipZero)
{
    m_fold = Fold{at, trends::PointFold(at.dataPoints + 1, std::move(skipZero))};
}

SourceRows SourceRows::fromFold(const Placement &at, trends::PointFold points)
{
    SourceRows rows;
    rows.columns = points.columns();
    rows.m_rows = points.rows();
    rows.m_fold = Fold{at, std::move(points)};
    return rows;
}

qint64 Placement::indexOf(qint64 wallSeconds) const
{
    return qint64(std::floor(double(wallDiff(unit, originWall, wallSeconds)) / bucketSize));
}

QString Placement::key() const
{
    return QStringLiteral("%1 %2 %3 %4").arg(originWall).arg(unit).arg(double(bucketSize), 0, 'g', 9).arg(dataPoints);
}

std::optional<qint64> LocalHours::steadyWallSeconds(const QDate &date, const QTime &time)
{
    constexpr qint64 kEpochDay = 2440588; // 1970-01-01
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    // Rows come in time order: most are of the hour of the row before.
    if (key == m_lastSteadyHour)
        return (date.toJulianDay() - kEpochDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
    auto it = m_offsets.constFind(key);
    if (it == m_offsets.constEnd())
        it = m_offsets.insert(key, steadyOffset(date, time.hour()));
    if (*it == kChanging)
        return std::nullopt;
    m_lastSteadyHour = key;
    return (date.toJulianDay() - kEpochDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
}

QDateTime LocalHours::at(const QDate &date, const QTime &time)
{
    const qint64 key = date.toJulianDay() * 24 + time.hour();
    auto it = m_offsets.constFind(key);
    if (it == m_offsets.constEnd()) {
        // Converted before the checks: the C library settles a repeated
        // local time by its previous conversion, as it would without the
        // cache.
        const QDateTime plain(date, time);
        it = m_offsets.insert(key, steadyOffset(date, time.hour()));
        if (*it == kChanging)
            return plain;
    }
    if (*it == kChanging)
        return QDateTime(date, time);
    return QDateTime(date, time, Qt::OffsetFromUTC, *it);
}

// Steady: the hour's first and last moments exist as written, with one
// offset that also holds an hour before and an hour after. Asked of the C
// library's conversion from UTC to local time (localtime_r), which keeps the
// zone it loaded; its conversion the other way (mktime, under every local
// QDateTime) looks at the zone file again at each call when TZ is unset,
// and a year of daily buckets is an hour of its own per row. Years outside
// the plain range of time_t take the full conversion.
int LocalHours::steadyOffset(const QDate &date, int hour)
{
    if (!date.isValid() || date.year() < 1971 || date.year() > 2099)
        return kChanging;
    const qint64 wall = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + qint64(hour) * 3600;
    auto offsetAt = [](qint64 utc, struct tm &fields) -> std::optional<long> {
        const time_t t = time_t(utc);
        if (!localtime_r(&t, &fields))
            return std::nullopt;
        return fields.tm_gmtoff;
    };
    struct tm fields = {};
    const std::optional<long> guess = offsetAt(wall, fields);
    if (!guess)
        return kChanging;
    // The moment the hour starts, if the guessed offset is the one there.
    const qint64 first = wall - *guess;
    if (offsetAt(first, fields) != guess || fields.tm_year + 1900 != date.year() || fields.tm_mon + 1 != date.month()
        || fields.tm_mday != date.day() || fields.tm_hour != hour || fields.tm_min != 0 || fields.tm_sec != 0)
        return kChanging;
    for (const qint64 at : {first - 3600, first + 3599, first + 3600}) {
        if (offsetAt(at, fields) != guess)
            return kChanging;
    }
    return int(*guess);
}

QDateTime RowDate(const QVariant &v, LocalHours *hours)
{
    if (v.typeId() == QMetaType::QString) {
        if (const QDateTime quick = quickRowDate(v.toString(), hours); quick.isValid())
            return quick;
    }
    const QDateTime stored = dbaccess::Dialect::toDateTime(v);
    if (stored.isValid())
        return stored;
    const QString text = v.toString().trimmed();
    for (const char *format : {"yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm", "yyyy/MM/dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

qint64 Work::dataIndex(const QDateTime &t) const
{
    return qint64(std::floor(double(DateDiff(BucketUnit, XOrigin, t)) / BucketSize));
}

qint64 Work::dataIndexOfWall(qint64 wallSeconds) const
{
    return Placement{XOriginWall, BucketUnit, BucketSize, DataPoints}.indexOf(wallSeconds);
}

std::optional<Placement> FoldedPlacement(const PluginContext &ctx, const TrendRequest &request)
{
    const TrendRequest &t = request;
    // Short periods start at their first row; debug lines name each row
    // beyond the window.
    if (t.gPeriodIndex <= 3 || ctx.settings.DebugLog)
        return std::nullopt;
    Placement at;
    at.bucketSize = float(t.gBucketSize.value(t.gPeriodIndex));
    at.unit = t.gBucketUnit.value(t.gPeriodIndex).isEmpty() ? QChar(u'n') : t.gBucketUnit.value(t.gPeriodIndex).at(0);
    at.dataPoints = t.gDataPoints;
    // Left to the value rows, which stop the drawing on them.
    if (at.bucketSize == 0 || at.dataPoints < 0 || at.dataPoints >= (1 << 15))
        return std::nullopt;
    at.originWall = WallSeconds(t.gStartDate);
    return at;
}

std::optional<Placement> Work::placementBeforeRows() const
{
    return foldAsRead ? FoldedPlacement(ctx, request) : std::nullopt;
}

void BuildValueRows(Work &w)
{
    PluginContext &ctx = w.ctx;
    TrendRequest &t = w.request;
    if (w.ValueScale == 0)
        throw VbError(VbError::DivisionByZero);
    w.api = ctx.chart.ChartApi(ctx);
    w.DataPoints = t.gDataPoints;
    CheckIndex(w.DataPoints, 1 << 15);
    w.XLabels = QStringList(w.DataPoints + 1);
    w.XMajorLabels.clear();
    const chart::Values gapRow(w.DataPoints + 1, chart::ChartApi::NoValue);
    if (w.HaveRows) {
        const int n = int(w.SeriesLabels.size()) - 1;
        w.SeriesValues = QList<chart::Values>(n + 1);
        for (int i = 1; i <= n; ++i)
            w.SeriesValues[i] = gapRow;
        if (ctx.settings.DebugLog)
            LogDebug(ctx, QStringLiteral("Data Elements=%1, Data Names=%2").arg(w.DataPoints).arg(n));
    } else {
        w.SeriesLabels = {QStringLiteral("0")};
        w.SeriesTypes = {0};
        w.SeriesColors = {0};
        w.SeriesAxes = {0};
        w.SeriesValues = QList<chart::Values>(1);
    }
    if (t.gPeriodIndex == SixHourPeriod)
        w.TypeAxisMax[5][0] = CLng(double(w.ValueScale));
    else
        w.TypeAxisMax[5][0] = w.DiscreteSeries.isEmpty()
                                  ? 0
                                  : ctx.chart.BarChartMax(ctx, w.sensor(), w.DiscreteSeries, ctx.settings.DateFieldName,
                                                          t.gPeriodIndex, t.gStartDate, t.gQueryEndDate);
    chooseOrigin(w);
    w.XOriginWall = WallSeconds(w.XOrigin);
    w.BucketSize = float(t.gBucketSize.value(t.gPeriodIndex));
    w.BucketUnit = t.gBucketUnit.value(t.gPeriodIndex).isEmpty() ? QChar(u'n') : t.gBucketUnit.value(t.gPeriodIndex).at(0);
    if (w.BucketSize == 0)
        throw VbError(VbError::DivisionByZero);
    layOutLabels(w);
    if (w.HaveRows) {
        if (w.main.rows)
            fillRows(w, w.main, 1, Fill::Main);
        if (w.ForecastOpen && w.forecast.rows)
            fillRows(w, w.forecast, w.MainSeriesCount + 1, Fill::Forecast);
        if (w.sprinkler.rows)
            fillRows(w, w.sprinkler, w.MainSeriesCount + w.ForecastSeriesCount + 1, Fill::Sprinkler);
    }
    w.main.rows.reset();
    w.forecast.rows.reset();
    handOverRanges(w);
}

} // namespace groupchart
