#include "platform/database/connectionpool.h"

#include "platform/database/errorkind.h"
#include "platform/database/pgcalls.h"
#include "platform/errors.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QSqlDriver>
#include <QTimer>
#include <libpq-fe.h>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <system_error>
#include <vector>

namespace dbaccess {

namespace {

// Idle connections kept at most (all databases of the context together).
constexpr int MaxIdle = 8;

// How long the pool's end waits for its idle connections to close, in ms.
constexpr int EndWaitMs = 1000;

QString serverKey(const ConnectionSpec &spec)
{
    return spec.user + QLatin1Char('@') + spec.host + QLatin1Char(':') + QString::number(spec.port);
}

QString databaseKey(const ConnectionSpec &spec)
{
    return serverKey(spec) + QLatin1Char('/') + spec.database;
}

} // namespace

// One server: the question put to it, if one is out, and what it last said.
struct ConnectionPool::Server
{
    ConnectionSpec spec; // the session that first asked, for the repeats
    PGconn *question = nullptr;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    QElapsedTimer asked;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer giveUp;
    QTimer retry;
    QTimer grace; // the first question's
    // What the last question or connection found.
    enum class Heard { Never, Answers, Silent } heard = Heard::Never;
    QElapsedTimer heardAt; // when it last answered
    std::vector<std::function<void()>> waiting;
    std::vector<std::function<void(const platform::DatabaseError &)>> unanswered;
    // Callers waiting for the question to end, woken when it does.
    std::vector<CallWait *> confirming;

    void wakeConfirming() const
    {
        for (CallWait *w : confirming)
            w->wake();
    }

