/*
 * Runs sessions, catalog lookups, transactions and kept inserts against real databases, the
 * parameterised tests once on SQLite and once on PostgreSQL. The fixture supplies an empty
 * database for each test; the test opens its sessions from it, creates its tables and compares
 * what comes back. Session::query is the reference for the other ways of reading: queryRows and
 * foldRows must give the same rows and the same kinds of failure. Failures are judged by the kind,
 * subject and classification of the DatabaseError, not by its wording. The unparameterised tests
 * cover SQLite's files and limits, and the PostgreSQL source text and a server that does not
 * answer, for which no server is needed.
 */
#include "platform/database/catalog.h"
#include "platform/database/errorkind.h"
#include "platform/database/session.h"
#include "support/fulldisk.h"
#include "support/testdatabase.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using dbaccess::Catalog;
using dbaccess::ColumnType;
using dbaccess::Provider;
using dbaccess::Session;
using Kind = platform::DatabaseError::Kind;

namespace {

// Gives the kind of the DatabaseError that f throws. If f throws nothing the test is marked failed
// here, so comparing two calls cannot pass quietly with Other on both sides. An exception of
// another type passes through to the caller.
Kind kindOfFailure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const platform::DatabaseError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DatabaseError thrown";
    return Kind::Other;
}

// The last column's name starts with a digit, so it works only where every statement quotes its
// names. SampleDate alone is NOT NULL besides the key, so a row may leave the readings out.
const dbaccess::TableDef SensorTable{"Temperature",
                                     {{"ID", ColumnType::Identity, false},
                                      {"SampleDate", ColumnType::DateTime, true},
                                      {"Outside", ColumnType::Integer, false},
                                      {"28FF00A1B2C3D4E5t", ColumnType::Integer, false}}};

// Gives each test an empty database for its provider and creates no table: the tests differ in the
// layouts they need. The sessions a test opens are its locals and end before db does.
class SessionTest : public testing::TestWithParam<Provider>
{
protected:
    void SetUp() override
    {
        // Has to precede the database, which for PostgreSQL can be made only on a running server.
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
    }
    std::unique_ptr<testdb::TestDatabase> db;
};

} // namespace

TEST_P(SessionTest, RowsRoundTripWithLocalDates)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(14, 7, 9));
    {
        // The writing session is closed before the rows are read through a new one, so they come
        // from the database and not from anything the first session held.
        auto s = db->open();
        s->exec(s->dialect().createTableSql(SensorTable));
        s->insertRow("Temperature", {"SampleDate", "Outside", "28FF00A1B2C3D4E5t"},
                     {dbaccess::Dialect::dateValue(t), 2135, -346});
        // Leaves out the sensor column, which must then read as NULL and not as 0.
        s->insertRow("Temperature", {"SampleDate", "Outside"}, {dbaccess::Dialect::dateValue(t.addSecs(60)), 1});
    }
    auto s = db->open();
    // The comparison is strict and the bound is one second before the first row, so both rows are
    // expected.
    const auto rows = s->query(QStringLiteral("SELECT \"ID\", \"SampleDate\", \"Outside\", \"28FF00A1B2C3D4E5t\" "
                                              "FROM \"Temperature\" WHERE \"SampleDate\" > ? ORDER BY \"ID\""),
                               {dbaccess::Dialect::dateValue(t.addSecs(-1))});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 1);
    // The providers may hand a date back in different forms; toDateTime brings either back to the
    // local time that was written.
    EXPECT_EQ(dbaccess::Dialect::toDateTime(rows[0][1]), t);
    EXPECT_EQ(rows[0][2].toInt(), 2135);
    EXPECT_EQ(rows[0][3].toInt(), -346);
    EXPECT_TRUE(rows[1][3].isNull());
    // Dates compare as time on both providers.
    EXPECT_EQ(s->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Temperature\" WHERE \"SampleDate\" >= ?"),
                        {dbaccess::Dialect::dateValue(t.addSecs(30))})
                  ->toInt(),
              1);
    EXPECT_TRUE(s->serverVersion().startsWith(testdb::providerName(GetParam())));
}

