#include "database/recordthinning.h"

#include "core/windowkit.h"
#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/compaction.h"
#include "database/databaseconnection.h"
#include "database/thinningwalk.h"
#include "core/databaseoutage.h"
#include "platform/database/connectionpool.h"
#include "platform/database/databasefile.h"
#include "platform/database/errorkind.h"
#include "platform/database/serverpatience.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using dbaccess::Dialect;
using dbaccess::Session;
using namespace vorlanta::db;
namespace files = dbaccess::files;

namespace {

const QString IniFile = QStringLiteral("Vorlanta.ini");

struct QuickRule
{
    const char *widest;    // the WeedMaxInterval text that selects it
    const char *condition; // rows that go; %1 is the minute of the row's date
};

constexpr std::array<QuickRule, 3> QuickRules{{
    {"30", "(%1 / 10) NOT IN (0, 3)"},
    {"60", "%1 >= 10"},
    {"10", "%1 % 10 <> 0"},
}};

// Texts compared exactly, as typed: "30" and "030" are different days.
const QuickRule *quickRule(const ThinningValues &v)
{
    if (v.WeedLastDays != v.WeedFirstDays)
        return nullptr;
    for (const QuickRule &r : QuickRules)
        if (v.WeedMaxInterval == QLatin1String(r.widest))
            return &r;
    return nullptr;
}

qint32 wholeDays(const QString &text, const char *name)
{
    static const QRegularExpression digits(QStringLiteral("^\\s*\\d{1,5}\\s*$"));
    const qint32 n = digits.match(text).hasMatch() ? text.trimmed().toInt() : 0;
    if (n < 1)
        throw VbError(VbError::TypeMismatch, QStringLiteral("%1 '%2' is not a whole number of days of at least 1")
                                                 .arg(QLatin1String(name), text));
    return n;
}

qint16 wholeMinutes(const QString &text)
{
    return CInt(std::floor(CDbl(text.trimmed())));
}

qint64 wallSeconds(const QDateTime &when)
{
    return QDateTime(when.date(), when.time(), Qt::UTC).toSecsSinceEpoch();
}

QString wallText(qint64 secs)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    return GeneralDate(QDateTime(utc.date(), utc.time()));
}

bool fileProvider(PluginContext &ctx, const ThinningValues &v)
{
    return !v.UseSQL && !ctx.settings.UseSQL;
}

struct Target
{
    QString table;
    QString id;
    QString date;
};

Target resolveTarget(Session &s, const SettingsVars &set)
{
    dbaccess::Catalog c(s);
    Target t;
    t.table = c.resolveTable(set.TemperatureTable);
    const QStringList r = ResolveColumns(c.columns(t.table), {QStringLiteral("ID"), set.DateFieldName});
    t.id = r.at(0);
    t.date = r.at(1);
    return t;
}

// What stopped a run before its end.
enum class ThinningStop {
    Bound, // its time was over
    Busy,  // the server was busy past the deadline and could not say it worked on it
    Ended, // the server ended the run's connection
};

QString removedWords(qint64 rows)
{
    return QLocale(QLocale::English).toString(rows) + (rows == 1 ? QStringLiteral(" row removed") : QStringLiteral(" rows removed"));
}

// Told once per run, the first reason that stopped it.
void StopThinningRun(ThinningRun &run, ThinningStop why, const QString &reason)
{
    if (!run.stoppedLine.isEmpty())
        return;
    const qint64 ms = run.since.isValid() ? run.since.elapsed() : 0;
    const QString seconds = QString::number(double(ms) / 1000.0, 'f', 1);
    const QString whole = QString::number((ms + 500) / 1000);
    switch (why) {
    case ThinningStop::Bound:
        run.stoppedLine = QStringLiteral("Record thinning stopped after %1 s, the most it may take: ").arg(seconds);
        run.stoppedWords = QStringLiteral("stopped after %1 s, the most it may take").arg(whole);
        break;
    case ThinningStop::Busy:
        run.stoppedLine = QStringLiteral("Record thinning stopped after %1 s: the database was busy (%2); ").arg(seconds, reason);
        run.stoppedWords = QStringLiteral("stopped after %1 s: the database was busy").arg(whole);
        break;
    case ThinningStop::Ended:
        run.stoppedLine =
            QStringLiteral("Record thinning stopped after %1 s: the server ended its connection (%2); ").arg(seconds, reason);
        run.stoppedWords = QStringLiteral("stopped after %1 s: the server ended its connection").arg(whole);
        break;
    }
}

