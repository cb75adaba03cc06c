// A CK1610 that is on in the settings when the plug-in starts, with no save
// of a setup page since: its relays and inputs have their devices from the
// start, and its on/off tables get one row per change of a relay or input,
// off as well as on, however often the board repeats a state. Alone and
// beside a Temp08 on a port of its own; a unit deleted on the host while it
// runs is made again by its next status. Both boards are pseudo-terminals;
// the host is the embedded one, whose status-change reports reach the
// plug-in as the real host's do, and the history is SQLite.
#include "boardroot.h"
#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "platform/host/embeddedhost.h"
#include "plugin/hspi.h"
#include "serial/ck1610.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct StartCase
{
    const char *name;
    bool temp08;       // a Temp08 on COM3 as well
    bool unitDeleted;  // R9 deleted on the host before the first status
};

class CK1610Start : public ::testing::TestWithParam<StartCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(ck1610.ok() && temp08.ok()) << "no pseudo-terminal";
        QDir(root.path()).mkpath(QStringLiteral("Config"));
        QDir(root.path()).mkpath(QStringLiteral("Data"));
        write(QStringLiteral("Config/serial.ini"),
              QStringLiteral("[Ports]\nCOM5=%1\nCOM3=%2\n").arg(ck1610.slavePath(), temp08.slavePath()));
        // R1 is the board's first relay, R9 its first input; R20 a door
        // contact of another interface, whose rows only the host's reports
        // write.
        QString temperature = QStringLiteral("[Temperature]\nHouseCode=82\nUseDatabase=1\nDatabase=\"%1\"\n"
                                             "UseCK1610=1\nCK1610Port=5\nCK1610SampleInterval=60\n")
                                  .arg(root.filePath(QStringLiteral("Data/sensors.db")));
        if (GetParam().temp08)
            temperature += QStringLiteral("UseTemp05=True\nTemp05CommPort=3\n");
        write(QStringLiteral("Config/Vorlanta.ini"),
              temperature + QStringLiteral("[Database]\nR1=\"tblCK1,12,1\"\nR9=\"tblCK9,11,1\"\nR20=\"tblDoor,11,1\"\n"));
        host = std::make_unique<host::EmbeddedHost>(root.path());
        host->open();
        const host::DevicePtr door = host->GetDeviceByRef(host->NewDeviceRef(QStringLiteral("Door")));
        door->setHc(QStringLiteral("R"));
        door->setDC(QStringLiteral("20"));
        door->setInterface(QStringLiteral("Doors"));
        plugin.RegisterCallback(host.get());
        plugin.InitIO(0);
        ASSERT_TRUE(plugin.context().core.PluginReady) << qPrintable(logText());
        ASSERT_TRUE(plugin.context().settings.CK1610PortOpen) << qPrintable(logText());
        ASSERT_TRUE(waitFor([&] { return plugin.context().database.DatabaseCreated; })) << qPrintable(logText());
        // The start asks the board for its relays.
        ASSERT_EQ(ck1610.receive(3), QByteArrayLiteral("S0\r"));
    }

    void write(const QString &name, const QString &text)
    {
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // The host's log, for failure messages.
    QString logText() const
    {
        QFile f(root.filePath(QStringLiteral("Data/host.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool exists(const QString &code) { return host->DeviceExistsRef(code) != -1; }

    // The board reports its relays and then its inputs; an input status
    // makes the plug-in ask for the relays ("S0"), so once that arrives
    // both lines were handled.
    void report(const char *relays, const char *inputs)
    {
        ck1610.send(QByteArray("xS") + relays + "#xI" + inputs + "#");
        ASSERT_EQ(ck1610.receive(3), QByteArrayLiteral("S0\r")) << relays << "/" << inputs << "\n"
                                                                << qPrintable(logText());
    }

    // The on/off values of the table in the order stored; none while the
    // table is not there (its first row makes it).
    QList<int> onOff(const QString &table)
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(plugin.context()));
        QList<int> values;
        if (!dbaccess::Catalog(s).findTable(table, Qt::CaseInsensitive))
            return values;
        for (const dbaccess::Row &row : s.query(QStringLiteral("SELECT Discrete FROM %1 ORDER BY ID")
                                                     .arg(dbaccess::Dialect::quote(table))))
            values << row.value(0).toInt();
        return values;
    }
    // The host reports status changes in order: once the door's report has
    // written its row, every report before it was handled.
    void settle()
    {
        const qsizetype doorRows = onOff(QStringLiteral("tblDoor")).size() + 1;
        host->setdevicestatus(QStringLiteral("R20"), doorRows % 2 ? 2 : 3);
        ASSERT_TRUE(waitFor([&] { return onOff(QStringLiteral("tblDoor")).size() == doorRows; }));
    }

    QTemporaryDir root;
    PseudoTerminal ck1610;
    PseudoTerminal temp08;
    std::unique_ptr<host::EmbeddedHost> host;
    hspi plugin;
};

TEST_P(CK1610Start, UnitsFromTheStartAndOneOnOffRowPerChange)
{
    for (int unit = 1; unit <= 12; ++unit)
        EXPECT_TRUE(exists(QStringLiteral("R%1").arg(unit))) << "R" << unit << " before the first status";
    const auto typeOf = [&](const char *code) {
        return host->GetDeviceByRef(host->DeviceExistsRef(QLatin1String(code)))->dev_type_string();
    };
    ASSERT_TRUE(exists(QStringLiteral("R1")) && exists(QStringLiteral("R9")));
    if (GetParam().unitDeleted) {
        // Its first status makes it again, and its states count from there.
        host->DeleteDevice(host->DeviceExistsRef(QStringLiteral("R9")));
        ASSERT_FALSE(exists(QStringLiteral("R9")));
    } else {
        EXPECT_EQ(typeOf("R1"), QStringLiteral("Relay"));
        EXPECT_EQ(typeOf("R9"), QStringLiteral("Switch"));
    }

    if (GetParam().temp08) {
        temp08.send("Reading sensors\r\nTemp #01 [28A1B2C3D4E5F601] = 71.2F\r\n");
        ASSERT_TRUE(waitFor([&] {
            const SensorTable &t = plugin.context().sensors.SensorList;
            return std::any_of(t.SerialNumber.cbegin(), t.SerialNumber.cend(),
                               [](const QString &key) { return key.startsWith(QStringLiteral("28A1B2C3D4E5F601")); });
        })) << qPrintable(logText());
        // Its sensor is shown beside the CK1610's units, never on one.
        const SensorTable &t = plugin.context().sensors.SensorList;
        for (int slot = 0; slot < t.ubound(); ++slot)
            EXPECT_FALSE(IsCK1610Unit(QStringLiteral("R"), t.SerialDeviceCode.value(slot)))
                << qPrintable(t.SerialNumber.value(slot)) << " on " << qPrintable(t.SerialDeviceCode.value(slot));
    }

    // Relay 1 and input 1 (R9): on, on again, off, off again, input on
    // alone, then both changed the other way.
    const std::pair<const char *, const char *> reports[] = {
        {"01", "01"}, {"01", "01"}, {"00", "00"}, {"00", "00"}, {"00", "01"}, {"01", "00"},
    };
    for (const auto &[relays, inputs] : reports)
        ASSERT_NO_FATAL_FAILURE(report(relays, inputs));
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_EQ(onOff(QStringLiteral("tblCK9")), (QList<int>{1, 0, 1, 0}));
    EXPECT_EQ(onOff(QStringLiteral("tblCK1")), (QList<int>{1, 0, 1}));
    EXPECT_TRUE(host->isOff(QStringLiteral("R9")));
    EXPECT_TRUE(host->isOn(QStringLiteral("R1")));
    EXPECT_EQ(typeOf("R9"), QStringLiteral("Switch"));
}

INSTANTIATE_TEST_SUITE_P(Boards, CK1610Start,
                         ::testing::Values(StartCase{"Alone", false, false}, StartCase{"BesideATemp08", true, false},
                                           StartCase{"AUnitDeletedWhileRunning", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
