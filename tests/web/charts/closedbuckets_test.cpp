// The group chart's closed buckets kept between drawings: a redraw reads
// only the open bucket, and every change of stored rows other than new rows
// (thinning, deletes, compaction, schema edits, rows of old dates) makes the
// next drawing read the whole window, so it shows what a fresh read shows.
#include "groupchartfixture.h"

#include "database/compaction.h"
#include "database/maintenance.h"
#include "database/recordthinning.h"
#include "database/schemaedits.h"
#include "web/charts/groupchartwork.h"

namespace {

class ClosedBucketsTest : public GroupChartFixture
{
protected:
    void SetUp() override
    {
        GroupChartFixture::SetUp();
        if (IsSkipped())
            return;
        period(QStringLiteral("Week"));
        clock = trend.gQueryEndDate;
        logDevice(QStringLiteral("R1"), QStringLiteral("R1"), 0);
        member(QStringLiteral("R1"));
        QList<dbaccess::Row> rows;
        for (QDateTime at = start(); at < trend.gQueryEndDate.addSecs(-600); at = at.addSecs(600))
            rows << dbaccess::Row{dbaccess::Dialect::dateValue(at), 1000 + rows.size() % 97, 500};
        auto s = open();
        dbaccess::Transaction t(*s);
        s->insertRows(QStringLiteral("Temperature"), {QStringLiteral("SampleDate"), QStringLiteral("R1"), QStringLiteral("R2")},
                      rows);
        t.commit();
    }

    // The values of the drawing's one series.
    chart::Values drawn()
    {
        record->dataSets.clear();
        EXPECT_TRUE(draw(QStringLiteral("Avg")));
        return record->dataSets.empty() ? chart::Values() : record->dataSets.front().values;
    }
    // What a drawing without kept buckets shows.
    chart::Values fresh()
    {
        const ClosedBuckets kept = ctx.chart.closedBuckets;
        ctx.chart.closedBuckets.clear();
        const chart::Values v = drawn();
        ctx.chart.closedBuckets = kept;
        return v;
    }
    // The main source's rows as a drawing reads them, and without kept buckets.
    QList<dbaccess::Row> mainRows()
    {
        groupchart::Work w(ctx, trend);
        groupchart::SetUpWork(w, QStringLiteral("Avg"), 100);
        groupchart::SelectSeries(w);
        groupchart::RunQueries(w);
        // Each row as the value rows take it: its date's wall-clock
        // seconds, then its numbers (NULL where none was read).
        QList<dbaccess::Row> out;
        const groupchart::SourceRows rows = w.main.rows.value_or(groupchart::SourceRows{});
        for (qsizetype i = 0; i < rows.size(); ++i) {
            dbaccess::Row row{qlonglong(rows.wall[i])};
            for (int n = 0; n < rows.columns; ++n) {
                const qsizetype at = i * rows.columns + n;
                row << (rows.present[at] ? QVariant(rows.values[at]) : QVariant());
            }
            out << row;
        }
        return out;
    }
    QList<dbaccess::Row> freshRows()
    {
        const ClosedBuckets kept = ctx.chart.closedBuckets;
        ctx.chart.closedBuckets.clear();
        const QList<dbaccess::Row> rows = mainRows();
        ctx.chart.closedBuckets = kept;
        return rows;
    }
    int fullReads() const { return ctx.chart.closedBuckets.fullReads(); }
    QDateTime last() const { return trend.gQueryEndDate.addSecs(-300); }
    void exec(const QString &sql, const QVariantList &binds = {}) { open()->exec(sql, binds); }
};

TEST_P(ClosedBucketsTest, RedrawReadsOnlyTheOpenBucket)
{
    const chart::Values first = drawn();
    ASSERT_EQ(fullReads(), 1);
    // A new reading joins the open bucket.
    row(last(), {1900});
    const chart::Values second = drawn();
    EXPECT_EQ(fullReads(), 1);
    EXPECT_EQ(second, fresh());
    EXPECT_NE(second, first);
    // A closed bucket changed behind the service's back is not read again:
    // the redraw took it from memory.
    exec(QStringLiteral("UPDATE \"Temperature\" SET \"R1\" = 3000 WHERE \"SampleDate\" < ?"),
         {dbaccess::Dialect::dateValue(start().addDays(1))});
    EXPECT_EQ(drawn(), second);
    EXPECT_EQ(fullReads(), 1);
}

// Buckets of hours over the rows of the week: a start two hours later
// (17:00) cuts a bucket, of two hours or of four, that the kept rows hold
// whole.
TEST_P(ClosedBucketsTest, ALaterWindowStartRereadsOnlyTheBucketsItCuts)
{
    const QDateTime first = start();
    period(QStringLiteral("2Month"));
    trend.gStartDate = first;
    drawn();
    ASSERT_EQ(fullReads(), 1);
    ASSERT_EQ(first.time(), QTime(15, 0));
    trend.gStartDate = first.addSecs(2 * 3600);
    trend.gQueryEndDate = trend.gQueryEndDate.addSecs(2 * 3600);
    row(trend.gQueryEndDate.addSecs(-60), {1950});
    const QList<dbaccess::Row> moved = mainRows();
    EXPECT_EQ(fullReads(), 1);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved, freshRows());
    EXPECT_EQ(drawn(), fresh());
    // An earlier start reads everything.
    trend.gStartDate = trend.gStartDate.addDays(-1);
    EXPECT_EQ(drawn(), fresh());
    EXPECT_EQ(fullReads(), 2);
}

