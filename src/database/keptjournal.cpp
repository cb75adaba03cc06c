/*
 * Keeps rows in a text journal on disk until they reach the database, along with marks that tell
 * which of them a transaction was writing. Each line after the header carries a short check of its
 * own content, so a damaged line can be told from a good one. Appending adds lines and waits for
 * the disk; parsing reads rows and marks in file order and then settles which rows went in and
 * which are still in flight. Marks name rows by their position, so a rewrite with fewer rows also
 * builds a new mark. The line writers and line readers mirror each other field by field and must
 * change together.
 */
#include "database/keptjournal.h"

#include "platform/database/databasefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>
#include <optional>
#include <unistd.h>

namespace keptjournal {

namespace {

const QByteArray kHeaderLead = QByteArrayLiteral("vorlanta kept rows ");
// New headers carry version 2; headerOf still accepts version 1, whose rows parse treats with more
// doubt.
const QByteArray kHeader = kHeaderLead + "2";
constexpr char kSeparator = '\t';

QByteArray check(const QByteArray &payload)
{
    // Four bytes of the hash make eight hex characters, the width fieldsOf expects before the
    // space.
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(4).toHex();
}

// %XX for the escape character itself, tabs, line ends and every other
// control character; the rest (UTF-8 included) stays readable.
QByteArray escaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative, pass the test for
        // control characters and be escaped. A tab becomes %09 and a percent sign %25.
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
    // The first letter tells valueOf how to read the rest. A null keeps its type name, and one
    // without a type is written as Nint.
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
        // Seventeen significant digits are enough for a double to come back exactly the same.
        return 'F' + QByteArray::number(v.toDouble(), 'g', 17);
    default:
        // Types not listed above, dates among them, are stored as text and come back as strings.
        return 'S' + v.toString().toUtf8();
    }
}

