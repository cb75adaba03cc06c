// A started plug-in (SQLite history, frozen clock, the main loop's ticks
// driven by the test) whose board is pulled and plugged back: the board sits
// on a pseudo-terminal behind a link, as a USB adapter behind its by-id name.
// While the board is away nothing of it is stored as current: its last
// cycle read whole reaches one row at most, then its columns are NULL (no
// row at all where it is the only source), its devices say since when they
// are not read; the rows after the return hold only what was read since.
#include "boardroot.h"
#include "core/commandtimerform.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "plugin/hspi.h"
#include "sensors/readings.h"
#include "serial/serialboards.h"
#include "support/hostlog.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kNotRead = QStringLiteral(" (not read since ");

class LostBoard : public ::testing::Test, protected BoardRoot
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareRoot());
        setTemperature("Database", root.filePath(QStringLiteral("Data/sensors.db")));
        setTemperature("T05SampleInterval", QStringLiteral("1"));
        setTemperature("DataCollectionInterval", QStringLiteral("1"));
    }

    PluginContext &ctx() { return plugin.context(); }
    QString logText() const { return hostlog::lines(host).join(QLatin1Char('\n')); }
    SerialBoards &boards() { return *dynamic_cast<SerialBoards *>(ctx().services.serial); }

    // COM<port> of Config/serial.ini maps to the link, the board behind it.
    void mapPort(const char *port)
    {
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Ports]\nCOM%1=%2\n").arg(QLatin1String(port), linkPath()).toUtf8());
        ini.close();
        plug(board);
    }

    // A simulated 1-Wire bus on COM1 with one thermometer, polled every 10 s.
    void addBus()
    {
        QFile map(root.filePath(QStringLiteral("Config/onewire.ini")));
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
        map.write("[Ports]\nCOM1=sim:bus.ini\n");
        map.close();
        QFile bus(root.filePath(QStringLiteral("Config/bus.ini")));
        ASSERT_TRUE(bus.open(QIODevice::WriteOnly));
        bus.write("[Bus]\n\n[3A0000054A913C28]\ntemperature=wave 8 6 86400\n");
        bus.close();
        setTemperature("UseDS9097", QStringLiteral("1"));
        setTemperature("DSPort", QStringLiteral("COM1"));
        setTemperature("DSSampleInterval", QStringLiteral("10"));
    }

    void start()
    {
        ctx().now = [this] { return clock; };
        plugin.RegisterCallback(&host);
        plugin.InitIO(0);
        ASSERT_TRUE(ctx().core.PluginReady);
        // The test runs the main loop's ticks itself.
        ctx().core.CommAndTimer->Timer1.setEnabled(false);
        boards().setReopenWaits(20ms, 160ms);
        // A cycle the board stops sending ends after this quiet time.
        boards().setCycleQuietTime(50ms);
    }

    // Seconds of the main loop, a tick a second.
    void seconds(int count)
    {
        for (int tick = 0; tick < count; ++tick) {
            clock = clock.addSecs(1);
            ctx().core.CommAndTimer->Timer1Elapsed();
        }
    }

    // Whole minutes of the main loop, a tick a second.
    void minutes(int count)
    {
        for (int tick = 0; tick < count * 60; ++tick) {
            clock = clock.addSecs(1);
            ctx().core.CommAndTimer->Timer1Elapsed();
        }
    }

    // One Temp05/08 reading cycle: sensor 1 first, as it always sends; a
    // failing sensor 1 reads "???".
    void cycle(PseudoTerminal &from, const char *first, const char *second)
    {
        const QByteArray one = QByteArray(first) == "???" ? QByteArray(first) : QByteArray(first) + 'F';
        from.send("Reading sensors\r\nTemp #01 [28A1B2C3D4E5F601] = " + one + "\r\nTemp #02 [28A1B2C3D4E5F602] = "
                  + second + "F\r\n");
        const QString shown = QString::fromLatin1(second);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = ctx().sensors.Temp05DeviceCode[2][0];
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
        })) << "the board's reading " << second << " was not shown\n" << qPrintable(logText());
    }

    // One Quasar sample: a line per sensor, each waited for (the port hands
    // over one line per arrival).
    void sample(PseudoTerminal &from, const QStringList &celsius, const QStringList &shown)
    {
        for (int n = 1; n <= 4; ++n) {
            from.send(QStringLiteral("%1 %2\r").arg(n).arg(celsius[n - 1]).toLatin1());
            ASSERT_TRUE(waitFor([&] {
                const QString dc = quasarDevice(n);
                return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown[n - 1];
            })) << "Quasar sensor " << n << " did not show " << qPrintable(shown[n - 1]) << "\n"
                << qPrintable(logText());
        }
    }

    // Cycle `k` as the captured board sends it, its weather lines before its
    // temperatures: sensor 1 reads 70.0, sensor 3 `third` (the captured
    // sensors 2 and 4 share an identity, and so a device), the humidity
    // 40 + k % (k below 60) unless `humidity` is given.
    void capturedCycle(PseudoTerminal &from, int k, const char *third, const char *humidity = nullptr)
    {
        CapturedCycle c;
        c.set("Humidity #01", humidity ? QByteArray(humidity) : QByteArray::number(40 + k) + '%')
            .set("Temp #01", "70.00F")
            .set("Temp #03", QByteArray(third) + 'F');
        from.send(c.bytes());
        const QString shown = QString::fromLatin1(third);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = ctx().sensors.Temp05DeviceCode[3][0];
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
        })) << "the board's reading " << third << " was not shown\n" << qPrintable(logText());
    }
    QString humidityDevice() { return ctx().sensors.Temp05DeviceCode[1][6]; }

    // The lines of a Quasar sample for the sensors given, each waited for.
    void sensors(PseudoTerminal &from, const QList<int> &numbers, const QString &celsius, const QString &shown)
    {
        for (const int n : numbers) {
            from.send(QStringLiteral("%1 %2\r").arg(n).arg(celsius).toLatin1());
            ASSERT_TRUE(waitFor([&] {
                const QString dc = quasarDevice(n);
                return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
            })) << "Quasar sensor " << n << " did not show " << qPrintable(shown) << "\n" << qPrintable(logText());
        }
    }

    // The Quasar on COM4 as the only board, sampled every minute.
    void startQuasarAlone()
    {
        setTemperature("UseTemp05", QStringLiteral("False"));
        setTemperature("UseQuasar", QStringLiteral("True"));
        setTemperature("QuasarPort", QStringLiteral("4"));
        setTemperature("QuasarSampleInterval", QStringLiteral("1"));
        ASSERT_NO_FATAL_FAILURE(mapPort("4"));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(ctx().settings.QuasarPortOpen) << qPrintable(logText());
    }

    void unplugBoard(PseudoTerminal &terminal, const char *name, const char *port)
    {
        unplug(terminal);
        const QString lost = QStringLiteral("%1 on COM%2 (%3) lost: hung up")
                                 .arg(QLatin1String(name), QLatin1String(port), linkPath());
        ASSERT_TRUE(waitFor([&] { return host.logged(lost); })) << qPrintable(logText());
    }
    void plugBack(PseudoTerminal &terminal, bool SettingsVars::*openFlag)
    {
        ASSERT_TRUE(terminal.ok());
        plug(terminal);
        ASSERT_TRUE(waitFor([&] { return ctx().settings.*openFlag; })) << qPrintable(logText());
    }

    QList<dbaccess::Row> rows() { return temperatureRows(ctx()); }
    // The rows once `count` are there (the row of a cycle comes once the
    // cycle is read); fails when more come.
    ::testing::AssertionResult rowsBecome(qsizetype count)
    {
        if (waitFor([&] { return rows().size() >= count; }, 10000) && rows().size() == count)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << rows().size() << " rows, not " << count << "\n"
                                             << qPrintable(logText());
    }
    // The position of a device's column in the rows, -1 when it has none.
    int columnOf(const QString &device) { return temperatureColumnOf(ctx(), device); }
    // A row's value of a device: nullopt for NULL.
    std::optional<int> valueOf(const dbaccess::Row &row, const QString &device)
    {
        const int at = columnOf(device);
        EXPECT_GE(at, 0) << "no column for " << qPrintable(device);
        if (at < 0 || row.at(at).isNull())
            return std::nullopt;
        return row.at(at).toInt();
    }
    QString boardDevice(int sensor) { return ctx().sensors.Temp05DeviceCode[size_t(sensor)][0]; }
    QString quasarDevice(int sensor) { return ctx().sensors.QuasarDeviceCode[size_t(sensor)]; }
    // The device of the bus thermometer.
    QString busDevice()
    {
        const SensorTable &t = ctx().sensors.SensorList;
        for (int slot = 0; slot < t.ubound(); ++slot)
            if (t.SerialNumber[slot].startsWith(QLatin1String("3A0000054A913C28")))
                return t.SerialDeviceCode.value(slot);
        return QString();
    }

    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
    hspi plugin;
};