    ~Server()
    {
        notifier.reset();
        if (question)
            PQfinish(question);
    }
};

ConnectionPool::ConnectionPool()
{
    m_pruner = new QTimer(this);
    m_pruner->setInterval(1000);
    connect(m_pruner, &QTimer::timeout, this, &ConnectionPool::prune);
    // Told from the request's thread, on the loop: the pool's own report,
    // as long as the pool lives (its end takes this back first).
    m_cancelChildren->setReport([this](const QString &line) {
        QMetaObject::invokeMethod(
            this,
            [this, line] {
                if (m_cancelReport)
                    m_cancelReport(line);
                else
                    CancelChildren().tell(line);
            },
            Qt::QueuedConnection);
    });
}

ConnectionPool::~ConnectionPool()
{
    // No cancel request's child outlives the service: those still out are
    // ended now (a request given up at the stop, within its grace).
    m_cancelChildren->setReport({});
    m_cancelChildren->endAll();
    m_servers.clear();
    // Each closed on its own thread, and every thread's last jobs (a
    // session's end, a call given up at the stop) waited for within one
    // bound: a thread a silent server still holds after it is let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EndWaitMs);
    const std::vector<std::shared_ptr<DbWorker>> closing = m_idle->closeAll();
    for (const std::weak_ptr<DbWorker> &w : m_threads)
        if (const std::shared_ptr<DbWorker> thread = w.lock())
            thread->endBy(deadline);
}

std::shared_ptr<DbWorker> ConnectionPool::newThread(const ConnectionSpec &spec)
{
    std::erase_if(m_threads, [](const std::weak_ptr<DbWorker> &w) { return w.expired(); });
    std::shared_ptr<DbWorker> thread;
    try {
        thread = std::make_shared<DbWorker>(m_threadStart);
    } catch (const std::system_error &e) {
        throw platform::DatabaseError(platform::DatabaseError::Kind::Connection,
                                      QStringLiteral("%1 not reached: no thread could be started for a new "
                                                     "connection (%2)")
                                          .arg(spec.describe(), QString::fromLocal8Bit(e.code().message())),
                                      QString::fromLatin1(ThreadNotStarted), QString());
    }
    m_threads.push_back(thread);
    return thread;
}

void ConnectionPool::setTimes(int giveUpMs, int retryMs, int idleMs)
{
    m_giveUpMs = giveUpMs;
    m_retryMs = retryMs;
    m_idle->setIdleMs(idleMs);
}

void ConnectionPool::setFirstAnswerGrace(int ms)
{
    m_graceMs = ms;
}

void ConnectionPool::setFreshAnswer(int ms)
{
    m_freshMs = ms;
}

namespace {

platform::DatabaseError notAnswered(const ConnectionSpec &spec, bool firstQuestion)
{
    if (firstQuestion)
        return platform::DatabaseError(
            platform::DatabaseError::Kind::Connection,
            QStringLiteral("Cannot open %1: the server has not answered yet").arg(spec.describe()),
            QString::fromLatin1(FirstAnswerAwaited), QString());
    return platform::DatabaseError(platform::DatabaseError::Kind::Connection,
                                   QStringLiteral("Cannot open %1: the server has not answered").arg(spec.describe()),
                                   QStringLiteral("08001"), QString());
}

} // namespace

ConnectionPool::Server &ConnectionPool::server(const ConnectionSpec &spec)
{
    std::unique_ptr<Server> &s = m_servers[serverKey(spec)];
    if (!s) {
        s = std::make_unique<Server>();
        s->spec = spec;
        s->spec.pool = nullptr;
        Server *raw = s.get();
        raw->giveUp.setSingleShot(true);
        raw->retry.setSingleShot(true);
        raw->grace.setSingleShot(true);
        connect(&raw->giveUp, &QTimer::timeout, this, [this, raw] {
            // No answer: the question ends, the server is silent.
            raw->notifier.reset();
            PQfinish(raw->question);
            raw->question = nullptr;
            raw->grace.stop();
            raw->heard = Server::Heard::Silent;
            if (!raw->waiting.empty())
                raw->retry.start(m_retryMs);
            raw->wakeConfirming();
            tellUnanswered(*raw, notAnswered(raw->spec, false));
        });
        connect(&raw->grace, &QTimer::timeout, this, [this, raw] {
            // As long as libpq would have waited for a connection: the
            // server is silent, the question goes on.
            if (!raw->question || raw->heard == Server::Heard::Silent)
                return;
            raw->heard = Server::Heard::Silent;
            tellUnanswered(*raw, notAnswered(raw->spec, false));
        });
        connect(&raw->retry, &QTimer::timeout, this, [this, raw] {
            if (!raw->question && !raw->waiting.empty())
                ask(*raw, raw->spec, 0);
        });
    }
    return *s;
}

void ConnectionPool::ask(Server &s, const ConnectionSpec &spec, int waitMs)
{
    if (!s.question) {
        // The keys libpq reads; what is not given comes from its defaults
        // and the environment, as for the session's own connection.
        const QByteArray host = spec.host.toUtf8();
        const QByteArray port = QByteArray::number(spec.port);
        const QByteArray database = spec.database.toUtf8();
        const QByteArray user = spec.user.toUtf8();
        std::vector<const char *> keys;
        std::vector<const char *> values;
        auto add = [&](const char *key, const QByteArray &value) {
            keys.push_back(key);
            values.push_back(value.constData());
        };
        if (!spec.host.isEmpty())
            add("host", host);
        if (spec.port)
            add("port", port);
        add("dbname", database);
        if (!spec.user.isEmpty())
            add("user", user);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        s.question = PQconnectStartParams(keys.data(), values.data(), 0);
        s.asked.start();
        if (s.heard != Server::Heard::Silent)
            s.grace.start(m_graceMs > 0 ? m_graceMs : spec.connectTimeoutSeconds * 1000);
        // The socket is first waited for as writable.
        s.polling = s.question && PQstatus(s.question) != CONNECTION_BAD ? PGRES_POLLING_WRITING
                                                                         : PGRES_POLLING_FAILED;
    } else {
        // A question already out gets what is left of its own wait, no more:
        // while a server stays silent, sessions fail at once. What the
        // server has sent meanwhile is still read (the loop may not have
        // turned since it was asked).
        waitMs = int(std::max<qint64>(0, waitMs - s.asked.elapsed()));
        // Followed here for the wait.
        s.notifier.reset();
    }

    QElapsedTimer waited;
    waited.start();
    for (bool looked = false;; looked = true) {
        if (s.polling == PGRES_POLLING_OK || s.polling == PGRES_POLLING_FAILED) {
            settle(s);
            return;
        }
        // At least one look at the socket, however little wait is left.
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0 && looked)
            break;
        pollfd p{PQsocket(s.question), short(s.polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&p, 1, int(std::max<qint64>(0, left)));
        // A signal (the answer deadline's timer) is no answer: the rest of
        // the wait goes on.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        s.polling = PQconnectPoll(s.question);
    }
    // Not answered yet: the question goes on from the event loop.
    if (!s.giveUp.isActive())
        s.giveUp.start(m_giveUpMs);
    watch(s);
}

void ConnectionPool::watch(Server &s)
{
    const auto type = s.polling == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write;
    s.notifier = std::make_unique<QSocketNotifier>(PQsocket(s.question), type);
    Server *raw = &s;
    connect(s.notifier.get(), &QSocketNotifier::activated, this, [this, raw] {
        // Replaced here: the notifier goes once its signal has returned.
        raw->notifier->setEnabled(false);
        raw->notifier.release()->deleteLater();
        raw->polling = PQconnectPoll(raw->question);
        if (raw->polling == PGRES_POLLING_OK || raw->polling == PGRES_POLLING_FAILED)
            settle(*raw);
        else
            watch(*raw);
    });
}

void ConnectionPool::settle(Server &s)
{
    const bool connected = s.polling == PGRES_POLLING_OK;
    // A refusal's own words, as the session's connection would report them.
    const QString refused = !connected && s.question ? QString::fromLocal8Bit(PQerrorMessage(s.question)).trimmed()
                                                     : QString();
    s.notifier.reset();
    s.giveUp.stop();
    s.grace.stop();
    if (s.question)
        PQfinish(s.question);
    s.question = nullptr;
    // Made or refused, it answered: a session's own connection will not wait
    // (a refusal or a missing database fails it at once).
    s.heard = Server::Heard::Answers;
    s.heardAt.start();
    s.wakeConfirming();
    if (connected && !s.waiting.empty()) {
        std::vector<std::function<void()>> then;
        then.swap(s.waiting);
        // From the event loop: never inside a session that is being opened.
        QMetaObject::invokeMethod(
            this,
            [then = std::move(then)] {
                for (const auto &f : then)
                    f();
            },
            Qt::QueuedConnection);
    } else if (!s.waiting.empty()) {
        s.retry.start(m_retryMs);
    }
    if (connected) {
        s.unanswered.clear();
    } else {
        // A database the server does not have is no server that did not
        // answer (see refusedForMissingDatabase).
        const bool missing = refusedForMissingDatabase(refused);
        tellUnanswered(s, platform::DatabaseError(
                              platform::DatabaseError::Kind::Connection,
                              QStringLiteral("Cannot open %1: %2").arg(s.spec.describe(), refused),
                              missing ? QString::fromLatin1(MissingDatabase) : QStringLiteral("08001"),
                              missing ? s.spec.database : QString()));
    }
}

void ConnectionPool::tellUnanswered(Server &s, const platform::DatabaseError &error)
{
    if (s.unanswered.empty())
        return;
    std::vector<std::function<void(const platform::DatabaseError &)>> then;
    then.swap(s.unanswered);
    QMetaObject::invokeMethod(
        this,
        [then = std::move(then), error] {
            for (const auto &f : then)
                f(error);
        },
        Qt::QueuedConnection);
}

void ConnectionPool::greet(const ConnectionSpec &spec)
{
    Server &s = server(spec);
    if (!s.question && s.heard == Server::Heard::Never)
        ask(s, spec, 0);
}

bool ConnectionPool::answers(const ConnectionSpec &spec) const
{
    const auto it = m_servers.find(serverKey(spec));
    return it != m_servers.end() && !it->second->question && it->second->heard == Server::Heard::Answers;
}

void ConnectionPool::admit(const ConnectionSpec &spec)
{
    Server &s = server(spec);
    if (!s.question && s.heard == Server::Heard::Answers)
        return;
    // Asked again while it answers (something waits for it): as for a new
    // connection.
    if (s.question && s.heard == Server::Heard::Answers) {
        confirm(s, spec);
        return;
    }
    ask(s, spec, AnswerWaitMs);
    if (s.question || s.heard != Server::Heard::Answers)
        throw notAnswered(spec, s.heard != Server::Heard::Silent);
}

void ConnectionPool::admitNewConnection(const ConnectionSpec &spec)
{
    Server &s = server(spec);
    if (!s.question && s.heard == Server::Heard::Answers && s.heardAt.isValid()
        && s.heardAt.elapsed() < m_freshMs)
        return;
    if (s.heard == Server::Heard::Answers) {
        confirm(s, spec);
        return;
    }
    ask(s, spec, AnswerWaitMs);
    if (s.question || s.heard != Server::Heard::Answers)
        throw notAnswered(spec, s.heard != Server::Heard::Silent);
}

void ConnectionPool::confirm(Server &s, const ConnectionSpec &spec)
{
    // The server answered, some time ago: it is asked again, and waited for
    // as long as a call on an open connection waits for its answer. On a
    // busy machine a healthy server may take longer than a lock's wait to
    // start a backend; that is no outage. A question already out gets what
    // is left of its time, so a silent server costs one wait, not one per
    // session.
    const int waitMs = spec.answerDeadlineMs > 0 ? spec.answerDeadlineMs : spec.connectTimeoutSeconds * 1000;
    if (!awaitQuestion(s, spec, waitMs)) {
        // The service stops: the question goes on on its own, and says
        // nothing of the server.
        throw platform::DatabaseError(platform::DatabaseError::Kind::Connection,
                                      QStringLiteral("%1: a call was given up as the service stops")
                                          .arg(spec.describe()),
                                      QString::fromLatin1(CallAbandoned), QString());
    }
    if (!s.question && s.heard == Server::Heard::Answers)
        return;
    if (s.question && s.heard != Server::Heard::Silent) {
        // No answer within the time: silent. The question goes on.
        s.heard = Server::Heard::Silent;
        s.grace.stop();
        tellUnanswered(s, notAnswered(s.spec, false));
    }
    throw notAnswered(spec, false);
}

bool ConnectionPool::awaitQuestion(Server &s, const ConnectionSpec &spec, int waitMs)
{
    const std::shared_ptr<CallWait> wait = makeCallWait();
    if (!wait->servesLoop()) {
        // A wait that blocks would hold the question too: it is followed
        // here.
        ask(s, spec, waitMs);
        return true;
    }
    // Started, or one look at a question already out.
    ask(s, spec, 0);
    if (!s.question)
        return true;
    CallWait *const raw = wait.get();
    s.confirming.push_back(raw);
    const auto done = qScopeGuard([&s, raw] { std::erase(s.confirming, raw); });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [raw] { raw->wake(); });
    deadline.start(int(std::max<qint64>(0, waitMs - s.asked.elapsed())));
    while (s.question && deadline.isActive()) {
        if (raw->abandoned())
            return false;
        raw->wait();
    }
    return !raw->abandoned() || !s.question;
}

