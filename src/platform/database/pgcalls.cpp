/*
 * Prepares read statements for libpq on the connection a Qt driver has already opened, and turns
 * libpq's results and errors back into Qt's types. A statement goes through pgReadStatement, which
 * numbers its placeholders and writes each bind with pgParameterText; sending it on the handle
 * from libpqConnection is left to the caller. Each result field then goes through pgDriverValue,
 * which picks the Qt type with pgMetaType, and a failure becomes a QSqlError in pgError. The
 * functions share no state. What cannot be written faithfully as text is refused before anything
 * is sent, so the caller can still use the driver.
 */
#include "platform/database/pgcalls.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <libpq-fe.h>

namespace dbaccess {

// The connection stays the driver's: the caller must not finish it, nor use it after the database
// is closed.
PGconn *libpqConnection(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // Qt names the type by libpq's struct ("pg_conn*"), older versions by
    // its typedef.
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so constData is the address of a PGconn pointer. The
    // check of the type name above is what makes this cast valid.
    return *static_cast<PGconn *const *>(h.constData());
}

namespace {

// The first word of the statement names a read a cursor can hold.
bool readsRows(const QString &sql)
{
    const QString s = sql.trimmed();
    // The word must end there, at a space or at a bracket: "VALUES(1)" passes, "SELECTED" does
    // not. A statement that opens with a bracket or a comment is not recognised and goes to the
    // driver.
    for (const QLatin1String word : {QLatin1String("SELECT"), QLatin1String("WITH"), QLatin1String("VALUES")}) {
        if (s.startsWith(word, Qt::CaseInsensitive)
            && (s.size() == word.size() || s.at(word.size()).isSpace() || s.at(word.size()) == QLatin1Char('(')))
            return true;
    }
    return false;
}

} // namespace

// False means that the driver has to send this value. A NULL returns true with empty text, so only
// isNull tells it from an empty string.
bool pgParameterText(const QVariant &v, QByteArray &text, bool &isNull)
{
    isNull = false;
    text.clear();
    if (!v.isValid() || v.isNull()) {
        isNull = true;
        return true;
    }
    // Room enough for each number written here: a 64-bit integer takes at most 20 characters, the
    // shortest text of a double at most 24. to_chars writes no closing NUL, hence the explicit
    // length, and ignores the locale.
    char buf[64];
    const auto number = [&](auto n) {
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        text = QByteArray(buf, r.ptr - buf);
    };
    // Each case reads the variant's storage directly, which holds only because the case matches
    // the stored type exactly.
    switch (v.typeId()) {
    case QMetaType::Int:
        number(*static_cast<const int *>(v.constData()));
        return true;
    case QMetaType::UInt:
        number(*static_cast<const uint *>(v.constData()));
        return true;
    case QMetaType::LongLong:
        number(*static_cast<const qlonglong *>(v.constData()));
        return true;
    case QMetaType::ULongLong:
        number(*static_cast<const qulonglong *>(v.constData()));
        return true;
    case QMetaType::Double: {
        const double d = *static_cast<const double *>(v.constData());
        // The server's spelling of the values without digits.
        if (std::isnan(d))
            text = QByteArrayLiteral("NaN");
        else if (std::isinf(d))
            text = d < 0 ? QByteArrayLiteral("-Infinity") : QByteArrayLiteral("Infinity");
        else
            number(d); // the shortest text that reads back as the same double
        return true;
    }
    case QMetaType::QString: {
        const QString &s = *static_cast<const QString *>(v.constData());
        // In Qt 6 QVariant::isNull does not look into the value it holds, so a null QString is
        // noticed only here. An empty string that is not null is sent as empty text.
        if (s.isNull()) {
            isNull = true;
            return true;
        }
        // libpq passes a parameter up to its first NUL: such a text is left
        // to the driver, which fails it as the server does.
        if (s.contains(QChar(0)))
            return false;
        text = s.toUtf8();
        return true;
    }
    case QMetaType::QDate: {
        const QDate d = *static_cast<const QDate *>(v.constData());
        // An invalid date is sent as NULL, and so is an invalid time below.
        if (!d.isValid()) {
            isNull = true;
            return true;
        }
        text = d.toString(Qt::ISODate).toLatin1();
        return true;
    }
    case QMetaType::QTime: {
        const QTime t = *static_cast<const QTime *>(v.constData());
        if (!t.isValid()) {
            isNull = true;
            return true;
        }
        // The format is spelled out because Qt::ISODate would drop the milliseconds: 09:05:07.250
        // keeps its .250.
        text = t.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
        return true;
    }
    default:
        // Dates with times (the driver writes them as a time with zone),
        // truth values, bytes and the rest: left to the driver.
        return false;
    }
}

// Turns "a = ? AND b = '?'" into "a = $1 AND b = '?'", with the binds as text beside it. Nullopt
// means that the driver should run the statement; nothing has been sent by then.
std::optional<PgStatement> pgReadStatement(const QString &sql, const QVariantList &binds)
{
    if (!readsRows(sql))
        return std::nullopt;
    PgStatement st;
    QString numbered;
    numbered.reserve(sql.size() + 8);
    // Numbered as the driver numbers them: a '?' outside single, double and
    // back quotes. Text where that could misread a '?' or a quote (a
    // comment, a backslash escape, a dollar-quoted string or a numbered
    // parameter already there) is left to the driver.
    QChar closing;
    int count = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        // Checked before the quotes are looked at, so these characters refuse the statement inside
        // a quoted text too.
        if (c == QLatin1Char('\\') || c == QLatin1Char('$') || c == QChar(0))
            return std::nullopt;
        // Inside quotes everything is copied as it stands. A doubled quote, as in 'it''s', closes
        // the text and opens it again at once, which leaves the state right.
        if (!closing.isNull()) {
            if (c == closing)
                closing = QChar();
            numbered += c;
            continue;
        }
        const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        if ((c == QLatin1Char('-') && next == QLatin1Char('-')) || (c == QLatin1Char('/') && next == QLatin1Char('*')))
            return std::nullopt;
        if (c == QLatin1Char('?')) {
            // Counts from 1, as PostgreSQL numbers its parameters.
            numbered += QLatin1Char('$') + QString::number(++count);
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            closing = c;
        numbered += c;
    }
    // An unclosed quote or a number of binds that does not match the placeholders is refused, so
    // each $n has its value.
    if (!closing.isNull() || count != binds.size())
        return std::nullopt;
    st.sql = numbered.toUtf8();
    // The two lists run in parallel: index i belongs to parameter $(i + 1).
    st.values.resize(size_t(binds.size()));
    st.isNull.resize(size_t(binds.size()));
    for (qsizetype i = 0; i < binds.size(); ++i) {
        bool null = false;
        if (!pgParameterText(binds.at(i), st.values[size_t(i)], null))
            return std::nullopt;
        st.isNull[size_t(i)] = null ? 1 : 0;
    }
    return st;
}

// Call it before anything else is done on the connection, since libpq keeps only the latest
// message there. The result may be null, when there is none to ask; the error then has no code.
QSqlError pgError(PGconn *conn, const PGresult *result, const char *what)
{
    QString message = QString::fromUtf8(PQerrorMessage(conn));
    if (result) {
        const char *resultMessage = PQresultErrorMessage(result);
        if (message.isEmpty() && resultMessage)
            message = QString::fromUtf8(resultMessage);
    }
    QString code;
    if (result) {
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        message += QStringLiteral("(%1)").arg(code);
    }
    // normalise reads this type, so a connection lost without an SQLSTATE is still classed as a
    // connection failure.
    const bool gone = PQstatus(conn) == CONNECTION_BAD;
    return QSqlError(QStringLiteral("QPSQL: ") + QString::fromLatin1(what), message,
                     gone ? QSqlError::ConnectionError : QSqlError::StatementError, code);
}

namespace {

// libpq's type numbers of the types the driver converts (pg_type.h).
enum PgType : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    RegprocOid = 24,
    OidOid = 26,
    XidOid = 28,
    CidOid = 29,
    Float4Oid = 700,
    Float8Oid = 701,
    AbstimeOid = 702,
    ReltimeOid = 703,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    TimeTzOid = 1266,
    NumericOid = 1700,
};

} // namespace

