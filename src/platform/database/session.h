#pragma once
// One database session: a connection for one operation. A SQLite session
// opens the file and closes it when the object goes away. A server session
// whose spec names a ConnectionPool takes an idle connection from it (or
// opens one once the server has answered the pool's question) and hands it
// back healthy; without a pool it opens and closes its own. Two sessions
// alive at the same time never share a connection, so two sessions on the
// same database (a repair inside a periodic row, say) never share state.
//
// A session of a pool is the loop's side of a session on its connection's
// own thread (dbworker.h): the connection, and every call on it, live
// there. Each call is handed over with its values and waited for in the
// pool's call wait (workercall.h), which serves the event loop in the
// program; the rows of a long read come back in batches and reach the sink
// on the caller's thread. A call given up because the service stops fails
// with CallAbandoned and is cancelled on its server.
//
// Values are always bound, never pasted. Failures throw
// platform::DatabaseError with the kind normalised across providers.
//
// SQLite: `database` is a file path. The file is created only when the caller
// says so (the configured databases); otherwise a missing file is a
// connection error. PostgreSQL: `database` is the database name on the server
// given by host (name or socket directory) and port. Sign-in is by the
// server's peer or trust rules or a password libpq finds in its password
// file; no password ever passes through here.

#include "platform/database/answerdeadline.h"
#include "platform/database/dialect.h"
#include "platform/errors.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace dbaccess {

class CancelChildren;
class ConnectionPool;
class DbWorker;
class IdleConnections;
class PreparedInsert;
class WorkerCall;
struct PgRows;
struct RowBatch;

struct ConnectionSpec
{
    Provider provider = Provider::SQLite;
    QString database;
    QString host;
    int port = 0; // 0: the server's default
    QString user; // empty: libpq's default
    bool createIfMissing = false;
    // libpq's own limit, for a server that stops answering between the
    // pool's question and the connection (its least is 2).
    int connectTimeoutSeconds = 2;
    // How long one call waits for the server's answer on an open
    // connection, in ms (AnswerDeadline): a server that sends nothing for
    // so long counts as not answering, and the connection is closed. 0: as
    // long as libpq waits (no limit).
    int answerDeadlineMs = 5000;
    // The context's server connections; none: every session opens its own
    // connection and waits for the server as long as libpq does.
    ConnectionPool *pool = nullptr;

    static ConnectionSpec sqlite(const QString &file, bool createIfMissing);
    // source: "[user@]host[:port]" or "[user@]/socket/dir[:port]".
    static ConnectionSpec postgres(const QString &source, const QString &database);
    // For log lines: provider and place, never a secret.
    QString describe() const;
};

using Row = QVariantList;

// A value the drivers hand out as a number (double, 64- or 32-bit integer)
// as a double, read without the general conversion; nullopt for a NULL or
// any other type.
std::optional<double> DriverNumber(const QVariant &v);

// One row handed out by Session::queryRows, valid only while the sink runs.
// Its values are those Session::query gives for the row; on SQLite they are
// read from the statement column by column, without a value object each, on
// PostgreSQL from the text of libpq's result. number(), integer() and
// whole() give the number of any integer or real column (on PostgreSQL a
// positive bigint too, which value() gives as the driver does: unsigned).
class RowView
{
public:
    // A row read as a list (the other provider, or rows already held).
    explicit RowView(const Row &row) : m_row(&row), m_size(int(row.size())) {}

