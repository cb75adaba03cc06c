// Binds the database service interface to this folder's routines.
#include "core/services/databaseservices.h"

#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "database/eventrows.h"
#include "database/periodicrow.h"
#include "database/schemaedits.h"
#include "database/sensortables.h"

namespace {

class DatabaseLogging : public DatabaseServices
{
public:
    explicit DatabaseLogging(PluginContext &ctx) : m_ctx(ctx) {}

    void Log_Temperature() override { ::Log_Temperature(m_ctx); }
    bool Log_Data(const QString &data, const QString &database, const QString &table) override
    {
        return ::Log_Data(m_ctx, data, database, table);
    }
    void Log_Discrete(const QString &table, qint32 value) override { ::Log_Discrete(m_ctx, table, qint16(value)); }
    void Log_Thermocron(const QString &table, const QDateTime &start, qint32 rate, const QStringList &values) override
    {
        ::Log_Thermocron(m_ctx, table, start, qint16(rate), values);
    }
    QString NewTable(const QString &name, bool prefixed, bool discrete) override
    {
        return ::NewTable(m_ctx, name, prefixed, discrete);
    }
    QString NewTablePrefixed(const QString &name, bool prefixed) override
    {
        return ::NewTablePrefixed(m_ctx, name, prefixed);
    }
    // A new sensor's column (registration, a board's new channel). Adding
    // it takes the table's exclusive lock, which a read beneath a wait (a
    // history page's read in batches, the poll running inside its wait)
    // holds until it ends: the column would wait for the read it runs
    // inside, until the server gave it up. It is added once the waits have
    // returned, once however many sensors came meanwhile; their rows find
    // it there, or make it themselves.
    void CreateTemperatureTable() override
    {
        PluginContext &ctx = m_ctx;
        RunOnceAfterHeldWork(ctx, QStringLiteral("sensor table columns"), [&ctx] {
            MoveSensorHistories(ctx);
            CreateSavedSensorColumns(ctx);
        });
    }
    // Kept until the columns are made: a history moved after its sensor's
    // column was made would meet it there.
    void MoveHistory(const QString &from, const QString &to, bool table) override
    {
        m_ctx.database.HistoryMoves.append({from, to, table});
        CreateTemperatureTable();
    }
    QHash<QString, bool> LastDiscrete(const QStringList &tables) override { return ::LastDiscrete(m_ctx, tables); }

private:
    PluginContext &m_ctx;
};

} // namespace

std::unique_ptr<DatabaseServices> makeDatabaseServices(PluginContext &ctx)
{
    return std::make_unique<DatabaseLogging>(ctx);
}