// Rows read column by column give what query gives: every kind of stored
// value (whole, real, text, bytes, NULL, a date), binds of each kind, and
// failures of the same kind.
TEST_P(SessionTest, RowsReadByColumnAreTheRowsOfQuery)
{
    auto s = db->open();
    // Only the date and floating point columns need a type name per provider; the rest of the
    // layout is shared.
    s->exec(QStringLiteral("CREATE TABLE \"Mixed\" (\"ID\" INTEGER, \"SampleDate\" %1, \"Whole\" BIGINT, "
                           "\"Real\" %2, \"Text\" VARCHAR(40))")
                .arg(GetParam() == Provider::SQLite ? QStringLiteral("DATETIME") : QStringLiteral("TIMESTAMP"),
                     GetParam() == Provider::SQLite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION")));
    // 02:30 on this date falls in the hour that Central European clocks skip, so a conversion made
    // in only one of the two ways of reading would show.
    const QDateTime t(QDate(2026, 3, 29), QTime(2, 30));
    // Covers a negative number, text outside ASCII, digits stored as text, a row of NULLs and a
    // whole number too large for 32 bits (1 << 40).
    const QList<dbaccess::Row> stored{
        {1, dbaccess::Dialect::dateValue(t), 2135, 1.25, QStringLiteral("21.5")},
        {2, dbaccess::Dialect::dateValue(t.addSecs(60)), -346, -0.5, QStringLiteral("warm \u00e9")},
        {3, dbaccess::Dialect::dateValue(t.addDays(1)), QVariant(), QVariant(), QVariant()},
        {4, QVariant(), qlonglong(1) << 40, 1e300, QString()},
    };
    for (const dbaccess::Row &row : stored)
        s->insertRow(QStringLiteral("Mixed"), {"ID", "SampleDate", "Whole", "Real", "Text"}, row);
    // SQLite converts by the column's affinity where it can: '12' becomes the integer 12 and 7
    // becomes the text '7', while 'garbage' stays text and the two bytes stay a blob. PostgreSQL
    // would refuse this row, so it has four rows where SQLite has five.
    if (GetParam() == Provider::SQLite) {
        // SQLite keeps whatever it is given: a text and bytes in a number column.
        s->exec(QStringLiteral("INSERT INTO \"Mixed\" VALUES (5, 'garbage', '12', X'0102', 7)"));
    }
    struct Case
    {
        QString sql;
        QVariantList binds;
    };
    const QString all = QStringLiteral("SELECT \"SampleDate\", \"Whole\", \"Real\", \"Text\", \"ID\" FROM \"Mixed\" ");
    // Statements that give several rows carry an ORDER BY, since two runs are compared position by
    // position. ID 99 matches nothing and must give an empty list, and the aggregates have columns
    // with no declared type.
    const QList<Case> cases{
        {all + QStringLiteral("ORDER BY \"ID\""), {}},
        {all + QStringLiteral("WHERE \"ID\" >= ? AND \"ID\" < ? ORDER BY \"ID\""), {2, qlonglong(5)}},
        {all + QStringLiteral("WHERE \"Real\" > ? OR \"Text\" = ? ORDER BY \"ID\""), {0.0, QStringLiteral("warm \u00e9")}},
        {all + QStringLiteral("WHERE \"SampleDate\" >= ? ORDER BY \"ID\""), {dbaccess::Dialect::dateValue(t.addSecs(30))}},
        {all + QStringLiteral("WHERE \"ID\" = ?"), {99}},
        {QStringLiteral("SELECT COUNT(*), MAX(\"Whole\") FROM \"Mixed\""), {}},
    };
    for (const Case &c : cases) {
        // The reference is read to its end first, so the two reads never overlap on the session.
        const QList<dbaccess::Row> expected = s->query(c.sql, c.binds);
        QList<dbaccess::Row> got;
        // Each value is taken into r while the sink runs for that row, and the typed accessors are
        // checked against that same value.
        s->queryRows(c.sql, c.binds, [&](const dbaccess::RowView &row) {
            dbaccess::Row r;
            for (int i = 0; i < row.size(); ++i) {
                const QVariant v = row.value(i);
                r << v;
                EXPECT_EQ(row.isNull(i), v.isNull()) << c.sql.toStdString() << " column " << i;
                // number() answers for numeric values only: the text "21.5" must give no number
                // even though it could be parsed as one.
                const std::optional<double> n = row.number(i);
                // A positive bigint on PostgreSQL: unsigned as the driver gives it.
                const bool numeric = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong
                    || v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::Int;
                EXPECT_EQ(n.has_value(), numeric && !v.isNull()) << c.sql.toStdString() << " column " << i;
                if (n && numeric) {
                    EXPECT_EQ(*n, v.toDouble()) << c.sql.toStdString() << " column " << i;
                }
                // Absence is told by a null view, not an empty one, so an empty text can still be
                // told from a value that is no text.
                const QStringView text = row.text(i);
                EXPECT_EQ(!text.isNull(), v.typeId() == QMetaType::QString && !v.isNull())
                    << c.sql.toStdString() << " column " << i;
                if (!text.isNull()) {
                    EXPECT_EQ(text.toString(), v.toString()) << c.sql.toStdString() << " column " << i;
                }
                const QByteArrayView bytes = row.utf8(i);
                // The bytes may come from a timestamp as well as from a text, so the value's type
                // decides how they are compared.
                if (!bytes.isNull() && v.typeId() == QMetaType::QDateTime) {
                    // A timestamp's text on PostgreSQL: the wall time as stored.
                    EXPECT_EQ(QDateTime::fromString(QString::fromUtf8(bytes), Qt::ISODate), v.toDateTime())
                        << c.sql.toStdString() << " column " << i;
                } else if (!bytes.isNull()) {
                    EXPECT_EQ(QString::fromUtf8(bytes), v.toString()) << c.sql.toStdString() << " column " << i;
                } else if (GetParam() == Provider::SQLite) {
                    // On SQLite, no bytes must mean NULL or something other than text; otherwise a
                    // text could go missing unnoticed.
                    EXPECT_TRUE(v.isNull() || v.typeId() != QMetaType::QString) << c.sql.toStdString() << " column " << i;
                }
            }
            got << r;
        });
        // An ASSERT, because the loops below index both lists.
        ASSERT_EQ(got.size(), expected.size()) << c.sql.toStdString();
        for (qsizetype i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got.at(i).size(), expected.at(i).size()) << c.sql.toStdString();
            for (qsizetype k = 0; k < got.at(i).size(); ++k) {
                // The type is compared as well as the value, because QVariant treats an int and a
                // long long of the same number as equal.
                EXPECT_EQ(got.at(i).at(k).typeId(), expected.at(i).at(k).typeId()) << c.sql.toStdString() << " " << i << "," << k;
                EXPECT_EQ(got.at(i).at(k).isNull(), expected.at(i).at(k).isNull()) << c.sql.toStdString() << " " << i << "," << k;
                EXPECT_EQ(got.at(i).at(k), expected.at(i).at(k)) << c.sql.toStdString() << " " << i << "," << k;
            }
        }
    }
    // The sink does nothing, so whatever is thrown comes from the read itself.
    const auto failure = [&](const QString &sql) {
        return kindOfFailure([&] { s->queryRows(sql, {}, [](const dbaccess::RowView &) {}); });
    };
    const auto failureOfQuery = [&](const QString &sql) { return kindOfFailure([&] { s->query(sql); }); };
    // A missing column, a missing table and a syntax error. The two ways of reading are compared
    // with each other, so the test does not fix which kind each one is.
    for (const QString &sql : {QStringLiteral("SELECT Nope FROM \"Mixed\""), QStringLiteral("SELECT * FROM \"Gone\""),
                               QStringLiteral("SELEKT 1")})
        EXPECT_EQ(failure(sql), failureOfQuery(sql)) << sql.toStdString();
    // A sink that throws leaves the session usable.
    EXPECT_THROW(s->queryRows(all, {}, [](const dbaccess::RowView &) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // Runs a statement on the same session after the sink's exception; a read left open could get
    // in its way. Five rows on SQLite include the extra one inserted above.
    EXPECT_EQ(s->query(QStringLiteral("SELECT COUNT(*) FROM \"Mixed\"")).value(0).value(0).toInt(),
              GetParam() == Provider::SQLite ? 5 : 4);
}

// Rows folded inside the database's stepping are the rows of the plain
// query, in its order, with every kind of value and bind; failures are of
// the same kind, a sink that throws stops the read and leaves the session
// usable, and the row function is gone after the read.
TEST_P(SessionTest, FoldedRowsAreTheRowsOfThePlainQuery)
{
    auto s = db->open();
    // The date is kept as text here, so the range case compares strings. That works because
    // year-first dates with fixed widths sort in the order of time.
    s->exec(QStringLiteral("CREATE TABLE \"Mixed\" (\"ID\" INTEGER, \"SampleDate\" VARCHAR(30), \"Whole\" BIGINT, "
                           "\"Text\" VARCHAR(40))"));
    const QList<dbaccess::Row> stored{
        {1, QStringLiteral("2026-03-29 02:30:00"), 2135, QStringLiteral("21.5")},
        {2, QStringLiteral("2026-03-29 02:31:00"), -346, QStringLiteral("warm \u00e9")},
        {3, QVariant(), QVariant(), QVariant()},
        {4, QStringLiteral("2026-03-30 00:00:00"), qlonglong(1) << 40, QString()},
    };
    for (const dbaccess::Row &row : stored)
        s->insertRow(QStringLiteral("Mixed"), {"ID", "SampleDate", "Whole", "Text"}, row);
    // The column types do not stop these on SQLite: the blob stays a blob, 1.5 stays a real in the
    // BIGINT column, and 7 becomes the text '7'.
    if (GetParam() == Provider::SQLite)
        s->exec(QStringLiteral("INSERT INTO \"Mixed\" VALUES (5, X'0102', 1.5, 7)"));
    struct Case
    {
        QStringList columns;
        QString from;
        QVariantList binds;
    };
    const QStringList all{"\"SampleDate\"", "\"Whole\"", "\"Text\"", "\"ID\""};
    // No case has an ORDER BY, so the folded rows must come in whatever order the plain query
    // gives. The date range starts at 02:31 and ends before the 31st, which takes rows 2 and 4.
    const QList<Case> cases{
        {all, QStringLiteral(" FROM \"Mixed\""), {}},
        {{"\"Whole\""}, QStringLiteral(" FROM \"Mixed\""), {}},
        {all, QStringLiteral(" FROM \"Mixed\" WHERE \"ID\" >= ? AND \"ID\" < ?"), {2, qlonglong(5)}},
        {all, QStringLiteral(" FROM \"Mixed\" WHERE \"SampleDate\" >= ? AND \"SampleDate\" < ?"),
         {QStringLiteral("2026-03-29 02:31:00"), QStringLiteral("2026-03-31 00:00:00")}},
        {all, QStringLiteral(" FROM \"Mixed\" WHERE \"Text\" = ?"), {QStringLiteral("warm \u00e9")}},
        {all, QStringLiteral(" FROM \"Mixed\" WHERE \"ID\" = ?"), {99}},
    };
    for (const Case &c : cases) {
        // Built from the same columns, tail and binds that go to foldRows, so both reads describe
        // the same rows.
        const QString plain = QStringLiteral("SELECT ") + c.columns.join(QStringLiteral(", ")) + c.from;
        const QList<dbaccess::Row> expected = s->query(plain, c.binds);
        QList<dbaccess::Row> got;
        s->foldRows(c.columns, c.from, c.binds, [&](const dbaccess::RowView &row) {
            dbaccess::Row r;
            for (int i = 0; i < row.size(); ++i) {
                r << row.value(i);
                // whole() returns what the column holds and fills v. The number is looked at only
                // for Integer, since NULL and other values such as 1.5 are told by the result
                // alone.
                qint64 v = 0;
                const dbaccess::RowView::Whole kind = row.whole(i, v);
                EXPECT_EQ(kind == dbaccess::RowView::Whole::Null, r.last().isNull()) << plain.toStdString();
                if (kind == dbaccess::RowView::Whole::Integer) {
                    EXPECT_EQ(v, r.last().toLongLong()) << plain.toStdString();
                }
                const QByteArrayView bytes = row.utf8(i);
                // Bytes are offered for some values only. Where they are, they must spell the same
                // text as the value.
                if (!bytes.isNull()) {
                    EXPECT_EQ(QString::fromUtf8(bytes), r.last().toString()) << plain.toStdString();
                }
            }
            got << r;
        });
        ASSERT_EQ(got.size(), expected.size()) << plain.toStdString();
        for (qsizetype i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got.at(i).size(), expected.at(i).size()) << plain.toStdString();
            for (qsizetype k = 0; k < got.at(i).size(); ++k) {
                EXPECT_EQ(got.at(i).at(k).typeId(), expected.at(i).at(k).typeId()) << plain.toStdString() << " " << i << "," << k;
                EXPECT_EQ(got.at(i).at(k), expected.at(i).at(k)) << plain.toStdString() << " " << i << "," << k;
            }
        }
    }
    const auto failure = [&](const QStringList &columns, const QString &from, const QVariantList &binds) {
        return kindOfFailure([&] { s->foldRows(columns, from, binds, [](const dbaccess::RowView &) {}); });
    };
    const auto failureOfQuery = [&](const QStringList &columns, const QString &from, const QVariantList &binds) {
        return kindOfFailure([&] { s->query(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + from, binds); });
    };
    // The last case has a placeholder and no value for it; that has to fail as it does in query
    // and not pass as a comparison with NULL.
    for (const Case &c : QList<Case>{{{"Nope"}, QStringLiteral(" FROM \"Mixed\""), {}},
                                     {all, QStringLiteral(" FROM \"Gone\""), {}},
                                     {all, QStringLiteral(" FROM \"Mixed\" WHERE \"ID\" = ?"), {}}})
        EXPECT_EQ(failure(c.columns, c.from, c.binds), failureOfQuery(c.columns, c.from, c.binds)) << c.from.toStdString();
    // A sink that throws stops the read at that row.
    int seen = 0;
    // The exception must come out with its own type, although it is thrown from inside the
    // database's stepping.
    EXPECT_THROW(s->foldRows(all, QStringLiteral(" FROM \"Mixed\""), {},
                             [&](const dbaccess::RowView &) {
                                 if (++seen == 2)
                                     throw std::runtime_error("stop");
                             }),
                 std::runtime_error);
    // Rows 3 and later must not reach the sink once it has thrown.
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(s->query(QStringLiteral("SELECT COUNT(*) FROM \"Mixed\"")).value(0).value(0).toInt(),
              GetParam() == Provider::SQLite ? 5 : 4);
    // The row function lives for its read only: no later statement reaches it.
    if (GetParam() == Provider::SQLite) {
        EXPECT_THROW(s->query(QStringLiteral("SELECT vorlanta_fold_row(\"ID\") FROM \"Mixed\"")), platform::DatabaseError);
    }
}

TEST_P(SessionTest, ConnectionsAreRemovedAfterUse)
{
    // Qt keeps its connection names in one list for the process, so the test compares with what
    // was there before instead of expecting none.
    const QStringList before = QSqlDatabase::connectionNames();
    {
        auto a = db->open();
        auto b = db->open(); // two at once never share a connection
        a->exec(a->dialect().createTableSql(SensorTable));
        // The second session sees the table made by the first, so both are on the same database
        // and the create was not left in an open transaction.
        EXPECT_TRUE(Catalog(*b).findTable("Temperature", Qt::CaseSensitive).has_value());
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), before.size() + 2);
    }
    // Compares the names and not only their number, so a left-over connection cannot hide behind
    // one that was removed.
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
}

