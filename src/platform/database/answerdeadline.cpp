#include "platform/database/answerdeadline.h"

#include "platform/database/cancelrequest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <vector>

namespace dbaccess {

namespace {

// The call being waited on, as the watcher sees it.
struct Call
{
    unsigned long long id = 0; // 0: none
    PGconn *conn = nullptr;    // read only under the mutex, while armed
    int fd = -1;
    int pid = 0; // the call's backend, as the client sees it
    int ms = 0;
    AnswerDeadline::Terms terms;
    long long startNs = 0;
    long long deadlineNs = 0;
    // The call's cancel request, its key taken as it was armed.
    std::shared_ptr<CancelRequest> cancel;
    // What happened to it.
    bool cut = false;
    bool cancelSent = false;
    // When the cancel request was sent, and the end of the grace the
    // server has after it (moved on by the time the request's own steps
    // took, see graceEnd).
    long long graceStartNs = 0;
    long long graceEndNs = 0;
    // It went on past its deadline while the server worked on it.
    bool extended = false;
};

// Where to reach the server of a connection, copied while it is armed.
struct Place
{
    std::string host, port, database, user;
};

// A connection of the watcher's own, every wait on it bounded by `until`.
class Probe
{
public:
    ~Probe()
    {
        if (m_conn) {
            // Its Terminate message is not waited for.
            PQsetnonblocking(m_conn, 1);
            PQfinish(m_conn);
        }
    }

    bool open(const Place &p, long long until)
    {
        std::vector<const char *> keys;
        std::vector<const char *> values;
        auto add = [&](const char *key, const std::string &value) {
            if (value.empty())
                return;
            keys.push_back(key);
            values.push_back(value.c_str());
        };
        add("host", p.host);
        add("port", p.port);
        add("dbname", p.database);
        add("user", p.user);
        keys.push_back("application_name");
        values.push_back("vorlanta deadline");
        keys.push_back(nullptr);
        values.push_back(nullptr);
        m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
            return false;
        PostgresPollingStatusType st = PGRES_POLLING_WRITING;
        while (st != PGRES_POLLING_OK) {
            if (st == PGRES_POLLING_FAILED)
                return false;
            if (!waitFor(st == PGRES_POLLING_READING ? POLLIN : POLLOUT, until))
                return false;
            st = PQconnectPoll(m_conn);
        }
        return PQsetnonblocking(m_conn, 1) == 0;
    }

    // The first value of the first row, or nullopt-like: false when no
    // answer came by `until`.
    bool ask(const char *sql, int pid, long long until, std::string &value, bool &hadRow)
    {
        const std::string param = std::to_string(pid);
        const char *values[1] = {param.c_str()};
        if (!PQsendQueryParams(m_conn, sql, 1, nullptr, values, nullptr, nullptr, 0))
            return false;
        while (PQflush(m_conn) == 1)
            if (!waitFor(POLLOUT, until))
                return false;
        bool ok = false;
        hadRow = false;
        for (;;) {
            while (PQisBusy(m_conn)) {
                if (!waitFor(POLLIN, until) || !PQconsumeInput(m_conn))
                    return false;
            }
            PGresult *r = PQgetResult(m_conn);
            if (!r)
                return ok;
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                ok = true;
                if (PQntuples(r) > 0) {
                    hadRow = true;
                    value = PQgetisnull(r, 0, 0) ? std::string() : std::string(PQgetvalue(r, 0, 0));
                }
            }
            PQclear(r);
        }
    }

private:
    bool waitFor(short events, long long until)
    {
        for (;;) {
            const long long left = until - AnswerDeadline::nowNs();
            if (left <= 0)
                return false;
            pollfd p{PQsocket(m_conn), events, 0};
            const int ready = ::poll(&p, 1, int(left / 1000000 + 1));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0;
        }
    }

    PGconn *m_conn = nullptr;
};

// A backend at work: running a statement, or waiting on a lock for one.
// Any other state (idle, `disabled` where the server tracks no activity)
// or no row (a pooler's number, which names no backend of the server)
// says nothing of the call.
constexpr const char *StateOf =
    "SELECT CASE WHEN state = 'active' THEN 'active' ELSE coalesce(state, '') END"
    " FROM pg_stat_activity WHERE pid = $1::int";

// How long the question whether a call's backend is at work may take at
// the least, in ns (the answer deadline's half is longer by default).
constexpr long long MinQuestionNs = 2000000000LL;

constexpr long long CancelGraceNs = AnswerDeadline::CancelGraceMs * 1000000LL;

// The end of a cancelled call's grace: CancelGraceMs from when its request
// was sent, moved on by what the request's own steps took (its thread's
// start, the fork); while they still run, a moment from now (looked at
// again then).
long long graceEnd(const Call &call)
{
    const long long own = call.cancel ? call.cancel->ownStepsNs() : 0;
    if (own < 0)
        return AnswerDeadline::nowNs() + 20000000LL;
    return call.graceStartNs + CancelGraceNs + own;
}

class Watcher
{
public:
    // One for each calling thread: each server connection has a thread of
    // its own, and the calls of two connections may be out at once. It
    // ends with the calling thread; the watcher's own thread holds it, as
    // it may still be asking a silent server then, and nothing waits for
    // it.
    // Null, errno set, when its thread cannot start (a task limit
    // reached); the next call tries again.
    static Watcher *instance()
    {
        struct Held
        {
            std::shared_ptr<Watcher> watcher;
            ~Held()
            {
                if (!watcher)
                    return;
                std::lock_guard lock(watcher->mutex);
                watcher->m_ending = true;
                watcher->changed.notify_all();
            }
        };
        thread_local Held held;
        if (!held.watcher)
            held.watcher = start();
        return held.watcher.get();
    }

