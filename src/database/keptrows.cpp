#include "database/keptrows.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/keptjournal.h"
#include "database/rowsinturn.h"
#include "database/sensortables.h"
#include "database/sensortablerepair.h"
#include "platform/database/errorkind.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <algorithm>
#include <stdexcept>

using dbaccess::Catalog;
using dbaccess::Session;
using namespace vorlanta::db;

namespace {

// Rows per transaction: a day of kept rows goes in within a few short
// steps, none of which holds the loop long.
constexpr qsizetype BatchRows = 240;

dbaccess::Provider providerOf(const PluginContext &ctx)
{
    return ctx.settings.UseSQL ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite;
}

// The stored spellings of a row's table and columns, looked up once per
// write of the kept rows.
struct Target
{
    QString table;
    QStringList columns;
};

class Targets
{
public:
    explicit Targets(Session &s) : m_session(s) {}
    const Target &of(const KeptRow &row)
    {
        const QString key = row.table + QChar(0) + row.columns.join(QChar(0));
        auto it = m_known.find(key);
        if (it == m_known.end()) {
            Catalog c(m_session);
            Target t;
            t.table = c.resolveTable(row.table);
            t.columns = ResolveColumns(c.columns(t.table), row.columns);
            it = m_known.insert(key, t);
        }
        return *it;
    }
    void forget() { m_known.clear(); }

private:
    Session &m_session;
    QHash<QString, Target> m_known;
};

// A row whose own statement may have gone in before its answer was lost is
// there: the sensor table's row of that sample time, the on/off row of that
// time and value. Only such a row is looked for this way.
bool alreadyStored(Session &s, const Target &t, const KeptRow &row)
{
    const dbaccess::Dialect &d = s.dialect();
    QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(d.quote(t.table), d.quote(t.columns.at(0)));
    QVariantList binds{row.values.at(0)};
    if (row.kind == KeptRow::Kind::Discrete) {
        sql += QStringLiteral(" AND %1 = ?").arg(d.quote(t.columns.at(1)));
        binds << row.values.at(1);
    }
    const auto n = s.scalar(sql, binds);
    return n && n->toLongLong() > 0;
}

qint64 rowsAt(Session &s, const QString &table, const QString &column, const QVariant &key)
{
    const dbaccess::Dialect &d = s.dialect();
    const auto n = s.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(d.quote(table), d.quote(column)),
                            {key});
    return n ? n->toLongLong() : 0;
}

// Inside the transaction, after its inserts: what its table holds at the
// last inserted row's sample time once it is in.
KeptBatch evidenceOf(Session &s, const Target &t, const KeptRow &row)
{
    return KeptBatch{t.table, t.columns.at(0), row.values.at(0), rowsAt(s, t.table, t.columns.at(0), row.values.at(0))};
}

QString journalPath(PluginContext &ctx)
{
    return QDir(DataFolder(ctx)).filePath(KeptRowJournalName);
}

// The mark before a commit of kept rows could not be put on the disk: the
// commit does not go ahead (a kill after it would leave the rows unmarked
// in the journal, and the next start would write them a second time).
class MarkNotWritten : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Just before a commit: the journal says the first n kept rows may be in
// from now on, and how to tell. A journal that lacks rows is written whole
// with the mark. Should that fail too, MarkNotWritten is thrown: the
// transaction is rolled back and the rows stay kept for the next attempt
// (said once, and once more when a mark goes on the disk again).
void markBegun(PluginContext &ctx, qsizetype n, const KeptBatch &evidence)
{
    KeptRows &kept = ctx.database.Kept;
    const QString path = journalPath(ctx);
    QString error;
    const qsizetype first = kept.journalLines - kept.rows.size();
    bool ok = !kept.journalBehind && first >= 0
              && keptjournal::appendMark(path, keptjournal::batchLine(first, n, evidence), &error);
    if (!ok) {
        for (qsizetype i = 0; i < n; ++i)
            kept.rows[i].inFlight = true;
        ok = keptjournal::rewrite(path, kept.rows, kept.dropped, &error, evidence);
        for (qsizetype i = 0; i < n; ++i)
            kept.rows[i].inFlight = false;
        if (ok) {
            kept.journalLines = kept.rows.size();
            kept.journalBehind = false;
        } else {
            kept.journalBehind = true;
        }
    }
    if (ok && kept.markRefused) {
        kept.markRefused = false;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Journal of kept rows %1 takes its marks again: the kept rows are written").arg(path));
    } else if (!ok && !kept.markRefused) {
        kept.markRefused = true;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Journal of kept rows %1: the mark before a commit of %2 kept rows could not be "
                                  "written (%3); they are not committed and stay kept until a mark can be written, "
                                  "so none is written twice")
                       .arg(path)
                       .arg(n)
                       .arg(error));
    }
    if (!ok)
        throw MarkNotWritten(error.toStdString());
}

