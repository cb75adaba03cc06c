#include "platform/database/cancelrequest.h"
#include "platform/database/dbworker.h"

#include "platform/database/serverpatience.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCancel, "vorlanta.database.cancel")

namespace dbaccess {

namespace {

// The child's one word to its thread, written at once (well under
// PIPE_BUF, so it comes whole or not at all).
struct Word
{
    enum Outcome : char { Delivered = 'd', Refused = 'r', Unclosed = 'c' };
    char outcome = 0;
    int error = 0;
    // libpq's words for a refusal.
    char text[200] = {};
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int closeInheritedDescriptors(int keep)
{
    if (keep > 3 && ::close_range(3, unsigned(keep) - 1, 0) != 0)
        return -1;
    return ::close_range(unsigned(keep) + 1, ~0U, 0);
}

// In the child: nothing but async-signal-safe calls (the parent's other
// threads may hold any lock). It dies with the thread that forked it (and
// so with the service), also where that thread was gone before the signal
// was set; it holds no output of the service's, and no descriptor but the
// pipe of its word.
[[noreturn]] void sendFromChild(PGcancel *key, int word, int devNull, pid_t parent, int (*closeInherited)(int))
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);
    // The service's stop signals are blocked on its threads: the child is
    // ended by them as any process is.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (word < 3)
        word = ::fcntl(word, F_DUPFD, 3);
    for (int standard = 0; standard < 3; ++standard)
        if (devNull != standard)
            ::dup2(devNull, standard);
    Word w;
    if (word < 0 || closeInherited(word) != 0) {
        w.outcome = Word::Unclosed;
        w.error = errno;
    } else {
        w.outcome = PQcancel(key, w.text, int(sizeof w.text)) == 1 ? Word::Delivered : Word::Refused;
    }
    [[maybe_unused]] const ssize_t n = ::write(word, &w, sizeof w);
    ::_exit(0);
}

// The child's word by `untilNs`: false when the deadline came first. A
// child that died before it could say leaves `w` empty.
bool awaitWord(int fd, long long untilNs, Word &w)
{
    for (;;) {
        const long long left = untilNs - MonotonicNowNs();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left / 1000000 + 1));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = 0;
        while ((n = ::read(fd, &w, sizeof w)) < 0 && errno == EINTR) {
        }
        if (n != ssize_t(sizeof w))
            w = Word{};
        return true;
    }
}

QString endedWithoutWord(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("its process ended by signal %1 without a word").arg(WTERMSIG(status));
    return QStringLiteral("its process ended without a word (exit %1)").arg(WEXITSTATUS(status));
}

} // namespace

void CancelChildren::setReport(Report report)
{
    std::lock_guard lock(m_reportMutex);
    m_report = std::move(report);
}

void CancelChildren::tell(const QString &line) const
{
    // Under the mutex: an owner that takes its report back (its end) waits
    // for one being told.
    std::lock_guard lock(m_reportMutex);
    if (m_report)
        m_report(line);
    else
        qCWarning(lcCancel).noquote() << line;
}

void CancelChildren::endAll()
{
    std::lock_guard lock(m_mutex);
    m_ending = true;
    for (const pid_t child : m_out) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_out.clear();
}

int CancelChildren::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_out.size());
}

bool CancelChildren::adopt(pid_t child)
{
    std::lock_guard lock(m_mutex);
    if (m_ending) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    m_out.push_back(child);
    return true;
}

void CancelChildren::kill(pid_t child)
{
    // Only a child still listed is unreaped: its number is still its own.
    std::lock_guard lock(m_mutex);
    if (std::find(m_out.begin(), m_out.end(), child) != m_out.end())
        ::kill(child, SIGKILL);
}

bool CancelChildren::reap(pid_t child, int &status)
{
    // Waited for without reaping it, so that endAll may still kill it by
    // its number meanwhile; reaped under the mutex.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    const auto listed = std::find(m_out.begin(), m_out.end(), child);
    if (listed == m_out.end())
        return false;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    m_out.erase(listed);
    return true;
}

CancelSystem CancelSystem::real()
{
    CancelSystem s;
    s.fork = [] { return ::fork(); };
    s.startThread = DbWorker::startDetached;
    s.closeInherited = closeInheritedDescriptors;
    return s;
}

struct CancelRequest::State
{
    PGcancel *key = nullptr;
    std::shared_ptr<CancelChildren> children;
    CancelSystem system;
    // Where the request goes, for the line of a failure.
    QString place;
    std::mutex mutex;
    std::condition_variable changed;
    bool sent = false;
    long long sentNs = 0;
    // The thread's start and the fork, -1 while they run.
    long long ownNs = -1;
    bool done = false;
    bool delivered = false;
    // Given up at the sender's deadline, unanswered.
    bool expired = false;
    QString failure;

