#include "platform/host/webaccess.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace host {
namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a.at(i)) ^ uchar(b.at(i));
    return diff == 0;
}

// Held while a process reads, changes and writes the users file: two
// --add-user runs at once would each write the file as they read it, and
// the later would drop the earlier's user. An advisory lock on a file of
// its own beside the users file (the users file itself is replaced by each
// write, and a lock on it would go with the old file); the lock ends with
// the process at the latest.
class UsersFileLock
{
public:
    explicit UsersFileLock(const QString &usersPath)
    {
        const QString path = usersPath + QStringLiteral(".lock");
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            fail(path);
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                fail(path);
            }
        }
    }
    ~UsersFileLock() { ::close(m_fd); }
    UsersFileLock(const UsersFileLock &) = delete;
    UsersFileLock &operator=(const UsersFileLock &) = delete;

private:
    [[noreturn]] static void fail(const QString &path)
    {
        throw platform::HostError(QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    int m_fd = -1;
};

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

const QByteArray &dummySalt()
{
    static const QByteArray salt(kSaltBytes, '\x5a');
    return salt;
}

// "Host: name:port" / "[v6]:port" -> name and port (-1 without one).
std::pair<QString, int> splitHostPort(const QByteArray &text)
{
    const QString t = QString::fromLatin1(text.trimmed());
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {t, -1};
        const QString rest = t.mid(close + 1);
        bool ok = false;
        const int port = rest.startsWith(QLatin1Char(':')) ? rest.mid(1).toInt(&ok) : -1;
        return {t.mid(1, close - 1), ok ? port : -1};
    }
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {t, -1};
    bool ok = false;
    const int port = t.mid(colon + 1).toInt(&ok);
    return {t.left(colon), ok ? port : -2};
}

} // namespace

QString PasswordRecord::toText() const
{
    return QStringLiteral("%1:%2:%3:%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

std::optional<PasswordRecord> PasswordRecord::fromText(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return std::nullopt;
    bool ok = false;
    PasswordRecord r;
    r.iterations = parts.at(1).toInt(&ok);
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!ok || r.iterations < 1 || !salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return std::nullopt;
    r.salt = salt.decoded;
    r.key = key.decoded;
    return r;
}

PasswordRecord hashPassword(const QString &password, int iterations)
{
    if (password.isEmpty())
        throw platform::HostError(QStringLiteral("an empty password is not allowed"));
    PasswordRecord r;
    r.iterations = iterations;
    r.salt = randomBytes(kSaltBytes);
    r.key = derive(password, r.salt, iterations);
    return r;
}

QByteArray derivePbkdf2(const QByteArray &password, const QByteArray &salt, int iterations,
                        const std::atomic<bool> *cancel)
{
    // The key is one block of the hash: T1 = U1 ^ U2 ^ ... ^ Uc, with
    // U1 = HMAC(P, salt | 00000001) and Ui = HMAC(P, Ui-1).
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    mac.addData("\0\0\0\1", 4);
    QByteArray u = mac.result();
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
        if (cancel && (i & 4095) == 0 && cancel->load(std::memory_order_relaxed))
            return {};
        mac.reset();
        mac.addData(u);
        u = mac.result();
        char *out = t.data();
        const char *in = u.constData();
        for (int k = 0; k < kKeyBytes; ++k)
            out[k] ^= in[k];
    }
    return t;
}

bool checkPassword(const PasswordRecord &record, const QString &password)
{
    if (password.isEmpty())
        return false;
    return equalInConstantTime(derive(password, record.salt, record.iterations), record.key);
}

UserStore::UserStore(QString filePath, Logger log)
    : m_path(std::move(filePath)), m_log(std::move(log)), m_processKey(randomBytes(32)),
      m_watch(QFileInfo(m_path).absolutePath())
{
}

bool UserStore::validName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringLiteral("._-@").contains(c);
    });
}

