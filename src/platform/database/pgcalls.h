#pragma once
// libpq's own calls beside Qt's PostgreSQL driver, for the long reads where
// the driver's one result per row and one value object per column cost more
// than the server's work: the connection's handle, a statement with its
// values bound as parameters (never pasted), read in batches through a
// cursor, and failures worded as the driver words them, so callers see the
// same rows and errors either way.

#include <QByteArray>
#include <QSqlError>
#include <QVariant>
#include <optional>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
class QSqlDatabase;

namespace dbaccess {

// The open connection's handle; null when the driver is not PostgreSQL's.
PGconn *libpqConnection(const QSqlDatabase &db);

// A statement as libpq runs it: the text with the driver's positional
// placeholders ('?') numbered ($1, $2, ...) as the driver numbers them
// (outside quotes), and each value as the parameter's text.
struct PgStatement
{
    QByteArray sql;
    std::vector<QByteArray> values;
    std::vector<char> isNull;
};

// nullopt when the statement is one to leave to the driver: not a plain
// read (SELECT, WITH or VALUES first), text this numbering could misread
// (comments, escapes, dollar quotes), as many placeholders as values or a
// value of a type without a text form here.
std::optional<PgStatement> pgReadStatement(const QString &sql, const QVariantList &binds);

// The value of a bind as the parameter's text, as the driver writes it
// (isNull set for a NULL); false for a type left to the driver.
bool pgParameterText(const QVariant &v, QByteArray &text, bool &isNull);

// A failure of `conn` (and its result, when there is one) as the driver
// reports it: the server's message with its SQLSTATE, a connection error
// when the connection is gone.
QSqlError pgError(PGconn *conn, const PGresult *result, const char *what);

// The type of value the driver gives for a column of the server's type
// `oid` (a QMetaType id; text for any type it does not know).
int pgMetaType(unsigned int oid);
// A real number's text as the server writes it (NaN and the infinities
// included); nullopt for anything else.
std::optional<double> pgReal(const char *text, int length);

// The value of a result column as Qt's PostgreSQL driver hands it out.
QVariant pgDriverValue(const PGresult *result, int row, int column);

} // namespace dbaccess