void ConnectionPool::wentSilent(const ConnectionSpec &spec)
{
    server(spec).heard = Server::Heard::Silent;
    m_idle->closeServer(spec);
}

void ConnectionPool::opened(const ConnectionSpec &spec)
{
    Server &s = server(spec);
    s.heard = Server::Heard::Answers;
    s.heardAt.start();
    if (!s.waiting.empty() && !s.question) {
        s.polling = PGRES_POLLING_OK;
        settle(s);
    }
}

void ConnectionPool::timedOut(const ConnectionSpec &spec)
{
    server(spec).heard = Server::Heard::Silent;
}

void ConnectionPool::whenAnswers(const ConnectionSpec &spec, std::function<void()> then,
                                 std::function<void(const platform::DatabaseError &)> ifUnanswered)
{
    Server &s = server(spec);
    s.waiting.push_back(std::move(then));
    if (ifUnanswered)
        s.unanswered.push_back(std::move(ifUnanswered));
    if (!s.question)
        ask(s, spec, 0);
}

std::shared_ptr<CallWait> ConnectionPool::makeCallWait() const
{
    if (m_callWait)
        if (std::unique_ptr<CallWait> wait = m_callWait())
            return wait;
    return std::make_shared<BlockingCallWait>();
}

void ConnectionPool::closeIdle()
{
    if (m_pruner)
        m_pruner->stop();
    // Each closed on its own thread; waited for in the caller's own wait.
    for (const std::shared_ptr<DbWorker> &thread : m_idle->closeAll()) {
        auto call = std::make_shared<WorkerCall>();
        thread->post([call] { call->finish(); });
        call->await(makeCallWait());
    }
}

