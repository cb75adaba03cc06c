#include "platform/database/errorkind.h"

#include <QRegularExpression>
#include <QSqlError>
#include <array>

namespace dbaccess {

using Kind = platform::DatabaseError::Kind;

namespace {

struct CodeRule
{
    const char *prefix; // SQLSTATE or its two-character class
    Kind kind;
};

// PostgreSQL: exact codes first, then classes.
constexpr std::array<CodeRule, 11> PostgresRules{{
    {"42P01", Kind::MissingTable},
    {"42703", Kind::MissingColumn},
    {"3D000", Kind::Connection}, // the database does not exist
    {"08", Kind::Connection},
    {"28", Kind::Connection},    // sign-in refused
    {"57P", Kind::Connection},   // server shutting down
    {"53", Kind::Connection},    // out of resources
    {"23", Kind::Constraint},
    {"22", Kind::Constraint},    // value out of range or of the wrong form
    {"42", Kind::Statement},
    {"", Kind::Other},
}};

struct TextRule
{
    const char *fragment; // lower-case part of an SQLite message
    Kind kind;
};

constexpr std::array<TextRule, 11> SqliteRules{{
    {"no such table", Kind::MissingTable},
    {"has no column named", Kind::MissingColumn},
    {"no such column", Kind::MissingColumn},
    {"constraint failed", Kind::Constraint},
    {"datatype mismatch", Kind::Constraint},
    {"unable to open database", Kind::Connection},
    {"file is not a database", Kind::Connection},
    {"disk i/o error", Kind::Connection},
    {"database is locked", Kind::Connection},
    {"database or disk is full", Kind::Connection},
    {"syntax error", Kind::Statement},
}};

QString firstQuoted(const QString &message)
{
    static const QRegularExpression re(QStringLiteral("\"([^\"]+)\""));
    const auto m = re.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString afterDot(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

QString sqliteSubject(Kind kind, const QString &message)
{
    // "no such table: T", "table T has no column named C", "no such column: C",
    // "NOT NULL constraint failed: T.C"
    static const QRegularExpression table(QStringLiteral("no such table: (?:main\\.)?([A-Za-z0-9_]+)"));
    static const QRegularExpression named(QStringLiteral("has no column named ([A-Za-z0-9_]+)"));
    static const QRegularExpression column(QStringLiteral("no such column: ([A-Za-z0-9_.]+)"));
    static const QRegularExpression notNull(QStringLiteral("NOT NULL constraint failed: ([A-Za-z0-9_.]+)"));
    auto pick = [&](const QRegularExpression &re) {
        const auto m = re.match(message);
        return m.hasMatch() ? afterDot(m.captured(1)) : QString();
    };
    switch (kind) {
    case Kind::MissingTable: return pick(table);
    case Kind::MissingColumn: {
        const QString n = pick(named);
        return n.isEmpty() ? pick(column) : n;
    }
    case Kind::Constraint: return pick(notNull);
    default: return QString();
    }
}

} // namespace

Kind kindOf(Provider provider, const QString &nativeCode, const QString &message, bool connectionError)
{
    if (provider == Provider::PostgreSQL && !nativeCode.isEmpty()) {
        for (const CodeRule &r : PostgresRules)
            if (nativeCode.startsWith(QLatin1String(r.prefix)))
                return r.kind;
    }
    if (provider == Provider::SQLite) {
        const QString low = message.toLower();
        for (const TextRule &r : SqliteRules)
            if (low.contains(QLatin1String(r.fragment)))
                return r.kind;
    }
    // Without a code: a lost or refused connection reports no SQLSTATE.
    if (connectionError || message.contains(QLatin1String("connection"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("server closed"), Qt::CaseInsensitive))
        return Kind::Connection;
    return Kind::Other;
}

QString subjectOf(Provider provider, Kind kind, const QString &nativeCode, const QString &message)
{
    if (provider == Provider::SQLite)
        return sqliteSubject(kind, message);
    // PostgreSQL names the object first in its message for these codes:
    // relation "T" does not exist / column "C" of relation "T" does not exist /
    // null value in column "C" of relation "T" violates not-null constraint.
    if (nativeCode == QLatin1String("42P01") || nativeCode == QLatin1String("42703")
        || nativeCode == QLatin1String("23502"))
        return afterDot(firstQuoted(message));
    return QString();
}

platform::DatabaseError normalise(Provider provider, const QSqlError &error)
{
    QString code = error.nativeErrorCode();
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.driverText().trimmed();
    else if (!error.driverText().isEmpty() && !message.contains(error.driverText()))
        message = error.driverText() + QStringLiteral(": ") + message;
    const Kind kind = kindOf(provider, code, message, error.type() == QSqlError::ConnectionError);
    // libpq reports a connection lost under a statement without an SQLSTATE:
    // it gets the standard one for a broken connection.
    if (provider == Provider::PostgreSQL && code.isEmpty() && kind == Kind::Connection)
        code = QStringLiteral("08006");
    return platform::DatabaseError(kind, message, code, subjectOf(provider, kind, code, message));
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Connection: return QStringLiteral("connection");
    case Kind::MissingTable: return QStringLiteral("missing table");
    case Kind::MissingColumn: return QStringLiteral("missing column");
    case Kind::Constraint: return QStringLiteral("value refused");
    case Kind::Statement: return QStringLiteral("statement");
    case Kind::Other: return QStringLiteral("other");
    }
    return QString();
}

bool isTransient(Provider provider, const platform::DatabaseError &error)
{
    const QString code = error.nativeCode();
    if (provider == Provider::PostgreSQL)
        return code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("55P03");
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6), also as extended codes.
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff;
    if (ok && (primary == 5 || primary == 6))
        return true;
    const QString low = error.description().toLower();
    return low.contains(QLatin1String("database is locked")) || low.contains(QLatin1String("database table is locked"));
}

bool isDiskFull(Provider provider, const platform::DatabaseError &error)
{
    const QString code = error.nativeCode();
    if (provider == Provider::PostgreSQL)
        return code == QLatin1String(ServerDiskFull);
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff;
    if (ok)
        return primary == SqliteFull;
    return error.description().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive);
}

bool isUnavailable(Provider provider, const platform::DatabaseError &error)
{
    if (isDiskFull(provider, error))
        return true;
    const QString code = error.nativeCode();
    if (provider == Provider::PostgreSQL)
        return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))
               || code == QLatin1String("55P03") || code == QLatin1String("53300")
               || code == QLatin1String(BusyCancelled);
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff;
    if (ok)
        return primary == 5 || primary == 6;
    const QString low = error.description().toLower();
    return low.contains(QLatin1String("database is locked")) || low.contains(QLatin1String("database table is locked"));
}

