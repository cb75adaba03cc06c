#pragma once
// The journal of kept rows: every row kept while the database does not
// answer is also appended to a file in the data folder, flushed to the disk
// as it is kept, so a kill or a power cut during an outage loses none of
// them. The next start reads the file back before any new row is written.
//
// The file is text, one line a row or a mark after a header line:
//
//   vorlanta kept rows 2 dropped=<rows dropped at the bound so far>
//   <8 hex digits> P<TAB><sample time><TAB><table><TAB><column count><TAB><columns...><TAB><values...>
//   <8 hex digits> B<TAB><first row><TAB><rows><TAB><table><TAB><column><TAB><key><TAB><expected count>
//
// The hex digits are a check of the rest of the line. Fields are escaped
// (%XX for "%", control characters and tabs) so no value can break a line;
// values carry their type ("I" integer, "F" number, "S" text, "N<type>" a
// null of that type), so a row read back binds as it was kept. A row is "P"
// (periodic) or "D" (on/off), "P!" or "D!" when the statement that failed
// to write it may have gone in all the same (a server's answer lost).
//
// A mark ("B") counts the file's rows from 0. It is written, on the disk,
// just before a transaction of kept rows is committed: those rows may be in
// the tables from then on, and the count of rows in `table` whose `column`
// equals `key` tells whether they are (KeptBatch). Rows of a mark followed
// by a mark for later rows went in (rows are written oldest first); the
// rows of the last mark are in flight: flagged, with the evidence returned,
// to be settled before any row is written. Every other row was never
// written: no row is looked for in the tables by its likeness to another.
//
// A power cut can leave the last line torn (cut short, or a block of
// garbage): a bad last line is left out. A bad line with good lines after
// it costs only itself: it is returned apart, for the caller to keep aside.
// A header that is not ours is damage: the caller sets the file aside.
// Version 1 files (from before the marks) flag every row "may have gone in".
//
// A whole rewrite (after some rows went in, or when the file has grown to
// twice the bound) goes to a temporary file beside it that replaces the
// journal only once it is on the disk.

#include "database/databasestate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace keptjournal {

QByteArray headerLine(qint64 dropped);
QByteArray rowLine(const KeptRow &row);
// The mark of a transaction about to be committed.
QByteArray batchLine(qsizetype first, qsizetype rows, const KeptBatch &evidence);

struct BadLine
{
    int number = 0; // 1 is the header
    QString why;
    QByteArray bytes; // without its line end
};

struct Contents
{
    // The rows still to write, oldest first; those in flight flagged.
    QList<KeptRow> rows;
    std::optional<KeptBatch> inFlight;
    // Rows of the file that went in (marks say so): left out of rows.
    qsizetype written = 0;
    // The file holds marks or rows that went in: rewrite it before
    // appending (the marks count rows by their place in it).
    bool marked = false;
    // Rows the bound had dropped when the file was last written whole.
    qint64 dropped = 0;
    // A torn last line was left out (its length is not in goodBytes).
    bool torn = false;
    qsizetype goodBytes = 0;
    // Bad lines with good ones after them, left out.
    QList<BadLine> badLines;
    // Empty when the file is a journal; else why it is not.
    QString damage;
};

Contents parse(const QByteArray &bytes);

// File work; each returns false with *error set on failure and never raises.
// Appends one row (the header first when the file is new or empty).
bool append(const QString &path, const KeptRow &row, QString *error);
// Appends a mark line.
bool appendMark(const QString &path, const QByteArray &line, QString *error);
// Replaces the file with exactly these rows (and the mark of those flagged
// in flight, with this evidence).
bool rewrite(const QString &path, const QList<KeptRow> &rows, qint64 dropped, QString *error,
             const std::optional<KeptBatch> &inFlight = std::nullopt);
// Writes bytes to a new file (for lines kept aside).
bool create(const QString &path, const QByteArray &bytes, QString *error);
// Deletes the file; a missing one is no failure.
bool remove(const QString &path, QString *error);
// Reads the file; false with *error when it exists and cannot be read.
bool read(const QString &path, QByteArray *bytes, QString *error);

} // namespace keptjournal
