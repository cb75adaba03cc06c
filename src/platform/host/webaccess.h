#pragma once
// Who may use the host's web server, and from where.
//
// - Users live in Config/users.ini, one line per user under [Users]:
//   name=pbkdf2-sha256:<iterations>:<salt, base64>:<key, base64>, a random
//   16-byte salt per user and PBKDF2-SHA256 of at least kIterations rounds.
//   No password is kept in clear anywhere. The file is written owner-only,
//   atomically, and read again when it changes on disk: a request looks at
//   the disk only after the kernel's notice of a change to the file or its
//   folder reached the event loop (FileChangeWatch), not at every request;
//   adding and removing a user always look.
// - A users file that cannot be used (unreadable, a folder in its place, its
//   folder gone or not a folder, a line cut or damaged) leaves the users read
//   before as they were: a half-written or damaged file takes no one's
//   access away and gives none. One log line says which file and why, and
//   one when it reads well again. A file that is gone from a folder that is
//   there, or that lists no users, means no users (WebServer then lets
//   nobody in where it must ask for a sign-in). Only the first read of a
//   damaged file takes what it names in full.
// - A password checked once is remembered for the process as a keyed hash
//   (a random per-process key), so signed-in requests cost one HMAC, not a
//   full key derivation (about 0.3 s) each; so is the last wrong password
//   of each user, so a client retrying a stale one costs no derivation.
// - A password not yet remembered needs a full derivation: quickCheck says
//   so and hands out what to derive; derivationPasses does the work and
//   touches nothing shared, so it may run on a worker thread; noteChecked
//   remembers the outcome (on the owner's thread).
// - SignInGuard counts failed sign-ins per client address: after
//   kMaxFailures within a minute the address is refused for a minute.
// - hostAllowed and originAllowed are the request rules that keep other
//   web sites out: the Host header of a server without users (DNS
//   rebinding), and the Origin or Referer of a post (cross-site forms).

#include "platform/host/filechangewatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>

namespace host {

struct PasswordRecord
{
    static constexpr int kIterations = 100000;

    int iterations = kIterations;
    QByteArray salt;
    QByteArray key;

    QString toText() const;
    static std::optional<PasswordRecord> fromText(const QString &text);
};

// A record for password with a fresh random salt. Throws HostError for an
// empty password.
PasswordRecord hashPassword(const QString &password, int iterations = PasswordRecord::kIterations);
// True when password derives the record's key (compared in constant time).
bool checkPassword(const PasswordRecord &record, const QString &password);
// PBKDF2-HMAC-SHA256, one 32-byte block. With cancel: gives up (empty
// result) soon after *cancel turns true.
QByteArray derivePbkdf2(const QByteArray &password, const QByteArray &salt, int iterations,
                        const std::atomic<bool> *cancel = nullptr);

class UserStore
{
public:
    using Logger = std::function<void(const QString &text)>;
    explicit UserStore(QString filePath, Logger log = {});

    const QString &path() const { return m_path; }

    // A name is 1 to 64 letters, digits or "._-@". Throws HostError for a
    // bad name, an empty password or a file that cannot be written.
    void addUser(const QString &name, const QString &password);
    // False when there was no such user; throws HostError when the file
    // cannot be written.
    bool removeUser(const QString &name);

    bool hasUsers();
    QStringList names();
    // True for a known user and the right password; an unknown user costs
    // the same derivation as a known one.
    bool check(const QString &name, const QString &password);

    // A derivation still to do for a sign-in: copies only, so it can be
    // worked on elsewhere.
    struct PendingCheck
    {
        QString name;
        QByteArray password;
        PasswordRecord record;
        bool knownUser = false;
    };
    // The answer from what is remembered (a password that passed or was the
    // last to fail), or nullopt with *pending set when a derivation decides.
    std::optional<bool> quickCheck(const QString &name, const QString &password, PendingCheck *pending);
    // Pure: true when the pending password derives the record's key; false
    // also when cancelled.
    static bool derivationPasses(const PendingCheck &pending, const std::atomic<bool> *cancel = nullptr);
    // Remembers the outcome of a derivation, unless the user's record
    // changed meanwhile.
    void noteChecked(const PendingCheck &pending, bool passed);

    static bool validName(const QString &name);

private:
    // The users as a file names them; problem is empty when every line of it
    // reads well.
    struct Parsed
    {
        QHash<QString, PasswordRecord> users; // by name as written
        QStringList order;
        QString problem;
        bool damaged = false; // a problem is of lines; the file itself was read
    };
    static Parsed parse(const QByteArray &text);
    // The file read as it is (problem set where it cannot be used).
    Parsed read(const FileIdentity &state) const;
    void reloadIfChanged();
    // reloadIfChanged once a notice says the file may have changed.
    void reloadIfNoticed();
    void take(Parsed parsed);
    Parsed readForWrite() const;
    void write(const Parsed &users);
    QByteArray tag(const QString &name, const QString &password) const;

    QString m_path;
    Logger m_log;
    QHash<QString, PasswordRecord> m_users; // by name as written
    QStringList m_order;
    std::optional<FileIdentity> m_state; // as last read; unset: read at the next look
    bool m_read = false;                 // users were taken from the file once
    QString m_problem;                   // why the file could not be used, at the last read
    QByteArray m_processKey;
    FileChangeWatch m_watch; // of the file's folder
    QHash<QString, QByteArray> m_verified; // name -> tag of the password that passed
    QHash<QString, QByteArray> m_refused;  // name -> tag of the last password that failed
};

class SignInGuard
{
public:
    static constexpr int kMaxFailures = 10;
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr qint64 kBlockMs = 60 * 1000;
    static constexpr int kMaxAddresses = 4096;

