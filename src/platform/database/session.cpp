#include "platform/database/session.h"

#include "platform/database/answerdeadline.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "platform/database/pgcalls.h"
#include "platform/database/sqlitecalls.h"
#include "platform/database/workercall.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace dbaccess {

using Kind = platform::DatabaseError::Kind;

ConnectionSpec ConnectionSpec::sqlite(const QString &file, bool createIfMissing)
{
    ConnectionSpec s;
    s.provider = Provider::SQLite;
    s.database = file;
    s.createIfMissing = createIfMissing;
    return s;
}

ConnectionSpec ConnectionSpec::postgres(const QString &source, const QString &database)
{
    ConnectionSpec s;
    s.provider = Provider::PostgreSQL;
    s.database = database;
    QString rest = source.trimmed();
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        s.user = rest.left(at);
        rest = rest.mid(at + 1);
    }
    static const QRegularExpression portAtEnd(QStringLiteral(":(\\d{1,5})$"));
    const auto m = portAtEnd.match(rest);
    if (m.hasMatch()) {
        s.port = m.captured(1).toInt();
        rest.chop(m.capturedLength(0));
    }
    s.host = rest;
    return s;
}

QString ConnectionSpec::describe() const
{
    if (provider == Provider::SQLite)
        return QStringLiteral("SQLite file %1").arg(database);
    return QStringLiteral("PostgreSQL database %1 on %2%3")
        .arg(database, host.isEmpty() ? QStringLiteral("the local server") : host,
             port ? QStringLiteral(":%1").arg(port) : QString());
}

namespace {

// Connection names of sessions; openSessionsOn looks for these only.
const QLatin1String NamePrefix("vorlanta-db-");

// How long a statement waits for a lock another connection holds, in
// milliseconds. A SQLite statement runs on the event loop, whose wait would
// stall the web server, the bus and the timers for as long (a page runs
// several statements); a server's statement would hold its connection's
// thread, and every row of its caller behind it. A statement that still meets the lock
// fails as unavailable and busy (isUnavailable, isBusy) and its caller
// keeps its rows or shows what it has.
constexpr int LockWaitMs = 50;

QSqlDatabase openSqlite(const ConnectionSpec &spec, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (spec.createIfMissing) {
        const QFileInfo fi(spec.database);
        QDir().mkpath(fi.absolutePath());
        db.setDatabaseName(spec.database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LockWaitMs));
    } else {
        // mode=rw: open an existing file only, never create one.
        const QString uri = QUrl::fromLocalFile(QFileInfo(spec.database).absoluteFilePath()).toString(QUrl::FullyEncoded);
        db.setDatabaseName(uri + QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(LockWaitMs));
    }
    return db;
}

QSqlDatabase openPostgres(const ConnectionSpec &spec, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setDatabaseName(spec.database);
    if (!spec.host.isEmpty())
        db.setHostName(spec.host);
    if (spec.port)
        db.setPort(spec.port);
    if (!spec.user.isEmpty())
        db.setUserName(spec.user);
    // The server's lock wait is as short as SQLite's (55P03 when it runs out).
    // Over TCP, a server that stops acknowledging what is sent (a firewall
    // that starts dropping packets under a kept connection) ends the
    // connection after as long as a connection attempt may take, rather
    // than after the system's minutes of retransmissions.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;tcp_user_timeout=%2;options='-c lock_timeout=%3'")
                             .arg(spec.connectTimeoutSeconds)
                             .arg(spec.connectTimeoutSeconds * 1000)
                             .arg(LockWaitMs));
    return db;
}

} // namespace

