// Boards side by side on a started plug-in (SQLite history, frozen clock, the
// main loop's ticks driven by the test), each on a pseudo-terminal of its
// own: every board's readings reach its own devices and columns, a row and
// the station upload carry one reading cycle (the one just read, never the
// one before it), and a board's devices keep their last-change times over
// an unplug and a return that changed nothing.
#include "boardroot.h"
#include "core/commandtimerform.h"
#include "plugin/hspi.h"
#include "serial/serialboards.h"
#include "support/hostlog.h"
#include "sensors/readings.h"
#include "weather/tcpclient.h"
#include "weather/weatherstate.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QByteArray kSensor1 = "28A1B2C3D4E5F601";
const QByteArray kSensor2 = "28A1B2C3D4E5F602";

class BoardCycles : public ::testing::Test, protected BoardRoot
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

    // Config/serial.ini: the Temp05/08 on COM3 behind a link (unplug() and
    // plug() swap what is behind it), the other boards on their own ports.
    void mapPorts(const QList<std::pair<int, const PseudoTerminal *>> &others = {})
    {
        QString map = QStringLiteral("[Ports]\nCOM3=%1\n").arg(linkPath());
        for (const auto &[port, terminal] : others)
            map += QStringLiteral("COM%1=%2\n").arg(port).arg(terminal->slavePath());
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(map.toUtf8());
        ini.close();
        plug(board);
    }

    void start()
    {
        ctx().now = [this] { return clock; };
        plugin.RegisterCallback(&host);
        plugin.InitIO(0);
        ASSERT_TRUE(ctx().core.PluginReady);
        ctx().core.CommAndTimer->Timer1.setEnabled(false);
        boards().setReopenWaits(20ms, 160ms);
        // A cycle the board stops sending ends after this quiet time.
        boards().setCycleQuietTime(50ms);
    }

    // One Temp05/08 reading cycle, sensor 1 first; "???" for a failed one.
    void cycle(PseudoTerminal &from, const char *first, const char *second)
    {
        const QByteArray one = QByteArray(first) == "???" ? QByteArray(first) : QByteArray(first) + 'F';
        from.send("Reading sensors\r\nTemp #01 [" + kSensor1 + "] = " + one + "\r\nTemp #02 [" + kSensor2 + "] = "
                  + second + "F\r\n");
        const QString shown = QString::fromLatin1(second);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = deviceOf(kSensor2);
            return !dc.isEmpty() && host.device(dc) && shows(dc, shown);
        })) << "the board's reading " << second << " was not shown\n" << qPrintable(logText());
    }

    // Cycle k of a Temp08 that sends as the captured board does, its
    // weather lines first, with a rain gauge (its line comes between the
    // wind and the lightning): humidity 50 + k %, wind 10 + k mph with a
    // gust of 30 + k, rain k + 1 in. Waited for until its last temperature
    // (60 + k).5 is shown.
    void capturedCycle(PseudoTerminal &from, int k)
    {
        CapturedCycle c;
        c.set("Humidity #01", QByteArray::number(50 + k) + '%')
            .set("Wind Speed", QByteArray::number(10 + k) + " MPH, Gust =" + QByteArray::number(30 + k))
            .set("Temp #07", QByteArray::number(60 + k) + ".50F")
            .insertBefore("Lightning", "Rain #01[6C0000000A1B2C1D]=" + QByteArray::number(k + 1) + ".00");
        from.send(c.bytes());
        const QString shown = QString::number(60 + k) + QStringLiteral(".5");
        ASSERT_TRUE(waitFor([&] {
            const QString dc = ctx().sensors.Temp05DeviceCode[7][0];
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
        })) << "cycle " << k << " was not shown\n" << qPrintable(logText());
    }

    // One Quasar sample, a line per sensor, each waited for.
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

    // The device shows the reading (within its HTML where UseHTML is on).
    bool shows(const QString &dc, const QString &reading)
    {
        const QString s = host.device(dc)->string;
        return ctx().settings.UseHTML ? s.contains(QLatin1Char('>') + reading) || s.contains(QLatin1Char(' ') + reading)
                                      : s == reading;
    }

    // The device of a sensor by its key (its identity and type letter).
    QString deviceOf(const QString &identity)
    {
        const SensorTable &t = ctx().sensors.SensorList;
        for (int slot = 0; slot < t.ubound(); ++slot)
            if (t.SerialNumber[slot].startsWith(identity))
                return t.SerialDeviceCode.value(slot);
        return QString();
    }
    QString deviceOf(const QByteArray &identity) { return deviceOf(QString::fromLatin1(identity)); }
    QString quasarDevice(int n) { return deviceOf(QStringLiteral("QUASAR_3145_000%1").arg(n)); }

    QList<dbaccess::Row> rows() { return temperatureRows(ctx()); }
    ::testing::AssertionResult rowsBecome(qsizetype count)
    {
        if (waitFor([&] { return rows().size() >= count; }, 10000) && rows().size() == count)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << rows().size() << " rows, not " << count << "\n"
                                             << qPrintable(logText());
    }
    // A row's value of a device: nullopt for NULL.
    std::optional<int> valueOf(const dbaccess::Row &row, const QString &device)
    {
        const int at = temperatureColumnOf(ctx(), device);
        EXPECT_GE(at, 0) << "no column for " << qPrintable(device);
        if (at < 0 || row.at(at).isNull())
            return std::nullopt;
        return row.at(at).toInt();
    }

    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
    hspi plugin;
};

