#pragma once
// The tables and columns of a database as the server stores them. Look-ups
// come in two kinds, because callers need both: exact (the name as stored,
// letter case included) and case-insensitive (the name as a user typed it).
// Both answer the stored spelling, which is what SQL must use: PostgreSQL
// keeps the case of quoted names, and every name here is quoted.
//
// Nothing is cached: each call asks the server, so a table created by another
// session is seen at once.

#include "platform/database/dialect.h"

#include <optional>

namespace dbaccess {

class Session;

struct ColumnInfo
{
    QString name;         // as stored
    QString declaredType; // as the provider reports it
    ColumnType type = ColumnType::Other;
    bool notNull = false;
    bool primaryKey = false;
};

class Catalog
{
public:
    explicit Catalog(Session &session) : m_session(session) {}

    QStringList tables();
    // Columns in table order; empty when the table does not exist.
    QList<ColumnInfo> columns(const QString &table);

    std::optional<QString> findTable(const QString &name, Qt::CaseSensitivity cs);
    std::optional<ColumnInfo> findColumn(const QString &table, const QString &name, Qt::CaseSensitivity cs);
    static std::optional<ColumnInfo> findIn(const QList<ColumnInfo> &columns, const QString &name,
                                            Qt::CaseSensitivity cs);

    // The name of the table's primary-key constraint where the provider keeps
    // one as a named object (PostgreSQL); nullopt on SQLite or without a key.
    std::optional<QString> primaryKeyConstraint(const QString &table);

    // The stored spelling of a table, or the name unchanged when there is no
    // such table (so the statement fails with a missing-table error).
    QString resolveTable(const QString &name);

private:
    Session &m_session;
};

} // namespace dbaccess
