#pragma once
// The server connections of one plug-in context: which servers answer, and
// the connections that sessions left open for the next one.
//
// Every statement runs on the event loop, and so does every connection a
// session opens. Opening one is a wait for the server: a server that takes
// the TCP connection and never answers (a firewall dropping packets, a hung
// server) would hold the loop for libpq's whole connect time-out, at every
// session. So before a session opens a new connection to a server not known
// to answer, the server is asked without blocking (libpq's own non-blocking
// connect, driven by socket notifiers), and the session waits for the
// answer no longer than a statement waits for a lock. A server that has not
// answered by then fails the session at once as a connection that could not
// be made (the outage path: rows kept, pages say the database is busy); the
// question goes on in the background, and until it is answered every
// session fails at once. A server that answers is not asked again until a
// connection attempt runs into libpq's time-out.
//
// A server that answered may go silent later, with no connection open to
// show it: a new connection is therefore opened only right after the
// server answered (FreshAnswerMs); otherwise it is asked again first. It
// is waited for then within the answer deadline (a healthy server on a
// loaded machine may take a while to start a backend, and that is no
// outage): one that has not answered by then is silent, and sessions fail
// at once while it stays so, so a new connection never waits out libpq's
// time-out on the loop. A server that stops answering on an open
// connection is caught by the session's answer deadline (AnswerDeadline),
// which tells the pool (wentSilent): it is asked again before any session
// goes on, and its idle connections are closed.
//
// The run's first question to a server gets a grace: a healthy
// server on a busy machine may take longer than a lock's wait to start a
// backend, and that is no outage. Until the grace (libpq's connect
// time-out) runs out, a failed session's error says so (awaitsFirstAnswer):
// its work waits as in an outage, without the outage's line. The start-up
// asks its servers as soon as it has read the settings (greet), so the
// answer is usually in before its first session.
//
// A session that ends with its connection healthy (open, no transaction,
// no failure) hands it back; the next session on the same database takes
// it instead of opening one (a page opens a session per chart). A
// connection kept idle too long, or one the server has closed or written to
// meanwhile (a restart), is closed rather than taken.
//
// Only server databases go through here: SQLite files open at once and are
// never kept (work that replaces a file must find it closed).
//
// Each connection lives on a thread of its own (dbworker.h): a session is
// made, used and given back there, and an idle connection keeps its thread
// (IdleConnections) for the session that takes it next. The questions to
// the servers, and what the pool knows of them, stay on the event loop;
// what a call on a connection's thread teaches the pool reaches it through
// the call's answer (workercall.h).

#include "platform/database/answerdeadline.h"
#include "platform/database/cancelrequest.h"
#include "platform/database/dbworker.h"
#include "platform/database/serverpatience.h"
#include "platform/database/session.h"
#include "platform/database/workercall.h"
#include "platform/errors.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dbaccess {

// The idle connections of a pool, each with the thread it lives on
// (dbworker.h). The list is kept on the event loop's side; a connection
// itself is only ever touched on its own thread: a connection kept too
// long or no longer wanted is closed there, and whether a kept one is
// still healthy is looked at there as a session takes it.
class IdleConnections
{
public:
    struct Kept
    {
        QString name;
        std::shared_ptr<DbWorker> thread;
    };
    // An idle connection to the database `spec` names, taken out; nullopt
    // when there is none (one kept too long is closed on the way). The one
    // given back last comes first: steady work keeps using the same few,
    // and the others left over from a burst stay idle until they are
    // pruned (taken oldest first, a burst's connections would take turns
    // and none would ever be idle long enough).
    std::optional<Kept> take(const ConnectionSpec &spec);
    // A session's connection, kept for the next session (the oldest is
    // closed past the list's bound). Any thread.
    void give(const ConnectionSpec &spec, Kept kept);
    // A connection name of the pool's own, starting with prefix. Any thread.
    QString newName(const QString &prefix);
    // Closes every idle connection, or those of one server, or those kept
    // too long, each on its own thread (not waited for). closeAll gives
    // the threads, for a caller that waits for them.
    std::vector<std::shared_ptr<DbWorker>> closeAll();
    void closeServer(const ConnectionSpec &spec);
    void prune();
    // Any thread.
    int count() const;
    int countFor(const ConnectionSpec &spec) const;
    void setIdleMs(int ms);
    // The clock idle times are read on, in ms (monotonic; tests).
    void setClock(std::function<qint64()> nowMs);