Session::Session(const ConnectionSpec &spec)
    : m_spec(spec), m_dialect(spec.provider),
      m_name(NamePrefix + QStringLiteral("%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    if (m_spec.database.isEmpty())
        throw platform::DatabaseError(Kind::Connection, QStringLiteral("No database named"));
    ConnectionPool *pool = m_spec.provider == Provider::PostgreSQL ? m_spec.pool : nullptr;
    if (!pool) {
        open();
        return;
    }
    // Fails at once while the server has not answered its question.
    pool->admit(m_spec);
    // An idle connection comes with its thread; a new connection gets a
    // thread of its own, and waits for the server as long as libpq lets
    // it: the server is asked again first unless it answered just now.
    std::optional<IdleConnections::Kept> kept = pool->idle()->take(m_spec);
    if (!kept) {
        pool->admitNewConnection(m_spec);
        kept = IdleConnections::Kept{QString(), pool->newThread(m_spec)};
    }
    m_pooled = true;
    m_worker = std::move(kept->thread);
    m_children = pool->cancelChildren();
    const std::shared_ptr<IdleConnections> &idle = pool->idle();
    if (!kept->name.isEmpty()) {
        // Looked at on its thread with the session's first call: a session
        // on a kept connection costs no hand-over of its own.
        m_remote.reset(new Session(m_spec, WorkerSide{idle, kept->name, m_children}));
        return;
    }
    // Made and dropped on its thread: a caller that gives up leaves it there.
    auto made = std::make_shared<std::shared_ptr<Session>>();
    handOff([made, spec = m_spec, idle, children = m_children](WorkerCall &call) {
        auto remote = std::shared_ptr<Session>(new Session(spec, WorkerSide{idle, QString(), children}));
        remote->m_call = &call;
        const auto done = qScopeGuard([&] { remote->m_call = nullptr; });
        remote->attach();
        *made = remote;
    });
    m_remote = *made;
}

Session::Session(const ConnectionSpec &spec, WorkerSide side)
    : m_spec(spec), m_dialect(spec.provider), m_pooled(true), m_children(std::move(side.children)),
      m_idle(std::move(side.idle)), m_keptName(std::move(side.kept))
{
}

void Session::attach()
{
    if (m_attached)
        return;
    const QString kept = std::exchange(m_keptName, QString());
    if (!kept.isEmpty()) {
        // Kept too long by a server that ended it meanwhile, or left in a
        // transaction: closed, and a new one opened in its place.
        if (IdleConnections::healthy(kept)) {
            m_name = kept;
            m_db = QSqlDatabase::database(m_name, false);
            m_pg = libpqConnection(m_db);
            m_attached = true;
            return;
        }
        IdleConnections::close(kept);
    }
    m_name = m_idle->newName(NamePrefix);
    open();
    m_attached = true;
}

void Session::open()
{
    m_db = m_spec.provider == Provider::SQLite ? openSqlite(m_spec, m_name) : openPostgres(m_spec, m_name);
    if (!m_db.open()) {
        const QSqlError err = m_db.lastError();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        // libpq's time-out ran out: the server went silent after it answered
        // the pool; the next session waits for its answer again.
        if (m_pooled && err.text().contains(QLatin1String("timeout expired"), Qt::CaseInsensitive))
            tellPool([spec = m_spec](ConnectionPool &pool) { pool.timedOut(spec); });
        const platform::DatabaseError e = normalise(m_spec.provider, err);
        // A server that cannot be reached gives no SQLSTATE of its own: the
        // standard one for a connection that could not be made.
        QString code = err.nativeErrorCode().isEmpty() && m_spec.provider == Provider::PostgreSQL
                           ? QStringLiteral("08001")
                           : e.nativeCode();
        if (code == QLatin1String("08001") && refusedForTooManyConnections(err.text()))
            code = QStringLiteral("53300");
        // A database the server does not have: its name is the subject.
        const bool missing = m_spec.provider == Provider::PostgreSQL && refusedForMissingDatabase(err.text());
        if (missing)
            code = QString::fromLatin1(MissingDatabase);
        throw platform::DatabaseError(Kind::Connection,
                                      QStringLiteral("Cannot open %1: %2").arg(m_spec.describe(), e.description()),
                                      code, missing ? m_spec.database : QString());
    }
    if (m_spec.provider == Provider::PostgreSQL)
        m_pg = libpqConnection(m_db);
    if (m_pooled)
        tellPool([spec = m_spec](ConnectionPool &pool) { pool.opened(spec); });
}

void Session::renewIfRetired()
{
    if (!m_retired)
        return;
    // Where the connection stands, as libpq last read it: a result read to
    // its end after the shut-down (it had come) tells; a read cut short
    // leaves what was known when it was shut down.
    const PGTransactionStatusType now = m_pg ? PQtransactionStatus(m_pg) : PQTRANS_UNKNOWN;
    if (now != PQTRANS_IDLE && !(now == PQTRANS_UNKNOWN && m_renewable))
        return;
    m_retired = false;
    // Its kept statements go with it, and are prepared again on the new one.
    for (PreparedInsert *kept : std::as_const(m_kept))
        kept->forget();
    m_db.close();
    m_db = QSqlDatabase();
    m_pg = nullptr;
    QSqlDatabase::removeDatabase(m_name);
    m_unfreed.clear();
    if (m_idle)
        m_name = m_idle->newName(NamePrefix);
    open();
    // A stop cancels the statement on the connection it now runs on.
    if (m_call)
        m_call->setConnection(m_pg, m_children);
}

Session::~Session()
{
    for (PreparedInsert *kept : std::as_const(m_kept))
        kept->release();
    if (m_remote) {
        ConnectionPool *pool = m_spec.pool;
        // A session whose calls went through is listed idle at once (the
        // next session takes it without asking the server first); its
        // thread ends the worker's side first, and looks at the connection
        // again when it is taken. After a failure the thread looks at it
        // before it is kept.
        // Read only once every call of the session has returned (a call
        // given up may still run on the thread).
        const QString name = !m_lastOk ? QString() : m_remote->m_attached ? m_remote->m_name : m_remote->m_keptName;
        const bool listed = !name.isEmpty();
        if (m_lastOk)
            pool->gaveBack(m_spec);
        if (listed) {
            pool->idle()->give(m_spec, IdleConnections::Kept{name, m_worker});
        } else {
            pool->returning(m_worker);
        }
        DbWorker &thread = *m_worker;
        thread.post([remote = std::move(m_remote), worker = listed ? nullptr : std::move(m_worker), listed,
                     answers = pool->answers(m_spec)]() mutable {
            remote->m_serverAnswers = answers;
            remote->m_listedIdle = listed;
            remote->m_worker = std::move(worker);
            remote.reset();
        });
        return;
    }
    m_inserts.clear();
    if (m_pooled) {
        // The worker's side, on the connection's thread.
        freeHeld();
        m_db = QSqlDatabase();
        if (m_listedIdle)
            return;
        if (!m_attached) {
            // No call reached it: a kept connection goes back as it was
            // (looked at when taken again); nothing else is open.
            if (m_worker && !m_keptName.isEmpty())
                m_idle->give(m_spec, IdleConnections::Kept{m_keptName, std::move(m_worker)});
            return;
        }
        if (m_worker && IdleConnections::healthy(m_name)) {
            m_idle->give(m_spec, IdleConnections::Kept{m_name, std::move(m_worker)});
            return;
        }
        IdleConnections::close(m_name);
        m_unfreed.clear();
        return;
    }
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    m_unfreed.clear();
}

void Session::holdIfUnfreeable(const QSqlQuery &q)
{
    // The driver frees a query's prepared statement on the server as the
    // query goes (DEALLOCATE), and says so on the standard error when the
    // server cannot: in a failed transaction, or on a connection lost. The
    // statement would stay on a connection kept after the rollback, and
    // each failure would add a line of the driver's. A connection shut
    // down with a cancel request still out (retired) frees nothing either.
    if (m_pg && PQtransactionStatus(m_pg) == PQTRANS_ACTIVE
        && (m_retired || (!q.isActive() && q.lastError().isValid()))) {
        // A read row by row that failed, or whose connection was shut down,
        // leaves the end of its results unread, and the connection's state
        // unknown until it is read (on a connection shut down, it fails:
        // the connection is lost, and renewIfRetired replaces it).
        const AnswerDeadline wait(m_pg, m_spec.answerDeadlineMs, terms(), m_children);
        while (PGresult *rest = PQgetResult(m_pg))
            PQclear(rest);
        if (wait.retired())
            noteRetired();
    }
    if (!m_pg
        || (!m_retired && PQstatus(m_pg) == CONNECTION_OK && PQtransactionStatus(m_pg) != PQTRANS_INERROR))
        return;
    m_unfreed << q;
}

void Session::freeHeld()
{
    if (m_unfreed.isEmpty() || !m_pg || m_retired || PQstatus(m_pg) != CONNECTION_OK
        || PQtransactionStatus(m_pg) != PQTRANS_IDLE)
        return;
    // Under the deadline, and never throwing: a session's end frees them.
    const AnswerDeadline wait(m_pg, m_spec.answerDeadlineMs, terms(), m_children);
    m_unfreed.clear();
    if (wait.retired())
        noteRetired();
}

void Session::fail(const QSqlError &error) const
{
    // The driver fails a call on a connection it no longer holds open with
    // no error of its own: the connection was lost under an earlier call
    // of the session (cut after a silence, or ended by the server).
    if (error.type() == QSqlError::NoError)
        throw platform::DatabaseError(Kind::Connection,
                                      QStringLiteral("%1: the connection was lost under an earlier statement")
                                          .arg(m_spec.describe()),
                                      QStringLiteral("08003"), QString());
    if (m_spec.provider == Provider::SQLite)
        throw normalise(m_spec.provider, sqliteFullDiskAsSuch(sqliteHandle(m_db), error));
    throw normalise(m_spec.provider, error);
}

void Session::run(QSqlQuery &q, const QString &sql, const QVariantList &binds, bool plainWhenUnbound) const
{
    m_statement = sql;
    if (plainWhenUnbound && binds.isEmpty()) {
        // Not every statement can be prepared on the server (SHOW, PRAGMA).
        if (!answered([&] { return q.exec(sql); }))
            fail(q.lastError());
        return;
    }
    if (!answered([&] { return q.prepare(sql); }))
        fail(q.lastError());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!answered([&] { return q.exec(); }))
        fail(q.lastError());
}

