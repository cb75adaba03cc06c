#pragma once
// Who may use the host's web server, and from where.
//
// - Users live in Config/users.ini, one line per user under [Users]:
//   name=pbkdf2-sha256:<iterations>:<salt, base64>:<key, base64>, a random
//   16-byte salt per user and PBKDF2-SHA256 of at least kIterations rounds.
//   No password is kept in clear anywhere. The file is written owner-only,
//   atomically, and read again when it changes on disk.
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

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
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
    explicit UserStore(QString filePath);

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
    void reloadIfChanged();
    void write(const QHash<QString, QString> &lines);
    QByteArray tag(const QString &name, const QString &password) const;

    QString m_path;
    QHash<QString, PasswordRecord> m_users; // by name as written
    QStringList m_order;
    QDateTime m_modified;
    qint64 m_size = -2;
    QByteArray m_processKey;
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

    bool blocked(const QString &address, qint64 nowMs);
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

// Sign-ins waiting for a key derivation, taken in turn by client address:
// each address in turn gets its next one started, so an address that sends
// many cannot hold back another's. An address may have kMaxPerAddress
// waiting (started or not); past that it is refused. With kMaxWaiting
// waiting in all, a newcomer from an address with fewer than the busiest one
// takes the place of that address's newest not yet started (which is then
// refused): during a flood from many addresses a new user still gets a turn.
// Sign-ins are named by ids of the caller's choosing.
class SignInQueue
{
public:
    static constexpr int kMaxPerAddress = 4;
    static constexpr int kMaxWaiting = 64;

    struct Admission
    {
        bool admitted = false;
        std::optional<quint64> displaced; // refused to make room for this one
    };
    Admission add(const QString &address, quint64 id);
    // The next sign-in to start, in turn by address; nullopt when none waits.
    std::optional<quint64> next();
    // A started one of address ended.
    void finished(const QString &address);
    void clear();
    int waiting() const { return m_total; }

private:
    struct PerAddress
    {
        std::deque<quint64> queued;
        int started = 0;
        int count() const { return int(queued.size()) + started; }
    };
    QHash<QString, PerAddress> m_addresses;
    std::deque<QString> m_turns; // addresses with sign-ins not yet started, in turn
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
