// Rows read through libpq's cursor on PostgreSQL (Session::queryRows and
// foldRows) against what the driver's Session::query gives for the same
// statement: every column type the tables use, NULLs, binds of each type,
// reads longer than a batch, failures of the same kind, and a connection
// lost in the middle of a read, or a server that hangs there, failing
// instead of ending the read short or holding it for as long as the
// silence lasts; a read whose server keeps answering runs to its end
// however long it takes.
#include "platform/database/errorkind.h"
#include "platform/database/session.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>

using dbaccess::Provider;
using dbaccess::Row;
using dbaccess::RowView;
using dbaccess::Session;
using Kind = platform::DatabaseError::Kind;

namespace {

bool integral(const QVariant &v)
{
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong;
}

bool numeric(const QVariant &v)
{
    return integral(v) || v.typeId() == QMetaType::Double;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    return a == b;
}

// Every row through queryRows, each column checked against its value()
// through the other accessors as it is read.
QList<Row> readRows(Session &s, const QString &sql, const QVariantList &binds)
{
    QList<Row> got;
    s.queryRows(sql, binds, [&](const RowView &row) {
        Row r;
        for (int i = 0; i < row.size(); ++i) {
            const QVariant v = row.value(i);
            const std::string where = sql.toStdString() + " column " + std::to_string(i);
            r << v;
            EXPECT_EQ(row.isNull(i), v.isNull()) << where;
            const std::optional<double> n = row.number(i);
            EXPECT_EQ(n.has_value(), numeric(v) && !v.isNull() && v.isValid()) << where;
            if (n && !std::isnan(*n)) {
                EXPECT_EQ(*n, v.toDouble()) << where;
            }
            const std::optional<qint64> whole = row.integer(i);
            EXPECT_EQ(whole.has_value(), integral(v) && !v.isNull()) << where;
            if (whole) {
                EXPECT_EQ(*whole, v.toLongLong()) << where;
            }
            qint64 w = 0;
            const RowView::Whole kind = row.whole(i, w);
            EXPECT_EQ(kind, v.isNull() ? RowView::Whole::Null
                            : whole    ? RowView::Whole::Integer
                                       : RowView::Whole::Other)
                << where;
            const bool text = v.typeId() == QMetaType::QString && !v.isNull();
            const QStringView chars = row.text(i);
            EXPECT_EQ(!chars.isNull(), text) << where;
            if (text) {
                EXPECT_EQ(chars.toString(), v.toString()) << where;
            }
            // A timestamp gives its text too: the wall time as stored.
            const bool stamp = v.typeId() == QMetaType::QDateTime && !v.isNull();
            const QByteArrayView bytes = row.utf8(i);
            EXPECT_EQ(!bytes.isNull(), text || stamp) << where;
            if (text) {
                EXPECT_EQ(QString::fromUtf8(bytes), v.toString()) << where;
            }
            if (stamp) {
                EXPECT_EQ(QDateTime::fromString(QString::fromLatin1(bytes), Qt::ISODate), v.toDateTime()) << where;
            }
        }
        got << r;
    });
    return got;
}

void expectSameRows(const QList<Row> &got, const QList<Row> &expected, const QString &sql)
{
    ASSERT_EQ(got.size(), expected.size()) << sql.toStdString();
    for (qsizetype i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got.at(i).size(), expected.at(i).size()) << sql.toStdString();
        for (qsizetype k = 0; k < got.at(i).size(); ++k) {
            const QVariant &a = got.at(i).at(k);
            const QVariant &b = expected.at(i).at(k);
            EXPECT_EQ(a.typeId(), b.typeId()) << sql.toStdString() << " " << i << "," << k;
            EXPECT_EQ(a.isNull(), b.isNull()) << sql.toStdString() << " " << i << "," << k;
            EXPECT_TRUE(sameValue(a, b)) << sql.toStdString() << " " << i << "," << k << ": "
                                         << a.toString().toStdString() << " vs " << b.toString().toStdString();
        }
    }
}