    int size() const { return m_size; }
    bool isNull(int i) const;
    // An integer or real column as a double; nullopt for anything else (a
    // NULL, a text, bytes), which value() gives.
    std::optional<double> number(int i) const;
    // An integer column as stored; nullopt for anything else.
    std::optional<qint64> integer(int i) const;
    // Both at once: the column is NULL, or an integer (`value`), or (false)
    // something else.
    enum class Whole { Null, Integer, Other };
    Whole whole(int i, qint64 &value) const;
    // The characters of a text column, without a copy; a null view for any
    // other column.
    QStringView text(int i) const;
    // The same as UTF-8 bytes where the database keeps them so (SQLite; no
    // conversion); a null view where it does not (the caller takes text()).
    // Asking one column for both may end the first view: take one of them.
    // On PostgreSQL also the server's text of a timestamp without zone
    // (value() gives it as a date): the wall time as stored, in the ISO
    // style, "yyyy-MM-dd hh:mm:ss" with any fraction after it.
    QByteArrayView utf8(int i) const;
    // The value as Session::query gives it.
    QVariant value(int i) const;

private:
    friend class Session;
    friend struct RowFold;
    RowView() = default;
    // The column's value on SQLite: a result column of m_stmt, or an
    // argument of the row fold (m_args).
    ::sqlite3_value *sqliteValue(int i) const;
    bool onSqlite() const { return m_stmt || m_args; }
    ::sqlite3_stmt *m_stmt = nullptr;
    ::sqlite3_value **m_args = nullptr;
    // A row of a batch libpq read (Session::queryRows on PostgreSQL).
    const PgRows *m_pg = nullptr;
    int m_pgRow = 0;
    const Row *m_row = nullptr;
    int m_size = 0;
};

class Session
{
public:
    explicit Session(const ConnectionSpec &spec);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const ConnectionSpec &spec() const { return m_spec; }
    Provider provider() const { return m_spec.provider; }
    const Dialect &dialect() const { return m_dialect; }

    // Runs a statement that returns no rows; gives the rows it changed (-1
    // where the driver cannot tell).
    qint64 exec(const QString &sql, const QVariantList &binds = {});
    // Runs one statement once per row of values, prepared once. `done` (when
    // given) counts the rows run before a failure.
    void execBatch(const QString &sql, const QList<Row> &rows, qsizetype *done = nullptr);
    // Runs a query; every row as a list of values.
    QList<Row> query(const QString &sql, const QVariantList &binds = {});
    // Hands each row to `sink` as it is read, for results too large to hold
    // as a list. The Row passed is reused between calls.
    void queryEach(const QString &sql, const QVariantList &binds, const std::function<void(const Row &)> &sink);
    // As queryEach, for long results of numbers: on SQLite no value object
    // is made per column (RowView reads the statement's columns).
    void queryRows(const QString &sql, const QVariantList &binds, const std::function<void(const RowView &)> &sink);
    // As queryRows for "SELECT <columns><from>", where from is " FROM
    // table" and an optional " WHERE ...", nothing after it: the rows come
    // in the order the database steps them. On SQLite each row is handed
    // over from inside the database's own stepping (a function of this
    // connection, there for the read only) with no result row made: for
    // the long reads of whole windows.
    void foldRows(const QStringList &columns, const QString &from, const QVariantList &binds,
                  const std::function<void(const RowView &)> &sink);
    // The first value of the first row, nullopt when there is no row.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &binds = {});
    // Inserts one row; names are checked and quoted.
    void insertRow(const QString &table, const QStringList &columns, const QVariantList &values);
    // Inserts many rows through one prepared statement. `done` (when given)
    // counts the rows inserted before a failure.
    void insertRows(const QString &table, const QStringList &columns, const QList<Row> &rows,
                    qsizetype *done = nullptr);

    void begin();
    void commit();
    void rollback();

    // Driver and version, e.g. "SQLite 3.40.1".
    QString serverVersion();

