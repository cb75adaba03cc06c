#pragma once
// A fresh root for a started plug-in with one Temp05/08 board on a
// pseudo-terminal: Config/serial.ini maps COM3 to the slave side, the test
// holds the master side, and Vorlanta.ini turns the board and the history on
// (house code 82, the board on port 3). Fixtures mix this in next to their
// gtest base and add their own settings and plug-in.

#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/fakehost.h"
#include "support/pseudoterminal.h"
#include "support/sourcepaths.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

// Runs the event loop until done() holds; fails with the time waited.
// Callers add what they waited for as the assertion's message.
inline ::testing::AssertionResult waitFor(const std::function<bool()> &done, int ms = 30000)
{
    if (hosttest::runUntil(done, ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not done within " << ms / 1000 << " s";
}

// The rows of the history table by ID; none while it is not there.
inline QList<dbaccess::Row> temperatureRows(PluginContext &ctx)
{
    dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
    const auto table = dbaccess::Catalog(s).findTable(QStringLiteral("Temperature"), Qt::CaseInsensitive);
    if (!table)
        return {};
    return s.query(QStringLiteral("SELECT * FROM %1 ORDER BY %2")
                       .arg(dbaccess::Dialect::quote(*table), dbaccess::Dialect::quote(QStringLiteral("ID"))));
}

// The position of a device's column in those rows, -1 when it has none.
inline int temperatureColumnOf(PluginContext &ctx, const QString &device)
{
    const LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
    const qsizetype i = l.SensorDeviceCode.indexOf(device);
    if (device.isEmpty() || i < 0)
        return -1;
    dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
    const auto table = dbaccess::Catalog(s).findTable(QStringLiteral("Temperature"), Qt::CaseInsensitive);
    if (!table)
        return -1;
    const QStringList names = testdb::columnNames(s, *table);
    for (int k = 0; k < names.size(); ++k)
        if (names[k].compare(l.SensorDatabaseField.value(i), Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

// One reading cycle of a Temp08 with firmware 5, as the captured cycle
// tests/serial/fixtures/temp08_v5_cycle.txt holds it: the prompt, "Reading
// Sensors...", the humidity, barometer, voltage, wind and lightning lines,
// and only then its temperatures. The board ends each line with CR LF (the
// capture was stored with plain line ends). Tests change the values a line
// carries, and add the lines of a sensor the captured board did not have.
class CapturedCycle
{
public:
    CapturedCycle()
    {
        QFile file(sourcePath(QStringLiteral("tests/serial/fixtures/temp08_v5_cycle.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "missing fixture temp08_v5_cycle.txt";
            return;
        }
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                m_lines << line;
    }

    // The value after the "=" of the line that starts with `start`.
    CapturedCycle &set(const char *start, const QByteArray &value)
    {
        const qsizetype at = find(start);
        if (at >= 0)
            m_lines[at] = m_lines[at].left(m_lines[at].indexOf('=') + 1) + value;
        return *this;
    }
    // A line put in before the line that starts with `start`.
    CapturedCycle &insertBefore(const char *start, const QByteArray &line)
    {
        const qsizetype at = find(start);
        if (at >= 0)
            m_lines.insert(at, line);
        return *this;
    }
    QByteArray bytes() const { return m_lines.join("\r\n") + "\r\n"; }

private:
    qsizetype find(const char *start) const
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].startsWith(start))
                return i;
        ADD_FAILURE() << "the captured cycle has no line " << start;
        return -1;
    }

    QList<QByteArray> m_lines;
};

class BoardRoot
{
protected:
    // Writes the root's port map and the board's settings; call it under
    // ASSERT_NO_FATAL_FAILURE from SetUp.
    void prepareRoot()
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(board.ok()) << "no pseudo-terminal";
        QDir(root.path()).mkpath(QStringLiteral("Config"));
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Ports]\nCOM3=%1\n").arg(board.slavePath()).toUtf8());
        ini.close();
        host.appPath = root.path();
        const std::pair<const char *, const char *> settings[] = {
            {"HouseCode", "82"}, {"UseTemp05", "True"}, {"Temp05CommPort", "3"}, {"UseDatabase", "True"}};
        for (const auto &[key, value] : settings)
            setTemperature(key, QLatin1String(value));
    }

    // Maps COM3 to a link in the root instead (as /dev/serial/by-id names a
    // USB adapter), pointing at the board; plug() and unplug() then swap
    // the board behind the same path.
    void mapThroughLink()
    {
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Ports]\nCOM3=%1\n").arg(linkPath()).toUtf8());
        ini.close();
        plug(board);
    }
    QString linkPath() const { return root.filePath(QStringLiteral("board-link")); }
    void plug(const PseudoTerminal &terminal)
    {
        QFile::remove(linkPath());
        QFile::link(terminal.slavePath(), linkPath());
    }
    void unplug(PseudoTerminal &terminal)
    {
        terminal.hangUp();
        QFile::remove(linkPath());
    }

    // One key of Vorlanta.ini's [Temperature] section.
    void setTemperature(const char *key, const QString &value)
    {
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QLatin1String(key), value);
    }

    QTemporaryDir root;
    PseudoTerminal board;
    FakeHost host;
};
