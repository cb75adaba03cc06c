// The bucket expressions of every period, run on both providers, against
// the bucket texts computed in C++.
#include "platform/database/session.h"
#include "support/qtprint.h"
#include "support/testdatabase.h"
#include "trendsfixture.h"
#include "web/trends/periods.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using dbaccess::BucketClock;
using dbaccess::BucketProfile;
using dbaccess::BucketSpec;
using dbaccess::Dialect;

// Wall-clock texts as the logger stores them; the two March Sundays are
// daylight-saving days (US and Europe), 02:30 does not exist on either.
const char *kStamps[] = {"2026-03-08 01:59:59", "2026-03-08 02:30:00", "2026-03-08 03:01:00",
                         "2026-03-29 02:37:10", "2026-03-29 23:59:59", "2026-10-25 02:15:00",
                         "2026-12-31 23:58:30", "2027-01-01 00:00:00", "2026-02-28 12:44:00",
                         "2024-02-29 07:07:07", "2026-07-07 13:20:00", "2026-07-14 13:29:59"};

// Puts the clock reading into UTC, which has no daylight-saving time, so that 02:30 on 2026-03-08
// is an ordinary time there. The text must have exactly this format, or the date is invalid.
QDateTime wall(const char *text)
{
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(dt.date(), dt.time(), QTimeZone::utc());
}

// Gives each test a fresh database of the provider under test, with one row for each entry of
// kStamps, plus the chart state that ComputePeriod works on.
class BucketTest : public ::testing::TestWithParam<dbaccess::Provider>, public TrendsContext
{
protected:
    void SetUp() override
    {
        // Has to come first: a provider without a server leaves here, before a database is created
        // for it.
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        session = db->open();
        // The database numbers the rows as they are inserted, so ordering by ID gives back the
        // order of kStamps.
        session->exec(session->dialect().createTableSql(
            {QStringLiteral("Temperature"),
             {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, false},
              {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true}}}));
        for (const char *stamp : kStamps)
            session->insertRow(QStringLiteral("Temperature"), {QStringLiteral("SampleDate")}, {QString::fromLatin1(stamp)});
    }

    // Returns one bucket text per row in ID order, so that entry i belongs to kStamps[i] and whole
    // lists can be compared.
    QStringList bucketsOf(const BucketSpec &spec)
    {
        QStringList out;
        const auto rows = session->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                             .arg(session->dialect().bucketExpression(spec, QStringLiteral("SampleDate")),
                                                  Dialect::quote(QStringLiteral("Temperature")),
                                                  Dialect::quote(QStringLiteral("ID"))));
        for (const auto &r : rows)
            out << r.value(0).toString();
        return out;
    }

    // Calls `each` with the bucket of every period of the table (and of an
    // unknown one), wide and narrow.
    void forEachPeriodBucket(const std::function<void(const QString &period, bool wide, const BucketSpec &)> &each)
    {
        // Fills gPeriodNames, which the next line reads. That line copies the list before adding
        // "none", so the table itself does not gain a period.
        FillPeriodTable(ctx, trend);
        const QStringList periods = QStringList(trend.gPeriodNames) << QStringLiteral("none");
        for (bool wide : {true, false}) {
            // Must be set before ComputePeriod, so that the bucket is worked out for the chart
            // width named in the callback.
            trend.gWideChart = wide;
            for (const QString &period : periods) {
                ComputePeriod(ctx, trend, period, QStringLiteral("12/13/2026 6"));
                // Passes a reference to the one field that ComputePeriod overwrites in the next
                // round. A callback that needs the bucket later has to copy it, as
                // withPeriodBuckets does.
                each(period, wide, trend.BucketExpression);
            }
        }
    }
    // `buckets`, then the bucket of every period, as above.
    QList<BucketSpec> withPeriodBuckets(QList<BucketSpec> buckets)
    {
        forEachPeriodBucket([&buckets](const QString &, bool, const BucketSpec &b) { buckets << b; });
        return buckets;
    }

    // The order of these two matters: members are destroyed in reverse, so the session goes before
    // the database it was opened on.
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<dbaccess::Session> session;
};