// The server's own words of a failure: its first line, without the
// severity, nor the CONTEXT and DETAIL lines after it.
QString serverWords(const QString &description)
{
    static const QRegularExpression severity(QStringLiteral("(?:FATAL|ERROR|PANIC):\\s*"));
    QString first = description.section(QLatin1Char('\n'), 0, 0);
    const auto m = severity.match(first);
    if (m.hasMatch())
        first = first.mid(m.capturedEnd());
    return first.trimmed();
}

// One call's work on an open session, in the order the user sees it.
class Thinning
{
public:
    Thinning(PluginContext &ctx, const ThinningCall &call) : m_ctx(ctx), m_call(call) {}

    // False: the user cancelled.
    bool confirm(bool skip) const
    {
        if (m_call.caller != MaintenanceCaller::SetupWindow || skip || !m_call.ask)
            return true;
        return m_call.ask(QString::fromLatin1(ThinningQuestion));
    }

    void showBusy() const
    {
        if (m_call.caller != MaintenanceCaller::SetupWindow || !m_call.busy)
            return;
        m_call.busy->setStopEnabled(true);
        if (!m_ctx.core.gHostV2)
            m_call.busy->showWindow();
    }

    void busyText(const QString &text) const
    {
        if (m_call.busy)
            m_call.busy->setBusyText(text);
    }

    // A consistent copy of the database, written beside the backup file and
    // put in its place in one step.
    void backup(Session &s, bool showText) const
    {
        if (showText) {
            busyText(QStringLiteral("Copying Database to Backup %1_bck").arg(m_ctx.settings.Database));
            YieldToEventLoop(m_ctx);
        }
        const QString target = BackupFilePath(m_ctx);
        const QString part = target + QStringLiteral(".part");
        files::removeFile(part);
        s.exec(s.dialect().vacuumIntoSql(), {part});
        files::syncFile(part);
        files::replaceFile(part, target);
    }

    void quick(const QuickRule &rule, bool makeBackup, bool skipConfirmation, qint32 days)
    {
        Session s(SensorDatabase(m_ctx));
        if (!confirm(skipConfirmation))
            return;
        showBusy();
        if (makeBackup && fileProvider(m_ctx, m_call.values))
            backup(s, true);
        const Target t = resolveTarget(s, m_ctx.settings);
        const QString condition = QString::fromLatin1(rule.condition).arg(s.dialect().minuteOfSql(t.date));
        const QString where = QStringLiteral(" FROM %1 WHERE %2 < ? AND %3").arg(Dialect::quote(t.table), Dialect::quote(t.date), condition);
        const QVariantList binds{Dialect::dateValue(m_ctx.now().addDays(-days))};
        const qint64 rows = s.exec(QStringLiteral("DELETE") + where, binds);
        if (m_call.run)
            m_call.run->removed += qMax<qint64>(rows, 0);
    }

    void general(bool makeBackup, bool skipConfirmation, qint32 first, qint32 last,
                 std::optional<SchemaChange> &hold);

private:
    struct Row
    {
        qint64 id;
        std::optional<qint64> when;
    };
    // Consecutive rows (by ID) that go, and the wall times of the first
    // and last of them.
    struct Run
    {
        qint64 first;
        qint64 last;
        qint64 firstWhen;
        qint64 lastWhen;
    };

    bool window() const { return m_call.caller == MaintenanceCaller::SetupWindow; }
    std::vector<Row> oldRows(Session &s, const Target &t, const QVariant &cutoff) const;
    void walk(Session &s, const Target &t, const QVariant &cutoff, const std::vector<Row> &rows, ThinningWalk &w);
    // Deletes the runs in steps of one transaction each (a server); false
    // when the run's bound stopped it before the last.
    bool deleteInSteps(Session &s, const QString &sql, const QVariant &cutoff, const std::vector<Run> &runs,
                       size_t from, size_t to);
    void noteGone(const std::vector<Run> &runs, size_t from, size_t to, qint64 rows) const;
    // The run's bound has passed: it stops where it stands.
    bool pastBound() const;
    void stopAtBound() const;
    // Between two steps on a server: the rows waiting for their turn go in.
    void betweenSteps(const Session &s) const;

    PluginContext &m_ctx;
    const ThinningCall &m_call;
};

std::vector<Thinning::Row> Thinning::oldRows(Session &s, const Target &t, const QVariant &cutoff) const
{
    std::vector<Row> rows;
    s.queryEach(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 < ? ORDER BY %1")
                    .arg(Dialect::quote(t.id), s.dialect().wallSecondsSql(t.date), Dialect::quote(t.table),
                         Dialect::quote(t.date)),
                {cutoff}, [&rows](const dbaccess::Row &r) {
                    rows.push_back({r.at(0).toLongLong(),
                                    r.at(1).isNull() ? std::nullopt : std::optional<qint64>(r.at(1).toLongLong())});
                });
    return rows;
}