    // On the connection's own thread: open, outside any transaction, and
    // nothing unread from the server; and its close.
    static bool healthy(const QString &connectionName);
    static void close(const QString &connectionName);

private:
    struct Idle
    {
        QString key; // the database's server key and name
        Kept kept;
        qint64 sinceMs = 0; // given back then, on m_nowMs
    };
    // Closed on its own thread.
    static void closeOnItsThread(Kept kept);
    mutable std::mutex m_mutex;
    QList<Idle> m_idle;
    int m_idleMs = 30000;
    quint64 m_named = 0;
    std::function<qint64()> m_nowMs = [] { return MonotonicNowNs() / 1000000; };
};

class ConnectionPool : public QObject
{
public:
    ConnectionPool();
    ~ConnectionPool() override;

    // How long a session waits on the loop for the server's answer, in ms.
    static constexpr int AnswerWaitMs = 50;
    // How long a server's answer lets new connections be opened without
    // asking it again, in ms.
    static constexpr int FreshAnswerMs = 1000;

    // Times, changeable for tests: how long a question to a silent server
    // runs before it is given up (ms), how long after it another is asked
    // while something waits for the server, and how long an idle
    // connection is kept.
    void setTimes(int giveUpMs, int retryMs, int idleMs);
    // The grace of a server's first question, in ms; 0 (the default) is
    // the connection's own time-out.
    void setFirstAnswerGrace(int ms);
    // How long an answer lets new connections open without a question
    // (FreshAnswerMs unless changed).
    void setFreshAnswer(int ms);

    // The wait of a call handed to a connection's thread: the hook's (the
    // program installs one that serves its event loop), a blocking one
    // without a hook.
    void setCallWait(CallWaitFactory factory) { m_callWait = std::move(factory); }
    std::shared_ptr<CallWait> makeCallWait() const;
    // The idle connections.
    const std::shared_ptr<IdleConnections> &idle() const { return m_idle; }
    // The children of its sessions' cancel requests still out (killed and
    // reaped at the pool's end).
    const std::shared_ptr<CancelChildren> &cancelChildren() const { return m_cancelChildren; }
    // Where a cancel request that did not reach its server is told (from
    // the event loop); without one, on the database layer's logging
    // category.
    void setCancelReport(std::function<void(const QString &line)> report) { m_cancelReport = std::move(report); }
    // Closes every idle connection (each on its thread, waited for).
    void closeIdle();
    // A thread for a new connection to the server of `spec`. The pool's
    // end waits for every thread it made (the sessions' last jobs, the idle
    // connections' close) within one bound. A thread that cannot start (a
    // task limit reached) fails the session as a connection that could not
    // be made (ThreadNotStarted, unavailable: its row is kept).
    std::shared_ptr<DbWorker> newThread(const ConnectionSpec &spec);
    // How the connections' threads are started (tests make it fail).
    void setThreadStart(DbWorker::ThreadStart start) { m_threadStart = std::move(start); }
    // A session ended with a call that failed: its connection's thread
    // looks at it and keeps it idle or closes it; idleCount waits for it.
    void returning(const std::shared_ptr<DbWorker> &thread);
    // A session of `spec` gave its connection back healthy: its server
    // answers, and the idle connections are pruned from now on.
    void gaveBack(const ConnectionSpec &spec);

    // Asks the server of `spec` now, without waiting, unless it has
    // answered or is being asked.
    void greet(const ConnectionSpec &spec);
    // The server of `spec` has answered its question (and has not gone
    // silent since).
    bool answers(const ConnectionSpec &spec) const;

    // Throws a connection error unless the server of `spec` has answered:
    // 08001, or FirstAnswerAwaited while its first question is within its
    // grace. Waits for the answer at most AnswerWaitMs.
    void admit(const ConnectionSpec &spec);
    // As admit, before a new connection is opened: the server is asked
    // again unless it answered within FreshAnswerMs, and a server that
    // answered before is waited for within the answer deadline, in the
    // pool's call wait (one that serves the event loop in the program).
    void admitNewConnection(const ConnectionSpec &spec);
    // A call on an open connection got no answer within its deadline: the
    // server is silent (asked again before the next session goes on), and
    // its idle connections are closed.
    void wentSilent(const ConnectionSpec &spec);
    // A connection to the server was opened (it answers), or an attempt
    // ran into libpq's time-out (it does not).
    void opened(const ConnectionSpec &spec);
    void timedOut(const ConnectionSpec &spec);