TEST_P(SessionTest, ErrorsCarryNormalisedKindAndSubject)
{
    auto s = db->open();
    // Old is NOT NULL and has no default, which the constraint case below needs.
    s->exec(s->dialect().createTableSql(
        {"T", {{"ID", ColumnType::Identity, false}, {"Old", ColumnType::Integer, true}}}));
    // Each block reports a failure itself if the statement goes through, because the checks in its
    // catch would then be skipped.
    try {
        s->insertRow("Missing", {"A"}, {1});
        ADD_FAILURE();
    } catch (const platform::DatabaseError &e) {
        EXPECT_EQ(e.kind(), Kind::MissingTable);
        EXPECT_EQ(e.subject(), "Missing");
    }
    try {
        // One of the two columns exists, so the subject has to name the missing one and not just
        // the first in the list.
        s->insertRow("T", {"Old", "Attic"}, {1, 2});
        ADD_FAILURE();
    } catch (const platform::DatabaseError &e) {
        EXPECT_EQ(e.kind(), Kind::MissingColumn) << e.what();
        EXPECT_EQ(e.subject(), "Attic");
    }
    try {
        // Leaves out Old, and the subject must be the column that was left empty, not the table or
        // the key.
        s->exec(QStringLiteral("INSERT INTO \"T\" (\"ID\") VALUES (5)"));
        ADD_FAILURE();
    } catch (const platform::DatabaseError &e) {
        EXPECT_EQ(e.kind(), Kind::Constraint) << e.what();
        EXPECT_EQ(e.subject(), "Old");
    }
    EXPECT_EQ(kindOfFailure([&] { s->exec(QStringLiteral("SELEC 1")); }), Kind::Statement);
    // A refused name is stopped before any SQL runs.
    EXPECT_EQ(kindOfFailure([&] { s->insertRow("T; DROP TABLE \"T\"", {"Old"}, {1}); }), Kind::Statement);
    // Shows that the DROP inside the refused name was never run.
    EXPECT_TRUE(Catalog(*s).findTable("T", Qt::CaseSensitive).has_value());
}

