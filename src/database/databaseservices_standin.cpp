// Stand-in database logging: nothing is stored; the periodic row only keeps
// LastLogTime current. Deleted when the database subsystem is built.
#include "database/databaseservices.h"

#include "core/logging.h"
#include "core/plugincontext.h"

namespace {

// Each call ends in note, which writes at most one debug line. The return values tell callers that
// nothing was made: Log_Data answers false and NewTable an empty name.
class DatabaseStandIn : public DatabaseServices
{
public:
    explicit DatabaseStandIn(PluginContext &ctx) : m_ctx(ctx) {}

    void Log_Temperature() override
    {
        // Moves on although no row is written, so code that reads the time of the last row sees
        // the time of the latest call.
        m_ctx.database.LastLogTime = m_ctx.now();
        note(QStringLiteral("Log_Temperature"));
    }
    bool Log_Data(const QString &, const QString &, const QString &table) override
    {
        note(QStringLiteral("Log_Data ") + table);
        return false;
    }
    void Log_Discrete(const QString &table, qint32) override { note(QStringLiteral("Log_Discrete ") + table); }
    void Log_Thermocron(const QString &table, const QDateTime &, qint32, const QStringList &) override
    {
        note(QStringLiteral("Log_Thermocron ") + table);
    }
    QString NewTable(const QString &name, bool, bool) override
    {
        note(QStringLiteral("NewTable ") + name);
        return QString();
    }
    // Goes through NewTable, so its debug line also says NewTable; both flags are ignored there.
    QString NewTablePrefixed(const QString &name, bool prefixed) override { return NewTable(name, prefixed, true); }
    void CreateTemperatureTable(QSqlDatabase &) override { note(QStringLiteral("CreateTemperatureTable")); }

private:
    // Callers build the text in any case, but it reaches the log only while DebugLog is on.
    void note(const QString &what)
    {
        if (m_ctx.settings.DebugLog)
            LogMessage(m_ctx, QStringLiteral("Vorlanta Debug"), what + QStringLiteral(": no database logging"));
    }
    PluginContext &m_ctx;
};

} // namespace

std::unique_ptr<DatabaseServices> makeDatabaseServices(PluginContext &ctx)
{
    return std::make_unique<DatabaseStandIn>(ctx);
}