bool mayHaveLanded(Provider provider, const platform::DatabaseError &error)
{
    // SQLite runs a statement whole or not at all, and a lock stops it
    // before it writes. A server connection lost under a statement may have
    // taken the statement, or the commit, before the answer was lost. A
    // full disk is an answer: the statement failed and took nothing.
    return provider == Provider::PostgreSQL && isUnavailable(provider, error) && !isDiskFull(provider, error)
           && error.nativeCode() != QLatin1String("08001") && !awaitsFirstAnswer(error)
           && error.nativeCode() != QLatin1String("55P03") && error.nativeCode() != QLatin1String(BusyCancelled)
           && error.nativeCode() != QLatin1String("53300") && error.nativeCode() != QLatin1String("57P03")
           && error.nativeCode() != QLatin1String("08003") && !isThreadNotStarted(error);
}

bool isBusy(Provider provider, const platform::DatabaseError &error)
{
    // SQLite: another program's lock on the file is busy, as PostgreSQL's
    // lock time-out; a full disk is not (it answers once there is room).
    if (provider == Provider::SQLite)
        return isUnavailable(provider, error) && !isDiskFull(provider, error);
    const QString code = error.nativeCode();
    return code == QLatin1String(BusyCancelled) || code == QLatin1String("55P03") || code == QLatin1String("53300");
}

bool refusedForTooManyConnections(const QString &message)
{
    // The server's messages for 53300 (too many clients, the last slots
    // kept for superusers, a role's or a database's own limit).
    static const QRegularExpression re(QStringLiteral("too many clients already|remaining connection slots are "
                                                      "reserved|too many connections for (role|database)"));
    return re.match(message).hasMatch();
}

bool refusedForMissingDatabase(const QString &message)
{
    static const QRegularExpression re(QStringLiteral("database \"[^\"]*\" does not exist"));
    return re.match(message).hasMatch();
}

bool isMissingDatabase(const platform::DatabaseError &error)
{
    return error.nativeCode() == QLatin1String(MissingDatabase);
}

bool isInsufficientPrivilege(const platform::DatabaseError &error)
{
    return error.nativeCode() == QLatin1String(InsufficientPrivilege);
}

bool isThreadNotStarted(const platform::DatabaseError &error)
{
    return error.nativeCode() == QLatin1String(ThreadNotStarted);
}

bool awaitsFirstAnswer(const platform::DatabaseError &error)
{
    return error.nativeCode() == QLatin1String(FirstAnswerAwaited);
}

} // namespace dbaccess
