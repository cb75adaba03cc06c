#pragma once
// What differs between the two providers, in one place: identifier rules and
// quoting, column types, the identity column, DDL text and how a date is
// written. Every table or column name that reaches SQL passes checkIdentifier
// and is quoted here; no caller pastes a name into SQL on its own.
//
// Names: letters, digits and underscore only, 1 to MaxIdentifierLength
// characters; a leading digit is allowed (board sensor keys start with one).
// Names are always quoted, so PostgreSQL keeps their letter case.

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace dbaccess {

enum class Provider { SQLite, PostgreSQL };

// The column types the service uses. Identity is the auto-numbered key column.
enum class ColumnType { Identity, Integer, Real, Text, DateTime, Other };

struct ColumnDef
{
    QString name;
    ColumnType type = ColumnType::Integer;
    bool notNull = false;
};

struct TableDef
{
    QString name;
    QList<ColumnDef> columns;
};

// The bucket a logged row falls in when history is drawn: a date column
// turned into the text of the start of its bucket, "yyyy/MM/dd HH:mm" and the
// like, which the charts read back as dates. Profiles fold every day, week,
// month or year onto dates in 2000 so that rows of different days share a
// bucket; the Weekly profile numbers its days by day of month mod 7 plus 1.
enum class BucketProfile { None, Day, Week, Month, Year };
// What follows the date: nothing, " HH:mm", " HH:mm:00", or one blank.
enum class BucketClock { None, Minutes, Seconds, Blank };
struct BucketSpec
{
    QChar unit = u'n'; // 'n' minutes, 'h' hours, 'd' days
    int size = 1;      // bucket width in units (1..59)
    BucketProfile profile = BucketProfile::None;
    BucketClock clock = BucketClock::Minutes;
};

class Dialect
{
public:
    static constexpr int MaxIdentifierLength = 63;

    explicit Dialect(Provider provider) : m_provider(provider) {}
    Provider provider() const { return m_provider; }
    // "SQLite" or "PostgreSQL".
    QString name() const;

    static bool isValidIdentifier(const QString &name);
    // Throws platform::DatabaseError (Statement) naming the refused text.
    static void checkIdentifier(const QString &name);
    // Checked and quoted: "Name".
    static QString quote(const QString &name);
    static QString quotedList(const QStringList &names);

    QString typeName(ColumnType type) const;
    // The column kind of a type as the catalog reports it.
    ColumnType typeFromDeclared(const QString &declared) const;

    // Key of the identity column: "PK_" and the table name, cut to the limit.
    static QString primaryKeyName(const QString &table);

    QString createTableSql(const TableDef &table) const;
    QString addColumnSql(const QString &table, const ColumnDef &column) const;
    QString dropColumnSql(const QString &table, const QString &column) const;
    QString renameColumnSql(const QString &table, const QString &from, const QString &to) const;
    QString dropTableSql(const QString &table) const;
    QString renameTableSql(const QString &from, const QString &to) const;
    // PostgreSQL only: constraint names are schema objects there and must
    // follow a renamed table (its "PK_" key). Throws on SQLite.
    QString renameConstraintSql(const QString &table, const QString &from, const QString &to) const;
    // PostgreSQL only: a new, empty database. Throws on SQLite, whose
    // databases are files created by opening them.
    QString createDatabaseSql(const QString &database) const;
    // SQLite only: a consistent, compacted copy of the open database into the
    // file bound as the one parameter (which must not exist yet). Throws on
    // PostgreSQL.
    QString vacuumIntoSql() const;
    // An integer expression: the minute (0..59) of a date column.
    QString minuteOfSql(const QString &column) const;
    // An integer expression: the date as written (local wall time) counted
    // in seconds from 1970-01-01 00:00:00 of the same wall clock. No zone
    // enters, so days are always 86400 seconds long.
    QString wallSecondsSql(const QString &column) const;

    // --- on-time groups of on/off tables ---------------------------------
    // A text expression: the hour ("yyyy/MM/dd HH") or the day
    // ("yyyy/MM/dd") a date column falls in, two-digit month, day and hour,
    // so that text order is time order.
    QString hourOrDayKeySql(const QString &column, bool hourly) const;

    // A text expression: the bucket of a date column (see BucketSpec).
    QString bucketExpression(const BucketSpec &spec, const QString &column) const;
    // The terms of a query grouped by bucket: `select` gives the bucket text
    // of a group (the column appears in it only inside an aggregate) and
    // `groupBy` the term the rows are grouped by. The groups and their texts
    // are those of grouping by bucketExpression.
    struct BucketGrouping
    {
        QString select;
        QString groupBy;
    };
    BucketGrouping bucketGrouping(const BucketSpec &spec, const QString &column) const;
    // The key SQLite's grouping groups a row by, computed here from the
    // row's date text where that is the shape dates are bound as
    // ("YYYY-MM-DD HH:MM:SS", a day of its month); nullopt for any other
    // text and for a profile, which only the database keys.
    static std::optional<qint64> sqliteBucketKeyOf(const BucketSpec &spec, QByteArrayView date);
    // The same bucket text computed here, for a local wall-clock time.
    static QString bucketText(const BucketSpec &spec, const QDateTime &when);
    // INSERT INTO "t" ("a","b") VALUES (?,?)
    QString insertSql(const QString &table, const QStringList &columns) const;

    // Dates are bound as local 'YYYY-MM-DD HH:MM:SS' text: stored as such by
    // SQLite (so text order is time order) and read as timestamp by
    // PostgreSQL. A zone-tagged value would be shifted by the server's zone.
    static QString dateText(const QDateTime &when);
    static QVariant dateValue(const QDateTime &when) { return dateText(when); }
    // A date read back from either provider (text or timestamp), as local time.
    static QDateTime toDateTime(const QVariant &stored);

    // --- Jet's day grouping, as the forecast comparison table reads it -----
    // Format(column, "yyyy/mm/dd 00:00"): the text of the row's day, e.g.
    // "2024/03/15 00:00".
    QString dayKeySql(const QString &column) const;
    // CLng(column) of a column holding a whole number or its text: the
    // value as an integer, rounded (a text that is no number fails on
    // PostgreSQL and reads 0 on SQLite).
    QString wholeNumberSql(const QString &column) const;
    // A grouped source with Jet's First(): `table` grouped by `keySql` as
    // the derived table "Groups" (its key as "GroupKey", then `aggregates`,
    // SQL items with their aliases), each group joined to its first row, the
    // one with the smallest `id`, as "First". Callers select "Groups" and
    // "First" columns and filter on First values in their WHERE (Jet's
    // HAVING First(...)); `rowFilter`, when given, limits the rows grouped.
    static QString groupsWithFirstRowSql(const QString &table, const QString &id, const QString &keySql,
                                         const QStringList &aggregates, const QString &rowFilter = QString());

private:
    Provider m_provider;
};

} // namespace dbaccess
