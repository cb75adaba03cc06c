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
// The database did not answer: another connection held a lock past the
// short wait a statement is given (SQLite's busy or locked, PostgreSQL's
// lock time-out), or the server is away, refuses connections for now or the
// connection broke, or the disk under it is full (isDiskFull). Work of this
// kind is kept or retried, not given up.
bool isUnavailable(Provider provider, const platform::DatabaseError &error);

// The disk the database writes to is full: SQLite's SQLITE_FULL (also a
// write the system refused for want of space, see the session's failures),
// PostgreSQL's disk_full. Nothing of the statement went in, and the same
// work goes in once there is room: an outage like any other, so rows are
// kept, not dropped.
inline constexpr int SqliteFull = 13;
inline constexpr char ServerDiskFull[] = "53100";
bool isDiskFull(Provider provider, const platform::DatabaseError &error);
// An unavailable failure after which the statement may still have been
// carried out (the server's answer was lost): a row kept after it is
// written again only when it is not found stored.
bool mayHaveLanded(Provider provider, const platform::DatabaseError &error);

// A server's refusal of a new connection for having too many (its own
// words: libpq gives no SQLSTATE for a connection it could not make): the
// server answers, so the session fails with 53300, busy, not 08001.
bool refusedForTooManyConnections(const QString &message);

// A server's refusal of a connection for naming a database it does not
// have (its own words: libpq gives no SQLSTATE for a connection it could
// not make). The server answers: the session fails with MissingDatabase
// (3D000, invalid_catalog_name), the database's name as the error's
// subject, which is neither unavailable nor busy: waiting or keeping rows
// does not help, the name has to be set right.
bool refusedForMissingDatabase(const QString &message);
inline constexpr char MissingDatabase[] = "3D000";
bool isMissingDatabase(const platform::DatabaseError &error);

// The server refused the statement for the role's want of a right (42501,
// insufficient_privilege), such as CREATE DATABASE by a role without
// CREATEDB: trying again changes nothing until the role or the setting does.
inline constexpr char InsufficientPrivilege[] = "42501";
bool isInsufficientPrivilege(const platform::DatabaseError &error);

// The code of a connection refused because the server is being asked for
// the first time and has not answered yet (a connection exception of this
// program's own subclass): unavailable like any connection failure, but no
// outage yet, as a healthy server on a busy machine may take a while to
// start a backend. See ConnectionPool.
inline constexpr char FirstAnswerAwaited[] = "08V01";
bool awaitsFirstAnswer(const platform::DatabaseError &error);

// The code of a connection that could not be made because a thread or
// process of ours could not start (a task limit reached: a unit's
// TasksMax, a container's pids limit, the user's RLIMIT_NPROC), another
// connection exception of this program's own subclass: nothing reached the
// server, whose state it says nothing of. Unavailable (rows are kept and
// written once one can start), never landed, not busy.
inline constexpr char ThreadNotStarted[] = "08V02";
bool isThreadNotStarted(const platform::DatabaseError &error);

// The code of a statement cancelled on a server that was still at work on
// it past what its caller waits (AnswerDeadline): the server answers, it is
// busy. The statement did not go on: nothing of it was committed.
inline constexpr char BusyCancelled[] = "57014";
// The database answers but could not take the statement now: the server
// was busy with it past the caller's wait (its cancel request answered),
// another connection held a lock on what it needed (a PostgreSQL table,
// or the whole SQLite file), or the server refused a connection for having
// too many (53300). Unavailable, but no outage: the database does answer.
bool isBusy(Provider provider, const platform::DatabaseError &error);

} // namespace dbaccess