void Thinning::general(bool makeBackup, bool skipConfirmation, qint32 first, qint32 last,
                       std::optional<SchemaChange> &hold)
{
    const ThinningValues &v = m_call.values;
    const qint16 dci = wholeMinutes(v.DataCollectionInterval);
    const qint16 widest = wholeMinutes(v.WeedMaxInterval);
    if (dci < 0)
        throw VbError(VbError::InvalidCall, QStringLiteral("DataCollectionInterval '%1' is below 0").arg(v.DataCollectionInterval));
    const qint16 step = ThinningStep(last - first, widest, dci);
    const QDateTime now = m_ctx.now();
    const qint64 cutoffLast = wallSeconds(now.addDays(-last));
    const QVariant cutoff = Dialect::dateValue(now.addDays(-first));

    Session s(SensorDatabase(m_ctx));
    if (!confirm(skipConfirmation))
        return;
    showBusy();
    if (makeBackup && fileProvider(m_ctx, v))
        backup(s, window());
    if (window())
        YieldToEventLoop(m_ctx);
    // A file's writers wait for the walk. A server's take their turn
    // between its steps: their rows are newer than any the walk deletes,
    // and their IDs lie beyond every run it read.
    if (s.provider() != dbaccess::Provider::PostgreSQL)
        hold.emplace(m_ctx);
    const Target t = resolveTarget(s, m_ctx.settings);
    const std::vector<Row> rows = oldRows(s, t, cutoff);
    betweenSteps(s);
    if (pastBound()) {
        stopAtBound();
        return;
    }
    if (rows.empty() || !rows.front().when)
        return;
    ThinningWalk w(dci, widest, step, cutoffLast, *rows.front().when);
    if (window()) {
        busyText(QStringLiteral("0 records deleted, now at ") + wallText(w.nextKeep()));
        YieldToEventLoop(m_ctx);
    }
    walk(s, t, cutoff, rows, w);
}

// Deletes in runs of consecutive rows (by ID, among the old rows), one
// statement per run. A file takes one transaction per batch; a server one
// per step of about a quarter second of statements (deleteInSteps). No
// transaction stays open across a yield or a turn of the rows: a handler
// run in the yield must never wait on our locks.
void Thinning::walk(Session &s, const Target &t, const QVariant &cutoff, const std::vector<Row> &rows,
                    ThinningWalk &w)
{
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 BETWEEN ? AND ? AND %3 < ?")
                            .arg(Dialect::quote(t.table), Dialect::quote(t.id), Dialect::quote(t.date));
    const bool server = s.provider() == dbaccess::Provider::PostgreSQL;
    constexpr qint64 BatchRows = 50000;
    constexpr qint64 YieldMs = 250;
    std::vector<Run> runs;
    std::optional<Run> run;
    qint64 deleted = 0, pending = 0, lastTick = 0;
    bool stopped = false;
    QElapsedTimer sinceYield;
    sinceYield.start();
    auto closeRun = [&] {
        if (run)
            runs.push_back(*run);
        run.reset();
    };
    auto flush = [&] {
        closeRun();
        if (server) {
            stopped = !deleteInSteps(s, sql, cutoff, runs, 0, runs.size());
        } else if (pastBound()) {
            stopAtBound();
            stopped = true;
        } else if (!runs.empty()) {
            QList<dbaccess::Row> binds;
            binds.reserve(qsizetype(runs.size()));
            for (const Run &r : runs)
                binds << dbaccess::Row{r.first, r.last, cutoff};
            dbaccess::Transaction tx(s);
            s.execBatch(sql, binds);
            tx.commit();
            noteGone(runs, 0, runs.size(), pending);
        }
        runs.clear();
        pending = 0;
    };
    for (size_t i = 1; i < rows.size() && w.active() && !stopped; ++i) {
        if (window() && m_ctx.core.BusyStop)
            break;
        const Row &r = rows[i];
        if (!r.when || w.keep(*r.when)) {
            closeRun(); // a row without a readable date is never part of a run
        } else {
            if (run) {
                run->last = r.id;
                run->lastWhen = *r.when;
            } else {
                run = Run{r.id, r.id, *r.when, *r.when};
            }
            ++deleted;
            ++pending;
        }
        if (w.ticks() - lastTick < 100)
            continue;
        lastTick = w.ticks();
        if (pending >= BatchRows || (window() && sinceYield.elapsed() >= YieldMs)) {
            flush();
            if (window() && !stopped) {
                busyText(QStringLiteral("%1 records deleted, now at %2").arg(deleted).arg(wallText(w.nextKeep())));
                YieldToEventLoop(m_ctx);
                sinceYield.restart();
            }
        }
    }
    if (!stopped)
        flush();
}