    std::mutex mutex;
    std::condition_variable changed;
    Call call;
    unsigned long long lastId = 0;

    // Under the mutex, a call armed: the watcher is woken only when it
    // sleeps past the time it is to look at the call (never once per row
    // of a long read or per row written: it wakes once per half deadline
    // at most).
    void armed()
    {
        const long long at = lookAt();
        if (m_wakeAt == Forever || (m_wakeAt != Awake && m_wakeAt > at))
            changed.notify_one();
    }

private:
    Watcher() = default;

    static std::shared_ptr<Watcher> start()
    {
        std::shared_ptr<Watcher> w(new Watcher);
        try {
            std::thread([w] { w->run(); }).detach();
        } catch (const std::system_error &e) {
            errno = e.code().value();
            return nullptr;
        }
        return w;
    }

    // The calling thread ended.
    bool m_ending = false;

    // Under the mutex: the call is asked about at half its time. One whose
    // patience ends at its deadline anyway is not: it is given up then,
    // whatever the server does.
    bool asks() const { return !call.cancelSent && !call.terms.givesUpAt(call.deadlineNs); }
    // When the watcher next looks at the call.
    long long lookAt() const { return asks() ? call.deadlineNs - call.ms * 500000LL : call.deadlineNs; }

    static constexpr long long Forever = 0;
    static constexpr long long Awake = -1;
    // When the watcher wakes by itself, Forever, or Awake.
    long long m_wakeAt = Awake;

    void sleepUntil(std::unique_lock<std::mutex> &lock, long long at)
    {
        m_wakeAt = at;
        if (at == Forever)
            changed.wait(lock);
        else
            changed.wait_for(lock, std::chrono::nanoseconds(std::max(0LL, at - AnswerDeadline::nowNs())));
        m_wakeAt = Awake;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (call.id == 0 || call.fd < 0) {
                if (m_ending)
                    return;
                sleepUntil(lock, Forever);
                continue;
            }
            const unsigned long long id = call.id;
            const bool ask = asks();
            const long long at = lookAt();
            if (AnswerDeadline::nowNs() < at) {
                sleepUntil(lock, at);
                continue;
            }
            bool atWork = false;
            if (ask)
                atWork = askAtWork(lock);
            // The time is out, unless the call ended or started again.
            while (call.id == id && AnswerDeadline::nowNs() < call.deadlineNs)
                sleepUntil(lock, call.deadlineNs);
            if (call.id != id)
                continue;
            act(atWork);
        }
    }

    // Under the mutex (let go while the server is asked): the call's
    // backend is running a statement, as its server says.
    bool askAtWork(std::unique_lock<std::mutex> &lock)
    {
        Place place{PQhost(call.conn) ? PQhost(call.conn) : "", PQport(call.conn) ? PQport(call.conn) : "",
                    PQdb(call.conn) ? PQdb(call.conn) : "", PQuser(call.conn) ? PQuser(call.conn) : ""};
        const int pid = call.pid;
        // A healthy server on a loaded machine may take a while to give
        // the question a connection of its own: the question has at
        // least MinQuestionNs, even where that runs past a short deadline.
        const long long until = std::max(call.deadlineNs, AnswerDeadline::nowNs() + MinQuestionNs);
        lock.unlock();
        bool atWork = false;
        {
            Probe probe;
            std::string state;
            bool row = false;
            atWork = pid > 0 && probe.open(place, until) && probe.ask(StateOf, pid, until, state, row) && row
                     && state == "active";
        }
        lock.lock();
        return atWork;
    }