TEST_F(LostBoard, AQuasarAwayForMinutesLeavesNoRowAndItsRowsComeBackWithItsNewReadings)
{
    ASSERT_NO_FATAL_FAILURE(startQuasarAlone());
    minutes(1); // the first row after a start is skipped
    sample(board, {QStringLiteral("20.0"), QStringLiteral("21.0"), QStringLiteral("22.0"), QStringLiteral("23.0")},
           {QStringLiteral("68"), QStringLiteral("69.8"), QStringLiteral("71.6"), QStringLiteral("73.4")});
    minutes(1);
    ASSERT_EQ(rows().size(), 1) << qPrintable(logText());
    EXPECT_EQ(valueOf(rows()[0], quasarDevice(3)), 7160);

    ASSERT_NO_FATAL_FAILURE(unplugBoard(board, "Quasar 3145", "4"));
    minutes(4);
    EXPECT_EQ(rows().size(), 1) << "rows written while the only board was away";
    // Its devices keep their values and say since when they are not read.
    const QString away = host.device(quasarDevice(3))->string;
    EXPECT_TRUE(away.startsWith(QStringLiteral("71.6") + kNotRead)) << qPrintable(away);
    EXPECT_EQ(host.DeviceValue(quasarDevice(3)), 72);

    PseudoTerminal replacement;
    ASSERT_NO_FATAL_FAILURE(plugBack(replacement, &SettingsVars::QuasarPortOpen));
    minutes(1);
    EXPECT_EQ(rows().size(), 1) << "a row before the returned board was read";
    sample(replacement,
           {QStringLiteral("10.0"), QStringLiteral("11.0"), QStringLiteral("12.0"), QStringLiteral("13.0")},
           {QStringLiteral("50"), QStringLiteral("51.8"), QStringLiteral("53.6"), QStringLiteral("55.4")});
    minutes(1);
    const QList<dbaccess::Row> stored = rows();
    ASSERT_EQ(stored.size(), 2) << qPrintable(logText());
    EXPECT_EQ(valueOf(stored[1], quasarDevice(1)), 5000);
    EXPECT_EQ(valueOf(stored[1], quasarDevice(4)), 5540);
}

