// Jet's day grouping on both providers: the day key text, CLng of text and
// integer columns, and First() as the group's row with the smallest ID, in
// the select list and as a filter on the groups.
#include "platform/database/session.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

using dbaccess::ColumnType;
using dbaccess::Dialect;
using dbaccess::Provider;
using dbaccess::Session;

namespace {

class JetGroupingTest : public testing::TestWithParam<Provider>
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        s = db->open();
        s->exec(s->dialect().createTableSql({QStringLiteral("Readings"),
                                             {{QStringLiteral("ID"), ColumnType::Identity, false},
                                              {QStringLiteral("Time"), ColumnType::DateTime, true},
                                              {QStringLiteral("AsText"), ColumnType::Text, false},
                                              {QStringLiteral("AsNumber"), ColumnType::Integer, false},
                                              {QStringLiteral("Note"), ColumnType::Text, false}}}));
    }
    void add(const QDateTime &t, const QVariant &text, const QVariant &number, const QString &note)
    {
        s->insertRow(QStringLiteral("Readings"),
                     {QStringLiteral("Time"), QStringLiteral("AsText"), QStringLiteral("AsNumber"), QStringLiteral("Note")},
                     {Dialect::dateValue(t), text, number, note});
    }
    // Per day from `from` on: key, lowest and highest of both columns, the
    // first row's note; days whose first row lies before `start` left out.
    QList<dbaccess::Row> days(const QDateTime &start)
    {
        const Dialect &d = s->dialect();
        const QString key = d.dayKeySql(QStringLiteral("Time"));
        const QString text = d.wholeNumberSql(QStringLiteral("AsText"));
        const QString number = d.wholeNumberSql(QStringLiteral("AsNumber"));
        const QString sql =
            QStringLiteral("SELECT \"Groups\".\"GroupKey\", \"Groups\".\"Low\", \"Groups\".\"High\", \"Groups\".\"N\", "
                           "\"First\".\"Note\" FROM ")
            + Dialect::groupsWithFirstRowSql(QStringLiteral("Readings"), QStringLiteral("ID"), key,
                                             {QStringLiteral("MIN(%1) AS \"Low\"").arg(text),
                                              QStringLiteral("MAX(%1) AS \"High\"").arg(text),
                                              QStringLiteral("MAX(%1) AS \"N\"").arg(number)})
            + QStringLiteral(" WHERE \"First\".\"Time\" >= ? ORDER BY 1");
        return s->query(sql, {Dialect::dateValue(start)});
    }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<Session> s;
};

TEST_P(JetGroupingTest, DayKeyWholeNumbersAndFirstRow)
{
    const QDate d(2024, 3, 15);
    // The first row of 15 March by ID is the later one in time.
    add(QDateTime(d, QTime(18, 30)), QStringLiteral("2150"), 2150, QStringLiteral("first"));
    add(QDateTime(d, QTime(6, 5)), QStringLiteral("-340"), -340, QStringLiteral("second"));
    add(QDateTime(d.addDays(1), QTime(0, 0)), QStringLiteral("1000"), 1000, QStringLiteral("next day"));
    add(QDateTime(d.addDays(-1), QTime(23, 59, 59)), QStringLiteral("5"), 5, QStringLiteral("day before"));

    const QList<dbaccess::Row> all = days(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].value(0).toString(), QStringLiteral("2024/03/14 00:00"));
    EXPECT_EQ(all[1].value(0).toString(), QStringLiteral("2024/03/15 00:00"));
    EXPECT_EQ(all[1].value(1).toLongLong(), -340);
    EXPECT_EQ(all[1].value(2).toLongLong(), 2150);
    EXPECT_EQ(all[1].value(3).toLongLong(), 2150);
    EXPECT_EQ(all[1].value(4).toString(), QStringLiteral("first"));
    EXPECT_EQ(all[2].value(4).toString(), QStringLiteral("next day"));

    // The filter reads the first row's time: 18:30 passes 18:00, and 15
    // March stays although its 6:05 row lies before the bound.
    const QList<dbaccess::Row> late = days(QDateTime(d, QTime(18, 0)));
    ASSERT_EQ(late.size(), 2);
    EXPECT_EQ(late[0].value(0).toString(), QStringLiteral("2024/03/15 00:00"));
    EXPECT_EQ(late[0].value(1).toLongLong(), -340);
    EXPECT_EQ(days(QDateTime(d, QTime(19, 0))).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Providers, JetGroupingTest, testing::Values(Provider::SQLite, Provider::PostgreSQL),
                         testdb::paramName);

} // namespace