    // How many sessions of this process are open on the database `spec`
    // names (the same file, or the same database on the same server). Work
    // that replaces a database file must find none.
    static int openSessionsOn(const ConnectionSpec &spec);
    // The provider's driver is installed.
    static bool driverAvailable(Provider provider);

private:
    friend class PreparedInsert;
    // The worker's side of a session of a pool: the connection itself.
    struct WorkerSide
    {
        std::shared_ptr<IdleConnections> idle;
        // The idle connection the loop took for it; empty: a new one.
        QString kept;
        std::shared_ptr<CancelChildren> children;
    };
    // Made on the loop's thread, touching no connection yet.
    Session(const ConnectionSpec &spec, WorkerSide side);
    // Worker side, on the connection's thread: takes the kept connection
    // (closed and replaced when no longer healthy) or opens a new one,
    // before the first call.
    void attach();
    // Opens the connection (SQLite, a server without a pool, or the worker's
    // side of a pooled one).
    void open();
    // Loop side of a pooled session: runs job on the connection's thread and waits
    // for it; batches of rows go to take meanwhile. Throws the job's
    // failure, or CallAbandoned when the wait was given up.
    void handOff(const std::function<void(WorkerCall &)> &job,
                 const std::function<void(RowBatch &)> &take = {}) const;
    // As handOff, the job calling on the worker's side of this session.
    void onWorker(std::function<void(Session &)> call, const std::function<void(RowBatch &)> &take = {});
    template <class R>
    R fromWorker(std::function<R(Session &)> call);
    // Worker side: an effect on the pool, run by the loop once the call
    // has returned (directly where the session is the loop's own).
    void tellPool(std::function<void(ConnectionPool &)> effect) const;
    // Worker side: queryRows with each batch handed over to the caller.
    void readForCaller(const QString &sql, const QVariantList &binds);
    // Worker side: the kept INSERT of the loop's PreparedInsert, known by
    // its text (the loop's insertSql of table and columns).
    PreparedInsert &keptInsert(const QString &sql, const QString &table, const QStringList &columns);
    // Loop side of the long reads.
    void queryRowsRemote(const QString &sql, const QVariantList &binds,
                         const std::function<void(const RowView &)> &sink);
    void queryEachRemote(const QString &sql, const QVariantList &binds,
                         const std::function<void(const Row &)> &sink);
    [[noreturn]] void fail(const class QSqlError &error) const;
    // The waits under the answer deadline (sessiondeadline.cpp).
    // Runs one call that may wait for a server (any call of the driver or
    // of libpq on the connection) under the answer deadline, and gives its
    // result; a call the deadline cut short throws the silence instead
    // (failSilent).
    bool answered(const std::function<bool()> &call) const;
    // The server sent nothing within the answer deadline, nor within the
    // grace after the statement's cancel request: the pool no longer
    // counts it as answering, and a connection error is thrown (08006:
    // the statement may have been carried out).
    [[noreturn]] void failSilent() const;
    // A call whose deadline's watcher could not start is not made
    // (ThreadNotStarted).
    [[noreturn]] void failUnwatched(int error) const;
    // After a call under the deadline (ok: it succeeded): throws the
    // silence, or the busy server's cancel of a call that failed with it;
    // a call that went on while the server worked on it is reported.
    void settle(const AnswerDeadline &wait, bool ok) const;
    // The statement was cancelled on the busy server (BusyCancelled).
    [[noreturn]] void failBusy(long long ranMs) const;
    // A page's reads, or work the user watches, are past their bound: no
    // other statement or batch is asked (busy, as a statement cut at it).
    [[noreturn]] void failOverBound(const AnswerDeadline::Terms &terms) const;
    // A call's cancel request was still out after the grace and its
    // connection was shut down (AnswerDeadline::retired).
    void noteRetired() const;
    // Before a statement: a connection shut down that way is replaced by a
    // new one, unless it held a transaction (or a statement still being
    // read), which is lost with it: the statement then fails as on a lost
    // connection.
    void renewIfRetired();
    // A driver's query whose statement the server cannot free now (its
    // transaction failed, or the connection was lost) is held until it can:
    // freed after the rollback (freeHeld), or let go once the connection
    // is closed and its driver gone, which frees nothing on the server.
    void holdIfUnfreeable(const QSqlQuery &q);
    void freeHeld();
    // The terms of calls on this connection (the pool's patience).
    AnswerDeadline::Terms terms() const;
    // queryRows through libpq on PostgreSQL; false (nothing run) when the
    // statement or its values are left to the driver.
    bool readPostgres(const QString &sql, const QVariantList &binds, const std::function<void(const RowView &)> &sink);
    // Hands each row of a batch libpq read to sink.
    static void sinkBatch(const PGresult *batch, const std::function<void(const RowView &)> &sink);
    // Runs sql on q, prepared with its bound values; as plain text instead
    // when there are none and plainWhenUnbound is set.
    void run(class QSqlQuery &q, const QString &sql, const QVariantList &binds, bool plainWhenUnbound) const;