// The commit of the first n kept rows may have gone in without its answer:
// they are settled by the evidence before any other row is written.
void commitUnknown(KeptRows &kept, qsizetype n, const KeptBatch &evidence)
{
    for (qsizetype i = 0; i < n && i < kept.rows.size(); ++i)
        kept.rows[i].inFlight = true;
    kept.inFlight = evidence;
}

// The rows in flight went in (taken off, counted as found stored) or did
// not (written as any other). A table that is not there holds none of them.
void settleInFlight(PluginContext &ctx, Session &s, KeptRows &kept)
{
    if (!kept.inFlight) {
        for (KeptRow &row : kept.rows)
            row.inFlight = false;
        return;
    }
    bool in = false;
    try {
        in = rowsAt(s, kept.inFlight->table, kept.inFlight->column, kept.inFlight->key) >= kept.inFlight->expected;
    } catch (const platform::DatabaseError &e) {
        if (dbaccess::isUnavailable(providerOf(ctx), e))
            throw;
    }
    qsizetype gone = 0;
    if (in) {
        gone = kept.rows.removeIf([](const KeptRow &r) { return r.inFlight; });
    } else {
        for (KeptRow &row : kept.rows)
            row.inFlight = false;
    }
    kept.inFlight.reset();
    kept.takenOff += gone;
    kept.foundStored += gone;
}

QString statementText(const KeptRow &row)
{
    QStringList v;
    for (const QVariant &x : row.values)
        v << (x.isNull() ? QStringLiteral("NULL") : x.toString());
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(row.table, row.columns.join(QLatin1Char(',')), v.join(QLatin1Char(',')));
}

// A kept row the database refused for a reason of its own (a missing table
// or column, a refused value): as a new row of its kind, the sensor table
// is repaired, an on/off table not made yet (its switch came during the
// outage) is made, and the row tried once more; a second refusal is logged.
// True when it went in; an unavailable failure is thrown on.
bool refusedRow(PluginContext &ctx, Session &s, Targets &targets, const KeptRow &row,
                const platform::DatabaseError &error)
{
    const bool discrete = row.kind == KeptRow::Kind::Discrete;
    if (!discrete) {
        LogDebug(ctx, QStringLiteral("Log Temperature SQL Error ") + error.description());
        ResizeFields(ctx, s, row.columns.mid(1), error);
    }
    std::optional<KeptBatch> evidence;
    try {
        if (discrete)
            TableToWrite(ctx, s, row.table);
        targets.forget();
        const Target &t = targets.of(row);
        dbaccess::Transaction tx(s);
        s.insertRow(t.table, t.columns, row.values);
        evidence = evidenceOf(s, t, row);
        markBegun(ctx, 1, *evidence);
        tx.commit();
        if (ctx.database.Kept.committed)
            ctx.database.Kept.committed();
        return true;
    } catch (const platform::DatabaseError &e) {
        if (dbaccess::isUnavailable(providerOf(ctx), e)) {
            if (evidence && dbaccess::mayHaveLanded(providerOf(ctx), e))
                commitUnknown(ctx.database.Kept, 1, *evidence);
            throw;
        }
        if (discrete) {
            LogMessage(ctx, kLogSource, QStringLiteral(" Log_Discrete: ") + statementText(row), e);
            return false;
        }
        LogDebug(ctx, QStringLiteral("Log Temperature Retry SQL Error ") + e.description());
        LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature sample not stored: ") + e.description());
        return false;
    }
}

