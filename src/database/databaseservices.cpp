// Binds the database service interface to this folder's routines.
#include "core/services/databaseservices.h"

#include "database/eventrows.h"
#include "database/periodicrow.h"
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
    void CreateTemperatureTable() override { ::CreateTemperatureTable(m_ctx); }
    QHash<QString, bool> LastDiscrete(const QStringList &tables) override { return ::LastDiscrete(m_ctx, tables); }

private:
    PluginContext &m_ctx;
};

} // namespace

std::unique_ptr<DatabaseServices> makeDatabaseServices(PluginContext &ctx)
{
    return std::make_unique<DatabaseLogging>(ctx);
}