// A loose plug on the Quasar: its port hangs up twice a minute, a whole
// sample comes after each return, and the minute's row falls while it is
// away. Every minute still gets its row, holding a sample of that minute
// on all four sensors, never one older than the row before.
TEST_F(LostBoard, ALooseQuasarStillStoresARowEachMinuteWithItsLatestWholeSample)
{
    ASSERT_NO_FATAL_FAILURE(startQuasarAlone());
    minutes(1); // the first row after a start is skipped
    sample(board, QStringList(4, QStringLiteral("20.0")), QStringList(4, QStringLiteral("68")));
    minutes(1);
    ASSERT_TRUE(rowsBecome(1));

    // Sample k reads -20 + 5k degrees Celsius on every sensor: whole
    // Fahrenheit values, stored as hundredths.
    QList<int> sent;
    std::unique_ptr<PseudoTerminal> current;
    PseudoTerminal *plugged = &board;
    const auto flap = [&](int awaySeconds) {
        unplug(*plugged);
        ASSERT_TRUE(waitFor([&] { return boards().portAwaited(SerialBoards::Quasar); }));
        seconds(awaySeconds);
        auto next = std::make_unique<PseudoTerminal>();
        ASSERT_NO_FATAL_FAILURE(plugBack(*next, &SettingsVars::QuasarPortOpen));
        current = std::move(next);
        plugged = current.get();
    };
    const auto nextSample = [&] {
        const int celsius = -20 + 5 * int(sent.size()), fahrenheit = celsius * 9 / 5 + 32;
        sample(*plugged, QStringList(4, QString::number(celsius) + QStringLiteral(".0")),
               QStringList(4, QString::number(fahrenheit)));
        sent << fahrenheit * 100;
    };
    constexpr int kMinutes = 3;
    ASSERT_NO_FATAL_FAILURE(flap(0));
    for (int minute = 0; minute < kMinutes; ++minute) {
        // 10 + 5 + 10 + 35 seconds: the minute's row comes while away.
        ASSERT_NO_FATAL_FAILURE(nextSample());
        seconds(10);
        ASSERT_NO_FATAL_FAILURE(flap(5));
        ASSERT_NO_FATAL_FAILURE(nextSample());
        seconds(10);
        ASSERT_NO_FATAL_FAILURE(flap(35));
        ASSERT_TRUE(rowsBecome(2 + minute)) << "minute " << minute;
    }
    const QList<dbaccess::Row> stored = rows();
    std::optional<int> before;
    for (qsizetype r = 1; r < stored.size(); ++r) {
        for (int sensor = 1; sensor <= 4; ++sensor) {
            const std::optional<int> v = valueOf(stored[r], quasarDevice(sensor));
            ASSERT_TRUE(v && sent.contains(*v)) << "row " << r << " sensor " << sensor << ": "
                                                << (v ? *v : -1) << " was never sent";
            EXPECT_EQ(v, valueOf(stored[r], quasarDevice(1))) << "row " << r << " mixes samples";
        }
        const std::optional<int> v = valueOf(stored[r], quasarDevice(1));
        if (before) {
            EXPECT_GT(*v, *before) << "row " << r << " holds a sample older than the row before";
        }
        before = v;
    }
}