// Writes the n oldest kept rows in one transaction and takes them off; the
// rows that went in. On a failure `at` is the row that failed (n: the
// commit, with `evidence` set once its mark is written) and nothing is
// taken off.
qsizetype writeRows(PluginContext &ctx, Session &s, Targets &targets, qsizetype n, qsizetype &at,
                    std::optional<KeptBatch> &evidence)
{
    KeptRows &kept = ctx.database.Kept;
    qsizetype skipped = 0;
    qsizetype last = -1;
    dbaccess::Transaction tx(s);
    for (at = 0; at < n; ++at) {
        // A copy: rows that join the end during the statement's wait may
        // move the list.
        const KeptRow row = kept.rows.at(at);
        const Target &t = targets.of(row);
        if (row.mayHaveLanded && alreadyStored(s, t, row)) {
            ++skipped;
            continue;
        }
        s.insertRow(t.table, t.columns, row.values);
        last = at;
    }
    if (last >= 0) {
        const KeptRow row = kept.rows.at(last);
        const KeptBatch b = evidenceOf(s, targets.of(row), row);
        markBegun(ctx, n, b);
        evidence = b;
    }
    tx.commit();
    if (kept.committed)
        kept.committed();
    // A busy table whose rows went in is busy no longer.
    if (!ctx.database.BusyTables.isEmpty())
        for (qsizetype i = 0; i < n; ++i)
            BusyTableFree(ctx, kept.rows.at(i).table);
    kept.rows.remove(0, n);
    kept.takenOff += n;
    kept.foundStored += skipped;
    return n - skipped;
}

// Writes up to BatchRows of the `ready` oldest kept rows and takes them
// off; the rows that went in. A row refused for a reason of its own is
// handled alone once the rows before it are in, so the order holds. A row
// a busy server held makes its table wait (the commit: every table of the
// batch).
qsizetype writeBatch(PluginContext &ctx, Session &s, Targets &targets, KeptRows &kept, qsizetype ready)
{
    const qsizetype n = std::min(ready, BatchRows);
    qsizetype at = 0;
    std::optional<KeptBatch> evidence;
    try {
        return writeRows(ctx, s, targets, n, at, evidence);
    } catch (const platform::DatabaseError &e) {
        if (dbaccess::isUnavailable(providerOf(ctx), e)) {
            // A commit whose answer was lost may have stored the batch.
            if (at == n && evidence && dbaccess::mayHaveLanded(providerOf(ctx), e))
                commitUnknown(kept, n, *evidence);
            if (TableWasBusy(ctx, e)) {
                if (at < n)
                    PauseBusyTable(ctx, kept.rows.at(at).table);
                else
                    for (qsizetype i = 0; i < n; ++i)
                        PauseBusyTable(ctx, kept.rows.at(i).table);
            }
            throw;
        }
        if (at >= n)
            throw; // the commit refused: no row of its own to set aside
        qsizetype written = 0;
        if (at > 0) {
            qsizetype again = 0;
            std::optional<KeptBatch> before;
            written = writeRows(ctx, s, targets, at, again, before);
        }
        // Taken off once handled: should the database go away meanwhile,
        // the row stays kept.
        const KeptRow row = kept.rows.constFirst();
        const bool stored = refusedRow(ctx, s, targets, row, e);
        kept.rows.removeFirst();
        ++kept.takenOff;
        return written + (stored ? 1 : 0);
    }
}

// The journal follows a new kept row: appended, or written whole when the
// row goes before others, when it lacks rows (a failed write) or has grown
// to twice the bound (the rows the bound dropped are still in it). A failure says so once and leaves the row
// in memory; the next row tries again.
void journalKeep(PluginContext &ctx, const KeptRow &row, bool beforeOthers)
{
    KeptRows &kept = ctx.database.Kept;
    const QString path = journalPath(ctx);
    QString error;
    bool ok = false;
    if (beforeOthers || kept.journalBehind || kept.journalLines >= kept.rows.size() + MaxKeptRows) {
        ok = keptjournal::rewrite(path, kept.rows, kept.dropped, &error, kept.inFlight);
        if (ok)
            kept.journalLines = kept.rows.size();
    } else {
        ok = keptjournal::append(path, row, &error);
        if (ok)
            ++kept.journalLines;
    }
    if (ok && kept.journalBehind) {
        kept.journalBehind = false;
        LogMessage(ctx, kLogSource, QStringLiteral("Journal of kept rows %1 written again: it holds all %2 kept rows")
                                        .arg(path)
                                        .arg(kept.rows.size()));
    } else if (!ok && !kept.journalBehind) {
        kept.journalBehind = true;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Journal of kept rows %1 not written (%2): kept rows are held in memory only "
                                  "until it can be, and a kill or power cut would lose them")
                       .arg(path, error));
    }
}