// A type not listed is read as text, so a uuid or json column arrives as a QString.
int pgMetaType(unsigned int oid)
{
    switch (oid) {
    case BoolOid: return QMetaType::Bool;
    case Int8Oid: return QMetaType::LongLong;
    case Int2Oid:
    case Int4Oid:
    case OidOid:
    case RegprocOid:
    case XidOid:
    case CidOid: return QMetaType::Int;
    // A numeric becomes a double, so digits beyond a double's precision are lost.
    case NumericOid:
    case Float4Oid:
    case Float8Oid: return QMetaType::Double;
    case AbstimeOid:
    case ReltimeOid:
    case DateOid: return QMetaType::QDate;
    case TimeOid:
    case TimeTzOid: return QMetaType::QTime;
    case TimestampOid:
    case TimestampTzOid: return QMetaType::QDateTime;
    case ByteaOid: return QMetaType::QByteArray;
    default: return QMetaType::QString;
    }
}

std::optional<double> pgReal(const char *text, int length)
{
    double d = 0;
    const auto r = std::from_chars(text, text + length, d);
    // The whole text has to be used up: "12abc" is refused, and so is a number too large for a
    // double.
    if (r.ec == std::errc() && r.ptr == text + length)
        return d;
    // These comparisons read up to a NUL and not to length, so the text must be terminated, as
    // PQgetvalue's is.
    if (qstricmp(text, "NaN") == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (qstricmp(text, "Infinity") == 0)
        return std::numeric_limits<double>::infinity();
    if (qstricmp(text, "-Infinity") == 0)
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Expects a result in text format, with row and column in range.
QVariant pgDriverValue(const PGresult *result, int row, int column)
{
    const QMetaType type(pgMetaType(PQftype(result, column)));
    // libpq gives an empty string for a NULL field, which would read as 0 in an integer column.
    // The null variant keeps the column's type.
    if (PQgetisnull(result, row, column))
        return QVariant(type, nullptr);
    // The bytes belong to the result and go with it, so each case below converts or copies them.
    const char *val = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(bool(val[0] == 't'));
    case QMetaType::QString:
        return QString::fromUtf8(val, length);
    case QMetaType::LongLong:
        // The sign decides the variant's type: -5 comes back as LongLong, 5 as ULongLong. Code
        // that tests the type must expect both.
        if (val[0] == '-')
            return QByteArray::fromRawData(val, length).toLongLong();
        return QByteArray::fromRawData(val, length).toULongLong();
    case QMetaType::Int:
        return std::atoi(val);
    case QMetaType::Double: {
        const std::optional<double> d = pgReal(val, length);
        // Text that is no number gives an invalid variant, not a 0 that could pass for a real
        // value.
        return d ? QVariant(*d) : QVariant();
    }
    case QMetaType::QDate:
        return QVariant(QDate::fromString(QString::fromLatin1(val, length), Qt::ISODate));
    case QMetaType::QTime:
        return QVariant(QTime::fromString(QString::fromLatin1(val, length), Qt::ISODate));
    case QMetaType::QDateTime:
        return QVariant(QDateTime::fromString(QString::fromLatin1(val, length), Qt::ISODate));
    case QMetaType::QByteArray: {
        size_t n = 0;
        // libpq allocates the decoded bytes, so they are copied and then released with PQfreemem.
        // The length comes from n because the data may contain zero bytes.
        unsigned char *data = PQunescapeBytea(reinterpret_cast<const unsigned char *>(val), &n);
        QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(n));
        PQfreemem(data);
        return bytes;
    }
    // pgMetaType returns no type that ends up here; a type added there needs its own case, or its
    // values come back invalid.
    default:
        return QVariant();
    }
}

} // namespace dbaccess
