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

#include <QElapsedTimer>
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
        if (m_call.removed)
            *m_call.removed += qMax<qint64>(rows, 0);
    }

    void general(bool makeBackup, bool skipConfirmation, qint32 first, qint32 last,
                 std::optional<SchemaChange> &hold);

private:
    struct Row
    {
        qint64 id;
        std::optional<qint64> when;
    };

    bool window() const { return m_call.caller == MaintenanceCaller::SetupWindow; }
    std::vector<Row> oldRows(Session &s, const Target &t, const QVariant &cutoff) const;
    void walk(Session &s, const Target &t, const QVariant &cutoff, const std::vector<Row> &rows, ThinningWalk &w);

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
    hold.emplace(m_ctx);
    const Target t = resolveTarget(s, m_ctx.settings);
    const std::vector<Row> rows = oldRows(s, t, cutoff);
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
// statement per run and one transaction per batch. No transaction stays open
// across a yield: a handler run in the yield must never wait on our locks.
void Thinning::walk(Session &s, const Target &t, const QVariant &cutoff, const std::vector<Row> &rows,
                    ThinningWalk &w)
{
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 BETWEEN ? AND ? AND %3 < ?")
                            .arg(Dialect::quote(t.table), Dialect::quote(t.id), Dialect::quote(t.date));
    constexpr qint64 BatchRows = 50000;
    constexpr qint64 YieldMs = 250;
    QList<dbaccess::Row> runs;
    std::optional<std::pair<qint64, qint64>> run;
    qint64 deleted = 0, pending = 0, lastTick = 0;
    QElapsedTimer sinceYield;
    sinceYield.start();
    auto closeRun = [&] {
        if (run)
            runs << dbaccess::Row{run->first, run->second, cutoff};
        run.reset();
    };
    auto flush = [&] {
        closeRun();
        dbaccess::Transaction tx(s);
        s.execBatch(sql, runs);
        tx.commit();
        if (m_call.removed)
            *m_call.removed += pending;
        runs.clear();
        pending = 0;
    };
    for (size_t i = 1; i < rows.size() && w.active(); ++i) {
        if (window() && m_ctx.core.BusyStop)
            break;
        const Row &r = rows[i];
        if (!r.when || w.keep(*r.when)) {
            closeRun(); // a row without a readable date is never part of a run
        } else {
            run = run ? std::make_pair(run->first, r.id) : std::make_pair(r.id, r.id);
            ++deleted;
            ++pending;
        }
        if (w.ticks() - lastTick < 100)
            continue;
        lastTick = w.ticks();
        if (pending >= BatchRows || (window() && sinceYield.elapsed() >= YieldMs)) {
            flush();
            if (window()) {
                busyText(QStringLiteral("%1 records deleted, now at %2").arg(deleted).arg(wallText(w.nextKeep())));
                YieldToEventLoop(m_ctx);
                sinceYield.restart();
            }
        }
    }
    flush();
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
        ctx.database.ThinningOutcomeUnknown = dbaccess::mayHaveLanded(provider, e);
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

std::optional<qint64> RunSelectiveRemoval(PluginContext &ctx, MaintenanceCaller caller, const ThinningValues &values,
                                          const AskUser &ask)
{
    // The user watches it: it goes on while a busy server works on it.
    const dbaccess::ServerPatience patience(ServerConnections(ctx), dbaccess::Patience::UserWork);
    std::unique_ptr<BusyView> busy;
    try {
        busy = LoadBusy(ctx);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RunSelectiveRemoval:"), e);
        return std::nullopt;
    }
    qint64 removed = 0;
    ctx.database.ThinningOutcomeUnknown = false;
    const ThinningCall call{caller, values, ask, busy.get(), &removed};
    for (int n = 0; n < MaxThinningCalls; ++n) {
        if (ctx.core.BusyStop)
            return removed;
        const qint32 result = SelectivelyRemoveRecords(ctx, call, n == 0, n > 0);
        if (result == 0)
            return removed;
        if (result != ThinningCallAgain)
            return std::nullopt;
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