// The kept rows went in (all, or some before the database failed again):
// the journal is removed, or holds only the rows still kept.
void journalAfterWrite(PluginContext &ctx, bool progress)
{
    KeptRows &kept = ctx.database.Kept;
    const QString path = journalPath(ctx);
    QString error;
    if (kept.rows.isEmpty()) {
        kept.journalBehind = false;
        kept.journalLines = 0;
        // Left in place, its marks tell the next start that its rows went
        // in; the next kept row writes it whole (its marks count rows by
        // their place).
        if (!keptjournal::remove(path, &error)) {
            kept.journalBehind = true;
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Journal of kept rows %1 not removed (%2): its rows are written, and are found "
                                      "stored at the next start")
                           .arg(path, error));
        }
        return;
    }
    if (!progress || kept.journalBehind)
        return;
    if (keptjournal::rewrite(path, kept.rows, kept.dropped, &error, kept.inFlight))
        kept.journalLines = kept.rows.size();
    // Else it still holds rows that went in, and the marks that say so.
}

// While busy tables are held, the kept rows stand in three runs, each in
// its own order: rows of tables no busy server holds, rows of busy tables
// whose pause is over, rows of tables still pausing (the journal follows a
// change of order). The rows that may go in now in one transaction: the
// first run that is not pausing, none while only pausing ones are left.
qsizetype arrangeForBusyTables(PluginContext &ctx)
{
    KeptRows &kept = ctx.database.Kept;
    // Rows in flight are settled first, where they stand.
    if (ctx.database.BusyTables.isEmpty() || kept.inFlight || kept.rows.isEmpty())
        return kept.rows.size();
    const auto runOf = [&ctx](const KeptRow &row) {
        if (!TableBusy(ctx, row.table))
            return 0;
        return TablePaused(ctx, row.table) ? 2 : 1;
    };
    QList<int> runs;
    runs.reserve(kept.rows.size());
    bool ordered = true;
    for (const KeptRow &row : std::as_const(kept.rows)) {
        runs << runOf(row);
        if (runs.size() > 1 && runs.constLast() < runs.at(runs.size() - 2))
            ordered = false;
    }
    if (!ordered) {
        QList<KeptRow> arranged;
        arranged.reserve(kept.rows.size());
        for (int run = 0; run < 3; ++run)
            for (qsizetype i = 0; i < kept.rows.size(); ++i)
                if (runs.at(i) == run)
                    arranged << kept.rows.at(i);
        kept.rows = std::move(arranged);
        std::sort(runs.begin(), runs.end());
        journalKeep(ctx, kept.rows.constFirst(), true);
    }
    const int first = runs.constFirst();
    if (first == 2)
        return 0;
    return qsizetype(std::find_if(runs.cbegin(), runs.cend(), [first](int r) { return r != first; }) - runs.cbegin());
}

void reportEarlierRun(PluginContext &ctx)
{
    KeptRows &kept = ctx.database.Kept;
    if (kept.earlierRun == 0)
        return;
    LogMessage(ctx, kLogSource,
               QStringLiteral("%1 rows kept for the database in an earlier run are in it now; %2 kept rows were "
                              "found stored already and not written again")
                   .arg(kept.earlierRun)
                   .arg(kept.foundStored));
    kept.earlierRun = 0;
}

} // namespace

QString KeptRowJournalPath(PluginContext &ctx)
{
    return journalPath(ctx);
}

bool RowsKept(const PluginContext &ctx)
{
    return !ctx.database.Kept.rows.isEmpty();
}

bool RowsKeptBefore(const PluginContext &ctx, const QString &table)
{
    const DatabaseState &d = ctx.database;
    if (d.Kept.rows.isEmpty())
        return false;
    if (d.BusyTables.isEmpty() || DatabaseOutageOn(ctx) || TableBusy(ctx, table))
        return true;
    return std::any_of(d.Kept.rows.cbegin(), d.Kept.rows.cend(),
                       [&ctx](const KeptRow &row) { return !TableBusy(ctx, row.table); });
}

bool TableWasBusy(const PluginContext &ctx, const std::exception &error)
{
    const auto *db = dynamic_cast<const platform::DatabaseError *>(&error);
    return ctx.settings.UseSQL && db && dbaccess::isBusy(dbaccess::Provider::PostgreSQL, *db)
           && db->nativeCode() != QLatin1String("53300");
}

