/*
 * Works on an SQLite connection through its C interface while keeping Qt's types on the outside.
 * sqliteHandle yields the handle, bindableSqlite tells whether values suit bindSqlite, and
 * sqliteError turns a result code into a QSqlError that sqliteFullDiskAsSuch can reword. Both
 * error functions read what SQLite keeps on the connection about its latest failure, so they must
 * run before another call on it.
 */
#include "platform/database/sqlitecalls.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>

namespace dbaccess {

bool bindableSqlite(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

bool bindableSqlite(const QVariantList &binds)
{
    // An empty list passes, so a statement without parameters qualifies.
    return std::all_of(binds.begin(), binds.end(), [](const QVariant &v) { return bindableSqlite(v); });
}

int bindSqlite(sqlite3_stmt *stmt, int at, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, at);
    // The stored value read in place: a periodic row binds hundreds a row.
    switch (v.typeId()) {
    case QMetaType::Int:
        return sqlite3_bind_int(stmt, at, *static_cast<const int *>(v.constData()));
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, at, *static_cast<const bool *>(v.constData()) ? 1 : 0);
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, at, *static_cast<const double *>(v.constData()));
    // Bound as 64 bits: 3000000000 would turn negative in sqlite3_bind_int.
    case QMetaType::UInt:
        return sqlite3_bind_int64(stmt, at, *static_cast<const uint *>(v.constData()));
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, at, *static_cast<const qlonglong *>(v.constData()));
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(v.constData());
        // In Qt 6 a variant holding a null QString is not itself null, so the check at the top
        // misses it.
        if (text.isNull())
            return sqlite3_bind_null(stmt, at);
        // The length is in bytes, so "abc" gives 6. SQLITE_TRANSIENT makes SQLite copy the text
        // before returning, so the variant need not outlive the call.
        return sqlite3_bind_text16(stmt, at, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    default: {
        const QString text = v.toString();
        return sqlite3_bind_text16(stmt, at, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked before the cast below, which reads the variant's storage as an
    // sqlite3 pointer.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

QSqlError sqliteError(sqlite3 *db, const char *what, int rc)
{
    return QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(rc));
}

QSqlError sqliteFullDiskAsSuch(sqlite3 *db, const QSqlError &error)
{
    if (!db)
        return error;
    bool numbered = false;
    // An extended code keeps its primary code in the low byte: 778 (SQLITE_IOERR_WRITE) & 0xff is
    // 10, SQLITE_IOERR. Without a number the message text decides.
    const int primary = error.nativeErrorCode().toInt(&numbered) & 0xff;
    const bool ioError = numbered ? primary == SQLITE_IOERR
                                  : error.databaseText().contains(QLatin1String("disk I/O error"), Qt::CaseInsensitive);
    const int system = sqlite3_system_errno(db);
    if (!ioError || (system != ENOSPC && system != EDQUOT && system != EFBIG))
        return error;
    // Both texts go into one arg call, so a "%2" inside the database's text is not taken for a
    // placeholder.
    return QSqlError(error.driverText(),
                     QStringLiteral("database or disk is full (%1: %2)")
                         .arg(error.databaseText(), QString::fromLocal8Bit(std::strerror(system))),
                     error.type(), QString::number(SQLITE_FULL));
}

} // namespace dbaccess
