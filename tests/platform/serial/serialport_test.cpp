// The serial port layer against a pseudo-terminal standing in for a board.
#include "platform/errors.h"
#include "platform/serial/portnames.h"
#include "platform/serial/portsettings.h"
#include "platform/serial/serialport.h"
#include "support/idlewait.h"
#include "support/pseudoterminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using namespace serialport;

namespace {

// For refused texts expected is never looked at, so those cases leave it empty.
struct SettingsCase
{
    const char *text;
    bool valid;
    PortSettings expected;
};

class PortSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(PortSettingsTest, ParsesOrRefuses)
{
    const SettingsCase &c = GetParam();
    if (!c.valid) {
        EXPECT_THROW(parsePortSettings(QString::fromLatin1(c.text)), platform::SerialError) << c.text;
        return;
    }
    EXPECT_EQ(parsePortSettings(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Spaces and upper case are accepted, but there must be exactly four fields: both three and five
// are refused. The remaining cases each break one field, including a speed of 0, which is a number
// but not a usable one.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortSettingsTest,
    ::testing::Values(
        SettingsCase{"9600,n,8,1", true, {9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop}},
        SettingsCase{" 2400 , E , 7 , 2 ", true, {2400, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop}},
        SettingsCase{"19200,o,5,1.5", true,
                     {19200, QSerialPort::OddParity, QSerialPort::Data5, QSerialPort::OneAndHalfStop}},
        SettingsCase{"", false, {}}, SettingsCase{"9600,n,8", false, {}}, SettingsCase{"9600,n,8,1,1", false, {}},
        SettingsCase{"fast,n,8,1", false, {}}, SettingsCase{"0,n,8,1", false, {}},
        SettingsCase{"9600,x,8,1", false, {}}, SettingsCase{"9600,n,9,1", false, {}},
        SettingsCase{"9600,n,8,3", false, {}}));

// COM numbers start at 1 and ttyS numbers at 0, so COMn is ttyS(n-1). Zero and negative numbers
// have no port and throw.
TEST(PortNames, DefaultsFollowTheWindowsNumbering)
{
    const PortNames none;
    EXPECT_EQ(none.devicePath(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(none.devicePath(4), QStringLiteral("/dev/ttyS3"));
    EXPECT_THROW(none.devicePath(0), platform::SerialError);
    EXPECT_THROW(none.devicePath(-2), platform::SerialError);
}

TEST(PortNames, MappedEntriesWinAndBrokenOnesAreRefused)
{
    // The section name and keys match in any case, a trailing comment is dropped and quotes around
    // a path are removed. For a repeated COM3 the first entry stays in force.
    const PortNames names = parsePortNames(QStringLiteral(
        "; serial ports of this machine\n[Other]\nCOM1=/dev/elsewhere\n[ports]\n"
        "com3 = /dev/ttyUSB0   ; the Temp08\nCOM5=ttyUSB1\nCOM3=/dev/ttyUSB9\nLPT1=/dev/lp0\nCOM7\n"
        "COM6=\"/dev/serial/by-id/usb-x\"\n"));
    EXPECT_EQ(names.devicePath(3), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(names.devicePath(6), QStringLiteral("/dev/serial/by-id/usb-x"));
    EXPECT_EQ(names.devicePath(1), QStringLiteral("/dev/ttyS0")) << "only [Ports] counts";
    // A broken entry still blocks the default for its number. Falling back would quietly open
    // /dev/ttyS4, a different device from the one the user tried to name.
    EXPECT_THROW(names.devicePath(5), platform::SerialError) << "a relative path is not sent to ttyS4";
    // The four are the relative path, the second COM3, the LPT1 line and the COM7 line without a
    // value.
    EXPECT_EQ(names.errors.size(), 4) << names.errors.join(u'\n').toStdString();
}

TEST(PortNames, FileBesideTheOtherSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file does not exist yet, and that counts as an empty mapping, not as an error.
    EXPECT_TRUE(loadPortNames(dir.path()).paths.isEmpty());
    QFile f(dir.filePath(QStringLiteral("serial.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Windows line ends are used on purpose: a carriage return left on the path would make the
    // comparison below fail.
    f.write("[Ports]\r\nCOM2=/dev/ttyACM0\r\n");
    f.close();
    EXPECT_EQ(loadPortNames(dir.path()).devicePath(2), QStringLiteral("/dev/ttyACM0"));
}

// Each test gets its own pseudo-terminal and port. The port is declared after the board and so is
// destroyed first, while the other end still exists.
class SerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(board.ok()) << "no pseudo-terminal available"; }

    // Processes events until the port announced `count` receive events or
    // the time is up.
    void waitForReceives(int count)
    {
        // The receive handler runs from the event loop, so a plain sleep would never see it.
        // Running out of time is not reported here; the caller has to check receives.
        QDeadlineTimer deadline(30000);
        while (receives < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    PseudoTerminal board;
    SerialPort port;
    int receives = 0;
};

TEST_F(SerialPortTest, TalksBothWaysAndAnnouncesArrivals)
{
    port.setReceiveHandler([this] { ++receives; });
    port.open(board.slavePath(), parsePortSettings(QStringLiteral("9600,n,8,1")));
    ASSERT_TRUE(port.isOpen());

    port.write(QByteArrayLiteral("VER"));
    EXPECT_EQ(board.receive(3), QByteArrayLiteral("VER"));

    board.send(QByteArrayLiteral("Temp08 v1.10\r\n"));
    waitForReceives(1);
    // At least one, because the driver may deliver the line in several pieces.
    EXPECT_GE(receives, 1);
    QByteArray got = port.readAll();
    QDeadlineTimer deadline(30000);
    // Collects the pieces until all 14 bytes, including the carriage return and line feed, are
    // there. The deadline keeps a lost byte from hanging the test.
    while (got.size() < 14 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        got += port.readAll();
    }
    EXPECT_EQ(got, QByteArrayLiteral("Temp08 v1.10\r\n"));
    EXPECT_TRUE(port.readAll().isEmpty());
}

// A second open on an open port changes nothing, not even the speed. Closing twice is allowed.
TEST_F(SerialPortTest, ReopeningKeepsTheFirstSettings)
{
    port.open(board.slavePath(), parsePortSettings(QStringLiteral("9600,n,8,1")));
    port.open(board.slavePath(), parsePortSettings(QStringLiteral("2400,e,7,1")));
    EXPECT_EQ(port.settings().baudRate, 9600);
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

// Writing or setting a line on a closed port throws, but readAll just returns nothing, so a reader
// may poll without checking first. A failed open must leave the port closed.
TEST_F(SerialPortTest, ClosedOrMissingPortsFailLoudly)
{
    EXPECT_THROW(port.write(QByteArrayLiteral("I0\r")), platform::SerialError);
    EXPECT_THROW(port.setDataTerminalReady(true), platform::SerialError);
    EXPECT_TRUE(port.readAll().isEmpty());
    EXPECT_THROW(port.open(QStringLiteral("/dev/vorlanta-no-such-port"), PortSettings{}), platform::SerialError);
    EXPECT_FALSE(port.isOpen());
}

// A pulled board: the port closes itself, says why once, and leaves nothing
// for the event loop to poll (the driver alone would keep polling the dead
// descriptor, reading an end of file thousands of times a second).
TEST_F(SerialPortTest, AHungUpDeviceClosesThePortAndIsReportedOnce)
{
    QStringList losses;
    port.setLossHandler([&](const QString &why) { losses << why; });
    port.open(board.slavePath(), parsePortSettings(QStringLiteral("9600,n,8,1")));
    ASSERT_TRUE(port.isOpen());

    board.hangUp();
    // The loss is noticed through the event loop, so the test waits for the handler instead of
    // checking straight after the hang-up.
    ASSERT_TRUE(idlewait::sleepUntil([&] { return !losses.isEmpty(); })) << "the hang-up was not noticed";
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(losses, QStringList{QStringLiteral("hung up")});

    // Watched until a timer of our own has fired a few times: the loop ran,
    // and nothing of the port woke it.
    idlewait::DescriptorWakeups wakeups;
    const double cpuBefore = idlewait::cpuSeconds();
    // The counter is declared before the timer, so it outlives the timer whose callback changes
    // it.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    // Six ticks of 50 ms give about 0.3 seconds of otherwise idle loop. A loop spinning on the
    // dead descriptor would burn nearly all of that as CPU time and exceed the 0.25 second limit.
    ASSERT_TRUE(idlewait::sleepUntil([&] { return ticks >= 6; }));
    EXPECT_LT(wakeups.count(), 5) << "the closed port still wakes the event loop";
    EXPECT_LT(idlewait::cpuSeconds() - cpuBefore, 0.25) << "CPU used while only timers ran";
    // Checked again after the idle period, so a report repeated later would show up too.
    EXPECT_EQ(losses.size(), 1);
    EXPECT_TRUE(port.readAll().isEmpty());
}

} // namespace