bool Thinning::deleteInSteps(Session &s, const QString &sql, const QVariant &cutoff, const std::vector<Run> &runs,
                             size_t from, size_t to)
{
    constexpr qint64 StepMs = 250;
    size_t i = from;
    while (i < to) {
        if (pastBound()) {
            stopAtBound();
            return false;
        }
        QElapsedTimer step;
        step.start();
        const size_t first = i;
        qint64 gone = 0;
        {
            dbaccess::Transaction tx(s);
            // Marked until the step's answer is in; a failure leaves the
            // marks for the caller to read.
            if (m_call.run)
                m_call.run->stepOpen = true;
            do {
                const Run &r = runs[i];
                gone += qMax<qint64>(s.exec(sql, {r.first, r.last, cutoff}), 0);
                ++i;
            } while (i < to && step.elapsed() < StepMs && !pastBound());
            if (m_call.run)
                m_call.run->committing = true;
            tx.commit();
            if (m_call.run)
                m_call.run->committing = m_call.run->stepOpen = false;
        }
        noteGone(runs, first, i, gone);
        betweenSteps(s);
    }
    return true;
}

void Thinning::noteGone(const std::vector<Run> &runs, size_t from, size_t to, qint64 rows) const
{
    ThinningRun *run = m_call.run;
    if (!run || from >= to)
        return;
    run->removed += rows;
    if (rows <= 0)
        return;
    if (!run->firstGone || runs[from].firstWhen < *run->firstGone)
        run->firstGone = runs[from].firstWhen;
    if (!run->lastGone || runs[to - 1].lastWhen > *run->lastGone)
        run->lastGone = runs[to - 1].lastWhen;
}

bool Thinning::pastBound() const
{
    return m_call.run && m_call.run->patience && m_call.run->patience->over();
}

void Thinning::stopAtBound() const
{
    if (m_call.run)
        StopThinningRun(*m_call.run, ThinningStop::Bound, QString());
}

void Thinning::betweenSteps(const Session &s) const
{
    if (s.provider() != dbaccess::Provider::PostgreSQL)
        return;
    // Rows are routine, not under the thinning's patience.
    const dbaccess::ServerPatience routine(ServerConnections(m_ctx), dbaccess::Patience::Routine);
    RunTurnWorkBetweenSteps(m_ctx);
}

} // namespace

ThinningValues ThinningValues::fromSettings(const SettingsVars &settings)
{
    ThinningValues v;
    v.WeedFirstDays = settings.WeedFirstDays;
    v.WeedLastDays = settings.WeedLastDays;
    v.WeedMaxInterval = settings.WeedMaxInterval;
    v.DataCollectionInterval = settings.DataCollectionInterval;
    v.UseSQL = settings.UseSQL;
    return v;
}

qint32 SelectivelyRemoveRecords(PluginContext &ctx, const ThinningCall &call, bool makeBackup, bool skipConfirmation)
{
    const RowsRewrite rewrite(ctx);
    std::optional<SchemaChange> hold;
    try {
        const qint32 first = wholeDays(call.values.WeedFirstDays, "WeedFirstDays");
        const qint32 last = wholeDays(call.values.WeedLastDays, "WeedLastDays");
        Thinning thinning(ctx, call);
        if (const QuickRule *rule = quickRule(call.values))
            thinning.quick(*rule, makeBackup, skipConfirmation, first);
        else
            thinning.general(makeBackup, skipConfirmation, first, last, hold);
    } catch (const platform::DatabaseError &e) {
        const auto provider = ctx.settings.UseSQL ? dbaccess::Provider::PostgreSQL : dbaccess::Provider::SQLite;
        if (dbaccess::isTransient(provider, e))
            return ThinningCallAgain;
        ThinningRun *run = call.run;
        // A failure inside a step's transaction undoes the step: what
        // went is known. Only a commit (or a single statement) whose answer
        // was lost may have gone through.
        const bool known = (run && run->stepOpen && !run->committing) || !dbaccess::mayHaveLanded(provider, e);
        if (run)
            run->committing = run->stepOpen = false;
        if (run && provider == dbaccess::Provider::PostgreSQL) {
            // The server answered: its busy statement was cancelled at the
            // run's bound (or at the deadline, where it could not say it
            // worked on it), or it ended the connection itself (an
            // administrator's command, a shutdown). The steps before it
            // stay; no outage.
            if (e.nativeCode() == QLatin1String(dbaccess::BusyCancelled)) {
                StopThinningRun(*run, run->patience && run->patience->over() ? ThinningStop::Bound : ThinningStop::Busy,
                                e.description());
                return 0;
            }
            if (e.nativeCode().startsWith(QLatin1String("57P0"))) {
                StopThinningRun(*run, ThinningStop::Ended, serverWords(e.description()));
                if (known)
                    return 0;
                ctx.database.ThinningOutcomeUnknown = true;
                return ErrorNumber(e);
            }
        }
        ctx.database.ThinningOutcomeUnknown = !known;
        // The page or window that says it failed refers to the log: the
        // reason is there whatever the outage's own line said before.
        LogDatabaseWorkFailed(ctx, QStringLiteral(" SelectivelyRemoveRecords Error: %1 ").arg(ErrorNumber(e)), e);
        return ErrorNumber(e);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" SelectivelyRemoveRecords Error: %1 ").arg(ErrorNumber(e)), e);
        return ErrorNumber(e);
    }
    if (fileProvider(ctx, call.values))
        CompactDatabase(ctx, false, false);
    return 0;
}