// A Quasar that sends two of its four sensors: each sample updates those
// two, in every row; the other two are NULL once their readings are older
// than the rows' interval.
TEST_F(LostBoard, AQuasarSendingTwoOfItsSensorsStoresThemFreshAndTheOthersNull)
{
    ASSERT_NO_FATAL_FAILURE(startQuasarAlone());
    minutes(1); // the first row after a start is skipped
    sample(board, QStringList(4, QStringLiteral("20.0")), QStringList(4, QStringLiteral("68")));
    minutes(1);
    ASSERT_TRUE(rowsBecome(1));
    EXPECT_EQ(valueOf(rows()[0], quasarDevice(4)), 6800);

    constexpr int kMinutes = 3;
    for (int m = 0; m < kMinutes; ++m) {
        // m + 1 degrees Celsius: 33.8, 35.6, 37.4 shown.
        const double fahrenheit = (m + 1) * 1.8 + 32;
        ASSERT_NO_FATAL_FAILURE(sensors(board, {1, 2}, QStringLiteral("%1.0").arg(m + 1), QString::number(fahrenheit)));
        // The sample is over once the board went quiet.
        ASSERT_TRUE(waitFor([&] { return !BoardCycleOpen(ctx(), QuasarCycles); })) << "minute " << m;
        minutes(1);
        ASSERT_TRUE(rowsBecome(2 + m)) << "minute " << m;
        const dbaccess::Row row = rows()[1 + m];
        for (const int n : {1, 2})
            EXPECT_EQ(valueOf(row, quasarDevice(n)), int(std::lround(fahrenheit * 100))) << "sensor " << n << ", minute " << m;
        for (const int n : {3, 4})
            EXPECT_EQ(valueOf(row, quasarDevice(n)), std::nullopt) << "sensor " << n << ", minute " << m;
    }
}