void KeepRow(PluginContext &ctx, KeptRow row)
{
    KeptRows &kept = ctx.database.Kept;
    if (kept.rows.isEmpty() && kept.written == 0)
        kept.waitingSince = row.sampled;
    // A write of the kept rows counts them by their place: while it runs,
    // rows join the end and the bound waits for it, so the first row after
    // it may find the list more than one over.
    while (kept.rows.size() >= MaxKeptRows && !kept.writing) {
        kept.rows.removeFirst();
        ++kept.dropped;
    }
    // A row that was out to the server while later ones joined the journal
    // goes before them, after any in flight.
    qsizetype at = kept.rows.size();
    if (!kept.writing)
        while (at > 0 && !kept.rows.at(at - 1).inFlight && kept.rows.at(at - 1).taken > row.taken)
            --at;
    kept.rows.insert(at, std::move(row));
    journalKeep(ctx, kept.rows.at(at), at + 1 < kept.rows.size());
}

bool WriteKeptRows(PluginContext &ctx)
{
    KeptRows &kept = ctx.database.Kept;
    if (kept.rows.isEmpty())
        return true;
    if (kept.writing || ctx.database.tablesAreBeingChanged())
        return false;
    kept.writing = true;
    ++kept.tries;
    const auto done = qScopeGuard([&kept] { kept.writing = false; });
    const qint64 takenBefore = kept.takenOff;
    // The kept rows of a table the server was busy with wait out its pause
    // while those of other tables go in (once those are in, the next
    // session would be opened for nothing).
    if (arrangeForBusyTables(ctx) == 0)
        return false;
    bool pausing = false;
    try {
        Session s(SensorDatabase(ctx));
        settleInFlight(ctx, s, kept);
        Targets targets(s);
        while (!kept.rows.isEmpty()) {
            const qsizetype ready = arrangeForBusyTables(ctx);
            if (ready == 0) {
                pausing = true;
                break;
            }
            kept.written += writeBatch(ctx, s, targets, kept, ready);
        }
    } catch (const MarkNotWritten &) {
        // Said once by markBegun; the rows wait for the next attempt.
        journalAfterWrite(ctx, kept.takenOff != takenBefore);
        return false;
    } catch (const std::exception &e) {
        journalAfterWrite(ctx, kept.takenOff != takenBefore);
        // Unavailable: one line per outage. Anything else (the file cannot
        // be opened at all) is logged; the rows wait either way.
        if (!NoteRowsNotWritten(ctx, QStringLiteral("kept rows"), e))
            LogMessage(ctx, kLogSource, QStringLiteral(" Log_Temperature kept rows not written:"), e);
        // A busy table's cut: the rows of other tables go in at the
        // writer's next pass, after the work held meanwhile.
        if (TableWasBusy(ctx, e)
            && std::any_of(kept.rows.cbegin(), kept.rows.cend(),
                           [&ctx](const KeptRow &row) { return !TablePaused(ctx, row.table); }))
            TryKeptRowsSoon(ctx);
        return false;
    }
    if (pausing) {
        // Only the rows of tables a busy server holds are left: they wait
        // for the end of its pause (the spell is theirs to end).
        journalAfterWrite(ctx, kept.takenOff != takenBefore);
        return false;
    }
    if (kept.dropped > 0)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("%1 rows kept for the database were dropped, the oldest first: at most %2 are kept")
                       .arg(kept.dropped)
                       .arg(MaxKeptRows));
    journalAfterWrite(ctx, true);
    reportEarlierRun(ctx);
    NoteDatabaseAnswers(ctx, kept.written, kept.waitingSince.secsTo(ctx.now()));
    kept.written = 0;
    kept.dropped = 0;
    kept.foundStored = 0;
    return true;
}

void WriteKeptRowsAtStop(PluginContext &ctx)
{
    // The rows still queued join the kept rows first, in their order.
    WriteRowsInTurnNow(ctx);
    KeptRows &kept = ctx.database.Kept;
    if (WriteKeptRows(ctx) || kept.rows.isEmpty())
        return;
    // Written whole: a journal that lacked rows gets them, and the rows the
    // bound dropped, reported here, are not counted again at the next start.
    const QString path = journalPath(ctx);
    QString error;
    const bool journalled = (!kept.journalBehind && kept.dropped == 0)
                            || keptjournal::rewrite(path, kept.rows, 0, &error, kept.inFlight);
    const QString dropped = kept.dropped == 0
                                ? QStringLiteral("none was dropped")
                                : QStringLiteral("%1 older rows dropped at the bound of %2 are lost")
                                      .arg(kept.dropped)
                                      .arg(MaxKeptRows);
    // Why they were not written: no answer, or no mark on the disk for
    // their commit.
    const QString why = kept.markRefused ? QStringLiteral("no mark for their commit could be written before the stop")
                                         : QStringLiteral("it did not answer before the stop");
    if (journalled)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("%1 rows kept for the database wait in %2 and are written at the next start: "
                                  "%3; %4")
                       .arg(kept.rows.size())
                       .arg(path, why, dropped));
    else
        LogMessage(ctx, kLogSource,
                   QStringLiteral("%1 rows kept for the database are lost: %4 and "
                                  "the journal %2 could not be written (%3)")
                       .arg(kept.rows.size() + kept.dropped)
                       .arg(path, error, why));
    kept = {};
}

