// Date buckets folded from the stored date texts: the same rows as the
// grouped query the database runs, for every kind of bucket, aggregate and
// window, with and without an index on the date; and handed back wherever
// they could differ.
#include "platform/database/bucketfold.h"
#include "support/qtprint.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

namespace {

using dbaccess::BucketClock;
using dbaccess::BucketProfile;
using dbaccess::BucketSpec;
using dbaccess::Dialect;
using dbaccess::Row;

const QString kTable = QStringLiteral("Temperature");
const QString kDate = QStringLiteral("SampleDate");

class BucketFoldTest : public ::testing::Test
{
protected:
    void SetUp() override { fresh(); }

    // A new database with an empty table.
    void fresh()
    {
        s.reset();
        db = std::make_unique<testdb::TestDatabase>(dbaccess::Provider::SQLite);
        s = db->open();
        s->exec(QStringLiteral("CREATE TABLE \"Temperature\" (\"ID\" INTEGER PRIMARY KEY, \"SampleDate\" DATETIME, "
                               "\"R1\" INTEGER, \"R2\" INTEGER)"));
    }

    void add(const QVariant &date, const QVariant &r1, const QVariant &r2 = 7)
    {
        s->insertRow(kTable, {kDate, QStringLiteral("R1"), QStringLiteral("R2")}, {date, r1, r2});
    }

    // Rows every 7 minutes 30 seconds over three days around a change of
    // month, some NULL, zero or negative, written out of date order; rows
    // before and after the window and dates that are no text.
    void fill()
    {
        QList<Row> rows;
        const QDateTime first(QDate(2026, 2, 27), QTime(22, 0));
        for (int i = 0; i < 3 * 24 * 8; ++i) {
            const QDateTime at = first.addSecs(qint64(i) * 450);
            const QVariant r1 = i % 11 == 0 ? QVariant() : QVariant((i * 37) % 500 - 120);
            const QVariant r2 = i % 5 == 0 ? QVariant(0) : QVariant(1000 + i);
            rows << Row{Dialect::dateText(at), r1, r2};
        }
        std::swap(rows[5], rows[300]); // not in date order by ID
        for (const Row &r : rows)
            add(r.at(0), r.at(1), r.at(2));
        add(QVariant(), 5);
        add(20260228, 5);
        add(2461108.5, 5);
        add(QByteArray("2026-02-28 10:00:00"), 5);
    }

    QList<Row> fold(const BucketSpec &spec, const QString &aggregate, bool skipZero, const QString &start,
                    const QString &end)
    {
        const dbaccess::DateBucketQuery q{kTable, kDate, {QStringLiteral("\"R1\""), QStringLiteral("\"R2\"")},
                                          start, end, aggregate, skipZero, spec};
        return dbaccess::FoldDateBuckets(*s, q).value_or(QList<Row>{Row{QStringLiteral("handed back")}});
    }

    // The grouped query the database runs, by the bucket text itself.
    QList<Row> database(const BucketSpec &spec, const QString &aggregate, bool skipZero, const QString &start,
                        const QString &end)
    {
        const QString text = s->dialect().bucketExpression(spec, kDate);
        auto term = [&](const char *c) {
            const QString q = Dialect::quote(QString::fromLatin1(c));
            return aggregate + QLatin1Char('(') + (skipZero ? QStringLiteral("NULLIF(%1, 0)").arg(q) : q)
                + QLatin1Char(')');
        };
        return s->query(QStringLiteral("SELECT %1, %2, %3 FROM \"Temperature\" WHERE \"SampleDate\" >= ? AND "
                                       "\"SampleDate\" < ? GROUP BY 1 ORDER BY 1")
                            .arg(text, term("R1"), term("R2")),
                        {start, end});
    }

    static void expectSame(const QList<Row> &got, const QList<Row> &expected, const std::string &what)
    {
        ASSERT_EQ(got.size(), expected.size()) << what << "\n got " << ::testing::PrintToString(got);
        for (qsizetype i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), expected[i].size()) << what;
            EXPECT_EQ(got[i][0].toString(), expected[i][0].toString()) << what << " row " << i;
            for (qsizetype c = 1; c < got[i].size(); ++c) {
                EXPECT_EQ(got[i][c].isNull(), expected[i][c].isNull()) << what << " row " << i << " column " << c;
                if (!expected[i][c].isNull()) {
                    EXPECT_EQ(got[i][c].typeId(), expected[i][c].typeId()) << what << " row " << i << " column " << c;
                    EXPECT_EQ(got[i][c].toDouble(), expected[i][c].toDouble()) << what << " row " << i << " column " << c;
                }
            }
        }
    }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<dbaccess::Session> s;
};