// A Temp08 and a Quasar: while the Temp08 is pulled, the main loop writes
// the rows for the Quasar (every T05SampleInterval + 1 minutes, the
// Temp08's silence), the Temp08's columns NULL; the Temp08's cycles write
// them again once it is back.
TEST_F(LostBoard, ATemp08PulledBesideAQuasarLeavesRowsOfTheQuasarWithTheTemp08Null)
{
    PseudoTerminal quasar;
    ASSERT_TRUE(quasar.ok());
    setTemperature("UseQuasar", QStringLiteral("True"));
    setTemperature("QuasarPort", QStringLiteral("4"));
    setTemperature("QuasarSampleInterval", QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(mapThroughLink());
    {
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("COM4=%1\n").arg(quasar.slavePath()).toUtf8());
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ctx().settings.QuasarPortOpen) << qPrintable(logText());
    const auto quasarSample = [&](int celsius) {
        const QString f = QString::number(celsius * 9 / 5 + 32);
        sample(quasar, QStringList(4, QString::number(celsius) + QStringLiteral(".0")), QStringList(4, f));
    };
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 0, "65.1")); // no row: the first after a start is skipped
    ASSERT_NO_FATAL_FAILURE(quasarSample(20));
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 1, "65.3"));
    ASSERT_TRUE(rowsBecome(1));
    EXPECT_EQ(valueOf(rows()[0], quasarDevice(1)), 6800);
    EXPECT_EQ(valueOf(rows()[0], boardDevice(3)), 6530);

    ASSERT_NO_FATAL_FAILURE(unplugBoard(board, "Temp05/08", "3"));
    // A sample a minute, 25, 30, 35, 40 degrees Celsius.
    constexpr int kMinutes = 4;
    for (int m = 0; m < kMinutes; ++m) {
        ASSERT_NO_FATAL_FAILURE(quasarSample(25 + 5 * m));
        minutes(1);
    }
    const QList<dbaccess::Row> stored = rows();
    ASSERT_EQ(stored.size(), 1 + kMinutes / 2) << qPrintable(logText());
    for (qsizetype r = 1; r < stored.size(); ++r) {
        // Row r comes at the end of minute 2r - 1: the sample of that minute.
        const int celsius = 25 + 5 * int(2 * r - 1);
        EXPECT_EQ(valueOf(stored[r], quasarDevice(1)), (celsius * 9 / 5 + 32) * 100) << "row " << r;
        EXPECT_EQ(valueOf(stored[r], quasarDevice(4)), (celsius * 9 / 5 + 32) * 100) << "row " << r;
        EXPECT_EQ(valueOf(stored[r], boardDevice(1)), std::nullopt) << "row " << r;
        EXPECT_EQ(valueOf(stored[r], boardDevice(3)), std::nullopt) << "row " << r;
        EXPECT_EQ(valueOf(stored[r], humidityDevice()), std::nullopt) << "row " << r;
    }

    PseudoTerminal replacement;
    ASSERT_NO_FATAL_FAILURE(plugBack(replacement, &SettingsVars::Temp05PortOpen));
    ASSERT_NO_FATAL_FAILURE(capturedCycle(replacement, 2, "66.1"));
    ASSERT_TRUE(rowsBecome(stored.size() + 1));
    const dbaccess::Row back = rows().last();
    EXPECT_EQ(valueOf(back, boardDevice(3)), 6610);
    EXPECT_EQ(valueOf(back, humidityDevice()), 4200);
}

TEST_F(LostBoard, ATemp08BesideTheBusIsNullWhileAwayAndTheFirstRowAfterItsReturnHoldsNothingFromBefore)
{
    ASSERT_NO_FATAL_FAILURE(mapThroughLink());
    ASSERT_NO_FATAL_FAILURE(addBus());
    ASSERT_NO_FATAL_FAILURE(start());
    minutes(1);
    cycle(board, "71.6", "65.1"); // no row: the first after a start is skipped
    cycle(board, "71.8", "65.3");
    ASSERT_TRUE(rowsBecome(1));
    ASSERT_FALSE(busDevice().isEmpty()) << "the bus thermometer was not read\n" << qPrintable(logText());

    ASSERT_NO_FATAL_FAILURE(unplugBoard(board, "Temp05/08", "3"));
    minutes(4); // the main loop's row every T05SampleInterval + 1 minutes
    QList<dbaccess::Row> stored = rows();
    ASSERT_EQ(stored.size(), 3) << qPrintable(logText());
    for (qsizetype r = 1; r < stored.size(); ++r) {
        EXPECT_EQ(valueOf(stored[r], boardDevice(1)), std::nullopt) << "row " << r;
        EXPECT_EQ(valueOf(stored[r], boardDevice(2)), std::nullopt) << "row " << r;
        EXPECT_NE(valueOf(stored[r], busDevice()), std::nullopt) << "row " << r;
    }
    EXPECT_TRUE(host.device(boardDevice(2))->string.startsWith(QStringLiteral("65.3") + kNotRead))
        << qPrintable(host.device(boardDevice(2))->string);

    PseudoTerminal replacement;
    ASSERT_NO_FATAL_FAILURE(plugBack(replacement, &SettingsVars::Temp05PortOpen));
    cycle(replacement, "72.1", "66.1"); // the answer to the return's exchange
    ASSERT_TRUE(rowsBecome(4));
    cycle(replacement, "72.2", "66.2");
    ASSERT_TRUE(rowsBecome(5));
    stored = rows();
    EXPECT_EQ(valueOf(stored[3], boardDevice(1)), 7210);
    EXPECT_EQ(valueOf(stored[3], boardDevice(2)), 6610);
    EXPECT_EQ(valueOf(stored[4], boardDevice(1)), 7220);
    EXPECT_EQ(valueOf(stored[4], boardDevice(2)), 6620);
}