// The Quasar's sensors are numbered 1 to 4 as the Temp08's first sensors
// are; each board keeps its own.
TEST_F(BoardCycles, ATemp08AndAQuasarOnTwoPortsStoreInTheirOwnColumnsAndDevices)
{
    PseudoTerminal quasar;
    ASSERT_TRUE(quasar.ok());
    setTemperature("UseQuasar", QStringLiteral("True"));
    setTemperature("QuasarPort", QStringLiteral("4"));
    setTemperature("QuasarSampleInterval", QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(mapPorts({{4, &quasar}}));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ctx().settings.QuasarPortOpen) << qPrintable(logText());

    cycle(board, "71.2", "65.1"); // no row: the first after a start is skipped
    ASSERT_NO_FATAL_FAILURE(
        sample(quasar, {QStringLiteral("24.0"), QStringLiteral("25.0"), QStringLiteral("26.0"), QStringLiteral("27.0")},
               {QStringLiteral("75.2"), QStringLiteral("77"), QStringLiteral("78.8"), QStringLiteral("80.6")}));
    cycle(board, "71.4", "65.3");
    ASSERT_TRUE(rowsBecome(1));

    const QString temp1 = deviceOf(kSensor1), temp2 = deviceOf(kSensor2);
    ASSERT_FALSE(temp1.isEmpty());
    for (int n = 1; n <= 4; ++n) {
        const QString q = quasarDevice(n);
        ASSERT_FALSE(q.isEmpty()) << "Quasar sensor " << n << " has no device";
        EXPECT_NE(q, temp1);
        EXPECT_NE(q, temp2);
    }
    EXPECT_EQ(host.device(temp1)->string, QStringLiteral("71.4"));
    EXPECT_EQ(host.device(temp2)->string, QStringLiteral("65.3"));
    EXPECT_EQ(host.device(quasarDevice(1))->string, QStringLiteral("75.2"));
    const dbaccess::Row row = rows()[0];
    EXPECT_EQ(valueOf(row, temp1), 7140);
    EXPECT_EQ(valueOf(row, temp2), 6530);
    EXPECT_EQ(valueOf(row, quasarDevice(1)), 7520);
    EXPECT_EQ(valueOf(row, quasarDevice(4)), 8060);
}