// Sizes that divide the hour or the day and sizes that do not, the clock
// shapes, and sizes beyond the range the bucket texts clamp to.
TEST_F(BucketFoldTest, RowsAreTheGroupedQuerys)
{
    fill();
    const QList<BucketSpec> specs{{u'd', 1, BucketProfile::None, BucketClock::None},
                                  {u'd', 1, BucketProfile::None, BucketClock::Blank},
                                  {u'd', 1, BucketProfile::None, BucketClock::Minutes},
                                  {u'n', 1, BucketProfile::None, BucketClock::Minutes},
                                  {u'n', 7, BucketProfile::None, BucketClock::Minutes},
                                  {u'n', 45, BucketProfile::None, BucketClock::Seconds},
                                  {u'n', 10, BucketProfile::None, BucketClock::None},
                                  {u'h', 1, BucketProfile::None, BucketClock::Seconds},
                                  {u'h', 5, BucketProfile::None, BucketClock::Minutes},
                                  {u'n', 0, BucketProfile::None, BucketClock::Minutes},
                                  {u'h', 60, BucketProfile::None, BucketClock::Minutes}};
    struct Window
    {
        const char *start;
        const char *end;
    };
    // The whole of the rows, one cutting a bucket on each side, and one
    // holding no row.
    const Window windows[] = {{"2026-02-27 00:00:00", "2026-03-03 00:00:00"},
                              {"2026-02-28 03:07:30", "2026-03-01 17:52:30"},
                              {"2026-04-01 00:00:00", "2026-04-02 00:00:00"}};
    for (bool indexed : {false, true}) {
        if (indexed)
            s->exec(QStringLiteral("CREATE INDEX \"IX_Date\" ON \"Temperature\" (\"SampleDate\")"));
        for (const BucketSpec &spec : specs) {
            for (const char *aggregate : {"AVG", "MIN", "MAX"}) {
                for (bool skipZero : {false, true}) {
                    for (const Window &w : windows) {
                        const QString a = QString::fromLatin1(aggregate);
                        const QString start = QString::fromLatin1(w.start);
                        const QString end = QString::fromLatin1(w.end);
                        const std::string what = std::string(indexed ? "indexed " : "") + char(spec.unit.unicode())
                            + std::to_string(spec.size) + " clock " + std::to_string(int(spec.clock)) + " " + aggregate
                            + (skipZero ? " skipping zeros " : " ") + w.start + " - " + w.end;
                        expectSame(fold(spec, a, skipZero, start, end), database(spec, a, skipZero, start, end), what);
                    }
                }
            }
        }
    }
}

// Wherever the fold could differ from the database it hands the query
// back: a date inside the window of another shape or no real day, a value
// that is no whole number, sums beyond 2^53, a bucket profile. A date of
// another shape outside the window is harmless where the database picks
// the window through an index, and hands back where the window is checked
// on the text (without an index, or for a window of most of the table).
TEST_F(BucketFoldTest, HandsBackWhatItCannotFoldAlike)
{
    const BucketSpec day{u'd', 1, BucketProfile::None, BucketClock::None};
    const QString start = QStringLiteral("2026-02-28 00:00:00");
    const QString end = QStringLiteral("2026-03-02 00:00:00");
    struct Case
    {
        const char *name;
        QVariant date;
        QVariant value;
        bool indexed;
        int earlier; // plain rows before the window
        bool handedBack;
    };
    const Case cases[] = {
        {"plain row", QStringLiteral("2026-03-01 10:00:00"), 5, false, 0, false},
        {"T between date and time", QStringLiteral("2026-03-01T10:00:00"), 5, false, 0, true},
        {"fraction of a second", QStringLiteral("2026-03-01 10:00:00.250"), 5, false, 0, true},
        {"no real day", QStringLiteral("2026-02-30 10:00:00"), 5, false, 0, true},
        {"hour 24", QStringLiteral("2026-03-01 24:00:00"), 5, false, 0, true},
        {"real value", QStringLiteral("2026-03-01 10:00:00"), 2.5, false, 0, true},
        {"text value", QStringLiteral("2026-03-01 10:00:00"), QStringLiteral("warm"), false, 0, true},
        {"beyond 2^53", QStringLiteral("2026-03-01 10:00:00"), qlonglong(1) << 53, false, 0, true},
        {"odd date outside, no index", QStringLiteral("2026-01-01 9:00"), 5, false, 0, true},
        {"odd date outside, indexed", QStringLiteral("2026-01-01 9:00"), 5, true, 20, false},
        {"odd date outside, indexed, window of most rows", QStringLiteral("2026-01-01 9:00"), 5, true, 0, true},
    };
    for (const Case &c : cases) {
        fresh();
        if (c.indexed)
            s->exec(QStringLiteral("CREATE INDEX \"IX_Date\" ON \"Temperature\" (\"SampleDate\")"));
        // With rows before it, the window is a small share of the table,
        // which the database finds through the index.
        for (int day = 1; day <= c.earlier; ++day)
            add(QStringLiteral("2026-01-%1 12:00:00").arg(day, 2, 10, QLatin1Char('0')), day);
        add(QStringLiteral("2026-03-01 08:00:00"), 3);
        add(c.date, c.value);
        const dbaccess::DateBucketQuery q{kTable, kDate, {QStringLiteral("\"R1\""), QStringLiteral("\"R2\"")}, start, end,
                                          QStringLiteral("AVG"), false, day};
        const std::optional<QList<Row>> rows = dbaccess::FoldDateBuckets(*s, q);
        EXPECT_EQ(!rows.has_value(), c.handedBack) << c.name;
        if (rows && !c.handedBack)
            expectSame(*rows, database(day, QStringLiteral("AVG"), false, start, end), c.name);
    }
    dbaccess::DateBucketQuery profiled{kTable, kDate, {QStringLiteral("\"R1\"")}, start, end, QStringLiteral("AVG"),
                                       false, {u'd', 1, BucketProfile::Year, BucketClock::None}};
    EXPECT_FALSE(dbaccess::FoldDateBuckets(*s, profiled).has_value());
}

} // namespace