namespace {

// The one line of a run that stopped before its end: why, what went (and
// from which rows), and what is left.
void tellStopped(PluginContext &ctx, const ThinningRun &run)
{
    if (run.stoppedLine.isEmpty())
        return;
    QString gone = removedWords(run.removed);
    if (run.removed > 0 && run.firstGone && run.lastGone)
        gone += QStringLiteral(" (of the rows from %1 to %2)").arg(wallText(*run.firstGone), wallText(*run.lastGone));
    const QString rest = ctx.database.ThinningOutcomeUnknown
                             ? QStringLiteral(", and whether the rows of the step it was committing went cannot be known")
                             : QStringLiteral(", the rest left as it was");
    LogMessage(ctx, kLogSource, run.stoppedLine + gone + rest);
    ctx.database.ThinningStopped = run.stoppedWords;
}

} // namespace

std::optional<qint64> RunSelectiveRemoval(PluginContext &ctx, MaintenanceCaller caller, const ThinningValues &values,
                                          const AskUser &ask)
{
    // The user watches it: it goes on while a busy server works on it, up
    // to its bound.
    const dbaccess::ServerPatience patience(ServerConnections(ctx), dbaccess::Patience::UserWork);
    std::unique_ptr<BusyView> busy;
    try {
        busy = LoadBusy(ctx);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RunSelectiveRemoval:"), e);
        return std::nullopt;
    }
    ThinningRun run;
    run.patience = &patience;
    run.since.start();
    ctx.database.ThinningOutcomeUnknown = false;
    ctx.database.ThinningStopped.clear();
    const ThinningCall call{caller, values, ask, busy.get(), &run};
    for (int n = 0; n < MaxThinningCalls; ++n) {
        if (ctx.core.BusyStop)
            return run.removed;
        const qint32 result = SelectivelyRemoveRecords(ctx, call, n == 0, n > 0);
        if (result != 0 && result != ThinningCallAgain) {
            tellStopped(ctx, run);
            return std::nullopt;
        }
        if (result == 0) {
            tellStopped(ctx, run);
            return run.removed;
        }
        if (run.patience->over()) {
            StopThinningRun(run, ThinningStop::Bound, QString());
            tellStopped(ctx, run);
            return run.removed;
        }
    }
    LogMessage(ctx, kLogSource,
               QStringLiteral(" SelectivelyRemoveRecords Error: %1 the sensor database stayed locked by another "
                              "connection; thinning stopped")
                   .arg(ThinningCallAgain));
    return std::nullopt;
}

void SaveThinningValues(PluginContext &ctx, const ThinningValues &values, bool quoted)
{
    const auto text = [quoted](const QString &v) { return quoted ? QLatin1Char('"') + v + QLatin1Char('"') : v; };
    const QString section = QStringLiteral("Temperature");
    try {
        ctx.hs->SaveIniSetting(section, QStringLiteral("WeedLastDays"), text(values.WeedLastDays), IniFile);
        ctx.hs->SaveIniSetting(section, QStringLiteral("WeedMaxInterval"), text(values.WeedMaxInterval), IniFile);
        ctx.hs->SaveIniSetting(section, QStringLiteral("WeedFirstDays"), text(values.WeedFirstDays), IniFile);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("SaveThinningValues:"), e);
    }
}