// The CK1610 shows its relays and inputs on units 1 to 12 of the house
// code, where a Temp08 registered alone puts its first sensors. Neither its
// states (ON, OFF: no number, a 0 in the row) nor its port's loss reach the
// Temp08's devices and columns.
TEST_F(BoardCycles, ATemp08BesideACK1610StoresItsOwnReadingsNeverAZero)
{
    PseudoTerminal ck1610;
    ASSERT_TRUE(ck1610.ok());
    setTemperature("UseHTML", QStringLiteral("True"));
    setTemperature("UseCK1610", QStringLiteral("True"));
    setTemperature("CK1610Port", QStringLiteral("5"));
    ASSERT_NO_FATAL_FAILURE(mapPorts({{5, &ck1610}}));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ctx().settings.CK1610PortOpen) << qPrintable(logText());

    const auto relays = [&](const char *status) {
        const qsizetype before = boards().CommStatus().size();
        ck1610.send(QByteArray(status) + "#\r\n");
        ASSERT_TRUE(waitFor([&] { return boards().CommStatus().size() > before; })) << "no CK1610 traffic";
    };
    cycle(board, "71.2", "65.1"); // no row: the first after a start is skipped
    relays("S03");
    relays("I0F");
    cycle(board, "71.4", "65.3");
    relays("S01");
    cycle(board, "71.6", "65.5");
    ASSERT_TRUE(rowsBecome(2));
    ck1610.hangUp();
    ASSERT_TRUE(waitFor([&] { return boards().portAwaited(SerialBoards::CK1610); })) << qPrintable(logText());
    cycle(board, "71.8", "65.7");
    ASSERT_TRUE(rowsBecome(3));

    const QString temp1 = deviceOf(kSensor1), temp2 = deviceOf(kSensor2);
    ASSERT_FALSE(temp1.isEmpty());
    ASSERT_FALSE(temp2.isEmpty());
    const QList<dbaccess::Row> stored = rows();
    const int expected[][2] = {{7140, 6530}, {7160, 6550}, {7180, 6570}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(valueOf(stored[r], temp1), expected[r][0]) << "row " << r;
        EXPECT_EQ(valueOf(stored[r], temp2), expected[r][1]) << "row " << r;
    }
    EXPECT_TRUE(shows(temp1, QStringLiteral("71.8"))) << qPrintable(host.device(temp1)->string);
}

// The row of a cycle is written once the cycle is read; the upload goes
// with it. A failed sensor 1 ("???") is NULL in its cycle's row, and with
// no temperature the station gets no upload.
TEST_F(BoardCycles, ARowAndItsUploadCarryTheCycleJustReadAndAFailedReadingIsNull)
{
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    ASSERT_NO_FATAL_FAILURE(start());
    cycle(board, "74.6", "65.1"); // no row: the first after a start is skipped
    ASSERT_TRUE(waitFor([&] { return !ctx().database.SkipNextLog; })) << "the first cycle did not end";
    QStringList uploads;
    ctx().weather.SendWUData = [&uploads](const QString &url) { uploads << url; };
    QStringList keys(15);
    keys[0] = QStringLiteral("KTEST1");
    keys[7] = deviceOf(kSensor1);
    keys[10] = deviceOf(kSensor2); // the dew point field: any second item
    ctx().settings.UploadKeyValue = keys;

    cycle(board, "74.8", "65.2");
    ASSERT_TRUE(rowsBecome(1));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].contains(QStringLiteral("&tempf=74.8"))) << qPrintable(uploads[0]);
    EXPECT_TRUE(uploads[0].contains(QStringLiteral("&dewptf=65.2"))) << qPrintable(uploads[0]);
    EXPECT_EQ(valueOf(rows()[0], deviceOf(kSensor1)), 7480);
    EXPECT_EQ(valueOf(rows()[0], deviceOf(kSensor2)), 6520);

    cycle(board, "???", "65.3");
    ASSERT_TRUE(rowsBecome(2));
    EXPECT_EQ(valueOf(rows()[1], deviceOf(kSensor1)), std::nullopt);
    EXPECT_EQ(valueOf(rows()[1], deviceOf(kSensor2)), 6530);
    EXPECT_EQ(uploads.size(), 1) << qPrintable(uploads.join(u'\n'));
}

