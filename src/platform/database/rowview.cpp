// The rows a read hands its sink: a RowView over a SQLite statement, a
// batch libpq read, or a row the driver read, with typed access that makes
// no QVariant where the caller does not ask for one.

#include "platform/database/session.h"

#include "platform/database/pgcalls.h"
#include "platform/database/sqlitecalls.h"

#include <charconv>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace dbaccess {

namespace {

// The statement's column as a value: one call that takes the connection's
// lock instead of one per question asked of the column. The value is only
// read here, on the connection's own thread, before the next step.
sqlite3_value *sqliteColumn(sqlite3_stmt *stmt, int i)
{
    return sqlite3_column_value(stmt, i);
}

} // namespace

// One batch of rows libpq read for Session::queryRows, with what each
// column holds.
struct PgRows
{
    // Stamp: a timestamp without zone, whose text is the wall time as
    // stored ("yyyy-MM-dd hh:mm:ss[.ffffff]" in the ISO style the driver
    // sets).
    enum class Column { Integer, Real, Text, Stamp, Other };
    static constexpr Oid TimestampOid = 1114;
    // Borrowed: nothing here clears the result, so it has to outlive this object and every view
    // that utf8() takes from it.
    const PGresult *result = nullptr;
    std::vector<Column> columns;
    // text() of each column, made from its UTF-8 when asked.
    mutable std::vector<QString> texts;

    // Sorts the columns by type once per batch, so that reading a field is a look at `columns`
    // instead of a type lookup per row.
    explicit PgRows(const PGresult *r) : result(r)
    {
        const int n = PQnfields(r);
        columns.reserve(size_t(n));
        texts.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            switch (pgMetaType(PQftype(r, i))) {
            case QMetaType::Int:
            case QMetaType::LongLong:
                columns.push_back(Column::Integer);
                break;
            case QMetaType::Double:
                columns.push_back(Column::Real);
                break;
            case QMetaType::QString:
                columns.push_back(Column::Text);
                break;
            default:
                // Timestamps stand apart from Other so that RowView::utf8() can hand out their
                // bytes, while text() turns them down.
                columns.push_back(PQftype(r, i) == TimestampOid ? Column::Stamp : Column::Other);
                break;
            }
        }
    }
    // libpq gives an empty string for a NULL too, so only isNull() tells the two apart.
    const char *text(int row, int i) const { return PQgetvalue(result, row, i); }
    int length(int row, int i) const { return PQgetlength(result, row, i); }
    bool isNull(int row, int i) const { return PQgetisnull(result, row, i) != 0; }
    std::optional<qint64> integer(int row, int i) const
    {
        if (columns[size_t(i)] != Column::Integer || isNull(row, i))
            return std::nullopt;
        const char *t = text(row, i);
        const int n = length(row, i);
        qint64 v = 0;
        // The whole field has to be one number within 64 bits: "42" gives 42, "4.5" stops at the
        // point and gives nullopt, and "9223372036854775808" is out of range and gives nullopt as
        // well.
        const auto r = std::from_chars(t, t + n, v);
        if (r.ec != std::errc() || r.ptr != t + n)
            return std::nullopt;
        return v;
    }
    std::optional<double> number(int row, int i) const
    {
        switch (columns[size_t(i)]) {
        case Column::Integer: {
            const std::optional<qint64> v = integer(row, i);
            // integer() answers nullopt both for a NULL and for a value out of range, hence the
            // second look at isNull() below. For example, 18446744073709551615 fails there and is
            // read by pgReal as a double.
            if (v)
                return double(*v);
            // Beyond a signed 64-bit integer (an unsigned type's value).
            return isNull(row, i) ? std::nullopt : pgReal(text(row, i), length(row, i));
        }
        case Column::Real:
            return isNull(row, i) ? std::nullopt : pgReal(text(row, i), length(row, i));
        default:
            return std::nullopt;
        }
    }
};

sqlite3_value *RowView::sqliteValue(int i) const
{
    return m_args ? m_args[i] : sqliteColumn(m_stmt, i);
}

// The row has one of three sources, tried in turn: SQLite, the libpq batch, then the driver's row.
// The last is used without a check, so it must be set when the other two are not.
bool RowView::isNull(int i) const
{
    if (onSqlite())
        return sqlite3_value_type(sqliteValue(i)) == SQLITE_NULL;
    if (m_pg)
        return m_pg->isNull(m_pgRow, i);
    return m_row->at(i).isNull();
}

std::optional<double> RowView::number(int i) const
{
    if (onSqlite()) {
        sqlite3_value *v = sqliteValue(i);
        // The type is asked before the value because SQLite's getters convert: a text "12" would
        // read as 12.0, where here it is no number.
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            // Beyond 2^53 a double cannot hold every integer: 9007199254740993 becomes
            // 9007199254740992. Callers that need it exact use integer() or whole().
            return double(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return sqlite3_value_double(v);
        default:
            return std::nullopt;
        }
    }
    if (m_pg)
        return m_pg->number(m_pgRow, i);
    return DriverNumber(m_row->at(i));
}

std::optional<double> DriverNumber(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    // The exact type is matched first because each cast below is valid only for the type the
    // variant really holds. Digits held as a string are not parsed.
    switch (v.typeId()) {
    case QMetaType::Double:
        return *static_cast<const double *>(v.constData());
    case QMetaType::LongLong:
        return double(*static_cast<const qlonglong *>(v.constData()));
    case QMetaType::Int:
        return double(*static_cast<const int *>(v.constData()));
    default:
        return std::nullopt;
    }
}