TEST_P(BucketTest, EveryPeriodGroupsAsTheReference)
{
    // For each bucket, the database's texts for all stamps must equal those of
    // Dialect::bucketText, row by row. This ties both providers to one reference, and so to each
    // other.
    forEachPeriodBucket([this](const QString &period, bool wide, const BucketSpec &spec) {
        QStringList expected;
        for (const char *stamp : kStamps)
            expected << Dialect::bucketText(spec, wall(stamp));
        EXPECT_EQ(bucketsOf(spec), expected) << period.toStdString() << (wide ? " wide" : " narrow");
    });
}

// A grouped query keyed as the charts key it gives the same groups, with the
// same texts, as grouping by the bucket text itself. The specs beyond the
// period table have sizes that do not divide the hour or the day.
TEST_P(BucketTest, GroupingKeysGroupAsTheBucketText)
{
    // 60 is no multiple of 7 or 45, nor 24 of 5. A key that counts on across the hour or day would
    // cut such buckets at other places than one that starts afresh, which sizes like 10 or 15
    // would not show.
    QList<BucketSpec> specs = withPeriodBuckets({{u'n', 7, BucketProfile::None, BucketClock::Minutes},
                                                {u'n', 45, BucketProfile::None, BucketClock::Seconds},
                                                {u'h', 5, BucketProfile::None, BucketClock::Minutes},
                                                {u'n', 10, BucketProfile::None, BucketClock::None},
                                                {u'd', 1, BucketProfile::None, BucketClock::Blank}});
    // SQLite keeps whatever text a date column was given; these are dates
    // strftime reads in other shapes, or not at all.
    QString table = QStringLiteral("Temperature");
    if (GetParam() == dbaccess::Provider::SQLite) {
        table = QStringLiteral("Odd");
        session->exec(QStringLiteral("CREATE TABLE \"Odd\" (\"ID\" INTEGER PRIMARY KEY, \"SampleDate\" DATETIME)"));
        // The two empty values get IDs 1 and 14, far apart, so a grouping that separates them
        // shows in the counts and IDs. The lines of 1969 and 1970 lie on both sides of second 0:
        // 23:59:59 is second -1, and -1 / 60 is 0 in whole numbers, the same as for 00:00:30, so
        // plain division would merge two minutes. The bare number is read by SQLite as a Julian
        // day, here 2026-03-08 about 14:14:55.
        QVariantList odd{QVariant(), QStringLiteral("garbage"), QStringLiteral("2026-03-08T02:30:00"),
                         QStringLiteral("2026-03-08 02:30:00.750"), QStringLiteral("2026-03-08 02:59:59.999"),
                         QStringLiteral("2026-03-08 03:30:00+01:00"), QStringLiteral("2026-03-08 2:30"),
                         QStringLiteral("2026-03-08"), QStringLiteral("1969-12-31 23:59:59"), QStringLiteral("1970-01-01 00:00:30"),
                         QStringLiteral("1900-07-04 12:34:56"), QStringLiteral("0000-01-01 00:00:00"),
                         2461108.0937, QVariant()};
        for (const char *stamp : kStamps)
            odd << QString::fromLatin1(stamp);
        for (const QVariant &v : odd)
            session->insertRow(table, {QStringLiteral("SampleDate")}, {v});
    }
    const Dialect &d = session->dialect();
    // Writes each group as text, row count and lowest and highest ID, so groups with equal texts
    // but other rows still differ. NULL is spelled out to keep it apart from an empty text.
    // Sorting by the lowest ID as well fixes the order should one text be split into two groups.
    auto groups = [&](const QString &select, const QString &groupBy) {
        const QString sql = QStringLiteral("SELECT %1, COUNT(*), MIN(\"ID\"), MAX(\"ID\") FROM %2 GROUP BY %3 ORDER BY 1, 3")
                                .arg(select, Dialect::quote(table), groupBy);
        QStringList out;
        for (const auto &r : session->query(sql))
            out << QStringLiteral("%1 %2 %3-%4").arg(r.value(0).isNull() ? QStringLiteral("NULL") : r.value(0).toString(),
                                                    r.value(1).toString(), r.value(2).toString(), r.value(3).toString());
        return out;
    };
    for (const BucketSpec &spec : std::as_const(specs)) {
        const QString text = d.bucketExpression(spec, QStringLiteral("SampleDate"));
        const Dialect::BucketGrouping g = d.bucketGrouping(spec, QStringLiteral("SampleDate"));
        // Grouping by the text itself is the slow but obvious way, and serves as the reference for
        // the key.
        const QStringList expected = groups(text, text);
        EXPECT_EQ(groups(g.select, g.groupBy), expected)
            << QString(spec.unit).toStdString() << spec.size << " " << int(spec.profile) << " " << int(spec.clock);
        // Guards against an empty comparison: two queries that return nothing, or one single
        // group, would agree as well.
        EXPECT_GT(expected.size(), 3);
    }
}