TEST_P(ClosedBucketsTest, ARowOfAnOldDateIsSeen)
{
    drawn();
    row(start().addSecs(5), {9000});
    const chart::Values v = drawn();
    EXPECT_EQ(fullReads(), 2);
    EXPECT_EQ(v, fresh());
}

// Each change through the routine that makes it: the kept buckets are
// dropped and the drawing shows what a fresh read shows.
class ClosedBucketsRewrite : public ClosedBucketsTest
{
protected:
    void check(const std::function<void()> &rewrite)
    {
        drawn();
        ASSERT_EQ(fullReads(), 1);
        const quint64 before = ctx.database.RowsRewritten;
        rewrite();
        EXPECT_NE(ctx.database.RowsRewritten, before);
        record->dataSets.clear();
        draw(QStringLiteral("Avg"));
        const chart::Values after = record->dataSets.empty() ? chart::Values() : record->dataSets.front().values;
        EXPECT_GE(fullReads(), 2);
        ctx.chart.closedBuckets.clear();
        record->dataSets.clear();
        draw(QStringLiteral("Avg"));
        const chart::Values expected = record->dataSets.empty() ? chart::Values() : record->dataSets.front().values;
        EXPECT_EQ(after, expected);
    }
};

TEST_P(ClosedBucketsRewrite, Thinning)
{
    check([this] {
        ThinningCall call;
        call.values.WeedFirstDays = QStringLiteral("2");
        call.values.WeedLastDays = QStringLiteral("2");
        call.values.WeedMaxInterval = QStringLiteral("60");
        call.values.DataCollectionInterval = QStringLiteral("10");
        call.values.UseSQL = ctx.settings.UseSQL;
        EXPECT_EQ(SelectivelyRemoveRecords(ctx, call, false, true), 0);
        EXPECT_LT(rows(QStringLiteral("Temperature"), {QStringLiteral("ID")}).size(), 7 * 144 - 1) << "nothing thinned";
    });
}

TEST_P(ClosedBucketsRewrite, DeleteAndRecreate)
{
    check([this] { DeleteAndRecreate(ctx, MaintenanceCaller::WebPage, Confirmed::Yes); });
}

TEST_P(ClosedBucketsRewrite, Compaction)
{
    check([this] { CompactDatabase(ctx, false, false); });
}

TEST_P(ClosedBucketsRewrite, SchemaEdit)
{
    check([this] { RenameDatabaseField(ctx, QStringLiteral("R2"), QStringLiteral("R9")); });
}

INSTANTIATE_TEST_SUITE_P(Providers, ClosedBucketsTest,
                         testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);
INSTANTIATE_TEST_SUITE_P(Providers, ClosedBucketsRewrite,
                         testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
