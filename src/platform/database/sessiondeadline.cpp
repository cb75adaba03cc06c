// The parts of Session that wait for a server under the answer deadline
// (AnswerDeadline): each call of the driver or of libpq on a server
// connection is armed with the deadline and the caller's patience
// (ServerPatience), and what the deadline found is turned into the
// session's failures: a silent server's cut connection (08006, the pool
// told), a busy server's cancelled statement (57014, BusyCancelled), or a
// line saying a call went on while its server worked on it.

#include "platform/database/session.h"

#include "platform/database/answerdeadline.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"

#include <libpq-fe.h>
#include <cstring>

namespace dbaccess {

using Kind = platform::DatabaseError::Kind;

AnswerDeadline::Terms Session::terms() const
{
    if (m_callTerms)
        return *m_callTerms;
    return m_spec.pool && !m_idle ? m_spec.pool->terms() : AnswerDeadline::Terms{};
}

bool Session::answered(const std::function<bool()> &call) const
{
    if (m_spec.provider != Provider::PostgreSQL)
        return call();
    const AnswerDeadline wait(m_pg, m_spec.answerDeadlineMs, terms(), m_children);
    if (wait.unwatched())
        failUnwatched(wait.unwatched());
    const bool ok = call();
    settle(wait, ok);
    return ok;
}

void Session::settle(const AnswerDeadline &wait, bool ok) const
{
    if (wait.cut())
        failSilent();
    if (wait.retired())
        noteRetired();
    const long long busyMs = wait.busyMs();
    if (wait.cancelled() && !ok)
        failBusy(wait.ranMs());
    if (busyMs <= 0 || !m_spec.pool)
        return;
    const QString what = QStringLiteral("Database busy: %1 worked %2 s on a statement (%3), %4 s past the answer "
                                        "deadline; it was waited for")
                             .arg(m_spec.describe())
                             .arg(double(m_spec.answerDeadlineMs + busyMs) / 1000.0, 0, 'f', 1)
                             .arg(m_statement.isEmpty() ? QStringLiteral("an insert") : m_statement.left(60).simplified())
                             .arg(double(busyMs) / 1000.0, 0, 'f', 1);
    tellPool([what](ConnectionPool &pool) { pool.reportBusy(what); });
}

void Session::noteRetired() const
{
    m_retired = true;
    // libpq still knows where the connection stood when it was shut down:
    // outside a transaction, with no result still being read.
    m_renewable = m_pg && PQtransactionStatus(m_pg) == PQTRANS_IDLE;
}

// `ranMs`: from the statement's start until the server ended it after the
// cancel, which may take it most of the grace.
void Session::failBusy(long long ranMs) const
{
    const QString what = QStringLiteral("%1 was busy: a statement (%2) still ran after %3 s and was cancelled")
                             .arg(m_spec.describe())
                             .arg(m_statement.isEmpty() ? QStringLiteral("an insert") : m_statement.left(60).simplified())
                             .arg(double(ranMs) / 1000.0, 0, 'f', 1);
    throw platform::DatabaseError(Kind::Connection, what, QString::fromLatin1(BusyCancelled), QString());
}

void Session::failOverBound(const AnswerDeadline::Terms &terms) const
{
    const QString what = terms.patience == Patience::PageRead
                             ? QStringLiteral("%1 is busy: the page's time for its reads is over")
                             : QStringLiteral("%1 is busy: the work's time for its statements is over");
    throw platform::DatabaseError(Kind::Connection, what.arg(m_spec.describe()), QString::fromLatin1(BusyCancelled),
                                  QString());
}

// No call waits for a server without our deadline: one whose watcher
// could not start is not made, and fails as a connection that could not be
// used (unavailable: its row is kept).
void Session::failUnwatched(int error) const
{
    throw platform::DatabaseError(Kind::Connection,
                                  QStringLiteral("%1 not reached: no thread could be started to watch the call's "
                                                 "answer deadline (%2)")
                                      .arg(m_spec.describe(), QString::fromLocal8Bit(std::strerror(error))),
                                  QString::fromLatin1(ThreadNotStarted), QString());
}

void Session::failSilent() const
{
    if (m_spec.pool)
        tellPool([spec = m_spec](ConnectionPool &pool) { pool.wentSilent(spec); });
    throw platform::DatabaseError(Kind::Connection,
                                  QStringLiteral("%1 sent nothing for %2 s, nor in the %3 s after the statement's "
                                                 "cancel request; the connection was closed")
                                      .arg(m_spec.describe())
                                      .arg(m_spec.answerDeadlineMs / 1000.0)
                                      .arg(AnswerDeadline::CancelGraceMs / 1000.0),
                                  QStringLiteral("08006"), QString());
}

} // namespace dbaccess