    ConnectionSpec m_spec;
    Dialect m_dialect;
    QString m_name;
    QSqlDatabase m_db;
    // libpq's handle of a PostgreSQL connection, for the answer deadline.
    PGconn *m_pg = nullptr;
    // The connection came from the pool or goes back to it.
    bool m_pooled = false;
    // The pool's list of cancel requests' children (none without a pool:
    // each request keeps its own).
    std::shared_ptr<CancelChildren> m_children;
    // Statements kept on the connection past one call; ended before it
    // closes, as SQLite does not close a connection with a statement open.
    QList<class PreparedInsert *> m_kept;
    // Queries whose statements wait to be freed (holdIfUnfreeable).
    QList<QSqlQuery> m_unfreed;
    // The statement run last, for what a busy server's line names.
    mutable QString m_statement;
    // The connection was shut down with a cancel request still out, and
    // (renewable) it held no transaction then.
    mutable bool m_retired = false;
    mutable bool m_renewable = false;
    // Cursors this session opened, for a name of each its own.
    quint64 m_cursors = 0;

    // Loop side of a pooled session: the worker's side, and whether the
    // last call went through (the connection goes back healthy).
    std::shared_ptr<Session> m_remote;
    mutable bool m_lastOk = true;
    // The connection's thread: the loop side's while the session lives;
    // the worker side's as it ends and gives the connection back.
    std::shared_ptr<DbWorker> m_worker;
    // Worker side: the loop listed the connection idle as the session
    // ended (its thread checks it when the next session takes it).
    bool m_listedIdle = false;

    // Worker side: the pool's idle connections; the kept connection not
    // yet looked at, and whether the session holds its connection
    // (attach); while a call of the loop runs, the call and the terms and
    // knowledge its caller had.
    std::shared_ptr<IdleConnections> m_idle;
    QString m_keptName;
    bool m_attached = false;
    WorkerCall *m_call = nullptr;
    std::optional<AnswerDeadline::Terms> m_callTerms;
    bool m_serverAnswers = true;
    // Worker side: readPostgres hands its batches to m_call.
    bool m_handBatches = false;
    std::map<QString, std::unique_ptr<PreparedInsert>> m_inserts;
};

template <class R>
R Session::fromWorker(std::function<R(Session &)> call)
{
    // Held by the job too: a caller that gives up never sees it written.
    const auto result = std::make_shared<std::optional<R>>();
    onWorker([call = std::move(call), result](Session &s) { result->emplace(call(s)); });
    return std::move(**result);
}

// An INSERT of one row into `table`, prepared once on its session and run
// for each new row (names checked and quoted), each row its own
// transaction. On SQLite the statement is SQLite's own, kept prepared with
// the values bound by position (the database prepares it again by itself
// when the table's layout changes under it); other providers use the
// driver's. The session should outlive it; one that closes first ends it,
// and a later run throws a connection error.
class PreparedInsert
{
public:
    PreparedInsert(Session &session, const QString &table, const QStringList &columns);
    ~PreparedInsert();
    PreparedInsert(const PreparedInsert &) = delete;
    PreparedInsert &operator=(const PreparedInsert &) = delete;

    // One row, in the columns' order.
    void run(const QVariantList &values);

private:
    friend class Session;
    void runSqlite(const QVariantList &values);
    // Ends the statement; the session is closing.
    void release();
    // The session's connection is being replaced: the statement is prepared
    // again on the new one at its next run.
    void forget();
    // The driver's deallocation on a server, never waiting on a silent one.
    void dropOnServer();

    Session *m_session;
    // Of a pooled session: the statement lives on the worker's side.
    bool m_remote = false;
    QString m_table;
    QStringList m_names;
    QString m_sql;
    int m_columns = 0;
    ::sqlite3 *m_handle = nullptr;
    ::sqlite3_stmt *m_stmt = nullptr;
    std::unique_ptr<class QSqlQuery> m_query;
};

// Rolls back unless committed; for groups of statements that stand or fall
// together.
class Transaction
{
public:
    explicit Transaction(Session &s) : m_session(s) { m_session.begin(); }
    ~Transaction();
    void commit();

private:
    Session &m_session;
    bool m_done = false;
};

} // namespace dbaccess
