#pragma once
// The journal of kept rows: every row kept while the database does not
// answer is also appended to a file in the data folder, flushed to the disk
// as it is kept, so a kill or a power cut during an outage loses none of
// them. The next start reads the file back before any new row is written.
//
// The file is text, one line a row after a header line:
//
//   vorlanta kept rows 1 dropped=<rows dropped at the bound so far>
//   <8 hex digits> P<TAB><sample time><TAB><table><TAB><column count><TAB><columns...><TAB><values...>
//
// The hex digits are a check of the rest of the line. Fields are escaped
// (%XX for "%", control characters and tabs) so no value can break a line;
// values carry their type ("I" integer, "F" number, "S" text, "N<type>" a
// null of that type), so a row read back binds as it was kept.
//
// A power cut can leave the last line torn (cut short, or a block of
// garbage): a bad last line is left out. A bad line with good lines after it,
// or a header that is not ours, is damage: the caller sets the file aside.
//
// A whole rewrite (after some rows went in, or when the file has grown to
// twice the bound) goes to a temporary file beside it that replaces the
// journal only once it is on the disk.

#include "database/databasestate.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace keptjournal {

QByteArray headerLine(qint64 dropped);
QByteArray rowLine(const KeptRow &row);

struct Contents
{
    QList<KeptRow> rows;
    // Rows the bound had dropped when the file was last written whole.
    qint64 dropped = 0;
    // A torn last line was left out (its length is not in goodBytes).
    bool torn = false;
    qsizetype goodBytes = 0;
    // Empty when the file is sound; else what is wrong and on which line.
    QString damage;
};

Contents parse(const QByteArray &bytes);

// File work; each returns false with *error set on failure and never raises.
// Appends one row (the header first when the file is new or empty).
bool append(const QString &path, const KeptRow &row, QString *error);
// Replaces the file with exactly these rows.
bool rewrite(const QString &path, const QList<KeptRow> &rows, qint64 dropped, QString *error);
// Deletes the file; a missing one is no failure.
bool remove(const QString &path, QString *error);
// Reads the file; false with *error when it exists and cannot be read.
bool read(const QString &path, QByteArray *bytes, QString *error);

} // namespace keptjournal
