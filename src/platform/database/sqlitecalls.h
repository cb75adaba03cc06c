#pragma once
// SQLite's own calls beside Qt's driver, for the paths where the driver's
// value objects cost more than the database's work: the connection's
// handle, values bound as the driver binds them and failures worded as the
// driver words them, so callers see the same errors either way.

#include <QSqlError>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;
class QSqlDatabase;

namespace dbaccess {

// Whether `v` is NULL or of a type bindSqlite binds itself; statements
// with any other value are left to the driver.
bool bindableSqlite(const QVariant &v);
bool bindableSqlite(const QVariantList &binds);

// Binds a value bindableSqlite accepts as the SQLite driver of Qt binds it;
// the SQLite result code.
int bindSqlite(sqlite3_stmt *stmt, int at, const QVariant &v);

// The open connection's handle; null when the driver is not SQLite's.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

// A failure of `db` as a statement error of the driver.
QSqlError sqliteError(sqlite3 *db, const char *what, int rc);

// SQLite words a write the system refused for want of space as a full disk
// (SQLITE_FULL) only when the system said ENOSPC; a quota run out (EDQUOT)
// or the file size limit (EFBIG) come as a disk I/O error. Such an I/O
// error of `db` is given as the full disk it is (SQLITE_FULL, the system's
// reason added); any other failure as it is.
QSqlError sqliteFullDiskAsSuch(sqlite3 *db, const QSqlError &error);

} // namespace dbaccess