TEST_P(SessionTest, CatalogExactAndCaseInsensitive)
{
    auto s = db->open();
    s->exec(s->dialect().createTableSql(SensorTable));
    Catalog c(*s);
    // The result is the name as stored, not the name asked for, which matters for the lookups
    // below that ignore case.
    EXPECT_EQ(c.findTable("Temperature", Qt::CaseSensitive), QString("Temperature"));
    EXPECT_FALSE(c.findTable("TEMPERATURE", Qt::CaseSensitive).has_value());
    EXPECT_EQ(c.findTable("TEMPERATURE", Qt::CaseInsensitive), QString("Temperature"));
    // resolveTable gives the stored spelling, or the name it was given if there is no such table.
    // A result from it is therefore no proof that the table exists.
    EXPECT_EQ(c.resolveTable("temperature"), "Temperature");
    EXPECT_EQ(c.resolveTable("Nothing"), "Nothing");

    const auto cols = c.columns("Temperature");
    // Columns come in table order and are indexed below, so a different count has to stop the
    // test.
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols[0].type, ColumnType::Identity);
    EXPECT_TRUE(cols[0].primaryKey);
    EXPECT_EQ(cols[1].type, ColumnType::DateTime);
    EXPECT_TRUE(cols[1].notNull);
    EXPECT_EQ(cols[2].type, ColumnType::Integer);
    EXPECT_FALSE(cols[2].notNull);
    EXPECT_EQ(c.findColumn("Temperature", "OUTSIDE", Qt::CaseInsensitive)->name, "Outside");
    EXPECT_FALSE(c.findColumn("Temperature", "OUTSIDE", Qt::CaseSensitive).has_value());
    // An unknown table gives an empty list and no error.
    EXPECT_TRUE(c.columns("Nothing").isEmpty());
}