qint64 Session::exec(const QString &sql, const QVariantList &binds)
{
    if (m_remote)
        return fromWorker<qint64>([sql, binds](Session &s) { return s.exec(sql, binds); });
    renewIfRetired();
    QSqlQuery q(m_db);
    const auto held = qScopeGuard([&] { holdIfUnfreeable(q); });
    run(q, sql, binds, true);
    return q.numRowsAffected();
}

QList<Row> Session::query(const QString &sql, const QVariantList &binds)
{
    if (m_remote)
        return fromWorker<QList<Row>>([sql, binds](Session &s) { return s.query(sql, binds); });
    renewIfRetired();
    QSqlQuery q(m_db);
    const auto held = qScopeGuard([&] { holdIfUnfreeable(q); });
    q.setForwardOnly(true);
    run(q, sql, binds, true);
    QList<Row> rows;
    const int n = q.record().count();
    while (answered([&] { return q.next(); })) {
        Row r;
        r.reserve(n);
        for (int i = 0; i < n; ++i)
            r << q.value(i);
        rows << r;
    }
    if (q.lastError().isValid())
        fail(q.lastError());
    return rows;
}

void Session::queryEach(const QString &sql, const QVariantList &binds, const std::function<void(const Row &)> &sink)
{
    if (m_remote) {
        queryEachRemote(sql, binds, sink);
        return;
    }
    renewIfRetired();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // A sink that stops the read leaves rows unread, which the driver reads
    // to their end as the query goes: under the deadline too.
    const auto end = qScopeGuard([&] {
        if (m_spec.provider != Provider::PostgreSQL)
            return;
        const AnswerDeadline wait(m_pg, m_spec.answerDeadlineMs, terms(), m_children);
        q.clear();
        if (wait.retired())
            noteRetired();
    });
    // Before the end above: a query held is not freed by it.
    const auto held = qScopeGuard([&] { holdIfUnfreeable(q); });
    run(q, sql, binds, false);
    const int n = q.record().count();
    Row r;
    r.resize(n);
    while (answered([&] { return q.next(); })) {
        for (int i = 0; i < n; ++i)
            r[i] = q.value(i);
        sink(r);
    }
    if (q.lastError().isValid())
        fail(q.lastError());
}

