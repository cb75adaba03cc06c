#pragma once
// Turns a driver's error into platform::DatabaseError with one kind for both
// providers, so that callers decide by kind and never by a provider's number
// or message: PostgreSQL by its SQLSTATE class, SQLite by its result text.
// The table or column the driver named is kept as the error's subject.

#include "platform/database/dialect.h"
#include "platform/errors.h"

class QSqlError;

namespace dbaccess {

platform::DatabaseError::Kind kindOf(Provider provider, const QString &nativeCode, const QString &message,
                                     bool connectionError);
// The table or column named in a driver message, "" when there is none.
QString subjectOf(Provider provider, platform::DatabaseError::Kind kind, const QString &nativeCode,
                  const QString &message);
platform::DatabaseError normalise(Provider provider, const QSqlError &error);
QString kindName(platform::DatabaseError::Kind kind);
// A failure that may pass when the same work is tried again: another
// connection held a lock too long, or the server broke a conflict between
// transactions by ending one of them.
bool isTransient(Provider provider, const platform::DatabaseError &error);

} // namespace dbaccess