TEST_P(SessionTest, TransactionRollsBackUnlessCommitted)
{
    auto s = db->open();
    s->exec(s->dialect().createTableSql(SensorTable));
    const QVariant d = dbaccess::Dialect::dateValue(QDateTime::currentDateTime());
    {
        // Goes out of scope without commit, so its destructor has to undo the insert. The block
        // also ends it before the next transaction begins on the same session.
        dbaccess::Transaction t(*s);
        s->insertRow("Temperature", {"SampleDate"}, {d});
    }
    {
        dbaccess::Transaction t(*s);
        s->insertRow("Temperature", {"SampleDate"}, {d});
        t.commit();
    }
    // One row, not two: only the committed insert stayed.
    EXPECT_EQ(s->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Temperature\""))->toInt(), 1);
}

// The kept insert stores each value as the plain insert stores it: the
// types a periodic row binds, NULLs of a typed column, and a value SQLite's
// own binding leaves to the driver (a date).
TEST_P(SessionTest, KeptInsertStoresWhatThePlainInsertStores)
{
    const dbaccess::TableDef table{"Kinds",
                                   {{"ID", ColumnType::Identity, false},
                                    {"SampleDate", ColumnType::DateTime, false},
                                    {"I", ColumnType::Integer, false},
                                    {"R", ColumnType::Real, false},
                                    {"T", ColumnType::Text, false}}};
    const QStringList columns{"SampleDate", "I", "R", "T"};
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
    // Puts the forms of nothing side by side: a NULL typed as an integer, one without a type, a
    // null string and an empty string. The other rows vary the number types, down to an unsigned
    // value in the real column, and the last passes a QDateTime directly.
    const QList<QVariantList> cases{
        {dbaccess::Dialect::dateValue(when), 2135, 1.5, QStringLiteral("Süd")},
        {dbaccess::Dialect::dateValue(when), QVariant(QMetaType::fromType<qint32>()), QVariant(), QString()},
        {dbaccess::Dialect::dateValue(when), qlonglong(-7), -0.25, QStringLiteral("")},
        {dbaccess::Dialect::dateValue(when), 0, uint(40000), QStringLiteral("x")},
        {when.addSecs(60), 1, 2, QStringLiteral("a date the driver binds")},
    };
    auto s = db->open();
    s->exec(s->dialect().createTableSql(table));
    {
        // The kept insert is destroyed at the end of this block, before the rows are read.
        dbaccess::PreparedInsert kept(*s, "Kinds", columns);
        for (const QVariantList &values : cases) {
            // The two inserts alternate, so with rising IDs the kept row of case i is at 2 * i and
            // the plain one at 2 * i + 1.
            kept.run(values);
            s->insertRow("Kinds", columns, values);
        }
    }
    const auto rows = s->query(QStringLiteral("SELECT \"SampleDate\", \"I\", \"R\", \"T\" FROM \"Kinds\" ORDER BY \"ID\""));
    ASSERT_EQ(rows.size(), cases.size() * 2);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant &a = rows[2 * i][c];
            const QVariant &b = rows[2 * i + 1][c];
            // Checked apart from the text, because a NULL and an empty string both turn into an
            // empty string.
            EXPECT_EQ(a.isNull(), b.isNull()) << "case " << i << " column " << c;
            EXPECT_EQ(a.toString(), b.toString()) << "case " << i << " column " << c;
        }
    }
}