namespace {

// Binds every value of `binds` to its parameter; the error the plain query
// would give when the count differs or a value cannot be bound.
std::optional<QSqlError> bindAllSqlite(sqlite3 *db, sqlite3_stmt *stmt, const QVariantList &binds)
{
    if (sqlite3_bind_parameter_count(stmt) != binds.size())
        return QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError);
    for (int i = 0; i < binds.size(); ++i) {
        const int rc = bindSqlite(stmt, i + 1, binds.at(i));
        if (rc != SQLITE_OK)
            return sqliteError(db, "Unable to bind parameters", rc);
    }
    return std::nullopt;
}

// Rows fetched from a cursor at a time: a read holds one batch, however
// long its result; one result per row (the driver's way) costs the client
// more than the server's whole work on a long read. 8000 rows of a group of
// ten sensors are about 2 MB; each batch is a round trip to the server,
// which on a busy machine costs more than the rows (2000 a batch: the month
// view took half as long again).
constexpr int PgBatchRows = 8000;

using PgResult = std::unique_ptr<PGresult, void (*)(PGresult *)>;

} // namespace

bool Session::readPostgres(const QString &sql, const QVariantList &binds,
                           const std::function<void(const RowView &)> &sink)
{
    m_statement = sql;
    if (m_spec.provider != Provider::PostgreSQL)
        return false;
    renewIfRetired();
    PGconn *conn = libpqConnection(m_db);
    // A statement of the driver's still being read: left to the driver.
    if (!conn || PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        return false;
    const std::optional<PgStatement> st = pgReadStatement(sql, binds);
    if (!st)
        return false;
    constexpr const char *What = "Unable to create query";
    if (PQstatus(conn) != CONNECTION_OK)
        fail(pgError(conn, nullptr, What));
    // Outside a transaction the read makes its own for the cursor; inside
    // the caller's it leaves it as a failed statement of the driver would.
    const bool own = PQtransactionStatus(conn) == PQTRANS_IDLE;
    const QByteArray cursor = "vorlanta_rows_" + QByteArray::number(++m_cursors);
    bool declared = false;
    bool done = false;
    const auto leave = qScopeGuard([&] {
        if (done || PQstatus(conn) != CONNECTION_OK)
            return;
        const AnswerDeadline wait(conn, m_spec.answerDeadlineMs, terms(), m_children);
        if (own)
            PQclear(PQexec(conn, "ROLLBACK"));
        else if (declared && PQtransactionStatus(conn) == PQTRANS_INTRANS)
            PQclear(PQexec(conn, QByteArray("CLOSE " + cursor).constData()));
        if (wait.retired())
            noteRetired();
    });
    // Each call waits for the server under the answer deadline: a long read
    // whose server keeps answering gets it again at every batch.
    const auto expect = [&](const std::function<PGresult *()> &call, ExecStatusType want) {
        const AnswerDeadline wait(conn, m_spec.answerDeadlineMs, terms(), m_children);
        if (wait.unwatched())
            failUnwatched(wait.unwatched());
        PgResult result(call(), PQclear);
        PGresult *r = result.get();
        settle(wait, r && PQresultStatus(r) == want);
        if (!r || PQresultStatus(r) != want)
            fail(pgError(conn, r, What));
        return result;
    };
    if (own)
        expect([&] { return PQexec(conn, "BEGIN"); }, PGRES_COMMAND_OK);
    std::vector<const char *> values(st->values.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = st->isNull[i] ? nullptr : st->values[i].constData();
    const QByteArray declare = "DECLARE " + cursor + " NO SCROLL CURSOR FOR " + st->sql;
    expect([&] {
        return PQexecParams(conn, declare.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr,
                            0);
    }, PGRES_COMMAND_OK);
    declared = true;
    const QByteArray fetch = "FETCH " + QByteArray::number(PgBatchRows) + " FROM " + cursor;
    for (bool first = true;; first = false) {
        // A page's read, or one of work the user watches, asks no batch
        // past its bound, however quickly the server answers each: the
        // caller ends within the bound with what it read.
        if (const AnswerDeadline::Terms t = terms(); !first && t.over(AnswerDeadline::nowNs()))
            failOverBound(t);
        // A connection lost between batches fails here: never a short read.
        PgResult batch = expect([&] { return PQexec(conn, fetch.constData()); }, PGRES_TUPLES_OK);
        const int n = PQntuples(batch.get());
        if (m_handBatches)
            m_call->handOver(RowBatch{std::shared_ptr<PGresult>(batch.release(), PQclear), {}});
        else
            sinkBatch(batch.get(), sink);
        if (n < PgBatchRows)
            break;
    }
    const QByteArray finish = own ? QByteArray("COMMIT") : QByteArray("CLOSE " + cursor);
    expect([&] { return PQexec(conn, finish.constData()); }, PGRES_COMMAND_OK);
    done = true;
    return true;
}

void Session::queryRows(const QString &sql, const QVariantList &binds, const std::function<void(const RowView &)> &sink)
{
    if (m_remote) {
        queryRowsRemote(sql, binds, sink);
        return;
    }
    if (readPostgres(sql, binds, sink))
        return;
    sqlite3 *db = m_spec.provider == Provider::SQLite && bindableSqlite(binds) ? sqliteHandle(m_db) : nullptr;
    if (!db) {
        queryEach(sql, binds, [&sink](const Row &row) { sink(RowView(row)); });
        return;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        fail(sqliteError(db, "Unable to execute statement", rc));
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(stmt, sqlite3_finalize);
    if (const std::optional<QSqlError> e = bindAllSqlite(db, stmt, binds))
        fail(*e);
    RowView row;
    row.m_stmt = stmt;
    row.m_size = sqlite3_column_count(stmt);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        sink(row);
    if (rc != SQLITE_DONE)
        fail(sqliteError(db, "Unable to fetch row", rc));
}

// The state of one foldRows read on SQLite, reached by the row function
// through its user data.
struct RowFold
{
    // The name the row function has on the connection for the read.
    static constexpr const char *Name = "vorlanta_fold_row";

    const std::function<void(const RowView &)> *sink = nullptr;
    RowView row;
    std::exception_ptr failure;

    // The function's step, once per row the database steps: the row's
    // columns are its arguments. An exception of the sink never passes
    // through the database: it stops the statement and is thrown again
    // once the step has returned.
    static void step(sqlite3_context *context, int, sqlite3_value **args)
    {
        auto *fold = static_cast<RowFold *>(sqlite3_user_data(context));
        if (fold->failure)
            return;
        fold->row.m_args = args;
        try {
            (*fold->sink)(fold->row);
        } catch (...) {
            fold->failure = std::current_exception();
            sqlite3_result_error(context, "The reader stopped", -1);
        }
    }
    static void final(sqlite3_context *context) { sqlite3_result_null(context); }
};

void Session::foldRows(const QStringList &columns, const QString &from, const QVariantList &binds,
                       const std::function<void(const RowView &)> &sink)
{
    const QString plain = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + from;
    if (m_remote) {
        queryRowsRemote(plain, binds, sink);
        return;
    }
    sqlite3 *db = m_spec.provider == Provider::SQLite && bindableSqlite(binds) ? sqliteHandle(m_db) : nullptr;
    if (!db || columns.isEmpty()) {
        queryRows(plain, binds, sink);
        return;
    }
    RowFold fold;
    fold.sink = &sink;
    fold.row.m_size = int(columns.size());
    // Direct only: no view or trigger of the database reaches it.
    if (sqlite3_create_function_v2(db, RowFold::Name, int(columns.size()), SQLITE_UTF8 | SQLITE_DIRECTONLY, &fold,
                                   nullptr, &RowFold::step, &RowFold::final, nullptr)
        != SQLITE_OK) {
        // More columns than a function takes.
        queryRows(plain, binds, sink);
        return;
    }
    const auto unregister = qScopeGuard([db, n = int(columns.size())] {
        sqlite3_create_function_v2(db, RowFold::Name, n, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    const QString sql = QStringLiteral("SELECT ") + QLatin1String(RowFold::Name) + QLatin1Char('(')
        + columns.join(QStringLiteral(", ")) + QLatin1Char(')') + from;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        // Failures as the plain query gives them.
        queryRows(plain, binds, sink);
        return;
    }
    {
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(stmt, sqlite3_finalize);
        if (const std::optional<QSqlError> e = bindAllSqlite(db, stmt, binds))
            fail(*e);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (fold.failure)
            std::rethrow_exception(fold.failure);
        if (rc != SQLITE_DONE)
            fail(sqliteError(db, "Unable to fetch row", rc));
    }
}

std::optional<QVariant> Session::scalar(const QString &sql, const QVariantList &binds)
{
    const QList<Row> rows = query(sql, binds);
    if (rows.isEmpty() || rows.first().isEmpty())
        return std::nullopt;
    return rows.first().first();
}

void Session::insertRow(const QString &table, const QStringList &columns, const QVariantList &values)
{
    exec(m_dialect.insertSql(table, columns), values);
}

void Session::insertRows(const QString &table, const QStringList &columns, const QList<Row> &rows, qsizetype *done)
{
    if (rows.isEmpty()) {
        if (done)
            *done = 0;
        return;
    }
    execBatch(m_dialect.insertSql(table, columns), rows, done);
}

void Session::execBatch(const QString &sql, const QList<Row> &rows, qsizetype *done)
{
    if (done)
        *done = 0;
    if (rows.isEmpty())
        return;
    if (m_remote) {
        // Counted on the worker; read once the call has returned there.
        const auto count = std::make_shared<qsizetype>(0);
        try {
            onWorker([sql, rows, count](Session &s) { s.execBatch(sql, rows, count.get()); });
        } catch (const platform::DatabaseError &e) {
            if (done && e.nativeCode() != QLatin1String(CallAbandoned))
                *done = *count;
            throw;
        }
        if (done)
            *done = *count;
        return;
    }
    renewIfRetired();
    m_statement = sql;
    QSqlQuery q(m_db);
    const auto held = qScopeGuard([&] { holdIfUnfreeable(q); });
    if (!answered([&] { return q.prepare(sql); }))
        fail(q.lastError());
    bool first = true;
    for (const Row &r : rows) {
        // Work the user watches starts no statement of a batch past its
        // bound (its caller's transaction takes back those before).
        if (const AnswerDeadline::Terms t = terms();
            !std::exchange(first, false) && t.patience == Patience::UserWork && t.over(AnswerDeadline::nowNs()))
            failOverBound(t);
        for (qsizetype i = 0; i < r.size(); ++i)
            q.bindValue(int(i), r.at(i));
        if (!answered([&] { return q.exec(); }))
            fail(q.lastError());
        if (done)
            ++*done;
    }
}

void Session::begin()
{
    if (m_remote) {
        onWorker([](Session &s) { s.begin(); });
        return;
    }
    renewIfRetired();
    if (!answered([this] { return m_db.transaction(); }))
        fail(m_db.lastError());
}

void Session::commit()
{
    if (m_remote) {
        onWorker([](Session &s) { s.commit(); });
        return;
    }
    renewIfRetired();
    if (!answered([this] { return m_db.commit(); }))
        fail(m_db.lastError());
}

void Session::rollback()
{
    if (m_remote) {
        onWorker([](Session &s) { s.rollback(); });
        return;
    }
    renewIfRetired();
    if (!answered([this] { return m_db.rollback(); }))
        fail(m_db.lastError());
    freeHeld();
}

QString Session::serverVersion()
{
    const QString sql = m_spec.provider == Provider::SQLite ? QStringLiteral("SELECT sqlite_version()")
                                                            : QStringLiteral("SELECT current_setting('server_version')");
    const auto v = scalar(sql);
    return m_dialect.name() + QLatin1Char(' ') + (v ? v->toString().section(QLatin1Char(' '), 0, 0) : QString());
}

namespace {

// The file an SQLite connection was given: a path, or a "file:" URI with
// options after "?".
QString sqliteFileOf(const QString &databaseName)
{
    if (databaseName.startsWith(QLatin1String("file:")))
        return QUrl(databaseName.section(QLatin1Char('?'), 0, 0)).toLocalFile();
    return databaseName;
}

QString samePlace(const QString &file)
{
    const QFileInfo fi(file);
    return fi.exists() ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
}

} // namespace

int Session::openSessionsOn(const ConnectionSpec &spec)
{
    int n = 0;
    const QString wanted = spec.provider == Provider::SQLite ? samePlace(spec.database) : spec.database;
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith(NamePrefix))
            continue;
        const QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen())
            continue;
        if (spec.provider == Provider::SQLite) {
            if (db.driverName() == QLatin1String("QSQLITE") && samePlace(sqliteFileOf(db.databaseName())) == wanted)
                ++n;
        } else if (db.driverName() == QLatin1String("QPSQL") && db.databaseName() == wanted
                   && db.hostName() == spec.host && (spec.port == 0 || db.port() == spec.port)) {
            ++n;
        }
    }
    return n;
}

bool Session::driverAvailable(Provider provider)
{
    return QSqlDatabase::isDriverAvailable(provider == Provider::SQLite ? QStringLiteral("QSQLITE")
                                                                        : QStringLiteral("QPSQL"));
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        m_session.rollback();
    } catch (const platform::DatabaseError &) {
        // The connection is gone or the transaction already ended; the
        // server discards an open transaction with the connection.
    }
}

void Transaction::commit()
{
    m_session.commit();
    m_done = true;
}

} // namespace dbaccess
