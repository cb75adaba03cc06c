#include "database/keptjournal.h"

#include "platform/database/databasefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>

namespace keptjournal {

namespace {

const QByteArray kHeader = QByteArrayLiteral("vorlanta kept rows 1");
constexpr char kSeparator = '\t';

QByteArray check(const QByteArray &payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(4).toHex();
}

// %XX for the escape character itself, tabs, line ends and every other
// control character; the rest (UTF-8 included) stays readable.
QByteArray escaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray valueText(const QVariant &v)
{
    if (v.isNull())
        return 'N' + QByteArray(v.metaType().name() ? v.metaType().name() : "int");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return 'I' + QByteArray::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return 'F' + QByteArray::number(v.toDouble(), 'g', 17);
    default:
        return 'S' + v.toString().toUtf8();
    }
}

std::optional<QVariant> valueOf(const QByteArray &text)
{
    const QByteArray rest = text.mid(1);
    bool ok = false;
    switch (text.isEmpty() ? '\0' : text.at(0)) {
    case 'N': {
        const QMetaType type = QMetaType::fromName(rest);
        if (!type.isValid())
            return std::nullopt;
        return QVariant(type);
    }
    case 'I': {
        const qlonglong n = rest.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return QVariant(int(n));
        return QVariant(n);
    }
    case 'F': {
        const double d = rest.toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    case 'S':
        return QVariant(QString::fromUtf8(rest));
    default:
        return std::nullopt;
    }
}

// One row line without its line end; nullopt with *why set when it is not one.
std::optional<KeptRow> rowOf(const QByteArray &line, QString *why)
{
    const qsizetype space = line.indexOf(' ');
    if (space != 8) {
        *why = QStringLiteral("no check");
        return std::nullopt;
    }
    const QByteArray payload = line.mid(space + 1);
    if (check(payload) != line.left(8)) {
        *why = QStringLiteral("check failed");
        return std::nullopt;
    }
    QList<QByteArray> fields = payload.split(kSeparator);
    for (QByteArray &f : fields)
        f = QByteArray::fromPercentEncoding(f);
    *why = QStringLiteral("not a row");
    if (fields.size() < 4 || (fields.at(0) != "P" && fields.at(0) != "D"))
        return std::nullopt;
    KeptRow row;
    row.kind = fields.at(0) == "P" ? KeptRow::Kind::Periodic : KeptRow::Kind::Discrete;
    row.sampled = QDateTime::fromString(QString::fromUtf8(fields.at(1)), Qt::ISODateWithMs);
    row.table = QString::fromUtf8(fields.at(2));
    bool ok = false;
    const qsizetype columns = fields.at(3).toLongLong(&ok);
    if (!ok || !row.sampled.isValid() || row.table.isEmpty() || columns < 1 || fields.size() != 4 + 2 * columns)
        return std::nullopt;
    for (qsizetype i = 0; i < columns; ++i)
        row.columns << QString::fromUtf8(fields.at(4 + i));
    for (qsizetype i = 0; i < columns; ++i) {
        const auto v = valueOf(fields.at(4 + columns + i));
        if (!v)
            return std::nullopt;
        row.values << *v;
    }
    return row;
}

QString systemError(const QFile &f)
{
    return f.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : f.errorString();
}

// Writes all of bytes and puts them on the disk (a full disk shows here:
// a short write, a failed flush or sync).
bool writeDurably(QFile &f, const QByteArray &bytes, QString *error)
{
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        *error = systemError(f);
        return false;
    }
    if (::fdatasync(f.handle()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

QByteArray headerLine(qint64 dropped)
{
    return kHeader + " dropped=" + QByteArray::number(dropped) + '\n';
}

QByteArray rowLine(const KeptRow &row)
{
    QList<QByteArray> fields{row.kind == KeptRow::Kind::Periodic ? "P" : "D",
                             row.sampled.toString(Qt::ISODateWithMs).toUtf8(), row.table.toUtf8(),
                             QByteArray::number(row.columns.size())};
    for (const QString &c : row.columns)
        fields << c.toUtf8();
    // A row whose values do not match its columns cannot be written; kept
    // as it is, it would make the whole file unreadable.
    for (qsizetype i = 0; i < row.columns.size(); ++i)
        fields << valueText(row.values.value(i));
    for (QByteArray &f : fields)
        f = escaped(f);
    const QByteArray payload = fields.join(kSeparator);
    return check(payload) + ' ' + payload + '\n';
}

Contents parse(const QByteArray &bytes)
{
    Contents c;
    if (bytes.isEmpty())
        return c;
    const qsizetype headerEnd = bytes.indexOf('\n');
    if (headerEnd < 0) {
        // Cut short while it was made: nothing in it yet.
        const QByteArray lead = kHeader + " dropped=";
        if (lead.startsWith(bytes.left(lead.size())))
            c.torn = true;
        else
            c.damage = QStringLiteral("line 1 is not the header of a journal of kept rows");
        return c;
    }
    static const QRegularExpression header(QStringLiteral("^vorlanta kept rows 1 dropped=(\\d{1,18})$"));
    const auto m = header.match(QString::fromLatin1(bytes.left(headerEnd)));
    if (!m.hasMatch()) {
        c.damage = QStringLiteral("line 1 is not the header of a journal of kept rows");
        return c;
    }
    c.dropped = m.captured(1).toLongLong();
    c.goodBytes = headerEnd + 1;
    // A bad line is damage only when good ones follow it; at the end it is
    // the line a power cut tore.
    std::optional<QString> bad;
    qsizetype at = headerEnd + 1;
    for (int number = 2; at < bytes.size(); ++number) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            c.torn = true;
            break;
        }
        QString why;
        const auto row = rowOf(bytes.mid(at, end - at), &why);
        at = end + 1;
        if (!row) {
            if (!bad)
                bad = QStringLiteral("line %1: %2").arg(number).arg(why);
            continue;
        }
        if (bad) {
            c.damage = *bad;
            c.rows.clear();
            return c;
        }
        c.rows << *row;
        c.goodBytes = at;
    }
    if (bad)
        c.torn = true;
    return c;
}

bool append(const QString &path, const KeptRow &row, QString *error)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = systemError(f);
        return false;
    }
    const qint64 before = f.size();
    const QByteArray bytes = (before == 0 ? headerLine(0) : QByteArray()) + rowLine(row);
    if (writeDurably(f, bytes, error))
        return true;
    // No torn line left for the next append to follow.
    f.resize(before);
    return false;
}

bool rewrite(const QString &path, const QList<KeptRow> &rows, qint64 dropped, QString *error)
{
    QDir().mkpath(QFileInfo(path).path());
    const QString temporary = path + QStringLiteral(".new");
    QByteArray bytes = headerLine(dropped);
    for (const KeptRow &row : rows)
        bytes += rowLine(row);
    {
        QFile f(temporary);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            *error = systemError(f);
            return false;
        }
        if (!writeDurably(f, bytes, error)) {
            f.close();
            QFile::remove(temporary);
            return false;
        }
    }
    try {
        dbaccess::files::replaceFile(temporary, path);
        return true;
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        QFile::remove(temporary);
        return false;
    }
}

bool remove(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.exists() || f.remove())
        return true;
    *error = systemError(f);
    return false;
}

bool read(const QString &path, QByteArray *bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = systemError(f);
        return false;
    }
    *bytes = f.readAll();
    if (f.error() != QFile::NoError) {
        *error = systemError(f);
        return false;
    }
    return true;
}

} // namespace keptjournal
