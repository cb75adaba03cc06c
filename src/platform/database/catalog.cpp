/*
 * Answers questions about tables and columns by querying the database's own catalog through the
 * session, choosing the SQLite or PostgreSQL query text by provider. Results are read by position,
 * so both variants of a query must return the same columns in the same order. The look-ups build
 * on the two listings: a table search scans the full table list, and a column search scans the
 * full column list of one table.
 */
#include "platform/database/catalog.h"

#include "platform/database/session.h"

namespace dbaccess {

namespace {

// Ordinary tables of the current schema, internal ones left out.
const char *const SqliteTables =
    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
// Kinds 'r' and 'p' are ordinary and partitioned tables, so views, indexes and sequences stay out.
const char *const PostgresTables =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r','p') AND n.nspname = current_schema() ORDER BY c.relname";

const char *const SqliteColumns = "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?) ORDER BY cid";
// The table is looked up by its exact (stored) name.
const char *const PostgresColumns =
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
    "COALESCE((SELECT true FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary "
    "AND a.attnum = ANY(i.indkey)), false) "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_attribute a ON a.attrelid = c.oid "
    "WHERE n.nspname = current_schema() AND c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped "
    "ORDER BY a.attnum";

const char *const PostgresPrimaryKey =
    "SELECT k.conname FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE k.contype = 'p' AND n.nspname = current_schema() AND c.relname = ?";

} // namespace

QStringList Catalog::tables()
{
    const bool lite = m_session.provider() == Provider::SQLite;
    QStringList out;
    for (const Row &r : m_session.query(QString::fromLatin1(lite ? SqliteTables : PostgresTables)))
        out << r.value(0).toString();
    return out;
}

QList<ColumnInfo> Catalog::columns(const QString &table)
{
    const bool lite = m_session.provider() == Provider::SQLite;
    QList<ColumnInfo> out;
    for (const Row &r : m_session.query(QString::fromLatin1(lite ? SqliteColumns : PostgresColumns), {table})) {
        ColumnInfo c;
        c.name = r.value(0).toString();
        c.declaredType = r.value(1).toString();
        c.type = m_session.dialect().typeFromDeclared(c.declaredType);
        c.notNull = r.value(2).toBool();
        // SQLite reports the column's 1-based place in the key and 0 outside it: a key (a, b)
        // gives 1 and 2, so comparing with 1 would lose b. PostgreSQL's query yields a boolean.
        c.primaryKey = lite ? r.value(3).toInt() > 0 : r.value(3).toBool();
        // Needs both type and primaryKey set above; declaredType keeps the provider's own text.
        if (c.primaryKey && c.type == ColumnType::Integer)
            c.type = ColumnType::Identity;
        out << c;
    }
    return out;
}

std::optional<QString> Catalog::findTable(const QString &name, Qt::CaseSensitivity cs)
{
    const QStringList all = tables();
    // An exact match wins over one that differs only in case.
    if (all.contains(name))
        return name;
    // Several tables may differ only in case; the first in the order of tables() wins.
    if (cs == Qt::CaseInsensitive)
        for (const QString &t : all)
            if (t.compare(name, Qt::CaseInsensitive) == 0)
                return t;
    return std::nullopt;
}

std::optional<ColumnInfo> Catalog::findIn(const QList<ColumnInfo> &columns, const QString &name,
                                          Qt::CaseSensitivity cs)
{
    // The exact pass covers the whole list first: with "ID" before "id", asking for "id" still
    // gives "id".
    for (const ColumnInfo &c : columns)
        if (c.name == name)
            return c;
    if (cs == Qt::CaseInsensitive)
        for (const ColumnInfo &c : columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return c;
    return std::nullopt;
}

std::optional<ColumnInfo> Catalog::findColumn(const QString &table, const QString &name, Qt::CaseSensitivity cs)
{
    // cs applies to the column name only; table goes to the query as given. An empty column list
    // ends in nullopt.
    return findIn(columns(table), name, cs);
}

std::optional<QString> Catalog::primaryKeyConstraint(const QString &table)
{
    if (m_session.provider() != Provider::PostgreSQL)
        return std::nullopt;
    const auto name = m_session.scalar(QString::fromLatin1(PostgresPrimaryKey), {table});
    // No row and a null value both count as no key.
    if (!name || name->isNull())
        return std::nullopt;
    return name->toString();
}

QString Catalog::resolveTable(const QString &name)
{
    return findTable(name, Qt::CaseInsensitive).value_or(name);
}

} // namespace dbaccess