// A Temp08 sends its humidity, barometer, voltage, wind and rain lines
// before its first temperature, the line that used to open its cycle: each
// of them reaches the row and the upload of its cycle all the same.
TEST_F(BoardCycles, ATemp08sLinesBeforeItsTemperaturesAreInEveryRowAndUpload)
{
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 0)); // no row: the first after a start is skipped
    ASSERT_TRUE(waitFor([&] { return !ctx().database.SkipNextLog; })) << "the first cycle did not end";
    const auto channel = [&](int type) { return ctx().sensors.Temp05DeviceCode[1][size_t(type)]; };
    struct Column
    {
        const char *name;
        int type;
        const char *query; // the upload's field
    };
    const Column columns[] = {{"wind direction", 1, "winddir"}, {"wind speed", 2, "windspeedmph"},
                              {"gust", 3, "windgustmph"},       {"rain today", 4, "dailyrainin"},
                              {"humidity", 6, "humidity"},      {"barometer", 8, "baromin"},
                              {"voltage", 20, nullptr},         {"second voltage", 21, nullptr}};
    for (const Column &c : columns)
        ASSERT_FALSE(channel(c.type).isEmpty()) << c.name << " has no device\n" << qPrintable(logText());
    QStringList uploads;
    ctx().weather.SendWUData = [&uploads](const QString &url) { uploads << url; };
    QStringList keys(15);
    keys[0] = QStringLiteral("KTEST1");
    for (int item = 3; item <= 9; ++item) // winddir .. baromin, in the order of the keys
        keys[item] = channel(std::array{1, 2, 3, 6, 0, 4, 8}[size_t(item - 3)]);
    ctx().settings.UploadKeyValue = keys;

    constexpr int kCycles = 3;
    for (int k = 1; k <= kCycles; ++k) {
        ASSERT_NO_FATAL_FAILURE(capturedCycle(board, k));
        ASSERT_TRUE(rowsBecome(k)) << "cycle " << k;
        ASSERT_EQ(uploads.size(), k) << "cycle " << k;
    }
    const QList<dbaccess::Row> stored = rows();
    for (int k = 1; k <= kCycles; ++k) {
        const dbaccess::Row &row = stored[k - 1];
        for (const Column &c : columns)
            EXPECT_NE(valueOf(row, channel(c.type)), std::nullopt) << c.name << ", cycle " << k;
        EXPECT_EQ(valueOf(row, channel(6)), (50 + k) * 100) << "cycle " << k;
        EXPECT_EQ(valueOf(row, channel(2)), (10 + k) * 100) << "cycle " << k;
        EXPECT_EQ(valueOf(row, channel(20)), 223) << "cycle " << k;
        EXPECT_EQ(valueOf(row, channel(21)), 499) << "cycle " << k;
        EXPECT_EQ(valueOf(row, ctx().sensors.Temp05DeviceCode[7][0]), (60 + k) * 100 + 50) << "cycle " << k;
        const QString &upload = uploads[k - 1];
        for (const Column &c : columns) {
            if (c.query) {
                EXPECT_TRUE(upload.contains(QLatin1Char('&') + QLatin1String(c.query) + QLatin1Char('=')))
                    << c.query << ", cycle " << k << ": " << qPrintable(upload);
            }
        }
        EXPECT_TRUE(upload.contains(QStringLiteral("&humidity=%1&").arg(50 + k))) << qPrintable(upload);
        EXPECT_TRUE(upload.contains(QStringLiteral("&tempf=74.6"))) << qPrintable(upload);
    }
}