    // Under the mutex, the call's time (or its grace) out.
    void act(bool atWork)
    {
        const long long now = AnswerDeadline::nowNs();
        if (call.cancelSent) {
            // The grace counts from when the request could speak to the
            // server: a loaded machine's slow thread start and fork are no
            // silence of the server's.
            const long long end = graceEnd(call);
            if (now < end) {
                call.graceEndNs = end;
                call.deadlineNs = end;
                return;
            }
            // The cancel request got nothing back within the grace.
            cut();
            return;
        }
        if (atWork && !call.terms.givesUpAt(now)) {
            call.extended = true;
            call.deadlineNs = now + call.ms * 1000000LL;
            // A page's read, or work the user watches, is given up at its
            // bound, not a deadline later.
            if (call.terms.boundNs > 0)
                call.deadlineNs = std::min(call.deadlineNs, call.terms.boundNs);
            return;
        }
        if (!call.cancel || !call.cancel->valid()) {
            cut();
            return;
        }
        // Given up: the statement is cancelled, and the server has a grace
        // to end it before the connection is cut.
        call.graceStartNs = now;
        call.graceEndNs = now + CancelGraceNs;
        call.cancel->send(call.graceEndNs);
        call.cancelSent = true;
        call.extended = true;
        call.deadlineNs = call.graceEndNs;
    }

    void cut()
    {
        ::shutdown(call.fd, SHUT_RDWR);
        call.cut = true;
        call.fd = -1;
    }
};

} // namespace

struct AnswerDeadline::Outer
{
    Call call;
};

AnswerDeadline::AnswerDeadline(PGconn *conn, int ms, Terms terms, const std::shared_ptr<CancelChildren> &children)
{
    if (!conn || ms <= 0 || PQsocket(conn) < 0)
        return;
    Watcher *watcher = Watcher::instance();
    if (!watcher) {
        m_unwatched = errno ? errno : EAGAIN;
        return;
    }
    Watcher &w = *watcher;
    // Taken here, on the connection's own thread: the watcher may send it.
    auto cancel = std::make_shared<CancelRequest>(conn, children);
    const long long now = nowNs();
    std::lock_guard lock(w.mutex);
    if (w.call.id != 0)
        m_outer = new Outer{w.call};
    m_call = ++w.lastId;
    w.call = Call{};
    w.call.id = m_call;
    w.call.conn = conn;
    w.call.fd = PQsocket(conn);
    w.call.pid = PQbackendPID(conn);
    w.call.ms = ms;
    w.call.terms = terms;
    w.call.startNs = now;
    w.call.deadlineNs = now + ms * 1000000LL;
    w.call.cancel = std::move(cancel);
    m_conn = conn;
    m_armed = true;
    m_startNs = now;
    w.armed();
}

void AnswerDeadline::finish() const
{
    if (!m_armed || m_finished)
        return;
    m_finished = true;
    m_ranNs = nowNs() - m_startNs;
    // Armed: this thread's watcher is there.
    Watcher &w = *Watcher::instance();
    std::shared_ptr<CancelRequest> inFlight;
    Call sent;
    {
        std::lock_guard lock(w.mutex);
        if (w.call.id == m_call) {
            m_cut = w.call.cut;
            // A cut the call never felt: its answer had come whole before
            // the socket was shut down (libpq still holds the connection
            // good), and only this thread was late to come back for it, as
            // on a loaded machine. The server answered; the connection,
            // shut down, takes no other statement.
            if (m_cut && PQstatus(m_conn) == CONNECTION_OK) {
                m_cut = false;
                m_retired = true;
            }
            if (w.call.cancelSent && !m_cut) {
                inFlight = w.call.cancel;
                sent = w.call;
            }
            if (w.call.extended)
                m_busyNs = std::max(1000000LL, nowNs() - (w.call.startNs + w.call.ms * 1000000LL));
        }
        if (m_outer) {
            // The outer call's time goes on from where it was.
            w.call = m_outer->call;
            w.armed();
        } else {
            w.call = Call{};
        }
    }
    if (inFlight) {
        // The server answered after the cancel request: it was busy, unless
        // the connection broke meanwhile. The request is let finish first,
        // so it never meets the connection's next statement. One still out
        // at the end of the grace may yet be served (a stalled postmaster,
        // a relay that holds it): it would cancel whatever the connection
        // runs then, so the connection runs nothing more. Its socket is
        // shut down: the backend ends, and a request served later finds no
        // statement of ours.
        bool answered = false;
        for (;;) {
            const long long end = graceEnd(sent);
            answered = inFlight->waitSent(end);
            if (answered || nowNs() >= graceEnd(sent))
                break;
        }
        if (!answered && PQsocket(m_conn) >= 0) {
            ::shutdown(PQsocket(m_conn), SHUT_RDWR);
            m_retired = true;
        }
        m_cancelled = answered && PQstatus(m_conn) == CONNECTION_OK;
    }
}

AnswerDeadline::~AnswerDeadline()
{
    finish();
    delete m_outer;
}

bool AnswerDeadline::cut() const
{
    finish();
    return m_cut;
}

bool AnswerDeadline::cancelled() const
{
    finish();
    return m_cancelled;
}

bool AnswerDeadline::retired() const
{
    finish();
    return m_retired;
}

long long AnswerDeadline::busyMs() const
{
    finish();
    return m_busyNs / 1000000;
}

int AnswerDeadline::unwatched() const
{
    return m_unwatched;
}

long long AnswerDeadline::ranMs() const
{
    finish();
    return m_ranNs / 1000000;
}

} // namespace dbaccess