    // Runs `then` once the server of `spec` accepts a connection, asking it
    // again every retry time until it does; at once when it answers now.
    // `ifUnanswered`, when given, runs once (from the event loop) with the
    // error a session would have met when the question ends without a
    // connection first: refused, given up, or the first question's grace
    // run out.
    void whenAnswers(const ConnectionSpec &spec, std::function<void()> then,
                     std::function<void(const platform::DatabaseError &)> ifUnanswered = {});

    // Idle connections kept (all databases), once the sessions that ended
    // before the call have given theirs back.
    int idleCount() const;

    // The answer deadline of the context's server sessions (the
    // connection's default unless changed: tests).
    void setAnswerDeadline(int ms) { m_answerDeadlineMs = ms; }
    int answerDeadline() const { return m_answerDeadlineMs; }
    // How long a page's read may go on while the server works on it, in ms.
    static constexpr int PageReadBoundMs = 30000;
    void setPageReadBound(int ms) { m_pageReadBoundMs = ms; }
    int pageReadBound() const { return m_pageReadBoundMs; }
    // The terms of the calls made now: those of the innermost
    // ServerPatience opened at the caller's depth of waits, the default
    // (Routine) where there is none. A call made inside another call's
    // wait (a timer, the minute work, a page served meanwhile) is its own
    // caller's, not under the patience or bound of the call it waits in.
    AnswerDeadline::Terms terms() const
    {
        return m_scope.depth == waitDepth() ? m_scope.terms : AnswerDeadline::Terms{};
    }
    // How deep in waits that serve the event loop the caller is (the
    // program's loop waits); always 0 without a hook.
    void setWaitDepth(std::function<int()> depth) { m_waitDepth = std::move(depth); }
    int waitDepth() const { return m_waitDepth ? m_waitDepth() : 0; }
    // The innermost patience (ServerPatience).
    const PatienceScope &patienceScope() const { return m_scope; }
    void setPatienceScope(const PatienceScope &scope) { m_scope = scope; }
    // Where a call that went on while its server was busy is told (the
    // context's log); `what` says what waited and how long, `again` that a
    // call of the same patience was told already (a line for the debug
    // file only).
    void setBusyReport(std::function<void(const QString &what, bool again)> report)
    {
        m_busyReport = std::move(report);
    }
    void reportBusy(const QString &what)
    {
        bool again = false;
        if (m_scope.depth >= 0 && m_scope.depth == waitDepth()) {
            again = m_scope.busyTold;
            m_scope.busyTold = true;
        }
        if (m_busyReport)
            m_busyReport(what, again);
    }

private:
    struct Server;

    Server &server(const ConnectionSpec &spec);
    void ask(Server &s, const ConnectionSpec &spec, int waitMs);
    // Asks a server that answered before again, waiting for it within the
    // answer deadline; throws when it does not answer by then (silent).
    void confirm(Server &s, const ConnectionSpec &spec);
    // Waits in the pool's call wait while the question is followed from
    // the event loop, up to `waitMs` from when it was asked. False when the
    // wait was abandoned (the service stops).
    bool awaitQuestion(Server &s, const ConnectionSpec &spec, int waitMs);
    // Follows an unanswered question from the event loop.
    void watch(Server &s);
    void settle(Server &s);
    // The question ended, or its grace ran out, with no connection.
    void tellUnanswered(Server &s, const platform::DatabaseError &error);
    void prune();

    std::map<QString, std::unique_ptr<Server>> m_servers;
    std::shared_ptr<IdleConnections> m_idle = std::make_shared<IdleConnections>();
    std::shared_ptr<CancelChildren> m_cancelChildren = std::make_shared<CancelChildren>();
    std::function<void(const QString &)> m_cancelReport;
    int m_giveUpMs = 10000;
    int m_retryMs = 2000;
    int m_graceMs = 0;
    int m_freshMs = FreshAnswerMs;
    QTimer *m_pruner = nullptr;
    // The threads of sessions that ended after a failed call, while they
    // look at their connections.
    mutable std::vector<std::weak_ptr<DbWorker>> m_returning;
    // Every thread the pool made, while it lives.
    std::vector<std::weak_ptr<DbWorker>> m_threads;
    int m_pageReadBoundMs = PageReadBoundMs;
    int m_answerDeadlineMs = ConnectionSpec{}.answerDeadlineMs;
    PatienceScope m_scope;
    std::function<int()> m_waitDepth;
    std::function<void(const QString &, bool)> m_busyReport;
    CallWaitFactory m_callWait;
    DbWorker::ThreadStart m_threadStart = DbWorker::startDetached;
};

} // namespace dbaccess