    ~State()
    {
        if (key)
            PQfreeCancel(key);
    }

    // The request ended; `why` says why it did not reach the server (told
    // once, unless empty: delivered, or ended by the service's stop).
    void end(bool ok, bool unanswered, const QString &why)
    {
        if (!why.isEmpty())
            children->tell(QStringLiteral("Cancel request to %1 not delivered: %2").arg(place, why));
        std::lock_guard lock(mutex);
        if (ownNs < 0)
            ownNs = 0;
        delivered = ok;
        expired = unanswered;
        failure = why;
        done = true;
        changed.notify_all();
    }

    // On the request's own thread: the child forked, waited for by
    // `untilNs`, killed then if it has not spoken, and reaped.
    void run(int devNull, int wordIn, int wordOut, long long untilNs)
    {
        const pid_t parent = ::getpid();
        const pid_t child = system.fork();
        if (child == 0)
            sendFromChild(key, wordOut, devNull, parent, system.closeInherited);
        const int forkError = errno;
        {
            // The server's time starts now: what our own steps took is
            // added to the deadline.
            std::lock_guard lock(mutex);
            ownNs = std::max(0LL, MonotonicNowNs() - sentNs);
            untilNs += ownNs;
        }
        ::close(wordOut);
        ::close(devNull);
        if (child < 0) {
            ::close(wordIn);
            end(false, false, QStringLiteral("its process could not be started: ") + systemError(forkError));
            return;
        }
        if (!children->adopt(child)) {
            ::close(wordIn);
            end(false, false, QString());
            return;
        }
        Word w;
        const bool answered = awaitWord(wordIn, untilNs, w);
        if (!answered)
            children->kill(child);
        int status = 0;
        const bool reaped = children->reap(child, status);
        ::close(wordIn);
        if (!reaped) {
            // Killed by the pool's end: the service stops.
            end(false, !answered, QString());
            return;
        }
        end(w.outcome == Word::Delivered, !answered, reason(answered, w, status, untilNs));
    }

    QString reason(bool answered, const Word &w, int status, long long untilNs) const
    {
        if (!answered)
            return QStringLiteral("no answer within %1 s").arg(double(untilNs - sentNs - std::max(0LL, ownNs)) / 1e9, 0, 'f', 1);
        switch (w.outcome) {
        case Word::Delivered:
            return QString();
        case Word::Refused:
            return QStringLiteral("refused: ")
                   + QString::fromLocal8Bit(w.text, qsizetype(strnlen(w.text, sizeof w.text))).trimmed();
        case Word::Unclosed:
            return QStringLiteral("its process could not close the service's descriptors: ") + systemError(w.error);
        default:
            return endedWithoutWord(status);
        }
    }
};

CancelRequest::CancelRequest(PGconn *conn, std::shared_ptr<CancelChildren> children, CancelSystem system)
    : m_state(std::make_shared<State>())
{
    m_state->key = conn ? PQgetCancel(conn) : nullptr;
    m_state->children = children ? std::move(children) : std::make_shared<CancelChildren>();
    m_state->system = std::move(system);
    if (conn)
        m_state->place = QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(PQhost(conn)),
                                                     QString::fromLocal8Bit(PQport(conn)));
}

CancelRequest::~CancelRequest() = default;

bool CancelRequest::valid() const
{
    return m_state->key != nullptr;
}

void CancelRequest::send(long long untilNs)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->key || m_state->sent)
            return;
        m_state->sent = true;
        m_state->sentNs = MonotonicNowNs();
    }
    // Opened before the fork: the child only duplicates them.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int word[2] = {-1, -1};
    if (devNull < 0 || ::pipe2(word, O_CLOEXEC) != 0) {
        const int error = errno;
        if (devNull >= 0)
            ::close(devNull);
        m_state->end(false, false, QStringLiteral("its process could not be prepared: ") + systemError(error));
        return;
    }
    // The thread first: one that cannot start leaves no child to reap.
    const bool started = m_state->system.startThread(
        [state = m_state, devNull, in = word[0], out = word[1], untilNs] { state->run(devNull, in, out, untilNs); });
    if (!started) {
        const int error = errno;
        ::close(devNull);
        ::close(word[0]);
        ::close(word[1]);
        m_state->end(false, false, QStringLiteral("its thread could not be started: ") + systemError(error));
    }
}

bool CancelRequest::waitSent(long long untilNs) const
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->sent)
        return false;
    while (!m_state->done) {
        const long long left = untilNs - MonotonicNowNs();
        if (left <= 0)
            return false;
        m_state->changed.wait_for(lock, std::chrono::nanoseconds(left));
    }
    return !m_state->expired;
}

bool CancelRequest::delivered() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->delivered;
}

long long CancelRequest::ownStepsNs() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->sent ? m_state->ownNs : -1;
}

QString CancelRequest::failure() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

} // namespace dbaccess
