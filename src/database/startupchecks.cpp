#include "database/startupchecks.h"

#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/keptrows.h"
#include "database/sensortables.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"

#include <functional>

using dbaccess::Catalog;
using dbaccess::Dialect;
using dbaccess::Session;
using namespace vorlanta::db;

namespace {

QString dateText(const QVariant &v)
{
    const QDateTime dt = Dialect::toDateTime(v);
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : v.toString();
}

// The row with the largest ID of a table. `answered` tells whether the
// table answered the maximum query at all.
struct Newest
{
    bool answered = false;
    QList<dbaccess::ColumnInfo> columns;
    std::optional<dbaccess::Row> row;

    std::optional<QVariant> value(const QString &column) const
    {
        if (!row)
            return std::nullopt;
        for (qsizetype i = 0; i < columns.size() && i < row->size(); ++i)
            if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
                return row->at(i);
        return std::nullopt;
    }
};

Newest newestRow(Session &s, const QString &table)
{
    Catalog c(s);
    Newest n;
    const QString t = c.resolveTable(table);
    n.columns = c.columns(t);
    const QString id = Dialect::quote(ResolveColumns(n.columns, {QStringLiteral("ID")}).first());
    const auto max = s.scalar(QStringLiteral("SELECT MAX(%1) FROM %2").arg(id, Dialect::quote(t)));
    n.answered = true;
    if (!max || max->isNull())
        return n;
    const QList<dbaccess::Row> rows =
        s.query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(Dialect::quote(t), id), {*max});
    if (!rows.isEmpty())
        n.row = rows.first();
    return n;
}

struct SensorTableState
{
    bool answered = false;
    // The server did not answer at all: noted as an outage, or, while its
    // first question is within its grace, not yet.
    bool serverAway = false;
    bool firstAnswerAwaited = false;
    QString last; // date of the newest sample, "" when none
};

SensorTableState readSensorTable(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    SensorTableState state;
    try {
        Session s(SensorDatabase(ctx));
        const Newest n = newestRow(s, set.TemperatureTable);
        state.answered = n.answered;
        const auto date = n.value(set.DateFieldName);
        if (date && !date->isNull())
            state.last = dateText(*date);
    } catch (const platform::DatabaseError &e) {
        // A server that does not answer is an outage, not a missing table.
        state.serverAway = set.UseSQL && NoteDatabaseUnavailable(ctx, QStringLiteral("start-up check"), e);
        state.firstAnswerAwaited = state.serverAway && dbaccess::awaitsFirstAnswer(e);
    } catch (const platform::PlatformError &) {
        // The table did not answer: "does not exist".
    }
    return state;
}

using Found = std::function<void(const StartupDatabaseResult &)>;

void checkServerLater(PluginContext &ctx, bool firstAnswerAwaited, Found found);

// A configured database without its sensor table would drop every board
// line and every row until some other path made the table (only 1-Wire
// sensors and the settings pages do): the check makes it, empty, so the
// first start works with a board alone. False when the server did not
// answer: the check, and the rest of the start-up's reads from the
// server, wait for it.
bool checkSensorTable(PluginContext &ctx, const Found &found)
{
    const SettingsVars &set = ctx.settings;
    if (set.Database.isEmpty()) {
        LogMessage(ctx, kLogSource, QStringLiteral("Database for sensor data collection has not yet been specified"));
        return true;
    }
    SensorTableState state = readSensorTable(ctx);
    if (state.serverAway) {
        checkServerLater(ctx, state.firstAnswerAwaited, found);
        return false;
    }
    if (!state.answered) {
        LogMessage(ctx, kLogSource, QStringLiteral("Temperature database Table %1/%2 does not exist")
                                    .arg(set.Database, set.TemperatureTable));
        CreateTemperatureTable(ctx);
        state = readSensorTable(ctx);
        if (!state.answered)
            return true; // the creation logged why
        LogMessage(ctx, kLogSource, QStringLiteral("Created Temperature database Table %1/%2")
                                    .arg(set.Database, set.TemperatureTable));
    }
    ctx.database.DatabaseCreated = true;
    if (!state.last.isEmpty())
        LogMessage(ctx, kLogSource, QStringLiteral("Last temperature sample recorded at ") + state.last);
    else
        LogMessage(ctx, kLogSource, QStringLiteral("Temperature database Table %1/%2 has no data stored")
                                    .arg(set.Database, set.TemperatureTable));
    return true;
}

std::array<bool, 8> relayStates(PluginContext &ctx)
{
    std::array<bool, 8> state{};
    QString text;
    std::optional<Session> s;
    try {
        s.emplace(SensorDatabase(ctx));
    } catch (const platform::PlatformError &) {
    }
    for (int i = 1; i <= 8; ++i) {
        QString word = QStringLiteral("off");
        try {
            const auto v = s ? newestRow(*s, QStringLiteral("tblRelay%1").arg(i)).value(QStringLiteral("Discrete"))
                             : std::nullopt;
            if (v && !v->isNull()) {
                state[size_t(i - 1)] = v->toInt() != 0;
                word = state[size_t(i - 1)] ? QStringLiteral(" ON") : QStringLiteral("OFF");
            }
        } catch (const platform::PlatformError &) {
            // A missing relay table leaves that relay off.
        }
        text += QLatin1Char(',') + word;
    }
    LogMessage(ctx, kLogSource, QStringLiteral("Last Known Relay05 States are ") + text.mid(1));
    return state;
}