// Every line must read as what the store writes or a person adds by hand:
// blank, a comment, a [section], name=value, and under [Users] a valid name
// and a whole record. Anything else (a line cut short by a half-written
// copy, bytes that are not text) marks the file damaged; the users on the
// lines that read well are kept beside the problem.
UserStore::Parsed UserStore::parse(const QByteArray &text)
{
    Parsed p;
    const auto note = [&p](const QString &problem) {
        if (p.problem.isEmpty())
            p.problem = problem;
    };
    bool inUsers = false;
    p.damaged = true; // what a problem found here means
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray &raw = lines.at(n);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = QString(utf8(raw)).trimmed();
        const QString where = QStringLiteral("line %1").arg(n + 1);
        if (utf8.hasError() || raw.contains('\0')) {
            note(where + QStringLiteral(" is not text"));
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                note(where + QStringLiteral(" is cut short or damaged"));
            inUsers = line.compare(QLatin1String("[Users]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            note(where + QStringLiteral(" is cut short or damaged"));
            continue;
        }
        if (!inUsers)
            continue;
        const QString name = line.left(eq).trimmed();
        const auto record = PasswordRecord::fromText(line.mid(eq + 1));
        if (!validName(name) || !record) {
            note(where + QStringLiteral(" is not a whole user entry"));
            continue;
        }
        if (!p.users.contains(name)) {
            p.users.insert(name, *record);
            p.order << name;
        }
    }
    return p;
}

UserStore::Parsed UserStore::read(const FileIdentity &state) const
{
    Parsed p;
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    if (state.error == ENOENT) {
        // Gone from a folder that is there: no users. Its folder gone or
        // no folder: a folder on its way (a restore, a deployment), or a
        // fault; either way it says nothing of the users.
        const QString folder = QFileInfo(m_path).absolutePath();
        const FileIdentity f = fileIdentityOf(folder);
        if (f.error != 0)
            p.problem = QStringLiteral("its folder %1 cannot be read: %2").arg(folder, reason(f.error));
        else if (!f.folder)
            p.problem = QStringLiteral("%1 is not a folder").arg(folder);
        return p;
    }
    if (state.error != 0) {
        p.problem = reason(state.error);
        return p;
    }
    if (state.folder) {
        p.problem = QStringLiteral("it is a folder");
        return p;
    }
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
        p.problem = f.errorString();
        return p;
    }
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        p.problem = f.errorString();
        return p;
    }
    return parse(text);
}

void UserStore::take(Parsed parsed)
{
    m_users = std::move(parsed.users);
    m_order = std::move(parsed.order);
    m_verified.clear();
    m_refused.clear();
    m_read = true;
}

void UserStore::reloadIfChanged()
{
    const FileIdentity state = fileIdentityOf(m_path);
    if (m_state && *m_state == state)
        return;
    m_state = state;
    Parsed parsed = read(state);
    if (parsed.problem.isEmpty()) {
        if (!m_problem.isEmpty() && m_log)
            m_log(QStringLiteral("Users file %1 reads well again: %2 users").arg(m_path).arg(parsed.users.size()));
        m_problem.clear();
        take(std::move(parsed));
        return;
    }
    // A file that cannot be used changes nobody's access: the users read
    // before stay until it reads well. Only a first read takes what it can.
    if (parsed.problem != m_problem && m_log) {
        m_log(m_read ? QStringLiteral("Users file %1 cannot be used (%2): the %3 users read from it before still sign in")
                           .arg(m_path, parsed.problem)
                           .arg(m_users.size())
                     : QStringLiteral("Users file %1 cannot be used in full (%2): the %3 users it names in full sign in")
                           .arg(m_path, parsed.problem)
                           .arg(parsed.users.size()));
    }
    m_problem = parsed.problem;
    if (!m_read)
        take(std::move(parsed));
}

void UserStore::reloadIfNoticed()
{
    if (m_state && !m_watch.mayHaveChanged(m_path))
        return;
    // A notice of the file itself means it changed, even where its size and
    // time read as before (rewritten in place within the clock's tick).
    if (m_watch.noticed(m_path))
        m_state.reset();
    m_watch.lookingAt(m_path);
    reloadIfChanged();
}

// The file as it is now, under the lock (another run may have added a
// user since this one started). One that is there but cannot be read would
// read as no users, and the write would drop them all; one with damaged
// lines keeps the users of the lines that read well.
UserStore::Parsed UserStore::readForWrite() const
{
    const FileIdentity state = fileIdentityOf(m_path);
    if (state.error == ENOENT)
        return {};
    Parsed p = read(state);
    if (!p.problem.isEmpty() && !p.damaged)
        throw platform::HostError(QStringLiteral("cannot read %1: %2").arg(m_path, p.problem));
    return p;
}

