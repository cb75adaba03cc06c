#pragma once
// Typed failures of the platform layers. Each procedure of the plug-in catches
// these at its top, logs them through LogMessage with its own words and
// returns its default; nothing is hidden by a catch-all.

#include <QString>
#include <stdexcept>

namespace platform {

class PlatformError : public std::runtime_error
{
public:
    explicit PlatformError(const QString &what) : std::runtime_error(what.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};

// A host call that failed (unknown device reference, refused INI write ...).
class HostError : public PlatformError { using PlatformError::PlatformError; };

// A 1-Wire library call that failed (adapter missing, device not answering).
class OneWireError : public PlatformError { using PlatformError::PlatformError; };

// A serial port that cannot be opened or written.
class SerialError : public PlatformError { using PlatformError::PlatformError; };

// An HTTP transfer that failed or timed out.
class HttpError : public PlatformError { using PlatformError::PlatformError; };

// An expression the script engine cannot evaluate (syntax, type mismatch,
// division by zero, an unknown name). number() is the engine's error number.
class ScriptError : public PlatformError
{
public:
    ScriptError(int number, const QString &what) : PlatformError(what), m_number(number) {}
    int number() const { return m_number; }

private:
    int m_number;
};

// A database failure, with the kind normalised across providers so callers
// can tell a missing table from a dead server.
class DatabaseError : public PlatformError
{
public:
    enum class Kind { Connection, MissingTable, MissingColumn, Constraint, Statement, Other };
    DatabaseError(Kind kind, const QString &what) : PlatformError(what), m_kind(kind) {}
    // nativeCode: the driver's own code (an SQLite result code, a PostgreSQL
    // SQLSTATE); subject: the table or column the driver named, when it did.
    DatabaseError(Kind kind, const QString &what, const QString &nativeCode, const QString &subject)
        : PlatformError(what), m_kind(kind), m_nativeCode(nativeCode), m_subject(subject)
    {
    }
    Kind kind() const { return m_kind; }
    QString nativeCode() const { return m_nativeCode; }
    QString subject() const { return m_subject; }

private:
    Kind m_kind;
    QString m_nativeCode;
    QString m_subject;
};

} // namespace platform