// The key computed here from a row's date text is the key SQLite's grouping
// computes for it, for every spec and every text keyed here; a text SQLite
// reads by rules not kept here (another shape, a day its month lacks, a
// clock beyond its day) and a profile are not keyed here.
TEST_P(BucketTest, KeysComputedHereAreSQLitesKeys)
{
    if (GetParam() != dbaccess::Provider::SQLite)
        GTEST_SKIP() << "the key is SQLite's grouping";
    // The last two sizes are extremes: 0 cannot be used as a divisor, and 99 is longer than an
    // hour. Both must still give a key, and the same one as SQLite's expression.
    QList<BucketSpec> specs = withPeriodBuckets({{u'n', 7, BucketProfile::None, BucketClock::Minutes},
                                                {u'n', 45, BucketProfile::None, BucketClock::Seconds},
                                                {u'h', 5, BucketProfile::None, BucketClock::Minutes},
                                                {u'h', 24, BucketProfile::None, BucketClock::Seconds},
                                                {u'n', 10, BucketProfile::None, BucketClock::None},
                                                {u'd', 1, BucketProfile::None, BucketClock::Blank},
                                                {u'n', 0, BucketProfile::None, BucketClock::Minutes},
                                                {u'n', 99, BucketProfile::None, BucketClock::Minutes}});
    // Mostly the borders of the calendar sums. 0400 and 2000 are leap years because 400 divides
    // them, while 1900 and 2100 are not, so 1 March follows 28 February there. 1582-10-10 counts
    // as an ordinary day, since SQLite applies the Gregorian rules to all years.
    QStringList keyed{"0001-01-01 00:00:00", "0399-12-31 23:59:59", "0400-02-29 12:00:00", "1582-10-10 10:10:10",
                      "1899-12-31 23:59:59", "1900-02-28 23:59:59", "1900-03-01 00:00:00", "1969-12-31 23:59:59",
                      "1970-01-01 00:00:00", "2000-02-29 12:00:00", "2100-03-01 00:59:00", "9999-12-31 23:59:59"};
    for (const char *stamp : kStamps)
        keyed << QString::fromLatin1(stamp);
    // Several of these are 19 characters long like a proper text: "2026-03-08 2:30:00 " with its
    // closing blank, the one with a minus sign, the one with a letter among the digits. A check of
    // the length alone would let them through, so each position and range has to be looked at.
    const QStringList notKeyed{"2026-02-29 00:00:00", "1900-02-29 00:00:00", "2026-04-31 10:00:00",
                               "2026-03-08 24:00:00", "2026-03-08 23:60:00", "2026-03-08 23:59:60",
                               "2026-13-01 00:00:00", "2026-00-10 10:00:00", "2026-03-00 10:00:00",
                               "0000-01-01 00:00:00", "2026-03-08T02:30:00", "2026-03-08 02:30:00.750",
                               "2026-03-08 2:30:00 ", "2026-03-08", "2026-03-08 03:30:00+01:00",
                               "-026-03-08 02:30:00", "2026-03-08 0a:30:00", "garbage", ""};
    for (const BucketSpec &spec : std::as_const(specs)) {
        const std::string what = QStringLiteral("%1 %2 %3 %4").arg(spec.unit).arg(spec.size).arg(int(spec.profile)).arg(int(spec.clock)).toStdString();
        const QString groupBy = session->dialect().bucketGrouping(spec, QStringLiteral("SampleDate")).groupBy;
        // The grouping expression refers to a column named SampleDate. The inner SELECT gives the
        // bound text that name, so the expression runs on any text without a table row.
        const QString sql = QStringLiteral("SELECT %1 FROM (SELECT ? AS \"SampleDate\")").arg(groupBy);
        for (const QString &text : std::as_const(keyed)) {
            const std::optional<qint64> here = Dialect::sqliteBucketKeyOf(spec, text.toUtf8());
            // With a profile there is no key for any text, not even a well-formed one, so there is
            // nothing to compare with SQLite.
            if (spec.profile != BucketProfile::None) {
                EXPECT_FALSE(here.has_value()) << what << " " << text.toStdString();
                continue;
            }
            const QVariant sqlite = session->scalar(sql, {text}).value_or(QVariant());
            // ASSERT, as the next line dereferences the optional.
            ASSERT_TRUE(here.has_value()) << what << " " << text.toStdString();
            EXPECT_EQ(*here, sqlite.toLongLong()) << what << " " << text.toStdString();
        }
        for (const QString &text : notKeyed)
            EXPECT_FALSE(Dialect::sqliteBucketKeyOf(spec, text.toUtf8()).has_value()) << what << " " << text.toStdString();
    }
}