void UserStore::write(const Parsed &users)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        throw platform::HostError(QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString()));
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text("; Users of the web pages: name=pbkdf2-sha256:iterations:salt:key\n[Users]\n");
    for (const QString &name : std::as_const(users.order))
        text += (name + QLatin1Char('=') + users.users.value(name).toText() + QLatin1Char('\n')).toUtf8();
    if (f.write(text) != text.size() || !f.commit())
        throw platform::HostError(QStringLiteral("cannot write %1: %2").arg(m_path, f.errorString()));
    Parsed written = users;
    written.problem.clear();
    take(std::move(written));
    m_state.reset(); // read again next time
}

void UserStore::addUser(const QString &name, const QString &password)
{
    if (!validName(name))
        throw platform::HostError(QStringLiteral("\"%1\" is not a valid user name (1 to 64 letters, digits or ._-@)")
                                      .arg(name.left(64)));
    const PasswordRecord record = hashPassword(password);
    const UsersFileLock lock(m_path);
    Parsed users = readForWrite();
    users.users.insert(name, record);
    if (!users.order.contains(name))
        users.order << name;
    write(users);
}

bool UserStore::removeUser(const QString &name)
{
    const UsersFileLock lock(m_path);
    Parsed users = readForWrite();
    if (!users.users.contains(name))
        return false;
    users.users.remove(name);
    users.order.removeAll(name);
    write(users);
    return true;
}

bool UserStore::hasUsers()
{
    reloadIfNoticed();
    return !m_users.isEmpty();
}

QStringList UserStore::names()
{
    reloadIfNoticed();
    return m_order;
}

QByteArray UserStore::tag(const QString &name, const QString &password) const
{
    return QMessageAuthenticationCode::hash(name.toUtf8() + '\0' + password.toUtf8(), m_processKey,
                                            QCryptographicHash::Sha256);
}

bool UserStore::check(const QString &name, const QString &password)
{
    PendingCheck pending;
    if (const std::optional<bool> known = quickCheck(name, password, &pending))
        return *known;
    const bool passed = derivationPasses(pending);
    noteChecked(pending, passed);
    return passed;
}

std::optional<bool> UserStore::quickCheck(const QString &name, const QString &password, PendingCheck *pending)
{
    reloadIfNoticed();
    if (password.isEmpty())
        return false;
    pending->name = name;
    pending->password = password.toUtf8();
    const auto it = m_users.constFind(name);
    if (it == m_users.cend()) {
        // The same work as for a known user, so timing tells no names.
        pending->knownUser = false;
        pending->record.salt = dummySalt();
        pending->record.iterations = PasswordRecord::kIterations;
        return std::nullopt;
    }
    const QByteArray t = tag(name, password);
    if (equalInConstantTime(m_verified.value(name), t))
        return true;
    // A client retrying a stale saved password costs no new derivation.
    if (equalInConstantTime(m_refused.value(name), t))
        return false;
    pending->knownUser = true;
    pending->record = *it;
    return std::nullopt;
}

bool UserStore::derivationPasses(const PendingCheck &pending, const std::atomic<bool> *cancel)
{
    const QByteArray key = derivePbkdf2(pending.password, pending.record.salt, pending.record.iterations, cancel);
    return pending.knownUser && !key.isEmpty() && equalInConstantTime(key, pending.record.key);
}

void UserStore::noteChecked(const PendingCheck &pending, bool passed)
{
    reloadIfNoticed();
    const auto it = m_users.constFind(pending.name);
    if (!pending.knownUser || it == m_users.cend() || it->key != pending.record.key || it->salt != pending.record.salt)
        return;
    const QByteArray t = tag(pending.name, QString::fromUtf8(pending.password));
    if (passed)
        m_verified.insert(pending.name, t);
    else
        m_refused.insert(pending.name, t);
}

qint64 SignInGuard::blockedFor(const QString &address, qint64 nowMs) const
{
    const auto it = m_entries.constFind(address);
    return it != m_entries.cend() && it->blockedUntil > nowMs ? it->blockedUntil - nowMs : 0;
}