// A board back whose first sensor fails in its first cycle: the reading
// from before the loss does not stand in, whatever usePreviousOnBadReadings.
TEST_F(LostBoard, AFailingFirstSensorAfterAReturnIsNullNotItsReadingFromBefore)
{
    setTemperature("usePreviousOnBadReadings", QStringLiteral("True"));
    ASSERT_NO_FATAL_FAILURE(mapThroughLink());
    ASSERT_NO_FATAL_FAILURE(start());
    cycle(board, "71.6", "65.1");
    cycle(board, "71.8", "65.3");
    ASSERT_TRUE(rowsBecome(1));

    ASSERT_NO_FATAL_FAILURE(unplugBoard(board, "Temp05/08", "3"));
    PseudoTerminal replacement;
    ASSERT_NO_FATAL_FAILURE(plugBack(replacement, &SettingsVars::Temp05PortOpen));
    cycle(replacement, "???", "66.1"); // the answer to the return's exchange
    ASSERT_TRUE(rowsBecome(2));
    cycle(replacement, "72.2", "66.2");
    ASSERT_TRUE(rowsBecome(3));
    const QList<dbaccess::Row> stored = rows();
    EXPECT_EQ(valueOf(stored[1], boardDevice(1)), std::nullopt) << "sensor 1 was not read since the return";
    EXPECT_EQ(valueOf(stored[1], boardDevice(2)), 6610);
    EXPECT_EQ(valueOf(stored[2], boardDevice(1)), 7220);
}

// A loose plug: the port hangs up every 5 s for 150 s and each return's
// exchange is answered with a reading cycle. Each cycle read whole reaches
// one row with its own readings, in the order read; next to the 1-Wire bus
// (the main loop ticking meanwhile) as well.
class LooseTemp08 : public LostBoard, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LooseTemp08, APortHangingUpEvery5SecondsIsCountedNotLoggedLineByLineAndStoresEachCycleOnce)
{
    const bool bus = GetParam();
    ASSERT_NO_FATAL_FAILURE(mapThroughLink());
    if (bus) {
        ASSERT_NO_FATAL_FAILURE(addBus());
    }
    ASSERT_NO_FATAL_FAILURE(start());
    if (bus)
        minutes(1); // the bus is read
    cycle(board, "71.6", "65.1");
    cycle(board, "71.8", "65.3");
    ASSERT_TRUE(rowsBecome(1));
    const size_t from = host.log.size();
    const QString port = QStringLiteral("COM3");