    bool blocked(const QString &address, qint64 nowMs) { return blockedFor(address, nowMs) > 0; }
    // How long the address stays refused, in ms; 0 when it is not.
    qint64 blockedFor(const QString &address, qint64 nowMs) const;
    // Notes a failure; true when it is the one that blocks the address.
    bool failed(const QString &address, qint64 nowMs);

private:
    struct Entry
    {
        std::deque<qint64> failures;
        qint64 blockedUntil = 0;
    };
    void prune(qint64 nowMs);
    QHash<QString, Entry> m_entries;
};

// Sign-ins waiting for a key derivation, grouped by the client's network
// (networkOf: an IPv4 /24, an IPv6 /64), since one party easily holds many
// addresses of one network but few networks. Sign-ins are named by ids of the
// caller's choosing. The rule:
// - a network may have kMaxPerNetwork waiting (started or not); past that a
//   sign-in from it is refused;
// - a sign-in ranks first when its network, or the user name it tries,
//   signed in successfully within the last kTrustMs (a name only while it
//   has not failed from other networks lately: a flood that borrows a real
//   user's name earns it no trust). The others rank by what failed within
//   the last kSuspectMs: their network (once, or more than once), and the
//   name they try when it failed from another network than theirs (a
//   user's own mistyped password marks the user's network once, not the
//   name as well). Lowest first, then each network in turn, so one that
//   sends many cannot hold back another's.
//   A flood of bad sign-ins from many networks comes into view at its first
//   failure of each: a name it tries fails at once, from any of its
//   networks, and a network at its own first failure. A user who has not
//   failed, from a network that has not, thus waits only for the
//   derivations already running (and for other such users), however many
//   networks flood and however few of them have failed yet, unless the
//   flood tries a new name each time from networks that have not failed:
//   then the user waits behind each such network's first sign-in only.
//   A user who mistyped once ranks with a flood's newcomers only while
//   their networks failed once each, ahead of them once those failed
//   again, and ahead of them all once the user's name or network signed
//   in lately;
// - with kMaxWaiting waiting in all, a newcomer takes the place of the
//   newest not yet started of the highest rank, of the network that waits
//   most among those. It does when that one ranks above the newcomer, or
//   when both rank alike and that network has at least two more waiting
//   than the newcomer's; otherwise the newcomer is refused. A full queue
//   thus never refuses a user who ranks lowest while any sign-in that ranks
//   higher waits unstarted.
// A name ranks the same whether or not it is a user's, so the order tells
// no names.
class SignInQueue
{
public:
    static constexpr int kMaxPerNetwork = 4;
    static constexpr int kMaxWaiting = 64;
    // Long enough to outlast a flood's round through its networks: one that
    // keeps each address below the failure limit comes back to a network
    // only every few minutes when derivations are slow.
    static constexpr qint64 kSuspectMs = 10 * 60 * 1000;
    // A user signs in again at the latest when the browser is opened anew,
    // most days.
    static constexpr qint64 kTrustMs = 24 * 60 * 60 * 1000;
    static constexpr int kMaxRemembered = 4096; // networks, and names, with recent failures (successes) kept

    // "a.b.c.0/24" for IPv4 (also mapped into IPv6), "x:x:x:x::/64" for
    // IPv6; anything else as it is.
    static QString networkOf(const QString &address);

    struct Admission
    {
        bool admitted = false;
        std::optional<quint64> displaced; // refused to make room for this one
    };
    // A sign-in from address as user name.
    Admission add(const QString &address, const QString &name, quint64 id, qint64 nowMs);
    // The next sign-in to start; nullopt when none waits.
    std::optional<quint64> next(qint64 nowMs);
    // A started one from address ended.
    void finished(const QString &address);
    // A sign-in from address as user name failed.
    void failed(const QString &address, const QString &name, qint64 nowMs);
    // A sign-in from address as user name passed.
    void succeeded(const QString &address, const QString &name, qint64 nowMs);
    void clear();
    int waiting() const { return m_total; }

private:
    struct Waiting
    {
        quint64 id = 0;
        QString name;
    };
    struct PerNetwork
    {
        std::deque<Waiting> queued;
        int started = 0;
        int count() const { return int(queued.size()) + started; }
    };
    // By network or name: the last time, how often within the window
    // before it, and (names) the network of the first failure in it and
    // whether others followed.
    struct Mark
    {
        qint64 last = 0;
        int count = 0;
        QString network;
        bool manyNetworks = false;
    };
    using Marks = QHash<QString, Mark>;
    static const Mark *recent(const Marks &marks, const QString &key, qint64 nowMs, qint64 windowMs);
    static Mark &remember(Marks &marks, const QString &key, qint64 nowMs, qint64 windowMs);
    static QString nameKey(const QString &name);
    int rank(const QString &network, const QString &name, qint64 nowMs) const;
    static constexpr int kRanks = 5;
    QHash<QString, PerNetwork> m_networks;
    std::deque<QString> m_turns; // networks with sign-ins not yet started, in turn
    Marks m_networkFailures;
    Marks m_nameFailures;
    Marks m_networkSuccesses;
    Marks m_nameSuccesses;
    int m_total = 0;
};

// Without users the server answers only requests that name it as the
// listen address, "localhost" or "127.0.0.1" (any port); a request without
// a Host header (HTTP/1.0) passes.
bool hostAllowed(const QByteArray &hostHeader, const QString &listenAddress);

// A post passes when it carries neither Origin nor Referer, or when the one
// it carries (Origin first) names this server: the scheme of the server and
// the host and port of the request's Host header. Other methods always pass.
bool originAllowed(const QByteArray &method, const QByteArray &origin, const QByteArray &referer,
                   const QByteArray &hostHeader, bool tls);

} // namespace host