class PostgresRows : public testing::Test
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(Provider::PostgreSQL);
        db = std::make_unique<testdb::TestDatabase>(Provider::PostgreSQL);
        s = db->open();
    }
    // No transaction and no cursor left open by a read.
    void expectNothingLeftOpen(const char *after)
    {
        EXPECT_EQ(s->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_cursors"))->toInt(), 0) << after;
        // Inside a transaction begun before, now() is the transaction's start.
        EXPECT_TRUE(s->scalar(QStringLiteral("SELECT now() = statement_timestamp()"))->toBool()) << after;
    }
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<Session> s;
};

} // namespace

TEST_F(PostgresRows, EveryColumnTypeAndBindReadsAsTheDriverGivesIt)
{
    s->exec(QStringLiteral(
        "CREATE TABLE \"Kinds\" (\"ID\" integer, \"Small\" smallint, \"Big\" bigint, \"Dbl\" double precision, "
        "\"Rl\" real, \"Num\" numeric(12,3), \"Txt\" text, \"Vc\" varchar(40), \"At\" timestamp, \"Flag\" boolean, "
        "\"Day\" date, \"Raw\" bytea)"));
    s->exec(QStringLiteral(
        "INSERT INTO \"Kinds\" VALUES "
        "(1, 7, 2135, 0.30000000000000004, 1.25, 21.5, '21.5', 'warm \u00e9', '2026-03-29 02:30:00', true, "
        "'2026-03-29', '\\x0102ff'), "
        "(2, -32768, -346, -1e300, -0.1, -0.125, 'it''s ? here', '', '2026-03-29 02:31:00.25', false, '1999-12-31', "
        "''), "
        "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
        "(4, 0, 9223372036854775807, 'Infinity', 'NaN', 123456789.999, 'x\"y', 'a''b', '2026-12-13 00:00:00', true, "
        "'2026-12-13', '\\x00'), "
        "(5, 1, -9223372036854775808, '-Infinity', 3.4e38, 0, '', 'z', '0099-01-01 12:00:00', NULL, NULL, NULL)"));
    struct Case
    {
        QString sql;
        QVariantList binds;
    };
    const QString all = QStringLiteral("SELECT \"ID\", \"Small\", \"Big\", \"Dbl\", \"Rl\", \"Num\", \"Txt\", \"Vc\", "
                                       "\"At\", \"Flag\", \"Day\", \"Raw\" FROM \"Kinds\" ");
    const QList<Case> cases{
        {all + QStringLiteral("ORDER BY \"ID\""), {}},
        {all + QStringLiteral("WHERE \"ID\" >= ? AND \"ID\" < ? ORDER BY \"ID\""), {2, qlonglong(5)}},
        {all + QStringLiteral("WHERE \"Big\" > ? ORDER BY \"ID\""), {uint(5)}},
        // Full precision: 0.30000000000000004 > 0.3, not with a rounded bind.
        {all + QStringLiteral("WHERE \"Dbl\" > ? ORDER BY \"ID\""), {0.3}},
        {all + QStringLiteral("WHERE \"Num\" = ?"), {-0.125}},
        // A bound text with a quote and a question mark stays a value.
        {all + QStringLiteral("WHERE \"Txt\" = ? OR \"Vc\" = ?"), {QStringLiteral("it's ? here"), QStringLiteral("a'b")}},
        {all + QStringLiteral("WHERE \"Vc\" = ?"), {QStringLiteral("warm \u00e9")}},
        {all + QStringLiteral("WHERE \"At\" >= ? ORDER BY \"ID\""), {dbaccess::Dialect::dateValue(QDateTime(QDate(2026, 3, 29), QTime(2, 30, 30)))}},
        {all + QStringLiteral("WHERE \"Day\" = ?"), {QDate(1999, 12, 31)}},
        {all + QStringLiteral("WHERE \"Txt\" IS NOT DISTINCT FROM ? ORDER BY \"ID\""), {QString()}},
        {all + QStringLiteral("WHERE \"ID\" = ? OR \"ID\" = ? ORDER BY \"ID\""), {QVariant(), 4}},
        {QStringLiteral("SELECT 'a?b', \"ID\", '\"?' FROM \"Kinds\" WHERE \"ID\" = ?"), {1}},
        {QStringLiteral("SELECT COUNT(*), SUM(\"ID\"), AVG(\"ID\"), MAX(\"Dbl\"), MIN(\"At\") FROM \"Kinds\""), {}},
        {all + QStringLiteral("WHERE \"ID\" = ?"), {99}},
        // Longer than a batch of the cursor.
        {QStringLiteral("SELECT g, g * 0.5, 'r' || g, NULLIF(g % 7, 0) FROM generate_series(1, ?) g"), {20001}},
        {QStringLiteral("WITH t AS (SELECT \"ID\" FROM \"Kinds\") SELECT \"ID\" FROM t ORDER BY \"ID\" DESC"), {}},
    };
    for (const Case &c : cases) {
        const QList<Row> expected = s->query(c.sql, c.binds);
        expectSameRows(readRows(*s, c.sql, c.binds), expected, c.sql);
    }
    expectNothingLeftOpen("after the reads");

    // The folded read is the plain query's.
    const QStringList columns{"\"ID\"", "\"Big\"", "\"At\"", "\"Txt\""};
    QList<Row> folded;
    s->foldRows(columns, QStringLiteral(" FROM \"Kinds\" WHERE \"ID\" >= ?"), {2}, [&](const RowView &row) {
        Row r;
        for (int i = 0; i < row.size(); ++i)
            r << row.value(i);
        folded << r;
    });
    QList<Row> plain = s->query(QStringLiteral("SELECT \"ID\", \"Big\", \"At\", \"Txt\" FROM \"Kinds\" WHERE \"ID\" >= ?"), {2});
    expectSameRows(folded, plain, QStringLiteral("fold"));
}

