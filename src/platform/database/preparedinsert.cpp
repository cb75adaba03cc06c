// The kept INSERT of one row. On SQLite the driver's own prepared query
// costs more per row than the database's work for it (a value object per
// bound column, the bound list copied at each run), so the statement is
// SQLite's own: prepared once, its values bound by position, stepped and
// reset. Each step outside a transaction commits by itself, as the
// driver's did; failures are worded and classed as the driver's were.

#include "platform/database/session.h"

#include "platform/database/answerdeadline.h"
#include "platform/database/connectionpool.h"
#include "platform/database/sqlitecalls.h"

#include <QSqlError>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/socket.h>

namespace dbaccess {

PreparedInsert::PreparedInsert(Session &session, const QString &table, const QStringList &columns)
    : m_session(&session), m_columns(int(columns.size()))
{
    if (session.m_remote) {
        // Prepared on the worker's side of the session, and kept there.
        // Its text is made here once: it names the worker's statement at
        // every run, so a row's run spells out no column.
        m_remote = true;
        m_table = table;
        m_names = columns;
        m_sql = session.m_dialect.insertSql(table, columns);
        session.onWorker([sql = m_sql, table, columns](Session &s) { s.keptInsert(sql, table, columns); });
        session.m_kept.append(this);
        return;
    }
    const QString sql = session.m_dialect.insertSql(table, columns);
    m_sql = sql;
    session.renewIfRetired();
    m_handle = session.provider() == Provider::SQLite ? sqliteHandle(session.m_db) : nullptr;
    if (m_handle) {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                          &m_stmt, nullptr);
        if (rc != SQLITE_OK || !m_stmt) {
            const QSqlError e = sqliteError(m_handle, "Unable to execute statement", rc);
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            session.fail(e);
        }
    } else {
        // What a busy server's line names, should the call be cut.
        session.m_statement = sql;
        m_query = std::make_unique<QSqlQuery>(session.m_db);
        if (!session.answered([&] { return m_query->prepare(sql); }))
            session.fail(m_query->lastError());
    }
    session.m_kept.append(this);
}

PreparedInsert::~PreparedInsert()
{
    if (m_session)
        m_session->m_kept.removeOne(this);
    release();
}

void PreparedInsert::forget()
{
    // Its connection is shut down: nothing to drop on the server, and the
    // driver's try would only say so; let go with the connection.
    if (m_query && m_session)
        m_session->m_unfreed << *m_query;
    m_query.reset();
}

void PreparedInsert::release()
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    if (m_query && m_session && m_session->m_pg)
        dropOnServer();
    m_query.reset();
    m_session = nullptr;
}

// The driver deallocates the statement on the server as its query goes, and
// waits for the answer in libpq. Under the answer deadline, so a server
// that stopped answering costs at most that; over a connection whose server
// is known to be silent (or being asked whether it answers) not at all:
// its socket is shut down first, the driver's call fails at once, and the
// connection is closed rather than kept. The end of the run (a stop during
// a silence) releases the periodic row's statement this way.
void PreparedInsert::dropOnServer()
{
    const ConnectionSpec &spec = m_session->m_spec;
    if (spec.pool && !m_session->m_serverAnswers) {
        const int fd = PQsocket(m_session->m_pg);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        forget();
        return;
    }
    // A statement the server cannot free now is freed after the rollback,
    // or let go with the connection.
    m_session->holdIfUnfreeable(*m_query);
    const AnswerDeadline wait(m_session->m_pg, spec.answerDeadlineMs, {}, m_session->m_children);
    m_query.reset();
    if (wait.cut() && spec.pool)
        m_session->tellPool([spec](ConnectionPool &pool) { pool.wentSilent(spec); });
    if (wait.retired())
        m_session->noteRetired();
}

void PreparedInsert::run(const QVariantList &values)
{
    if (!m_session)
        throw platform::DatabaseError(platform::DatabaseError::Kind::Connection,
                                      QStringLiteral("The database session of a kept insert was closed"));
    if (m_remote) {
        m_session->onWorker([sql = m_sql, table = m_table, columns = m_names, values](Session &s) {
            s.keptInsert(sql, table, columns).run(values);
        });
        return;
    }
    if (m_stmt && bindableSqlite(values)) {
        runSqlite(values);
        return;
    }
    m_session->renewIfRetired();
    // The row's INSERT is what a busy server's line names, not the last
    // statement the session ran before it (a look at the table's columns).
    m_session->m_statement = m_sql;
    if (!m_query) {
        // A value SQLite's own binding does not take as the driver would
        // (bytes, a date), or a server connection opened anew: the driver
        // prepares it.
        m_query = std::make_unique<QSqlQuery>(m_session->m_db);
        if (!m_session->answered([this] { return m_query->prepare(m_sql); })) {
            const QSqlError e = m_query->lastError();
            m_query.reset();
            m_session->fail(e);
        }
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        m_query->bindValue(int(i), values.at(i));
    if (!m_session->answered([this] { return m_query->exec(); }))
        m_session->fail(m_query->lastError());
}

void PreparedInsert::runSqlite(const QVariantList &values)
{
    if (values.size() != m_columns)
        m_session->fail(QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError));
    for (int i = 0; i < m_columns; ++i) {
        const int rc = bindSqlite(m_stmt, i + 1, values.at(i));
        if (rc != SQLITE_OK)
            m_session->fail(sqliteError(m_handle, "Unable to bind parameters", rc));
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        return;
    }
    // The message before the reset, which may replace it.
    const QSqlError e(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(m_handle)),
                      QSqlError::ConnectionError, QString::number(rc));
    sqlite3_reset(m_stmt);
    m_session->fail(e);
}

} // namespace dbaccess