bool SignInGuard::failed(const QString &address, qint64 nowMs)
{
    prune(nowMs);
    Entry &e = m_entries[address];
    e.failures.push_back(nowMs);
    while (!e.failures.empty() && e.failures.front() <= nowMs - kWindowMs)
        e.failures.pop_front();
    if (int(e.failures.size()) >= kMaxFailures && e.blockedUntil <= nowMs) {
        e.blockedUntil = nowMs + kBlockMs;
        e.failures.clear();
        return true;
    }
    return false;
}

void SignInGuard::prune(qint64 nowMs)
{
    if (m_entries.size() < kMaxAddresses)
        return;
    m_entries.removeIf([&](const auto &it) {
        const Entry &e = it.value();
        return e.blockedUntil <= nowMs && (e.failures.empty() || e.failures.back() <= nowMs - kWindowMs);
    });
    // Still full of recent failures from many addresses: the oldest counts
    // go, blocks stay.
    if (m_entries.size() >= kMaxAddresses) {
        m_entries.removeIf([&](const auto &it) { return it.value().blockedUntil <= nowMs; });
    }
}

QString SignInQueue::networkOf(const QString &address)
{
    const QHostAddress a(address);
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4 & 0xffffff00u).toString() + QStringLiteral("/24");
    if (a.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR ip6 = a.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        ip6[i] = 0;
    return QHostAddress(ip6).toString() + QStringLiteral("/64");
}

const SignInQueue::Mark *SignInQueue::recent(const Marks &marks, const QString &key, qint64 nowMs, qint64 windowMs)
{
    const auto it = marks.constFind(key);
    return it != marks.cend() && nowMs - it->last < windowMs ? &*it : nullptr;
}

SignInQueue::Mark &SignInQueue::remember(Marks &marks, const QString &key, qint64 nowMs, qint64 windowMs)
{
    if (marks.size() >= kMaxRemembered && !marks.contains(key)) {
        marks.removeIf([&](const auto &it) { return nowMs - it.value().last >= windowMs; });
        // Still full of recent ones: the oldest goes.
        if (marks.size() >= kMaxRemembered) {
            auto oldest = marks.begin();
            for (auto it = marks.begin(); it != marks.end(); ++it) {
                if (it.value().last < oldest.value().last)
                    oldest = it;
            }
            marks.erase(oldest);
        }
    }
    Mark &mark = marks[key];
    if (nowMs - mark.last >= windowMs)
        mark = Mark{}; // an old one starts afresh
    mark.last = nowMs;
    ++mark.count;
    return mark;
}

// Names longer than any user's are all one to the queue: a flood cannot
// fill the memory with long ones.
QString SignInQueue::nameKey(const QString &name)
{
    return name.left(65);
}

// 0: trusted; else 1, and one more for a network that failed, once more
// for one that failed again, one more for a name that failed elsewhere.
int SignInQueue::rank(const QString &network, const QString &name, qint64 nowMs) const
{
    const QString key = nameKey(name);
    const Mark *nameFailed = recent(m_nameFailures, key, nowMs, kSuspectMs);
    const bool failedElsewhere = nameFailed && (nameFailed->manyNetworks || nameFailed->network != network);
    if (recent(m_networkSuccesses, network, nowMs, kTrustMs)
        || (!failedElsewhere && recent(m_nameSuccesses, key, nowMs, kTrustMs))) {
        return 0;
    }
    const Mark *networkFailed = recent(m_networkFailures, network, nowMs, kSuspectMs);
    return 1 + (networkFailed ? std::min(networkFailed->count, 2) : 0) + int(failedElsewhere);
}

void SignInQueue::failed(const QString &address, const QString &name, qint64 nowMs)
{
    const QString network = networkOf(address);
    remember(m_networkFailures, network, nowMs, kSuspectMs);
    Mark &mark = remember(m_nameFailures, nameKey(name), nowMs, kSuspectMs);
    if (mark.count == 1)
        mark.network = network;
    else if (mark.network != network)
        mark.manyNetworks = true;
}

void SignInQueue::succeeded(const QString &address, const QString &name, qint64 nowMs)
{
    remember(m_networkSuccesses, networkOf(address), nowMs, kTrustMs);
    remember(m_nameSuccesses, nameKey(name), nowMs, kTrustMs);
}