namespace {

QString stamp(PluginContext &ctx)
{
    return ctx.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// A journal that is not one: the file stays for a person to look at.
void setJournalAside(PluginContext &ctx, const QString &path, const QString &damage)
{
    const QString aside = path + QStringLiteral(".damaged-") + stamp(ctx);
    if (QFile::rename(path, aside)) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Journal of kept rows %1 is damaged (%2): set aside as %3, its rows are not "
                                  "written")
                       .arg(path, damage, aside));
        return;
    }
    ctx.database.Kept.journalBehind = true; // never appended to: written whole at the next kept row
    LogMessage(ctx, kLogSource,
               QStringLiteral("Journal of kept rows %1 is damaged (%2) and could not be set aside: its rows "
                              "are not written")
                   .arg(path, damage));
}

// Lines whose check failed cost only themselves: kept, as they were, in a
// file beside the journal, named in one line.
void setLinesAside(PluginContext &ctx, const QString &path, const QList<keptjournal::BadLine> &bad)
{
    if (bad.isEmpty())
        return;
    QStringList where;
    QByteArray bytes;
    for (const keptjournal::BadLine &line : bad) {
        where << QStringLiteral("line %1: %2").arg(line.number).arg(line.why);
        bytes += line.bytes + '\n';
    }
    const QString aside = path + QStringLiteral(".damaged-lines-") + stamp(ctx);
    QString error;
    const QString kept = keptjournal::create(aside, bytes, &error)
                             ? QStringLiteral("kept aside in %1").arg(aside)
                             : QStringLiteral("could not be kept aside in %1 (%2)").arg(aside, error);
    LogMessage(ctx, kLogSource,
               QStringLiteral("Journal of kept rows %1 has %2 damaged lines (%3), not written and %4; its other "
                              "rows are written")
                   .arg(path)
                   .arg(bad.size())
                   .arg(where.join(QStringLiteral(", ")), kept));
}

} // namespace

void LoadKeptRowJournal(PluginContext &ctx)
{
    KeptRows &kept = ctx.database.Kept;
    const QString path = journalPath(ctx);
    if (!QFile::exists(path))
        return;
    QByteArray bytes;
    QString error;
    keptjournal::Contents c;
    if (!keptjournal::read(path, &bytes, &error))
        c.damage = QStringLiteral("unreadable: ") + error;
    else
        c = keptjournal::parse(bytes);
    if (!c.damage.isEmpty()) {
        setJournalAside(ctx, path, c.damage);
        return;
    }
    setLinesAside(ctx, path, c.badLines);
    if (c.rows.isEmpty()) {
        keptjournal::remove(path, &error);
        if (c.torn)
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Journal of kept rows %1 ended in a line cut short (the stop came while it "
                                      "was written): that row is lost")
                           .arg(path));
        return;
    }
    const qsizetype surplus = std::max<qsizetype>(0, c.rows.size() - MaxKeptRows);
    kept.rows = c.rows.mid(surplus);
    kept.inFlight = c.inFlight;
    kept.dropped = c.dropped + surplus;
    // Rows its marks say went in count as found stored.
    kept.earlierRun = kept.rows.size() + c.written;
    kept.foundStored = c.written;
    kept.journalLines = c.rows.size() + c.written;
    kept.waitingSince = kept.rows.constFirst().sampled;
    // Its marks count rows by their place, and no later row may follow a
    // torn piece or a line set aside: written whole, as it now stands.
    if (c.torn || c.marked || !c.badLines.isEmpty()) {
        if (keptjournal::rewrite(path, kept.rows, kept.dropped, &error, kept.inFlight))
            kept.journalLines = kept.rows.size();
        else
            kept.journalBehind = true;
    }
    if (c.torn)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Journal of kept rows %1 ended in a line cut short (the stop came while it was "
                                  "written): that row is lost")
                       .arg(path));
    LogMessage(ctx, kLogSource,
               QStringLiteral("%1 rows kept for the database in an earlier run, read from %2, are written "
                              "before any new row")
                   .arg(kept.rows.size())
                   .arg(path));
}