std::optional<QVariant> valueOf(const QByteArray &text)
{
    const QByteArray rest = text.mid(1);
    bool ok = false;
    // Empty text has no tag letter; it is mapped to a zero character and so refused like an
    // unknown tag.
    switch (text.isEmpty() ? '\0' : text.at(0)) {
    case 'N': {
        const QMetaType type = QMetaType::fromName(rest);
        if (!type.isValid())
            return std::nullopt;
        // Builds a null of the named type, so the type survives as well as the null.
        return QVariant(type);
    }
    case 'I': {
        const qlonglong n = rest.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // The original integer width is not stored: 5 comes back as int, 3000000000 as a 64-bit
        // number, and a true as int 1.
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

// A line's fields once its check holds; nullopt with *why set else.
std::optional<QList<QByteArray>> fieldsOf(const QByteArray &line, QString *why)
{
    const qsizetype space = line.indexOf(' ');
    // The check is hex and has no space, so the first space of a good line is at index 8.
    if (space != 8) {
        *why = QStringLiteral("no check");
        return std::nullopt;
    }
    const QByteArray payload = line.mid(space + 1);
    if (check(payload) != line.left(8)) {
        *why = QStringLiteral("check failed");
        return std::nullopt;
    }
    // Splitting comes before decoding; a tab inside a value is still %09 here and cannot pass for
    // a separator.
    QList<QByteArray> fields = payload.split(kSeparator);
    for (QByteArray &f : fields)
        f = QByteArray::fromPercentEncoding(f);
    return fields;
}

std::optional<KeptRow> rowOf(const QList<QByteArray> &fields)
{
    static const QList<QByteArray> kinds{"P", "D", "P!", "D!"};
    // A row needs kind, time, table and column count before its columns can be looked at. The
    // exclamation mark in the kind stands for mayHaveLanded.
    if (fields.size() < 4 || !kinds.contains(fields.at(0)))
        return std::nullopt;
    KeptRow row;
    row.kind = fields.at(0).startsWith('P') ? KeptRow::Kind::Periodic : KeptRow::Kind::Discrete;
    row.mayHaveLanded = fields.at(0).endsWith('!');
    row.sampled = QDateTime::fromString(QString::fromUtf8(fields.at(1)), Qt::ISODateWithMs);
    row.table = QString::fromUtf8(fields.at(2));
    bool ok = false;
    const qsizetype columns = fields.at(3).toLongLong(&ok);
    // All names come first, then all values, so two columns make exactly 4 + 2 * 2 = 8 fields. Any
    // other count refuses the row.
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

// A transaction's mark: which rows, and how to tell they went in.
struct Mark
{
    qsizetype first = 0;
    qsizetype rows = 0;
    KeptBatch evidence;
};

std::optional<Mark> markOf(const QList<QByteArray> &fields)
{
    // The seven fields stand in the order batchLine writes them. A null key is allowed; just a key
    // that cannot be read refuses the mark.
    if (fields.size() != 7 || fields.at(0) != "B")
        return std::nullopt;
    Mark m;
    bool ok1 = false, ok2 = false, ok3 = false;
    m.first = fields.at(1).toLongLong(&ok1);
    m.rows = fields.at(2).toLongLong(&ok2);
    m.evidence.table = QString::fromUtf8(fields.at(3));
    m.evidence.column = QString::fromUtf8(fields.at(4));
    const auto key = valueOf(fields.at(5));
    m.evidence.expected = fields.at(6).toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3 || !key || m.first < 0 || m.rows < 1 || m.evidence.table.isEmpty()
        || m.evidence.column.isEmpty())
        return std::nullopt;
    m.evidence.key = *key;
    return m;
}

// Which of the file's rows went in, and which are in flight, by its marks
// in their order: rows are written oldest first, so a transaction that
// begins past rows of an earlier one means those went in.
void settleMarks(Contents &c, const QList<KeptRow> &rows, const QList<Mark> &marks)
{
    QList<bool> written(rows.size(), false);
    std::optional<Mark> open;
    for (const Mark &m : marks) {
        // A later mark proves just the rows before its own start. After 0 to 2, a mark starting at
        // 3 settles all three as written; a mark starting at 0 again is a repeat and settles none.
        // The bound by rows.size() covers marks that reach past the rows read.
        if (open)
            for (qsizetype i = open->first; i < std::min({open->first + open->rows, m.first, rows.size()}); ++i)
                written[i] = true;
        open = m;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (written[i]) {
            ++c.written;
            continue;
        }
        KeptRow row = rows[i];
        // The last mark has no successor to prove it, so its rows stay in flight.
        row.inFlight = open && i >= open->first && i < open->first + open->rows;
        c.rows << row;
    }
    // The evidence is passed on just when a kept row needs it; a mark that covers no row read is
    // dropped.
    if (open && std::any_of(c.rows.cbegin(), c.rows.cend(), [](const KeptRow &r) { return r.inFlight; }))
        c.inFlight = open->evidence;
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
    // Flushing hands the bytes to the system; this call waits until they are on the disk, so
    // success also holds after a power cut.
    if (::fdatasync(f.handle()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QByteArray lineOf(QList<QByteArray> fields)
{
    // Escaping before joining leaves raw tabs as separators alone, and the check then covers the
    // escaped text, just as fieldsOf tests it before decoding.
    for (QByteArray &f : fields)
        f = escaped(f);
    const QByteArray payload = fields.join(kSeparator);
    return check(payload) + ' ' + payload + '\n';
}

} // namespace

QByteArray headerLine(qint64 dropped)
{
    return kHeader + " dropped=" + QByteArray::number(dropped) + '\n';
}

QByteArray rowLine(const KeptRow &row)
{
    // One column named A with the value 5 gives the kind, the time, the table, 1, A and I5.
    QByteArray kind = row.kind == KeptRow::Kind::Periodic ? "P" : "D";
    if (row.mayHaveLanded)
        kind += '!';
    QList<QByteArray> fields{kind,
                             row.sampled.toString(Qt::ISODateWithMs).toUtf8(), row.table.toUtf8(),
                             QByteArray::number(row.columns.size())};
    for (const QString &c : row.columns)
        fields << c.toUtf8();
    // A row whose values do not match its columns cannot be written; kept
    // as it is, it would make the whole file unreadable.
    for (qsizetype i = 0; i < row.columns.size(); ++i)
        fields << valueText(row.values.value(i));
    return lineOf(fields);
}

// The first row is counted from 0 among the journal's rows, without the header or other marks.
QByteArray batchLine(qsizetype first, qsizetype rows, const KeptBatch &evidence)
{
    return lineOf({"B", QByteArray::number(first), QByteArray::number(rows), evidence.table.toUtf8(),
                   evidence.column.toUtf8(), valueText(evidence.key), QByteArray::number(evidence.expected)});
}

namespace {

// The header line: its version, or nullopt when the file is none of ours
// (c.damage set) or was cut short while it was made (c.torn set).
std::optional<int> headerOf(const QByteArray &bytes, Contents &c)
{
    const qsizetype headerEnd = bytes.indexOf('\n');
    if (headerEnd < 0) {
        // Cut short while it was made: nothing in it yet.
        const QByteArray lead = kHeader + " dropped=";
        // A beginning that agrees with the expected header as far as it goes is a header cut
        // short, not a foreign file. Either way no version is returned and parse stops with no
        // rows.
        if (lead.startsWith(bytes.left(lead.size())))
            c.torn = true;
        else
            c.damage = QStringLiteral("line 1 is not the header of a journal of kept rows");
        return std::nullopt;
    }
    static const QRegularExpression header(QStringLiteral("^vorlanta kept rows ([12]) dropped=(\\d{1,18})$"));
    const auto m = header.match(QString::fromLatin1(bytes.left(headerEnd)));
    if (!m.hasMatch()) {
        c.damage = QStringLiteral("line 1 is not the header of a journal of kept rows");
        return std::nullopt;
    }
    c.dropped = m.captured(2).toLongLong();
    // From here goodBytes marks the end of the last good line, starting with the header.
    c.goodBytes = headerEnd + 1;
    return m.captured(1).toInt();
}

} // namespace

Contents parse(const QByteArray &bytes)
{
    Contents c;
    if (bytes.isEmpty())
        return c;
    const auto version = headerOf(bytes, c);
    if (!version)
        return c;
    // A file from before the marks says nothing of what went in.
    const bool unmarked = *version == 1;
    QList<KeptRow> rows;
    QList<Mark> marks;
    // A bad line costs only itself when good ones follow it; at the end it
    // is the line a power cut tore.
    QList<BadLine> bad;
    qsizetype at = c.goodBytes;
    for (int number = 2; at < bytes.size(); ++number) {
        const qsizetype end = bytes.indexOf('\n', at);
        // A last line without its line end counts as torn and is not read, even if its text looks
        // whole.
        if (end < 0) {
            c.torn = true;
            break;
        }
        const QByteArray line = bytes.mid(at, end - at);
        at = end + 1;
        QString why;
        const auto fields = fieldsOf(line, &why);
        std::optional<KeptRow> row;
        std::optional<Mark> mark;
        if (fields) {
            row = rowOf(*fields);
            // Marks are looked for just where no row was found and the version knows them; in a
            // version 1 file such a line is bad.
            mark = row || unmarked ? std::nullopt : markOf(*fields);
            why = QStringLiteral("not a row");
        }
        if (!row && !mark) {
            bad << BadLine{number, why, line};
            continue;
        }
        c.badLines << bad;
        bad.clear();
        if (row) {
            // In a version 1 file each row may already be in the database, so each is flagged.
            row->mayHaveLanded = row->mayHaveLanded || unmarked;
            rows << *row;
        } else {
            marks << *mark;
        }
        c.goodBytes = at;
    }
    if (!bad.isEmpty())
        c.torn = true;
    c.marked = !marks.isEmpty();
    // Has to wait for the whole file, since a later mark decides about the rows of an earlier one.
    settleMarks(c, rows, marks);
    return c;
}

namespace {

bool appendBytes(const QString &path, const QByteArray &lines, QString *error)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = systemError(f);
        return false;
    }
    // The old size serves twice: 0 means the header must go first, in the same write, and after a
    // failure the file is cut back to it.
    const qint64 before = f.size();
    const QByteArray bytes = (before == 0 ? headerLine(0) : QByteArray()) + lines;
    if (writeDurably(f, bytes, error))
        return true;
    // No torn line left for the next append to follow.
    f.resize(before);
    return false;
}

} // namespace

bool append(const QString &path, const KeptRow &row, QString *error)
{
    return appendBytes(path, rowLine(row), error);
}

bool appendMark(const QString &path, const QByteArray &line, QString *error)
{
    // Takes a finished line, as batchLine builds it, with its check and line end in place.
    return appendBytes(path, line, error);
}

bool create(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    // NewOnly refuses an existing file, so nothing is overwritten. The bytes must bring their own
    // header, and the folder must exist.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = systemError(f);
        return false;
    }
    return writeDurably(f, bytes, error);
}

bool rewrite(const QString &path, const QList<KeptRow> &rows, qint64 dropped, QString *error,
             const std::optional<KeptBatch> &inFlight)
{
    QDir().mkpath(QFileInfo(path).path());
    // The old journal stays untouched until the new content is complete and on the disk under this
    // other name.
    const QString temporary = path + QStringLiteral(".new");
    QByteArray bytes = headerLine(dropped);
    qsizetype first = -1;
    qsizetype flying = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        bytes += rowLine(rows[i]);
        // Positions are counted anew: if rows 3 and 4 were in flight and the three before them are
        // gone, the new mark starts at 0 with 2 rows. A start and a count can describe just one
        // unbroken run, so rows in flight must be neighbours.
        if (rows[i].inFlight) {
            if (first < 0)
                first = i;
            ++flying;
        }
    }
    if (inFlight && flying > 0)
        bytes += batchLine(first, flying, *inFlight);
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
        // The inner block has closed the temporary file by now. A failed replacement throws, and
        // the temporary file is then removed.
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
    // A file that is already gone counts as removed.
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
    // Reading can fail midway and still return bytes, so the error state is checked afterwards; on
    // failure the output may hold just a part and must not be parsed.
    if (f.error() != QFile::NoError) {
        *error = systemError(f);
        return false;
    }
    return true;
}

} // namespace keptjournal