SignInQueue::Admission SignInQueue::add(const QString &address, const QString &name, quint64 id, qint64 nowMs)
{
    Admission a;
    const QString network = networkOf(address);
    const int mine = m_networks.value(network).count();
    if (mine >= kMaxPerNetwork)
        return a;
    if (m_total >= kMaxWaiting) {
        // The one to give way: of the highest rank, of the network that
        // waits most among those, its newest of that rank; only one not yet
        // started can.
        const int myRank = rank(network, name, nowMs);
        PerNetwork *victim = nullptr;
        QString victimNetwork;
        std::deque<Waiting>::iterator victimAt;
        int victimRank = -1;
        for (auto it = m_networks.begin(); it != m_networks.end(); ++it) {
            for (auto w = it->queued.end(); w != it->queued.begin();) {
                --w;
                const int r = rank(it.key(), w->name, nowMs);
                if (r > victimRank || (r == victimRank && it->count() > victim->count())) {
                    victim = &it.value();
                    victimNetwork = it.key();
                    victimAt = w;
                    victimRank = r;
                }
            }
        }
        if (!victim || (victimRank != myRank ? victimRank < myRank : victim->count() <= mine + 1))
            return a;
        a.displaced = victimAt->id;
        victim->queued.erase(victimAt);
        --m_total;
        if (victim->queued.empty())
            std::erase(m_turns, victimNetwork);
    }
    PerNetwork &entry = m_networks[network];
    if (entry.queued.empty())
        m_turns.push_back(network);
    entry.queued.push_back({id, name});
    ++m_total;
    a.admitted = true;
    return a;
}

std::optional<quint64> SignInQueue::next(qint64 nowMs)
{
    // The lowest rank, the first in turn among equals, and within its
    // network the first of that rank.
    auto turn = m_turns.end();
    std::deque<Waiting>::iterator at;
    int best = kRanks;
    for (auto t = m_turns.begin(); t != m_turns.end() && best > 0; ++t) {
        PerNetwork &entry = m_networks[*t];
        for (auto w = entry.queued.begin(); w != entry.queued.end(); ++w) {
            const int r = rank(*t, w->name, nowMs);
            if (r < best) {
                turn = t;
                at = w;
                best = r;
            }
        }
    }
    if (turn == m_turns.end())
        return std::nullopt;
    const QString network = *turn;
    m_turns.erase(turn);
    PerNetwork &entry = m_networks[network];
    const quint64 id = at->id;
    entry.queued.erase(at);
    ++entry.started;
    if (!entry.queued.empty())
        m_turns.push_back(network);
    return id;
}

void SignInQueue::finished(const QString &address)
{
    const auto it = m_networks.find(networkOf(address));
    if (it == m_networks.end() || it->started == 0)
        return;
    --it->started;
    --m_total;
    if (it->count() == 0)
        m_networks.erase(it);
}

void SignInQueue::clear()
{
    m_networks.clear();
    m_turns.clear();
    m_total = 0;
}

bool hostAllowed(const QByteArray &hostHeader, const QString &listenAddress)
{
    if (hostHeader.trimmed().isEmpty())
        return true;
    const auto [name, port] = splitHostPort(hostHeader);
    if (port == -2 || name.isEmpty())
        return false;
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || name == QLatin1String("127.0.0.1"))
        return true;
    const QHostAddress asked(name);
    return !asked.isNull() && asked.isEqual(QHostAddress(listenAddress), QHostAddress::StrictConversion);
}

bool originAllowed(const QByteArray &method, const QByteArray &origin, const QByteArray &referer,
                   const QByteArray &hostHeader, bool tls)
{
    if (method.compare("POST", Qt::CaseInsensitive) != 0)
        return true;
    const QByteArray given = !origin.trimmed().isEmpty() ? origin.trimmed() : referer.trimmed();
    if (given.isEmpty())
        return true;
    const QUrl url = QUrl::fromEncoded(given, QUrl::StrictMode);
    const QString scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    const int defaultPort = tls ? 443 : 80;
    if (!url.isValid() || url.scheme().compare(scheme, Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return false;
    const auto [hostName, hostPort] = splitHostPort(hostHeader);
    if (hostName.isEmpty() || hostPort == -2)
        return false;
    return url.host().compare(hostName, Qt::CaseInsensitive) == 0
        && url.port(defaultPort) == (hostPort < 0 ? defaultPort : hostPort);
}

} // namespace host
