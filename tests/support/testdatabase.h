#pragma once
// One fresh database per test, on either provider: an SQLite file in a
// temporary folder, or a PostgreSQL database created with a unique name on
// the server that scripts/test.sh starts (VORLANTA_PG_HOST/PORT/USER) and
// dropped again at the end. Header-only, for test programs that link the
// database access layer.

#include "platform/database/catalog.h"
#include "platform/database/connectionpool.h"
#include "platform/database/session.h"
#include "settings/settingsvars.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace testdb {

using dbaccess::Provider;

inline bool postgresConfigured()
{
    return !qEnvironmentVariableIsEmpty("VORLANTA_PG_HOST");
}

// "[user@]host[:port]" of the test server, as the SQLSource setting holds it.
inline QString postgresSource()
{
    QString s;
    if (!qEnvironmentVariableIsEmpty("VORLANTA_PG_USER"))
        s += qEnvironmentVariable("VORLANTA_PG_USER") + QLatin1Char('@');
    s += qEnvironmentVariable("VORLANTA_PG_HOST");
    if (!qEnvironmentVariableIsEmpty("VORLANTA_PG_PORT"))
        s += QLatin1Char(':') + qEnvironmentVariable("VORLANTA_PG_PORT");
    return s;
}

inline const char *providerName(Provider p)
{
    return p == Provider::SQLite ? "SQLite" : "PostgreSQL";
}

class TestDatabase
{
public:
    explicit TestDatabase(Provider provider) : m_provider(provider)
    {
        if (provider == Provider::SQLite) {
            m_name = m_dir.filePath(QStringLiteral("sensors.db"));
            return;
        }
        m_name = QStringLiteral("vt_") + QUuid::createUuid().toString(QUuid::Id128);
        dbaccess::Session admin(adminSpec());
        admin.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(m_name));
    }
    ~TestDatabase()
    {
        if (m_provider != Provider::PostgreSQL)
            return;
        try {
            dbaccess::Session admin(adminSpec());
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "could not drop test database: " << e.what();
        }
    }

    // The harness's own statements that make and drop a database: on a busy
    // machine the shared server may take longer than the service's answer
    // deadline over them (a DROP DATABASE waits for its files), and that is
    // no fault of the test; they get generous bounds of their own.
    static dbaccess::ConnectionSpec adminSpec()
    {
        auto spec = dbaccess::ConnectionSpec::postgres(postgresSource(), QStringLiteral("postgres"));
        spec.answerDeadlineMs = 120000;
        spec.connectTimeoutSeconds = 60;
        return spec;
    }

    Provider provider() const { return m_provider; }
    // The SQLite file path or the PostgreSQL database name.
    QString name() const { return m_name; }
    QString folder() const { return m_dir.path(); }
    dbaccess::ConnectionSpec spec(bool createIfMissing = true) const
    {
        return m_provider == Provider::SQLite ? dbaccess::ConnectionSpec::sqlite(m_name, createIfMissing)
                                              : dbaccess::ConnectionSpec::postgres(postgresSource(), m_name);
    }
    std::unique_ptr<dbaccess::Session> open() const { return std::make_unique<dbaccess::Session>(spec()); }
    // Makes this database the plug-in's sensor database.
    void useAsSensorDatabase(SettingsVars &s) const
    {
        s.UseDatabase = true;
        s.UseSQL = m_provider == Provider::PostgreSQL;
        s.SQLSource = s.UseSQL ? postgresSource() : QString();
        s.Database = m_name;
    }

private:
    Provider m_provider;
    QTemporaryDir m_dir;
    QString m_name;
};

// Asks the server of `spec` through `pool` (a context's server connections)
// and turns the event loop until it has answered, as the program asks its
// servers before its first session. A test's first session then finds the
// answer in; without it, on a busy machine a healthy server still starting
// a backend would fail that session as a server that has not answered yet.
inline bool awaitServer(dbaccess::ConnectionPool &pool, const dbaccess::ConnectionSpec &spec)
{
    pool.greet(spec);
    QDeadlineTimer deadline(120000);
    while (!pool.answers(spec)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The names of a table's columns, in the table's order.
inline QStringList columnNames(dbaccess::Session &session, const QString &table)
{
    QStringList out;
    for (const auto &c : dbaccess::Catalog(session).columns(table))
        out << c.name;
    return out;
}

// For TEST_P suites over both providers.
inline std::string paramName(const testing::TestParamInfo<Provider> &info)
{
    return providerName(info.param);
}

#define VORLANTA_SKIP_WITHOUT_SERVER(provider)                                                                 \
    do {                                                                                                       \
        if ((provider) == testdb::Provider::PostgreSQL && !testdb::postgresConfigured())                      \
            GTEST_SKIP() << "PostgreSQL test server not configured (VORLANTA_PG_HOST unset); run scripts/test.sh"; \
    } while (0)

} // namespace testdb