// A Temp05 with firmware 4 sends its wind direction as a compass name in its
// weather block, the lines as the recorded board sends them: every row and
// every upload carries the bearing of the name it sent, the one of its own
// cycle, as its humidity.
TEST_F(BoardCycles, AFirmware4Temp05sWindDirectionIsInEveryRowAndUploadAsItSentIt)
{
    setTemperature("Temp05Version5", QStringLiteral("False"));
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    ASSERT_NO_FATAL_FAILURE(start());
    QFile recorded(sourcePath(QStringLiteral("tests/serial/fixtures/temp05_v4_session.txt")));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QList<QByteArray> session = recorded.readAll().split('\n');
    const auto channel = [&](int type) { return ctx().sensors.Temp05DeviceCode[1][size_t(type)]; };
    // The recorded lines, each ended as firmware 4 ends it (">" CR LF), its
    // direction and humidity those given.
    const auto v4Cycle = [&](const char *direction, int humidity) {
        QByteArray bytes;
        for (QByteArray line : session) {
            line = line.trimmed();
            if (line.startsWith("====="))
                line = "=====" + QByteArray(direction) + line.mid(line.indexOf(','));
            else if (line.startsWith("Humidity = "))
                line = "Humidity = " + QByteArray::number(humidity);
            if (!line.isEmpty())
                bytes += line + ">\r\n";
        }
        board.send(bytes);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = channel(1), h = channel(6);
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == QLatin1String(direction)
                   && !h.isEmpty() && host.device(h) && host.device(h)->string == QStringLiteral("%1%").arg(humidity);
        })) << direction << " was not shown\n" << qPrintable(logText());
    };
    ASSERT_NO_FATAL_FAILURE(v4Cycle("N", 40)); // no row: the first after a start is skipped
    ASSERT_TRUE(waitFor([&] { return !ctx().database.SkipNextLog; })) << "the first cycle did not end";
    QStringList uploads;
    ctx().weather.SendWUData = [&uploads](const QString &url) { uploads << url; };
    QStringList keys(15);
    keys[0] = QStringLiteral("KTEST1");
    keys[3] = channel(1);
    keys[6] = channel(6);
    ctx().settings.UploadKeyValue = keys;

    struct Sent { const char *direction; int degrees; };
    const Sent sent[] = {{"NE", 45}, {"SE", 135}, {"SSW", 202}, {"NW", 315}, {"NNE", 22}};
    for (int k = 0; k < int(std::size(sent)); ++k) {
        ASSERT_NO_FATAL_FAILURE(v4Cycle(sent[k].direction, 41 + k));
        ASSERT_TRUE(rowsBecome(1 + k)) << sent[k].direction;
        ASSERT_EQ(uploads.size(), 1 + k) << sent[k].direction;
    }
    const QList<dbaccess::Row> stored = rows();
    for (int k = 0; k < int(std::size(sent)); ++k) {
        EXPECT_EQ(valueOf(stored[k], channel(1)), sent[k].degrees * 100) << sent[k].direction;
        EXPECT_EQ(valueOf(stored[k], channel(6)), (41 + k) * 100) << sent[k].direction;
        EXPECT_TRUE(uploads[k].contains(QStringLiteral("&winddir=%1&").arg(sent[k].degrees)))
            << sent[k].direction << ": " << qPrintable(uploads[k]);
        EXPECT_TRUE(uploads[k].contains(QStringLiteral("&humidity=%1").arg(41 + k))) << qPrintable(uploads[k]);
    }
}