// Failures are those of the driver's query, kind, code and subject; a sink
// that throws or a failing statement leaves no transaction or cursor; inside
// the caller's transaction the read sees its rows and leaves it open.
TEST_F(PostgresRows, FailuresAndTransactionsAreAsTheDriversQuery)
{
    s->exec(QStringLiteral("CREATE TABLE \"T\" (\"ID\" integer, \"V\" integer)"));
    s->exec(QStringLiteral("INSERT INTO \"T\" SELECT g, g * 2 FROM generate_series(1, 3000) g"));
    struct Case
    {
        QString sql;
        QVariantList binds;
    };
    for (const Case &c : QList<Case>{{QStringLiteral("SELECT \"Nope\" FROM \"T\""), {}},
                                     {QStringLiteral("SELECT * FROM \"Gone\" WHERE \"ID\" = ?"), {1}},
                                     {QStringLiteral("SELECT \"ID\" FROM \"T\" WHERE \"ID\" = ?"), {QStringLiteral("abc")}},
                                     {QStringLiteral("SELECT 1 / (\"ID\" - 2500) FROM \"T\""), {}},
                                     {QStringLiteral("SELECT \"ID\" FROM \"T\" WHERE \"ID\" = ?"), {}}}) {
        std::optional<platform::DatabaseError> viaQuery;
        std::optional<platform::DatabaseError> viaRows;
        try {
            s->query(c.sql, c.binds);
        } catch (const platform::DatabaseError &e) {
            viaQuery = e;
        }
        try {
            s->queryRows(c.sql, c.binds, [](const RowView &) {});
        } catch (const platform::DatabaseError &e) {
            viaRows = e;
        }
        ASSERT_TRUE(viaQuery && viaRows) << c.sql.toStdString();
        EXPECT_EQ(viaRows->kind(), viaQuery->kind()) << c.sql.toStdString() << ": " << viaRows->what();
        EXPECT_EQ(viaRows->nativeCode(), viaQuery->nativeCode()) << c.sql.toStdString() << ": " << viaRows->what();
        EXPECT_EQ(viaRows->subject(), viaQuery->subject()) << c.sql.toStdString();
        expectNothingLeftOpen("after a failure");
    }
    int seen = 0;
    EXPECT_THROW(s->queryRows(QStringLiteral("SELECT \"ID\" FROM \"T\""), {},
                              [&](const RowView &) {
                                  if (++seen == 2500)
                                      throw std::runtime_error("stop");
                              }),
                 std::runtime_error);
    EXPECT_EQ(seen, 2500);
    expectNothingLeftOpen("after a sink that threw");

    {
        dbaccess::Transaction tx(*s);
        s->exec(QStringLiteral("INSERT INTO \"T\" VALUES (?, ?)"), {5000, 1});
        int rows = 0;
        s->queryRows(QStringLiteral("SELECT \"ID\" FROM \"T\" WHERE \"ID\" > ?"), {2999},
                     [&](const RowView &) { ++rows; });
        EXPECT_EQ(rows, 2);
        EXPECT_FALSE(s->scalar(QStringLiteral("SELECT now() = statement_timestamp()"))->toBool());
    }
    expectNothingLeftOpen("after the caller's transaction");
    EXPECT_EQ(s->scalar(QStringLiteral("SELECT COUNT(*) FROM \"T\""))->toInt(), 3000);
}