// The shapes the charts read back as dates, one per kind of expression.
TEST(BucketTextTest, JetShapes)
{
    const QDateTime t = wall("2026-03-29 07:37:10");
    struct Case { BucketSpec spec; const char *text; };
    // Clock parts are rounded down to a multiple of the size: minute 37 gives 36 for size 2, 30
    // for 10 and 15, and 20 for 20, and hour 7 gives 6 for size 2. A profile replaces the part of
    // the date it ignores: Day always gives 2000/01/01, Month keeps the 29, Year keeps 03/29. Week
    // keeps the weekday, as 2000/01/02 is a Sunday like 2026-03-29. The Blank clock leaves a space
    // after the date, None leaves nothing.
    const Case cases[] = {
        {{u'n', 2, BucketProfile::Day, BucketClock::Seconds}, "2000/01/01 07:36:00"},
        {{u'n', 10, BucketProfile::Day, BucketClock::Minutes}, "2000/01/01 07:30"},
        {{u'n', 15, BucketProfile::Week, BucketClock::Minutes}, "2000/01/02 07:30"},
        {{u'h', 1, BucketProfile::Month, BucketClock::Seconds}, "2000/01/29 07:00:00"},
        {{u'h', 2, BucketProfile::Month, BucketClock::Minutes}, "2000/01/29 06:00"},
        {{u'd', 1, BucketProfile::Year, BucketClock::None}, "2000/03/29"},
        {{u'n', 1, BucketProfile::None, BucketClock::Minutes}, "2026/03/29 07:37"},
        {{u'n', 20, BucketProfile::None, BucketClock::Seconds}, "2026/03/29 07:20:00"},
        {{u'h', 6, BucketProfile::None, BucketClock::Minutes}, "2026/03/29 06:00"},
        {{u'd', 1, BucketProfile::None, BucketClock::Minutes}, "2026/03/29 00:00"},
        {{u'd', 1, BucketProfile::None, BucketClock::Blank}, "2026/03/29 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Dialect::bucketText(c.spec, t), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(Providers, BucketTest,
                         ::testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