// The host moves a device's last change with every change of its string,
// as the embedded host does; an unplug must not look like a change.
TEST_F(BoardCycles, AnUnplugAndAReturnKeepTheLastChangeOfEveryDeviceWhoseValueStayed)
{
    host.stringChangeClock = [this] { return clock; };
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    ASSERT_NO_FATAL_FAILURE(start());
    cycle(board, "71.6", "65.1");
    const QString temp1 = deviceOf(kSensor1), temp2 = deviceOf(kSensor2);
    ASSERT_FALSE(temp1.isEmpty());
    ASSERT_FALSE(temp2.isEmpty());
    const QDateTime read = clock;
    ASSERT_EQ(host.devicelastchange(temp1), read);

    clock = clock.addSecs(10 * 60);
    unplug(board);
    ASSERT_TRUE(waitFor([&] { return boards().portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());
    ASSERT_TRUE(host.device(temp1)->string.contains(QStringLiteral("not read since")))
        << qPrintable(host.device(temp1)->string);
    EXPECT_EQ(host.devicelastchange(temp1), read) << "the unplug moved the last change";

    clock = clock.addSecs(10 * 60);
    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.ok());
    plug(replacement);
    ASSERT_TRUE(waitFor([&] { return ctx().settings.Temp05PortOpen; })) << qPrintable(logText());
    cycle(replacement, "71.6", "66.2");
    EXPECT_EQ(host.device(temp1)->string, QStringLiteral("71.6"));
    EXPECT_EQ(host.devicelastchange(temp1), read) << "the return moved the last change of an unchanged reading";
    EXPECT_EQ(host.devicelastchange(temp2), clock) << "a changed reading is a change";
}

// A station on 127.0.0.1 that answers every upload "success" and keeps
// each request line; while it is silent it keeps them and answers none.
class AnsweringStation
{
public:
    AnsweringStation()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->setProperty("in", socket->property("in").toByteArray() + socket->readAll());
                    const QByteArray in = socket->property("in").toByteArray();
                    if (!in.contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    requests << QString::fromLatin1(in.left(in.indexOf("\r\n")));
                    if (silent)
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n"
                                  "Connection: close\r\n\r\nsuccess");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString site() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
    QStringList requests;
    bool silent = false;
};

// The service was held (a stopped process, a suspend) while the Temp08 went
// on sending: its cycles lay waiting in the port and are read at once. The
// newest makes the one row of that moment and the one upload, which the
// station answers; the older ones are told in one line, never stored under
// the wake-up time, and no upload of them counts or is told as failed.
TEST_F(BoardCycles, ABacklogOfCyclesReadAtOnceMakesOneRowAndOneUploadOfTheNewest)
{
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 0)); // no row: the first after a start is skipped
    ASSERT_TRUE(waitFor([&] { return !ctx().database.SkipNextLog; })) << "the first cycle did not end";
    AnsweringStation station;
    ASSERT_TRUE(station.server.isListening());
    const QString temp7 = ctx().sensors.Temp05DeviceCode[7][0];
    ASSERT_FALSE(temp7.isEmpty());
    QStringList keys(15);
    keys[0] = QStringLiteral("KTEST1");
    keys[1] = QStringLiteral("stationpw");
    keys[7] = temp7;
    ctx().settings.UploadKeyValue = keys;
    ctx().settings.UploadSite = station.site();
    const QString source = station.site() + QStringLiteral("/weatherstation/updateweatherstation.php");
    const auto answered = [&](int count) { return waitFor([&] { return station.requests.size() >= count; }); };

    clock = clock.addSecs(60);
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 1)); // live: its own row and upload
    ASSERT_TRUE(rowsBecome(1));
    ASSERT_TRUE(answered(1)) << qPrintable(logText());

    // Cycles 2 to 7 sent while the service did not read, read at once.
    clock = clock.addSecs(200);
    constexpr int kNewest = 7;
    QByteArray backlog;
    for (int k = 2; k <= kNewest; ++k) {
        CapturedCycle c;
        c.set("Temp #07", QByteArray::number(60 + k) + ".50F");
        backlog += c.bytes();
    }
    board.send(backlog);
    // Rows are written in turn: once the newest cycle's row is there, every
    // row before it is.
    const int column = temperatureColumnOf(ctx(), temp7);
    ASSERT_GE(column, 0);
    const int newest = (60 + kNewest) * 100 + 50;
    ASSERT_TRUE(waitFor([&] {
        const QList<dbaccess::Row> stored = rows();
        return !stored.isEmpty() && stored.last().at(column).toInt() == newest;
    })) << qPrintable(logText());
    const QList<dbaccess::Row> stored = rows();
    ASSERT_EQ(stored.size(), 2) << "the backlog made more than one row at the second it was read\n"
                                << qPrintable(logText());
    ASSERT_TRUE(answered(2)) << qPrintable(logText());
    EXPECT_EQ(station.requests.size(), 2) << qPrintable(station.requests.join(u'\n'));
    EXPECT_TRUE(station.requests.last().contains(QStringLiteral("&tempf=%1.5 ").arg(60 + kNewest)))
        << qPrintable(station.requests.last());
    EXPECT_FALSE(ctx().weather.FetchHealth.contains(source)) << "an upload counted as failed";
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 0) << qPrintable(logText());
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("answers again")), 0) << qPrintable(logText());
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("Temp05/08: %1 reading cycles that waited in the port")
                                            .arg(kNewest - 2)),
              1)
        << qPrintable(logText());
}

// Cycles lay waiting in the port for one of these reasons: the board sent
// them before the start-up opened its port (or before its port first
// opened later, its device missing at the start), to its new terminal
// before its return opened that, or while the service was held. Each
// backlog, read at once, is one row at most, and one line tells how many
// cycles were not stored and why.
enum class Waited { StartUp, PluggedInLater, Return, Held };
struct BacklogCase
{
    const char *name;
    Waited waited;
    qsizetype rows; // made by the backlog's newest cycle (none: the first after a start)
    const char *line;
};