namespace {

// The server of the test's own, stopped or its connection ended in the
// middle of a read.
class PostgresRowsLost : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server));
    }
    void TearDown() override
    {
        if (paused)
            server->resume();
    }
    std::unique_ptr<PrivatePostgres> server;
    bool paused = false;
};

} // namespace

TEST_F(PostgresRowsLost, AConnectionLostInTheMiddleOfAReadFailsIt)
{
    auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("postgres"));
    spec.answerDeadlineMs = 2000;
    struct Case
    {
        const char *name;
        std::function<void(qint64 backend)> cut;
    };
    const QList<Case> cases{
        {"backend ended",
         [&](qint64 backend) {
             Session admin(spec);
             admin.query(QStringLiteral("SELECT pg_terminate_backend(?)"), {backend});
         }},
        {"server stopped", [&](qint64) { ASSERT_TRUE(server->stop()); }},
        // Every process of the server stopped: the connection stays open
        // and nothing comes (before, the read waited for as long).
        {"server hung",
         [&](qint64) {
             ASSERT_TRUE(server->pause());
             paused = true;
         }},
    };
    for (const Case &c : cases) {
        if (paused) {
            ASSERT_TRUE(server->resume());
            paused = false;
        }
        if (!server->running()) {
            ASSERT_TRUE(server->start()) << server->error().toStdString();
        }
        Session s(spec);
        const qint64 backend = s.scalar(QStringLiteral("SELECT pg_backend_pid()"))->toLongLong();
        int seen = 0;
        try {
            s.queryRows(QStringLiteral("SELECT g FROM generate_series(1, ?) g"), {20000}, [&](const RowView &) {
                if (++seen == 10)
                    c.cut(backend);
            });
            ADD_FAILURE() << c.name << ": the read ended as if whole after " << seen << " rows";
        } catch (const platform::DatabaseError &e) {
            EXPECT_EQ(e.kind(), Kind::Connection) << c.name << ": " << e.what();
            EXPECT_TRUE(dbaccess::isUnavailable(Provider::PostgreSQL, e)) << c.name << ": " << e.nativeCode().toStdString();
            EXPECT_LT(seen, 20000) << c.name;
        }
    }
}

// The answer deadline is each call's, not the read's: a read whose sink
// takes longer than the deadline over each batch (as a long chart's work
// may on a busy machine) still gets every row, and so does one through the
// driver, row by row.
TEST_F(PostgresRowsLost, AReadWhoseServerKeepsAnsweringRunsToItsEnd)
{
    auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("postgres"));
    spec.answerDeadlineMs = 1000;
    Session s(spec);
    const QString sql = QStringLiteral("SELECT g FROM generate_series(1, ?) g");
    // The sink holds each batch's first row until more than the deadline
    // has passed: the read as a whole outlasts it several times.
    QElapsedTimer held;
    const auto outlast = [&] {
        held.start();
        while (!held.hasExpired(spec.answerDeadlineMs + 200))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    int seen = 0;
    ASSERT_NO_THROW(s.queryRows(sql, {20000}, [&](const RowView &) {
        if (seen++ % 8000 == 0)
            outlast();
    }));
    EXPECT_EQ(seen, 20000);
    seen = 0;
    ASSERT_NO_THROW(s.queryEach(QStringLiteral("SELECT g FROM generate_series(1, 3) g"), {}, [&](const Row &) {
        ++seen;
        outlast();
    }));
    EXPECT_EQ(seen, 3);
}