// The statement follows the table: a layout rebuilt under it in another
// column order takes the next row by name, and a column gone is a missing
// column (named, so a repair can add it) rather than a value in the wrong
// place.
TEST_P(SessionTest, KeptInsertFollowsTheTableLayout)
{
    auto s = db->open();
    s->exec(s->dialect().createTableSql(SensorTable));
    // Made once and used across both changes to the table, which happen after it was prepared.
    dbaccess::PreparedInsert kept(*s, "Temperature", {"SampleDate", "Outside", "28FF00A1B2C3D4E5t"});
    const QVariant d = dbaccess::Dialect::dateValue(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    // A first run puts the statement to use with the old layout before the table is replaced.
    kept.run({d, 1, 2});
    {
        // The change comes from another session, so the kept insert's own session is not told. The
        // drop also needs the table free of locks, so run() must not have left one.
        auto other = db->open();
        other->exec(QStringLiteral("DROP TABLE \"Temperature\""));
        other->exec(other->dialect().createTableSql({"Temperature",
                                                     {{"ID", ColumnType::Identity, false},
                                                      {"28FF00A1B2C3D4E5t", ColumnType::Integer, false},
                                                      {"Attic", ColumnType::Integer, false},
                                                      {"Outside", ColumnType::Integer, false},
                                                      {"SampleDate", ColumnType::DateTime, true}}}));
    }
    // The new table has the sensor column before Outside and one more between them. Values that
    // went by position would end up in the wrong columns.
    kept.run({d, 3, 4});
    const auto rows = s->query(QStringLiteral("SELECT \"Outside\", \"28FF00A1B2C3D4E5t\", \"Attic\" FROM \"Temperature\""));
    // Only the second row is there; the first went with the dropped table.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 3);
    EXPECT_EQ(rows[0][1].toInt(), 4);
    EXPECT_TRUE(rows[0][2].isNull());

    s->exec(QStringLiteral("ALTER TABLE \"Temperature\" DROP COLUMN \"Outside\""));
    try {
        kept.run({d, 5, 6});
        ADD_FAILURE() << "the row went in without its column";
    } catch (const platform::DatabaseError &e) {
        EXPECT_EQ(e.kind(), Kind::MissingColumn) << e.what();
        EXPECT_EQ(e.subject(), "Outside") << e.what();
    }
    // The failed run stored no part of its row.
    EXPECT_EQ(s->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Temperature\""))->toInt(), 1);
}

// The lock test further down belongs to this suite too; the order in the source does not matter,
// as googletest expands the suite when the tests are registered at start.
INSTANTIATE_TEST_SUITE_P(Providers, SessionTest, testing::Values(Provider::SQLite, Provider::PostgreSQL),
                         testdb::paramName);

namespace {

// Descriptors of this process open on `file`.
int descriptorsOn(const QString &file)
{
    // The links under /proc show resolved paths, so the file's own path is resolved the same way
    // before comparing. The file has to exist for that.
    const QString target = QFileInfo(file).canonicalFilePath();
    int n = 0;
    // Linux only: each entry is a link from an open descriptor to its target. The System filter
    // keeps entries whose target is no ordinary file, such as sockets, in the list.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += QFileInfo(fds.filePath(fd)).symLinkTarget() == target ? 1 : 0;
    return n;
}

} // namespace