class BacklogReasons : public BoardCycles, public ::testing::WithParamInterface<BacklogCase>
{
protected:
    // Cycles first..last as the board sends them, in one write.
    static QByteArray backlog(int first, int last)
    {
        QByteArray bytes;
        for (int k = first; k <= last; ++k) {
            CapturedCycle c;
            c.set("Temp #07", QByteArray::number(60 + k) + ".50F");
            bytes += c.bytes();
        }
        return bytes;
    }
};

TEST_P(BacklogReasons, TheBacklogLineSaysWhyTheCyclesWaited)
{
    const BacklogCase &c = GetParam();
    constexpr int kNewest = 5;
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.ok());
    if (c.waited == Waited::StartUp || c.waited == Waited::PluggedInLater)
        board.send(backlog(1, kNewest));
    if (c.waited == Waited::PluggedInLater)
        QFile::remove(linkPath());
    ASSERT_NO_FATAL_FAILURE(start());
    if (c.waited == Waited::PluggedInLater) {
        ASSERT_FALSE(ctx().settings.Temp05PortOpen);
        plug(board);
    } else if (c.waited != Waited::StartUp) {
        ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 0)); // no row: the first after a start is skipped
        ASSERT_TRUE(waitFor([&] { return !ctx().database.SkipNextLog; })) << "the first cycle did not end";
    }
    if (c.waited == Waited::Return) {
        unplug(board);
        ASSERT_TRUE(waitFor([&] { return boards().portAwaited(SerialBoards::Temp05); })) << qPrintable(logText());
        replacement.send(backlog(1, kNewest));
        plug(replacement);
    } else if (c.waited == Waited::Held) {
        board.send(backlog(1, kNewest));
    }
    const QString temp7 = QStringLiteral("%1.5").arg(60 + kNewest);
    ASSERT_TRUE(waitFor([&] {
        const QString dc = ctx().sensors.Temp05DeviceCode[7][0];
        return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == temp7
               && hostlog::containing(host, QStringLiteral("that waited in the port")) > 0;
    })) << qPrintable(logText());
    ASSERT_TRUE(waitFor([&] { return !BoardCycleOpen(ctx(), Temp05Cycles); })) << "the newest cycle did not end";
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("that waited in the port")), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::exactly(host, QLatin1String(c.line)), 1) << qPrintable(logText());
    EXPECT_EQ(rows().size(), c.rows) << qPrintable(logText());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, BacklogReasons,
    ::testing::Values(
        BacklogCase{"StartUp", Waited::StartUp, 0,
                    "Temp05/08: 4 reading cycles that waited in the port until the start-up opened it not stored; "
                    "the newest is the first after the start, which makes no row"},
        BacklogCase{"PluggedInLater", Waited::PluggedInLater, 0,
                    "Temp05/08: 4 reading cycles that waited in the port until it was opened not stored; "
                    "the newest is the first after the start, which makes no row"},
        BacklogCase{"Return", Waited::Return, 1,
                    "Temp05/08: 4 reading cycles that waited in the port until the board's return opened it "
                    "again not stored; the newest makes the row"},
        BacklogCase{"Held", Waited::Held, 1,
                    "Temp05/08: 4 reading cycles that waited in the port while the service was held not stored; "
                    "the newest makes the row"}),
    [](const ::testing::TestParamInfo<BacklogCase> &info) { return std::string(info.param.name); });

