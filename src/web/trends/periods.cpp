// Periods of the trends page: the period table, the window of a period and
// the date texts of the End box.
#include "web/trends/periods.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <QTimeZone>
#include <array>

namespace trends {

namespace {

using dbaccess::BucketClock;
using dbaccess::BucketProfile;
using dbaccess::BucketSpec;

// One row per period. The row number is the period's index: ComputePeriod stores it in
// gPeriodIndex, and windowRow and monthRows choose the layout by it. Moving or inserting a row
// means changing their case numbers and small arrays too.
struct PeriodRow
{
    // ComputePeriod compares this with the requested period name exactly, upper and lower case
    // included.
    const char *name;
    const char *description;
    qint16 labelCount;
    qint16 labelStep;
    // The bucket with gWideChart set, then without. Its width has to agree with the data points
    // windowRow gives the same row: 24Hour has 1440 minutes, so 2-minute buckets make 720 points
    // and 10-minute buckets 144.
    BucketSpec wide;
    BucketSpec narrow;
    const char *unitWide;
    const char *unitNarrow;
};

constexpr BucketSpec B(char16_t unit, int size, BucketProfile profile, BucketClock clock)
{
    return BucketSpec{QChar(unit), size, profile, clock};
}

constexpr auto N = BucketProfile::None;
constexpr auto Mi = BucketClock::Minutes;
constexpr auto Se = BucketClock::Seconds;

// The bucket texts keep the exact shapes the charts read back as dates
// (with or without seconds), which is why the clock differs between rows of
// the same bucket width.
const std::array<PeriodRow, PeriodCount> kPeriods{{
    {"Daily", "Hour of Day", 24, 1, B(u'n', 2, BucketProfile::Day, Se), B(u'n', 10, BucketProfile::Day, Mi), "Hour", "Hour"},
    {"Weekly", "Day of Week", 7, 1, B(u'n', 15, BucketProfile::Week, Mi), B(u'n', 30, BucketProfile::Week, Mi), "Day", "Day"},
    {"Monthly", "Day of Month", 20, 2, B(u'h', 1, BucketProfile::Month, Se), B(u'h', 2, BucketProfile::Month, Mi), "Day", "Day"},
    {"Yearly", "Month of Year", 12, 1, B(u'd', 1, BucketProfile::Year, BucketClock::None),
     B(u'd', 1, BucketProfile::Year, BucketClock::None), "Month", "Month"},
    {"6Hour", " 6 Hours ending", 6, 1, B(u'n', 1, N, Mi), B(u'n', 1, N, Mi), "Hour of Day", "Hour of Day"},
    {"24Hour", "24 Hours Ending", 24, 1, B(u'n', 2, N, Se), B(u'n', 10, N, Mi), "Hour of Day", "Hour of Day"},
    {"72Hour", "72 Hours Ending", 18, 4, B(u'n', 6, N, Se), B(u'h', 1, N, Mi), "Hour of Day", "Day of Month"},
    {"Week", " Week Ending", 7, 1, B(u'n', 15, N, Mi), B(u'n', 30, N, Mi), "Day of Month", "Day of Month"},
    {"2Week", "2 Weeks Ending", 14, 1, B(u'n', 20, N, Se), B(u'h', 1, N, Mi), "Day of Month", "Day of Month"},
    {"Month", "Month Ending", 30, 1, B(u'h', 1, N, Se), B(u'h', 2, N, Mi), "Day of Month", "Day of Month"},
    {"2Month", "2 Months Ending", 9, 1, B(u'h', 2, N, Mi), B(u'h', 4, N, Mi), "Week of Year", "Week of Year"},
    {"3Month", "3 Months Ending", 13, 1, B(u'h', 3, N, Mi), B(u'h', 6, N, Mi), "Week of Year", "Week of Year"},
    {"6Month", "6 Months Ending", 26, 1, B(u'h', 6, N, Mi), B(u'h', 12, N, Mi), "Week of Year", "Week of Year"},
    {"Year", "Annual Measurement Ending ", 12, 1, B(u'd', 1, N, Mi), B(u'd', 1, N, Mi), "Month of Year", "Month of Year"},
    {"Forecast", "Forecasted Temperature", 12, 1, B(u'd', 1, N, Mi), B(u'd', 1, N, Mi), "Month of Year", "Month of Year"},
}};

constexpr BucketSpec kNoMatchBucket{QChar(u'd'), 1, BucketProfile::None, BucketClock::Blank};

// Seven Min labels, then the seven Max labels in the same order, so a Max stands seven places
// after its Min.
const std::array<const char *, 14> kForecastLabels{"Local Min", "Current Min", "1-Day Min", "2-Day Min", "3-Day Min",
                                                   "4-Day Min", "5-Day Min",   "Local Max", "Current Max", "1-Day Max",
                                                   "2-Day Max", "3-Day Max",   "4-Day Max", "5-Day Max"};

qint16 R(double x)
{
    return qint16(RoundHalfEven(x));
}

// Hours on the wall clock, as the stored dates are written.
QDateTime wallAddSecs(const QDateTime &when, qint64 seconds)
{
    // Counting in UTC keeps a change to or from summer time out of the sum: six hours before 06:00
    // is 00:00 on such a day too. The result is rebuilt without the UTC mark, as a plain local
    // date and time.
    const QDateTime u = QDateTime(when.date(), when.time(), QTimeZone::utc()).addSecs(seconds);
    return QDateTime(u.date(), u.time());
}

// The locale's own order wins over month/day/year. With dd/MM/yyyy, 03/04/2026 is 3 April, while
// 12/13/2026 has no month 13 there and is then read as 13 December. When no format fits, the date
// returned is invalid.
QDate tryDate(const QLocale &locale, const QString &text)
{
    const QString format = ShortDateFormat(locale);
    QString loose = format;
    // dd.MM.yyyy becomes d.M.yyyy here, so a date typed without leading zeros, such as 3.4.2026,
    // is accepted as well.
    loose.replace(QStringLiteral("dd"), QStringLiteral("d")).replace(QStringLiteral("MM"), QStringLiteral("M"));
    for (const QString &f : {format, loose}) {
        const QDate d = locale.toDate(text, f);
        if (d.isValid())
            return d;
    }
    // The date the page header writes (month/day/year), then ISO.
    const QDate written = QLocale::c().toDate(text, QStringLiteral("M/d/yyyy"));
    if (written.isValid())
        return written;
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

std::optional<QTime> tryTime(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    // A bare hour too: where the short date holds blanks, "date hour" has
    // more than two parts and gets no ":00" from the pages.
    for (const char *f : {"H:mm", "H:mm:ss", "h:mm AP", "h:mm:ss AP", "h AP", "H"}) {
        const QTime time = QLocale::c().toTime(t, QString::fromLatin1(f));
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

} // namespace

QString ShortDateFormat(const QLocale &locale)
{
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // M/d/yy becomes M/d/yyyy. Without the test, a format that already has four digits would have
    // both its halves doubled, to eight.
    if (!f.contains(QStringLiteral("yyyy")))
        f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return f;
}

QString ShortDateText(const QLocale &locale, const QDate &date)
{
    return locale.toString(date, ShortDateFormat(locale));
}

bool IsDateAlone(const QLocale &locale, const QString &text)
{
    return tryDate(locale, text.trimmed()).isValid();
}

// A date alone gives midnight of that day. It is tried first, so that the blanks inside a date
// such as "14 Dec 2026" are not taken for the one before a time.
std::optional<QDateTime> ReadDateText(const QLocale &locale, const QString &text)
{
    const QString s = text.trimmed();
    const QDate whole = tryDate(locale, s);
    if (whole.isValid())
        return QDateTime(whole, QTime(0, 0));
    // A short date may hold blanks itself ("14 Dec 2026" in the C locale),
    // and so may a time ("1:00 PM"): each blank in turn may be the one
    // between them.
    for (qsizetype blank = s.indexOf(QLatin1Char(' ')); blank >= 0; blank = s.indexOf(QLatin1Char(' '), blank + 1)) {
        // For "14 Dec 2026 6:00" the parts "14" and "14 Dec" are no dates and are passed over; the
        // third blank leaves "14 Dec 2026" and "6:00". A date followed by no readable time also
        // goes on to the next blank.
        const QDate date = tryDate(locale, s.left(blank));
        if (!date.isValid())
            continue;
        if (const std::optional<QTime> time = tryTime(s.mid(blank + 1)))
            return QDateTime(date, *time);
    }
    return std::nullopt;
}

int WeekNumber(const QDate &date)
{
    const QDate jan1(date.year(), 1, 1);
    const int jan1Weekday = jan1.dayOfWeek() % 7; // Sunday 0
    // Adding the weekday of 1 January fills up the first, shorter week. In 2026 that day is a
    // Thursday (4): Saturday 3 January gives (2 + 4) / 7 + 1 = 1, and Sunday 4 January gives (3 +
    // 4) / 7 + 1 = 2.
    return (date.dayOfYear() - 1 + jan1Weekday) / 7 + 1;
}

// Both dates go back to their Sunday first, so this counts week changes and not full weeks:
// Saturday to the next day is 1, Sunday to the Saturday after it is 0. It is negative when b lies
// in an earlier week than a.
int WeeksBetween(const QDate &a, const QDate &b)
{
    const QDate sundayA = a.addDays(-(a.dayOfWeek() % 7));
    const QDate sundayB = b.addDays(-(b.dayOfWeek() % 7));
    return int(sundayA.daysTo(sundayB) / 7);
}

} // namespace trends

using namespace trends;

// The lists run in parallel, one entry per row of kPeriods, so one index reads them all. They are
// emptied first because a second call would otherwise append the rows again. gWideChart has to be
// set before the call.
void FillPeriodTable(PluginContext &, TrendRequest &request)
{
    TrendRequest &t = request;
    t.gPeriodNames.clear();
    t.gPeriodDescriptions.clear();
    t.gLabelCount.clear();
    t.gLabelStep.clear();
    t.gBucketSize.clear();
    t.gBucketUnit.clear();
    t.gUnitNames.clear();
    for (const PeriodRow &row : kPeriods) {
        const dbaccess::BucketSpec &b = t.gWideChart ? row.wide : row.narrow;
        t.gPeriodNames << QString::fromLatin1(row.name);
        t.gPeriodDescriptions << QString::fromLatin1(row.description);
        t.gLabelCount << row.labelCount;
        t.gLabelStep << row.labelStep;
        t.gBucketSize << qint16(b.size);
        t.gBucketUnit << QString(b.unit);
        t.gUnitNames << QString::fromLatin1(t.gWideChart ? row.unitWide : row.unitNarrow);
    }
    t.gForecastLabels.clear();
    for (const char *label : kForecastLabels)
        t.gForecastLabels << QString::fromLatin1(label);
}

namespace {

// Sets gEndDate and gEndDateString from endText, or to today at midnight when it cannot be read.
// gHourGiven is only ever raised here, so its earlier value stays when the text has no hour.
void setEnd(PluginContext &ctx, TrendRequest &request, const QString &endText)
{
    TrendRequest &t = request;
    const QLocale &locale = ctx.trends.locale;
    const QDate today = ctx.now().date();
    t.gEndRefusal.clear();
    QString text = endText;
    // Completes a bare hour: "12/13/2026 6" becomes "12/13/2026 6:00". A text that has its
    // minutes, "15:00", becomes "15:00:00", which tryTime reads too. A date with blanks of its own
    // is left as it is.
    if (text.contains(QLatin1Char(' ')) && !IsDateAlone(locale, text))
        text += QStringLiteral(":00");
    std::optional<QDateTime> end = ReadDateText(locale, text);
    bool hour = end && text != endText;
    // Where the hour came with its minutes or AM/PM ("1:30 PM"), the ":00"
    // spoils the text: it is then read as typed.
    if (!end && text != endText) {
        text = endText;
        end = ReadDateText(locale, text);
        // The text was only changed because it holds a blank and is no date alone, so if it can be
        // read now, it has a time of day.
        hour = end.has_value();
    }
    if (end) {
        t.gEndDateString = text;
        t.gEndDate = *end;
        if (hour)
            t.gHourGiven = true;
    } else {
        t.gEndDateString = ShortDateText(locale, today);
        t.gEndDate = QDateTime(today, QTime(0, 0));
        // A text typed in the End box that is no date: said on the page and
        // nothing drawn, rather than a day the user did not ask for.
        const QString typed = t.gEndDateText.trimmed();
        // An empty box and "now" ask for today, so falling back to it needs no message. This looks
        // at gEndDateText, the typed text, and not at endText.
        if (!typed.isEmpty() && typed.compare(QLatin1String("now"), Qt::CaseInsensitive) != 0) {
            t.gEndRefusal = QStringLiteral("End date not understood: ") + typed;
            LogMessage(ctx, kLogSource, t.gEndRefusal);
        }
    }
}

struct Layout
{
    // Seven values of one type, filled by position in the braces of windowRow and monthRows: two
    // in the wrong order would still compile.
    qint16 points, pixels, cells, step, first, wrap, offset;
};

void apply(TrendRequest &t, const Layout &l)
{
    t.gDataPoints = l.points;
    t.gGraphPixels = l.pixels;
    t.gLegendCells = l.cells;
    t.gLegendStep = l.step;
    t.gLegendFirst = l.first;
    t.gLegendWrap = l.wrap;
    t.gLegendOffset = l.offset;
}

// Rows 9 to 12: windows of whole months, sized by their days D and weeks W.
void monthRows(PluginContext &ctx, TrendRequest &request, int index, const QDateTime &S, const QDateTime &E)
{
    TrendRequest &t = request;
    const bool wide = t.gWideChart;
    // The window is one or more calendar months, so its days vary, and the points follow them:
    // 2Month ending 15 March 2026 starts on 15 January and has 59 days, which makes 708 points
    // wide.
    const int D = int(S.date().daysTo(E.date()));
    const int W = WeeksBetween(S.date(), E.date());
    if (index == 9) {
        // One point per bucket: 24 hourly ones a day when wide, 12 two-hour ones when narrow. The
        // day labels wrap at D, which for a window ending 15 March 2026 is 28, the length of
        // February, where it starts.
        const qint16 px = qint16(D * (wide ? 24 : 12));
        const qint16 cells = qint16(wide ? D : D / 2);
        apply(t, {px, px, cells, qint16(wide ? 1 : 2), qint16(S.date().day()), qint16(D),
                  R((wide ? D : cells) * 100.0 / px + 1)});
        return;
    }
    // Buckets per day for 2Month, 3Month and 6Month, matching kPeriods: 2, 3 and 6 hours wide, 4,
    // 6 and 12 hours narrow. A changed bucket width needs its number changed here as well.
    static constexpr int perDayWide[] = {12, 8, 4};
    static constexpr int perDayNarrow[] = {6, 4, 2};
    const qint16 px = qint16(D * (wide ? perDayWide[index - 10] : perDayNarrow[index - 10]));
    // The narrow 6Month chart labels every second week: 26 weeks give 13 cells with a step of 2.
    const bool halfCells = !wide && index == 12;
    const qint16 cells = halfCells ? R(W / 2.0) : qint16(W);
    // Has to be set before the next call, because WeeksThisYear starts counting from the
    // gLegendFirst in the request.
    t.gLegendFirst = qint16(WeekNumber(S.date()));
    const qint16 wrap = WeeksThisYear(ctx, t, S, E);
    apply(t, {px, px, cells, qint16(halfCells ? 2 : 1), t.gLegendFirst, wrap, R(cells * 100.0 / px + 1)});
}

// Returns the start of the window that ends at E and sets the layout for it. The index is a row of
// kPeriods, or -1 when no name matched, which ends in the default branch.
QDateTime windowRow(PluginContext &ctx, TrendRequest &request, int index, const QDateTime &E)
{
    TrendRequest &t = request;
    const bool wide = t.gWideChart;
    QDateTime S;
    switch (index) {
    case 0: case 1: case 2: case 3: {
        static constexpr Layout kWide[] = {{720, 720, 24, 1, 0, 23, 0}, {672, 672, 7, 1, 1, 7, 0},
                                           {744, 744, 31, 1, 1, 31, 0}, {372, 744, 12, 1, 1, 12, 0}};
        static constexpr Layout kNarrow[] = {{144, 288, 12, 2, 0, 23, 0}, {336, 336, 7, 1, 1, 7, 0},
                                             {372, 372, 15, 2, 1, 31, 0}, {372, 372, 12, 1, 1, 12, 0}};
        apply(t, wide ? kWide[index] : kNarrow[index]);
        // The four profiles fold all stored rows, so they have no start before E; the time
        // returned is one day after it.
        return E.addDays(1);
    }
    case 4:
        // This window is cut by the hour even when the end text was a date alone. An end at
        // midnight gives a start at 18:00 the day before, and the legend begins at 18.
        t.gHourGiven = true;
        S = wallAddSecs(E, -6 * 3600);
        apply(t, {360, qint16(wide ? 720 : 360), 6, 1, qint16(S.time().hour()), 23, 0});
        return S;
    case 5:
        S = wallAddSecs(E, -24 * 3600);
        apply(t, wide ? Layout{720, 720, 24, 1, qint16(S.time().hour()), 23, 0}
                      : Layout{144, 288, 12, 2, qint16(S.time().hour()), 23, 0});
        return S;
    case 6: {
        S = E.addDays(-3);
        // The narrow legend counts days of the month instead of hours, so it has to wrap at the
        // length of the month the window starts in.
        const qint16 monthDays = qint16(S.date().daysInMonth());
        apply(t, wide ? Layout{720, 720, 24, 3, qint16(S.time().hour()), 23, 0}
                      : Layout{72, 288, 3, 1, qint16(S.date().day()), monthDays, 0});
        return S;
    }
    case 7: case 8: {
        S = E.addDays(index == 7 ? -7 : -14);
        // Matches the buckets: 7 days of 96 quarter hours are 672 points, 14 days of 72
        // twenty-minute buckets are 1008. Narrow, both periods come to 336, with 30-minute and
        // one-hour buckets.
        const qint16 points = wide ? qint16(index == 7 ? 672 : 1008) : qint16(336);
        apply(t, {points, points, qint16(index == 7 ? 7 : 14), 1, qint16(S.date().day()),
                  qint16(S.date().daysInMonth()), R((S.time().hour() - 1) * 100.0 / 24)});
        return S;
    }
    case 9: case 10: case 11: case 12: {
        static constexpr int months[] = {1, 2, 3, 6};
        // addMonths stays within the shorter month: one month before 31 March 2026 is 28 February.
        S = E.addMonths(-months[index - 9]);
        monthRows(ctx, t, index, S, E);
        return S;
    }
    case 13: case 14: {
        S = E.addDays(-365);
        const bool year = index == 13;
        t.gDataPoints = 372;
        t.gGraphPixels = qint16(year && wide ? 744 : 372);
        t.gLegendFirst = qint16(S.date().month());
        t.gLegendWrap = 12;
        // Gives 4 for 372 pixels (3.2 + 1) and 3 for 744 (1.6 + 1).
        t.gLegendOffset = R(1200.0 / t.gGraphPixels + 1);
        // Forecast leaves gLegendCells and gLegendStep as they were, which is why this branch sets
        // its fields one by one and does not use apply.
        if (year) {
            t.gLegendCells = 12;
            t.gLegendStep = 1;
        }
        return S;
    }
    default:
        break;
    }
    // No match: an empty window with day buckets.
    t.gPeriodIndex = 5;
    t.gDataPoints = 144;
    t.gGraphPixels = 288;
    t.gLegendFirst = 0;
    t.gLegendWrap = 23;
    if (wide)
        t.gLegendOffset = 0;
    // Start and end are the same, so the window holds no time. The index set above is the 24Hour
    // row, while the bucket stays the one-day kNoMatchBucket that ComputePeriod chose.
    return E;
}

} // namespace

QDateTime ComputePeriod(PluginContext &ctx, TrendRequest &request, const QString &periodName, const QString &endText)
{
    TrendRequest &t = request;
    try {
        // Comes first because windowRow counts back from the gEndDate set here.
        setEnd(ctx, t, endText);
        int index = -1;
        for (int i = 0; i < PeriodCount; ++i) {
            if (periodName == QLatin1String(kPeriods[i].name)) {
                index = i;
                break;
            }
        }
        if (index >= 0) {
            t.gPeriodIndex = qint16(index);
            t.BucketExpression = t.gWideChart ? kPeriods[index].wide : kPeriods[index].narrow;
        } else {
            t.BucketExpression = kNoMatchBucket;
        }
        return windowRow(ctx, t, index, t.gEndDate);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" ComputePeriod:"), e);
        // Fields set before the failure keep their new values, so the request may be half filled;
        // callers have to test the returned start with isValid.
        return QDateTime();
    }
}

qint16 WeeksThisYear(PluginContext &ctx, const TrendRequest &request, const QDateTime &startDate, const QDateTime &endDate)
{
    try {
        if (startDate.date().year() < endDate.date().year()) {
            int w = request.gLegendFirst;
            QDate d = startDate.date();
            for (;;) {
                // Steps a week at a time until the number falls, which happens in the new year.
                // From 13 December 2026, week 51, it passes 52 and 53; 3 January 2027 is week 2,
                // so 53 is returned.
                d = d.addDays(7);
                const int a = WeekNumber(d);
                if (a <= w)
                    return qint16(w);
                w = a;
            }
        }
        return qint16(WeekNumber(endDate.date()) + 1);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("WeeksThisYear:"), e);
        return 0;
    }
}