    constexpr int kFlaps = 30;
    std::unique_ptr<PseudoTerminal> current;
    PseudoTerminal *plugged = &board;
    for (int flap = 0; flap < kFlaps; ++flap) {
        if (bus)
            seconds(5);
        else
            clock = clock.addSecs(5);
        unplug(*plugged);
        ASSERT_TRUE(waitFor([&] { return boards().portAwaited(SerialBoards::Temp05); })) << "flap " << flap;
        auto next = std::make_unique<PseudoTerminal>();
        ASSERT_NO_FATAL_FAILURE(plugBack(*next, &SettingsVars::Temp05PortOpen));
        current = std::move(next);
        plugged = current.get();
        const QByteArray second = QByteArray::number(50 + flap) + ".5"; // shown as sent
        cycle(*plugged, "70.0", second.constData());
        ASSERT_TRUE(rowsBecome(2 + flap)) << "flap " << flap;
    }
    QStringList lines;
    for (size_t i = from; i < host.log.size(); ++i)
        if (host.log[i].text.contains(port))
            lines << host.log[i].text;
    EXPECT_LE(lines.size(), 8) << qPrintable(lines.join(u'\n'));
    const QList<dbaccess::Row> stored = rows();
    for (int flap = 0; flap < kFlaps; ++flap) {
        const dbaccess::Row &row = stored[1 + flap];
        EXPECT_EQ(valueOf(row, boardDevice(1)), 7000) << "flap " << flap;
        EXPECT_EQ(valueOf(row, boardDevice(2)), 5050 + 100 * flap) << "flap " << flap;
        if (bus) {
            EXPECT_NE(valueOf(row, busDevice()), std::nullopt) << "flap " << flap;
        }
    }

    // Once the interval is over the count follows with the port's next data.
    clock = clock.addSecs(10 * 60);
    cycle(*plugged, "70.0", "59.9");
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("COM3 lost and back 27 times in the last 10 minutes")), 1)
        << qPrintable(logText());
}

// The same loose plug with the board's cycles as it sends them, its
// weather lines before its temperatures and its prompt after them, and
// each drop coming before the board went quiet: each cycle read whole
// before the drop reaches one row with every reading of it. One cycle's
// humidity line brings the sensor's power-on value (35 %), which is no
// reading: that cycle still gets its row, its humidity NULL (what was read
// before the drop does not stand in).
TEST_P(LooseTemp08, EachCycleReadWholeBeforeADropReachesARowWithAllItsReadings)
{
    const bool bus = GetParam();
    ASSERT_NO_FATAL_FAILURE(mapThroughLink());
    if (bus) {
        ASSERT_NO_FATAL_FAILURE(addBus());
    }
    ASSERT_NO_FATAL_FAILURE(start());
    boards().setCycleQuietTime(1h); // the drop comes first
    if (bus)
        minutes(1); // the bus is read
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 0, "49.5")); // its row is the first after a start: skipped

    constexpr int kFlaps = 20;
    constexpr int kPowerOnFlap = 5;
    std::unique_ptr<PseudoTerminal> current;
    PseudoTerminal *plugged = &board;
    for (int flap = 0; flap < kFlaps; ++flap) {
        if (bus)
            seconds(5);
        else
            clock = clock.addSecs(5);
        unplug(*plugged);
        ASSERT_TRUE(waitFor([&] { return boards().portAwaited(SerialBoards::Temp05); })) << "flap " << flap;
        ASSERT_TRUE(rowsBecome(flap)) << "flap " << flap;
        auto next = std::make_unique<PseudoTerminal>();
        ASSERT_NO_FATAL_FAILURE(plugBack(*next, &SettingsVars::Temp05PortOpen));
        current = std::move(next);
        plugged = current.get();
        const QByteArray third = QByteArray::number(50 + flap) + ".5";
        ASSERT_NO_FATAL_FAILURE(
            capturedCycle(*plugged, 1 + flap, third.constData(), flap == kPowerOnFlap ? "35%" : nullptr));
    }
    unplug(*plugged);
    ASSERT_TRUE(rowsBecome(kFlaps));
    const QList<dbaccess::Row> stored = rows();
    for (int flap = 0; flap < kFlaps; ++flap) {
        const dbaccess::Row &row = stored[flap];
        EXPECT_EQ(valueOf(row, boardDevice(1)), 7000) << "flap " << flap;
        EXPECT_EQ(valueOf(row, boardDevice(3)), 5050 + 100 * flap) << "flap " << flap;
        const std::optional<int> humidity = flap == kPowerOnFlap ? std::nullopt : std::optional((41 + flap) * 100);
        EXPECT_EQ(valueOf(row, humidityDevice()), humidity) << "flap " << flap;
        if (bus) {
            EXPECT_NE(valueOf(row, busDevice()), std::nullopt) << "flap " << flap;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, LooseTemp08, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "BesideTheBus" : "Alone"; });

} // namespace