void ConnectionPool::returning(const std::shared_ptr<DbWorker> &thread)
{
    std::erase_if(m_returning, [](const std::weak_ptr<DbWorker> &w) { return w.expired(); });
    m_returning.push_back(thread);
}

void ConnectionPool::gaveBack(const ConnectionSpec &spec)
{
    // Its statements were answered.
    Server &s = server(spec);
    s.heard = Server::Heard::Answers;
    s.heardAt.start();
    if (!m_pruner->isActive())
        m_pruner->start();
}

void ConnectionPool::prune()
{
    if (m_idle->count() == 0) {
        m_pruner->stop();
        return;
    }
    m_idle->prune();
}

int ConnectionPool::idleCount() const
{
    // After the sessions ended before now have given theirs back: a thread
    // gone has done so.
    std::vector<std::weak_ptr<DbWorker>> returning;
    returning.swap(m_returning);
    for (const std::weak_ptr<DbWorker> &w : returning) {
        const std::shared_ptr<DbWorker> thread = w.lock();
        if (!thread)
            continue;
        auto call = std::make_shared<WorkerCall>();
        thread->post([call] { call->finish(); });
        call->await(makeCallWait());
    }
    return m_idle->count();
}

QString IdleConnections::newName(const QString &prefix)
{
    std::lock_guard lock(m_mutex);
    return prefix + QStringLiteral("pool-%1-%2").arg(reinterpret_cast<quintptr>(this), 0, 16).arg(++m_named);
}