std::optional<qint64> RowView::integer(int i) const
{
    if (onSqlite()) {
        sqlite3_value *v = sqliteValue(i);
        // Goes by how the value is stored, so a real 3.0 is not taken as the integer 3.
        if (sqlite3_value_type(v) != SQLITE_INTEGER)
            return std::nullopt;
        return qint64(sqlite3_value_int64(v));
    }
    if (m_pg)
        return m_pg->integer(m_pgRow, i);
    const QVariant &v = m_row->at(i);
    if (v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return qint64(*static_cast<const qlonglong *>(v.constData()));
    case QMetaType::Int:
        return qint64(*static_cast<const int *>(v.constData()));
    default:
        return std::nullopt;
    }
}

// Keeps apart what integer() folds into one nullopt: a NULL and a value that is no 64-bit integer.
// `value` is written only when Integer is returned and is otherwise left as it was.
RowView::Whole RowView::whole(int i, qint64 &value) const
{
    if (onSqlite()) {
        sqlite3_value *v = sqliteValue(i);
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return Whole::Null;
        case SQLITE_INTEGER:
            value = sqlite3_value_int64(v);
            return Whole::Integer;
        default:
            return Whole::Other;
        }
    }
    if (m_pg) {
        if (m_pg->isNull(m_pgRow, i))
            return Whole::Null;
        const std::optional<qint64> v = m_pg->integer(m_pgRow, i);
        if (!v)
            return Whole::Other;
        value = *v;
        return Whole::Integer;
    }
    if (m_row->at(i).isNull())
        return Whole::Null;
    const std::optional<qint64> v = integer(i);
    if (!v)
        return Whole::Other;
    value = *v;
    return Whole::Integer;
}

// A null view means the column has no UTF-8 to lend: a NULL, another type, or a row the driver
// read. An empty text comes back as a view of size 0 that is not null, so callers must test
// isNull() rather than the size.
QByteArrayView RowView::utf8(int i) const
{
    if (m_pg) {
        const PgRows::Column kind = m_pg->columns[size_t(i)];
        if ((kind != PgRows::Column::Text && kind != PgRows::Column::Stamp) || m_pg->isNull(m_pgRow, i))
            return QByteArrayView();
        return QByteArrayView(m_pg->text(m_pgRow, i), m_pg->length(m_pgRow, i));
    }
    if (!onSqlite())
        return QByteArrayView();
    sqlite3_value *v = sqliteValue(i);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return QByteArrayView();
    // The text is asked for before its size: this call may convert the value to UTF-8, and the
    // size has to be that of the converted bytes.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const qsizetype n = sqlite3_value_bytes(v);
    return bytes ? QByteArrayView(bytes, n) : QByteArrayView("", 0);
}

QStringView RowView::text(int i) const
{
    if (onSqlite()) {
        sqlite3_value *v = sqliteValue(i);
        if (sqlite3_value_type(v) != SQLITE_TEXT)
            return QStringView();
        const auto *chars = static_cast<const char16_t *>(sqlite3_value_text16(v));
        // The size comes in bytes and the view counts UTF-16 units: "abc" is 6 bytes, so 3.
        const qsizetype n = sqlite3_value_bytes16(v) / qsizetype(sizeof(char16_t));
        return chars ? QStringView(chars, n) : QStringView(u"", 0);
    }
    if (m_pg) {
        if (m_pg->columns[size_t(i)] != PgRows::Column::Text || m_pg->isNull(m_pgRow, i))
            return QStringView();
        // The view returned points into this column's slot, which the next call for the same
        // column overwrites, whatever the row. Views of different columns can be held side by
        // side.
        QString &text = m_pg->texts[size_t(i)];
        text = QString::fromUtf8(m_pg->text(m_pgRow, i), m_pg->length(m_pgRow, i));
        return text.isNull() ? QStringView(u"", 0) : QStringView(text);
    }
    const QVariant &v = m_row->at(i);
    if (v.typeId() != QMetaType::QString || v.isNull())
        return QStringView();
    return QStringView(*static_cast<const QString *>(v.constData()));
}

QVariant RowView::value(int i) const
{
    if (m_pg)
        return pgDriverValue(m_pg->result, m_pgRow, i);
    if (!onSqlite())
        return m_row->at(i);
    // As the SQLite driver of Qt converts a column.
    sqlite3_value *v = sqliteValue(i);
    switch (sqlite3_value_type(v)) {
    case SQLITE_BLOB:
        // The bytes are copied, so the value outlives the statement's next step, unlike the views
        // of utf8() and text().
        return QByteArray(static_cast<const char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_NULL:
        // The null variant still has the string type, so a check of typeId() alone would take it
        // for text.
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QString(reinterpret_cast<const QChar *>(sqlite3_value_text16(v)),
                       sqlite3_value_bytes16(v) / qsizetype(sizeof(QChar)));
    }
}

// One RowView is moved from row to row, over column kinds worked out once for the batch. The sink
// must not keep it, nor views taken from it, past its call. An empty batch never calls the sink,
// and the batch stays the caller's to clear.
void Session::sinkBatch(const PGresult *batch, const std::function<void(const RowView &)> &sink)
{
    const PgRows rows(batch);
    RowView row;
    row.m_pg = &rows;
    row.m_size = PQnfields(batch);
    const int n = PQntuples(batch);
    for (int r = 0; r < n; ++r) {
        row.m_pgRow = r;
        sink(row);
    }
}

} // namespace dbaccess