// A kept insert whose session closes first is ended with it: the file is
// closed for real, and running it later is a connection error, not a crash.
// A lock another connection holds makes a statement wait a moment only (it
// runs on the event loop), then fail as the database not answering: on
// SQLite the file held exclusive, on the server the table.
TEST_P(SessionTest, LockOfAnotherConnectionFailsFastAsUnavailable)
{
    const bool sqlite = GetParam() == Provider::SQLite;
    auto holder = db->open();
    holder->exec(holder->dialect().createTableSql(SensorTable));
    // BEGIN EXCLUSIVE locks the whole SQLite file at once. On PostgreSQL BEGIN alone locks no
    // table, so the table is locked by the next statement, in the one mode that conflicts with
    // every other.
    holder->exec(sqlite ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN"));
    if (!sqlite)
        holder->exec(QStringLiteral("LOCK TABLE \"Temperature\" IN ACCESS EXCLUSIVE MODE"));
    // Opened while the lock is held, so opening a session must itself work under it.
    auto s = db->open();
    try {
        s->insertRow("Temperature", {"SampleDate", "Outside"}, {QStringLiteral("2026-03-05 14:07:09"), 1});
        ADD_FAILURE() << "the insert went through the lock";
    } catch (const platform::DatabaseError &e) {
        EXPECT_TRUE(dbaccess::isUnavailable(GetParam(), e)) << e.nativeCode().toStdString() << " " << e.what();
        // Together the two answers let a caller keep the row and try again later without storing
        // it twice.
        EXPECT_FALSE(dbaccess::mayHaveLanded(GetParam(), e)) << e.what();
    }
    // How long it takes (the wait is 50 ms; the fault waited two seconds)
    // is measured in bench/database_bench.cpp, BM_InsertAgainstALockSQLite.
    holder->exec(QStringLiteral("COMMIT"));
    // The session that failed is used again without reopening: the timeout must not have spoiled
    // it or left a transaction open.
    s->insertRow("Temperature", {"SampleDate", "Outside"}, {QStringLiteral("2026-03-05 14:07:09"), 1});
}

TEST(SqliteSession, KeptInsertEndsWithItsSession)
{
    testdb::TestDatabase db(Provider::SQLite);
    auto s = db.open();
    s->exec(s->dialect().createTableSql(SensorTable));
    // Held by pointer so that it can outlive the session and be destroyed at a chosen moment
    // afterwards.
    auto kept = std::make_unique<dbaccess::PreparedInsert>(*s, "Temperature", QStringList{"SampleDate", "Outside"});
    kept->run({QStringLiteral("2026-03-05 14:07:09"), 1});
    // Proves that the count finds the open file at all; without it the zero after the close would
    // mean nothing.
    ASSERT_GT(descriptorsOn(db.name()), 0);
    // SQLite keeps a file open while a statement on its connection is not finalised, so closing
    // the session has to end the kept insert's statement too.
    s.reset();
    EXPECT_EQ(descriptorsOn(db.name()), 0);
    EXPECT_EQ(Session::openSessionsOn(db.spec()), 0);
    EXPECT_EQ(kindOfFailure([&] { kept->run({QStringLiteral("2026-03-05 14:08:09"), 2}); }), Kind::Connection);
    // Destroying it after its session must do no harm. The count then shows that only the first
    // row was stored.
    kept.reset();
    EXPECT_EQ(db.open()->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Temperature\""))->toInt(), 1);
}

// A full disk under a kept insert: that row fails with an error that says
// the disk is full (the database does not answer: its rows are kept), the
// file stays whole, and the same statement stores the next row once there
// is room again. The full disk here is the file size limit, which SQLite
// reports as a disk I/O error of its own.
TEST(SqliteSession, KeptInsertOnAFullDiskFailsAndGoesOn)
{
    testdb::TestDatabase db(Provider::SQLite);
    auto s = db.open();
    s->exec(s->dialect().createTableSql(SensorTable));
    // Prepared before the disk fills, and the same object runs all three inserts.
    dbaccess::PreparedInsert kept(*s, "Temperature", {"SampleDate", "Outside"});
    kept.run({QStringLiteral("2026-03-05 14:07:09"), 1});
    {
        // The limit holds for this block only, so the third insert below has room again.
        FullDisk full;
        try {
            kept.run({QStringLiteral("2026-03-05 14:08:09"), 2});
            ADD_FAILURE() << "the row was stored on a full disk";
        } catch (const platform::DatabaseError &e) {
            // The kind, the disk-full test and the unavailable test must agree, although SQLite
            // reports this limit as an I/O error and not as its full-database code.
            EXPECT_EQ(e.kind(), Kind::Connection) << e.what();
            EXPECT_TRUE(dbaccess::isDiskFull(Provider::SQLite, e)) << e.what();
            EXPECT_TRUE(dbaccess::isUnavailable(Provider::SQLite, e)) << e.what();
        }
    }
    kept.run({QStringLiteral("2026-03-05 14:09:09"), 3});
    const auto rows = s->query(QStringLiteral("SELECT \"Outside\" FROM \"Temperature\" ORDER BY \"ID\""));
    // Rows 1 and 3 are there and row 2 is not: the failed insert was undone, and the next one did
    // not bring it back.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 1);
    EXPECT_EQ(rows[1][0].toInt(), 3);
    EXPECT_EQ(s->scalar(QStringLiteral("PRAGMA integrity_check"))->toString(), "ok");
    // A rollback journal left beside the file would mean that the failed write was not fully
    // undone.
    EXPECT_FALSE(QFileInfo::exists(db.name() + QStringLiteral("-journal")));
}