bool IdleConnections::healthy(const QString &connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    PGconn *c = libpqConnection(db);
    if (!c || !db.isOpen() || PQstatus(c) != CONNECTION_OK || PQtransactionStatus(c) != PQTRANS_IDLE)
        return false;
    // A server that ended the connection (a restart, an administrator) has
    // written its notice or closed it, and the socket is readable.
    pollfd p{PQsocket(c), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) == 0;
}

void IdleConnections::close(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void IdleConnections::closeOnItsThread(Kept kept)
{
    if (kept.thread)
        kept.thread->post([name = kept.name] { close(name); });
}

std::optional<IdleConnections::Kept> IdleConnections::take(const ConnectionSpec &spec)
{
    const QString key = databaseKey(spec);
    std::vector<Kept> stale;
    std::optional<Kept> found;
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = m_nowMs();
        for (qsizetype i = m_idle.size() - 1; i >= 0 && !found; --i) {
            if (m_idle.at(i).key != key)
                continue;
            Idle idle = m_idle.takeAt(i);
            if (now - idle.sinceMs < m_idleMs)
                found = std::move(idle.kept);
            else
                stale.push_back(std::move(idle.kept));
        }
    }
    for (Kept &k : stale)
        closeOnItsThread(std::move(k));
    return found;
}

void IdleConnections::give(const ConnectionSpec &spec, Kept kept)
{
    std::vector<Kept> over;
    {
        std::lock_guard lock(m_mutex);
        while (m_idle.size() >= MaxIdle)
            over.push_back(m_idle.takeFirst().kept);
        m_idle << Idle{databaseKey(spec), std::move(kept), m_nowMs()};
    }
    for (Kept &k : over)
        closeOnItsThread(std::move(k));
}

std::vector<std::shared_ptr<DbWorker>> IdleConnections::closeAll()
{
    QList<Idle> all;
    {
        std::lock_guard lock(m_mutex);
        all.swap(m_idle);
    }
    std::vector<std::shared_ptr<DbWorker>> threads;
    for (Idle &idle : all) {
        threads.push_back(idle.kept.thread);
        closeOnItsThread(std::move(idle.kept));
    }
    return threads;
}

void IdleConnections::closeServer(const ConnectionSpec &spec)
{
    const QString key = serverKey(spec) + QLatin1Char('/');
    std::vector<Kept> closing;
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = 0; i < m_idle.size();) {
            if (m_idle.at(i).key.startsWith(key))
                closing.push_back(m_idle.takeAt(i).kept);
            else
                ++i;
        }
    }
    for (Kept &k : closing)
        closeOnItsThread(std::move(k));
}

void IdleConnections::prune()
{
    std::vector<Kept> closing;
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = m_nowMs();
        for (qsizetype i = 0; i < m_idle.size();) {
            if (now - m_idle.at(i).sinceMs >= m_idleMs)
                closing.push_back(m_idle.takeAt(i).kept);
            else
                ++i;
        }
    }
    for (Kept &k : closing)
        closeOnItsThread(std::move(k));
}

int IdleConnections::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_idle.size());
}

int IdleConnections::countFor(const ConnectionSpec &spec) const
{
    const QString key = databaseKey(spec);
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_idle.begin(), m_idle.end(), [&key](const Idle &i) { return i.key == key; }));
}

void IdleConnections::setIdleMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_idleMs = ms;
}

void IdleConnections::setClock(std::function<qint64()> nowMs)
{
    std::lock_guard lock(m_mutex);
    m_nowMs = std::move(nowMs);
}

} // namespace dbaccess