// A station that takes every upload and never answers, fed by a Temp08
// that sends a cycle every third of the upload's time limit (10 s to 30 s;
// both shortened here): each upload is replaced by the next within the
// limit, which is no failure, but the limit runs from the first upload
// still unanswered, so the silence is told once it has run out, while the
// uploads go on coming, within one and a half limits of the first. Each
// limit after it counts one failure more without a line, and the station's
// first answer tells the count.
TEST_F(BoardCycles, AStationThatNeverAnswersIsToldWithinTheLimitWhileCyclesComeFasterThanIt)
{
    ASSERT_NO_FATAL_FAILURE(mapPorts());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, 0)); // no row: the first after a start is skipped
    ASSERT_TRUE(waitFor([&] { return !ctx().database.SkipNextLog; })) << "the first cycle did not end";
    AnsweringStation station;
    ASSERT_TRUE(station.server.isListening());
    station.silent = true;
    QStringList keys(15);
    keys[0] = QStringLiteral("KTEST1");
    keys[1] = QStringLiteral("stationpw");
    keys[7] = ctx().sensors.Temp05DeviceCode[7][0];
    ASSERT_FALSE(keys[7].isEmpty());
    ctx().settings.UploadKeyValue = keys;
    ctx().settings.UploadSite = station.site();
    constexpr qint64 kLimit = 3000; // ms
    constexpr qint64 kPace = kLimit / 3;
    TCPClientForm(ctx()).setUploadLimit(std::chrono::milliseconds(kLimit));
    const QString source = station.site() + QStringLiteral("/weatherstation/updateweatherstation.php");
    const QString failed = QStringLiteral("Web fetch of %1 failed: no answer within 3 seconds").arg(source);
    const auto failures = [&] { return ctx().weather.FetchHealth.value(source).failures; };

    // Started before the first cycle is sent: no upload went out before.
    QElapsedTimer sinceFirstCycle;
    // Started once the station has the first upload: it went out before.
    QElapsedTimer sinceFirstUpload;
    int k = 1;
    for (bool overdue = false; !overdue; ++k) {
        ASSERT_LE(k, 40) << "no end to the cycles\n" << qPrintable(logText());
        if (k == 1) {
            sinceFirstCycle.start();
        } else {
            ASSERT_TRUE(waitFor([&] { return sinceFirstCycle.elapsed() >= (k - 1) * kPace; }));
        }
        // This cycle's upload goes out one and a half limits after the
        // first one or later: the silence must have been told before it.
        overdue = k > 1 && sinceFirstUpload.elapsed() >= kLimit * 3 / 2;
        clock = clock.addSecs(10);
        ASSERT_NO_FATAL_FAILURE(capturedCycle(board, k));
        ASSERT_TRUE(waitFor([&] { return station.requests.size() >= k; }))
            << "cycle " << k << ": " << station.requests.size() << " uploads, " << rows().size() << " rows, "
            << failures() << " failures, upload running " << TCPClientForm(ctx()).uploadRunning() << "\n"
            << qPrintable(logText());
        if (k == 1)
            sinceFirstUpload.start();
        if (sinceFirstCycle.elapsed() < kLimit) {
            EXPECT_EQ(failures(), 0) << "an upload replaced within the limit was counted, cycle " << k;
            EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 0) << qPrintable(logText());
        }
        if (overdue) {
            EXPECT_EQ(hostlog::exactly(host, failed), 1) << "cycle " << k << "\n" << qPrintable(logText());
            EXPECT_GE(failures(), 1);
        }
    }
    ASSERT_EQ(station.requests.size(), k - 1) << qPrintable(station.requests.join(u'\n'));

    // The board goes quiet: the last upload is given up at its limit, which
    // counts a failure more, told by no line of its own.
    const int whileCycling = failures();
    ASSERT_TRUE(waitFor([&] { return !TCPClientForm(ctx()).uploadRunning(); })) << qPrintable(logText());
    const int counted = failures();
    EXPECT_GT(counted, whileCycling);
    station.silent = false;
    clock = clock.addSecs(10);
    ASSERT_NO_FATAL_FAILURE(capturedCycle(board, k));
    const QString back = QStringLiteral("Web fetch of %1 answers again after %2 failures").arg(source).arg(counted);
    ASSERT_TRUE(waitFor([&] { return hostlog::containing(host, QStringLiteral("answers again")) > 0; }))
        << qPrintable(logText());
    EXPECT_EQ(hostlog::exactly(host, back), 1) << qPrintable(logText());
    EXPECT_EQ(hostlog::containing(host, QStringLiteral("failed")), 1) << qPrintable(logText());
    EXPECT_FALSE(ctx().weather.FetchHealth.contains(source));
}

} // namespace