// SQLite's own full database (the page limit of the connection reached,
// as a disk that has no room left): the insert fails as a full disk, and
// a connection without the limit writes the row.
TEST(SqliteSession, FullDatabaseFailsAsAFullDisk)
{
    testdb::TestDatabase db(Provider::SQLite);
    auto s = db.open();
    s->exec(s->dialect().createTableSql(SensorTable));
    const qint64 pages = s->scalar(QStringLiteral("PRAGMA page_count"))->toLongLong();
    // The limit is the present size, so the database cannot gain a single page. It belongs to this
    // connection and is not stored in the file.
    s->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    const QString wide(8000, QLatin1Char('x'));
    // Both statements are inside the try because either may be the one that fails: a new table
    // needs a page for its root, and 8000 characters need more than one page of SQLite's default
    // size.
    try {
        s->exec(QStringLiteral("CREATE TABLE \"Wide\" (\"Text\" TEXT)"));
        s->insertRow("Wide", {"Text"}, {wide});
        ADD_FAILURE() << "the row was stored past the database's limit";
    } catch (const platform::DatabaseError &e) {
        EXPECT_TRUE(dbaccess::isDiskFull(Provider::SQLite, e)) << e.what();
        EXPECT_TRUE(dbaccess::isUnavailable(Provider::SQLite, e)) << e.what();
        EXPECT_FALSE(dbaccess::mayHaveLanded(Provider::SQLite, e)) << e.what();
    }
}

TEST(SqliteSession, CreatesOnlyWhenAsked)
{
    QTemporaryDir dir;
    // The folder sub does not exist either, so creating the database has to create its folder as
    // well.
    const QString file = dir.filePath(QStringLiteral("sub/new.db"));
    // SQLite would by itself make a missing file when it opens one, so a mistyped path would look
    // like an empty database. Without leave to create, it must be an error and leave no file.
    EXPECT_EQ(kindOfFailure([&] { Session s(dbaccess::ConnectionSpec::sqlite(file, false)); }), Kind::Connection);
    EXPECT_FALSE(QFile::exists(file));
    {
        Session s(dbaccess::ConnectionSpec::sqlite(file, true));
        // SQLite may put off writing a new file until something is stored in it, hence the table.
        s.exec(QStringLiteral("CREATE TABLE \"x\" (\"a\" INTEGER)"));
    }
    EXPECT_TRUE(QFile::exists(file));
    Session again(dbaccess::ConnectionSpec::sqlite(file, false));
    EXPECT_TRUE(Catalog(again).findTable("x", Qt::CaseSensitive).has_value());
}

TEST(PostgresSession, SourceParsing)
{
    // The source reads as user@host:port. A host that starts with a slash is the folder of a Unix
    // socket, and its slashes must not disturb the search for the user and the port.
    const auto a = dbaccess::ConnectionSpec::postgres("pi@/run/pg:5433", "Weather");
    EXPECT_EQ(a.user, "pi");
    EXPECT_EQ(a.host, "/run/pg");
    EXPECT_EQ(a.port, 5433);
    EXPECT_EQ(a.database, "Weather");
    const auto b = dbaccess::ConnectionSpec::postgres("PC1", "Weather");
    EXPECT_EQ(b.host, "PC1");
    // Without a port the field is 0, which here means that none was given.
    EXPECT_EQ(b.port, 0);
    EXPECT_TRUE(b.user.isEmpty());
    EXPECT_FALSE(b.describe().contains("@"));
}

TEST(PostgresSession, DeadServerIsAConnectionError)
{
    // A socket folder where no server listens stands for a stopped server.
    QTemporaryDir dir;
    // The port is part of the socket's file name in that folder, and the new folder has no socket
    // at all, so the attempt fails without using the network.
    const auto spec = dbaccess::ConnectionSpec::postgres(dir.path() + ":55999", "Sensors");
    const QStringList before = QSqlDatabase::connectionNames();
    EXPECT_EQ(kindOfFailure([&] { Session s(spec); }), Kind::Connection);
    // A constructor that throws has no destructor run after it, so it must take its connection
    // name off Qt's list itself.
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    // Not answering, and surely nothing stored.
    try {
        // That this throws is checked above; the second attempt is there to look at the error's
        // classification.
        Session s(spec);
    } catch (const platform::DatabaseError &e) {
        EXPECT_TRUE(dbaccess::isUnavailable(Provider::PostgreSQL, e)) << e.nativeCode().toStdString();
        EXPECT_FALSE(dbaccess::mayHaveLanded(Provider::PostgreSQL, e));
    }
}