// A forecast database the server does not have and the service cannot
// make (a name no server database can have, a role without CREATEDB) is
// said at the start as a settings save's environment creation says it:
// one line for the run, naming it, the server and the setting. One the
// service can make is left to that creation, which makes it.
void forecastDatabaseMakeable(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    if (!set.UseSQL || (!set.UseDatabase && !set.UseForecast) || set.DatabaseName.isEmpty()
        || set.DatabaseName == set.Database)
        return;
    try {
        Session probe(ForecastDatabase(ctx));
        return;
    } catch (const platform::DatabaseError &e) {
        if (!dbaccess::isMissingDatabase(e))
            return; // any other failure is the forecast's own steps' to tell
    }
    if (!Dialect::isValidIdentifier(set.DatabaseName)) {
        NoteDatabaseNameRefused(ctx, set.DatabaseName);
        return;
    }
    try {
        const QString on = set.UseDatabase && !set.Database.isEmpty() ? set.Database : QStringLiteral("postgres");
        Session server(ServerDatabase(ctx, set.SQLSource, on));
        const std::optional<QVariant> may = server.scalar(
            QStringLiteral("SELECT rolcreatedb OR rolsuper FROM pg_roles WHERE rolname = current_user"));
        if (may && !may->toBool())
            NoteDatabaseNotCreatable(ctx, set.DatabaseName);
    } catch (const platform::DatabaseError &e) {
        NoteDatabaseUnavailable(ctx, QStringLiteral("start-up check of the forecast database"), e);
    }
}

std::optional<QDateTime> forecastCheck(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    if (!set.UseForecast)
        return ctx.now();
    if (set.DatabaseName.isEmpty()) {
        LogMessage(ctx, kLogSource, QStringLiteral("Database for forecast data collection has not yet been specified"));
        return std::nullopt;
    }
    QString status = QStringLiteral("does not exist / ") + set.ConnectionPrefix;
    QDateTime last;
    try {
        Session s(ForecastDatabase(ctx));
        const Newest n = newestRow(s, set.ForecastTable);
        status = QStringLiteral("has no data stored ");
        if (n.row && n.row->size() > 1)
            last = Dialect::toDateTime(n.row->at(1));
    } catch (const platform::PlatformError &e) {
        if (!status.startsWith(QLatin1String("does not exist")))
            status += e.description();
        // A name the server has no database of: the line that says where
        // to set it, once for the run.
        NoteDatabaseMissing(ctx, e);
    }
    if (last.isValid()) {
        LogMessage(ctx, kLogSource, QStringLiteral("Last forecast sample recorded at ") + dateText(last));
        return last;
    }
    LogMessage(ctx, kLogSource, QStringLiteral("Forecast database Table %1/%2 %3").arg(set.DatabaseName, set.ForecastTable, status));
    return ctx.now();
}

// The server did not answer the sensor table check. The start-up goes on;
// the table is checked, the rows kept meanwhile written, and the relay
// states and the forecast's newest sample read once the server accepts a
// connection (read now they would say off and "does not exist"). A server
// still within its first question's grace is no outage yet: its line is
// logged only if the grace runs out (or the question ends) unanswered.
void checkServerLater(PluginContext &ctx, bool firstAnswerAwaited, Found found)
{
    std::function<void(const platform::DatabaseError &)> unanswered;
    if (firstAnswerAwaited)
        unanswered = [&ctx](const platform::DatabaseError &e) {
            if (ctx.settings.UseDatabase && ctx.settings.UseSQL && !ctx.database.DatabaseCreated)
                NoteDatabaseUnavailable(ctx, QStringLiteral("start-up check"), e);
        };
    ServerConnections(ctx).whenAnswers(
        SensorDatabase(ctx),
        [&ctx, found] {
            const SettingsVars &set = ctx.settings;
            if (!set.UseDatabase || !set.UseSQL || ctx.database.DatabaseCreated)
                return;
            if (!checkSensorTable(ctx, found))
                return; // asked again: this waits once more
            if (RowsKept(ctx))
                WriteKeptRows(ctx);
            StartupDatabaseResult r;
            if (set.UseRelay05)
                r.Relay05State = relayStates(ctx);
            forecastDatabaseMakeable(ctx);
            r.LastForecastSample = forecastCheck(ctx);
            if (found)
                found(r);
        },
        std::move(unanswered));
}

} // namespace

void AskDatabaseServers(PluginContext &ctx)
{
    const SettingsVars &set = ctx.settings;
    if (!set.UseSQL)
        return;
    if (set.UseDatabase && !set.Database.isEmpty())
        ServerConnections(ctx).greet(SensorDatabase(ctx));
    if (set.UseForecast && !set.DatabaseName.isEmpty())
        ServerConnections(ctx).greet(ForecastDatabase(ctx));
}

StartupDatabaseResult CheckDatabasesAtStartup(PluginContext &ctx, Found later)
{
    StartupDatabaseResult r;
    const SettingsVars &set = ctx.settings;
    if (set.UseDatabase && !checkSensorTable(ctx, later)) {
        // The server did not answer: what reads from it waits for it.
        if (!set.UseForecast)
            r.LastForecastSample = ctx.now();
        return r;
    }
    // The rows an earlier run kept (its journal, read before the settings)
    // go in before the relay states are read and before any new row; a
    // database that does not answer yet keeps them for the next row to try.
    if (set.UseDatabase && RowsKept(ctx))
        WriteKeptRows(ctx);
    if (set.UseDatabase && set.UseRelay05)
        r.Relay05State = relayStates(ctx);
    forecastDatabaseMakeable(ctx);
    r.LastForecastSample = forecastCheck(ctx);
    return r;
}
