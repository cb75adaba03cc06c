// Board ports that come and go. A port opened by its opener is kept: when
// its device fails (unplugged, hung up, end of file, read error) the serial
// layer has closed it already, and here the loss is logged once, the board's
// open flag drops and the port is tried again after 1 s, 2 s, 4 s ... up to a
// minute between attempts (backoff.h). A device missing when the opener runs
// is logged once and tried the same way. Between attempts nothing of the
// port is polled: a timer is all that is left of it.
//
// The return is logged once; the board's buffer is emptied (the line it held
// was cut off by the loss) and its start-up exchange runs again: the relay
// start command on the board that takes relay commands, and for the
// Temp05/08 its version and readings ("VER", "TMP") and, with the next
// periodic row, its sensor list ("DIS").
//
// What opens on the Temp05/08's path again need not be the board: a link
// left pointing at a terminal number the board gave up, or a reused
// /dev/ttyUSB0, may lead to another program's terminal, which opens fine and
// never answers, or sends text of its own (a shell's prompt). So the
// Temp05/08 is back only once it answers as the board: a line of its own
// (its version answer, a line of its cycle: Temp05OwnLine), not any byte.
// What the terminal sends before that is held unread (a stranger's text is
// no garbled board line); with the board's first own line it is handed to
// the board's lines whole, so no line of the cycle that answers is lost,
// and the return is logged ("read again"). A terminal that does not answer
// so within the answer wait after the exchange went out (the send queue
// paces it: the wait counts from the last item sent) is asked once more
// ("VER"); without an answer after a second wait, it is given up (logged
// once per absence) and the path is tried again with the growing wait,
// since what it leads to may change meanwhile. A board that answered is
// never given up: only its loss closes its port. A loss before the answer
// is no return and no loss: the path is tried again without a line.
//
// A port closed by its closer is forgotten, and so are its attempts.
//
// While a board is away its readings are not current: from the loss (or
// from the start, for a board not there then) until each device's first
// reading after the return, the device strings say since when they are not
// read, and the rows hold nothing of the board but the readings no row held
// yet, in one row at most (sensors/readings.h). A cycle cut off by the loss
// writes its row when its lines came whole; the cycle its return brings is
// stored as any other.
//
// A loose plug makes a port go and come back every few seconds. The first
// kLossesLogged losses within kLossInterval are logged one by one; from the
// next one on, losses and returns are counted and the count is logged once
// the interval is over ("COM3 lost and back 12 times in the last 10
// minutes"), with the port's next loss, return, attempt or data. An interval
// without a loss ends the counting.
#include "serial/serialboards.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "sensors/readings.h"
#include "serial/boardports.h"
#include "serial/lineframing.h"
#include "serial/linefaults.h"
#include "serial/temp05common.h"
#include "serial/temp05protocol.h"

#include <utility>

namespace {

constexpr int kLossesLogged = 3;
constexpr qint64 kLossInterval = 10 * 60; // seconds
constexpr int kCK1610Units = 12;
// Start-up exchanges a returned Temp05/08 is sent before its terminal is
// given up.
constexpr int kAsks = 2;
// Answer waits the pacing of the exchange may add (each item sent, each
// wait that finds items still queued): VER, TMP, the second VER and some
// room, so that the terminal is given up within a bounded time.
constexpr int kPacedWaits = 6;

} // namespace

void SerialBoards::setReopenWaits(Backoff::Wait first, Backoff::Wait longest)
{
    for (PortKeeping &keep : m_keep)
        keep.backoff = Backoff(first, longest);
}

QString SerialBoards::portLine(Board board, const QString &what) const
{
    const PortKeeping &keep = m_keep[board];
    return QStringLiteral("%1 on COM%2 (%3) %4")
        .arg(QLatin1String(kBoardPorts[board].name), keep.port.trimmed(), keep.path, what);
}

void SerialBoards::keepPort(Board board, const QString &port, const QString &path)
{
    PortKeeping &keep = m_keep[board];
    if (keep.port != port || keep.path != path) {
        forgetPort(board);
        keep.port = port;
        keep.path = path;
    }
}

void SerialBoards::forgetPort(Board board)
{
    PortKeeping &keep = m_keep[board];
    keep.retry.stop();
    keep.backoff.reset();
    keep.port.clear();
    keep.path.clear();
    keep.failure.clear();
    keep.wasOpen = false;
    keep.answer.stop();
    keep.unanswered = false;
    keep.heard.clear();
    keep.asked = 0;
    keep.backDue = false;
    keep.silenceLogged = false;
    keep.attempts = 0;
    keep.losses.clear();
    keep.countFrom = QDateTime();
    keep.lostInInterval = 0;
}

void SerialBoards::deviceMissing(Board board, const QString &port)
{
    PortKeeping &keep = m_keep[board];
    Q_ASSERT(keep.port == port);
    keep.attempts = 1;
    keep.backoff.reset();
    LogMessage(m_ctx, kLogSource,
               portLine(board, QStringLiteral("cannot be opened: %1; tried again until it opens").arg(keep.failure)));
    // What its devices show is from before: not current.
    boardCycleLost(board);
    NoteBoardLost(m_ctx, boardDevices(board));
    awaitPort(board);
}

// The devices a board's readings reach: the Temp05/08's channel map, the
// Quasar's four sensors, the CK1610's relays and inputs.
QStringList SerialBoards::boardDevices(Board board) const
{
    const SensorState &s = m_ctx.sensors;
    QStringList codes;
    const auto add = [&codes](const QString &dc) {
        if (!dc.isEmpty() && !codes.contains(dc))
            codes << dc;
    };
    switch (board) {
    case Quasar:
        for (int sensor = 1; sensor <= SensorState::QuasarSensors; ++sensor)
            add(s.QuasarDeviceCode[size_t(sensor)]);
        break;
    case CK1610:
        for (int unit = 1; unit <= kCK1610Units; ++unit)
            add(m_ctx.settings.TemperatureHouse + QString::number(unit));
        break;
    case Temp05:
        for (const auto &channel : s.Temp05DeviceCode)
            for (const QString &dc : channel)
                add(dc);
        break;
    }
    return codes;
}

// The cycle the board was sending when its port went away counts when its
// lines came whole (its readings are stored as any cycle's); the board's
// last cycle is from before the loss from now on.
void SerialBoards::boardCycleLost(Board board)
{
    switch (board) {
    case Temp05:
        m_cycleEnd.stop();
        Temp05CycleEnd(m_ctx, CycleEnd::IfCovering);
        NoteBoardCycleAway(m_ctx, Temp05Cycles);
        break;
    case Quasar:
        m_sampleEnd.stop();
        CompleteBoardCycle(m_ctx, QuasarCycles, CycleEnd::Whole);
        NoteBoardCycleAway(m_ctx, QuasarCycles);
        break;
    case CK1610:
        break;
    }
}

// Whether a loss is counted rather than logged.
bool SerialBoards::countLoss(Board board)
{
    PortKeeping &keep = m_keep[board];
    if (keep.countFrom.isValid()) {
        ++keep.lostInInterval;
        return true;
    }
    const QDateTime now = m_ctx.now();
    while (!keep.losses.isEmpty()) {
        const qint64 age = keep.losses.first().secsTo(now);
        if (age >= 0 && age < kLossInterval)
            break;
        keep.losses.removeFirst();
    }
    keep.losses.append(now);
    if (keep.losses.size() <= kLossesLogged)
        return false;
    keep.losses.clear();
    keep.countFrom = now;
    keep.lostInInterval = 1;
    return true;
}

// Logs the count of an interval that is over; a clock set back ends it too.
void SerialBoards::endLossInterval(Board board)
{
    PortKeeping &keep = m_keep[board];
    if (!keep.countFrom.isValid())
        return;
    const QDateTime now = m_ctx.now();
    const qint64 seconds = keep.countFrom.secsTo(now);
    if (seconds >= 0 && seconds < kLossInterval)
        return;
    if (keep.lostInInterval == 0) {
        keep.countFrom = QDateTime();
        return;
    }
    LogMessage(m_ctx, kLogSource,
               QStringLiteral("COM%1 lost and back %2 times in the last %3 minutes%4")
                   .arg(keep.port.trimmed())
                   .arg(keep.lostInInterval)
                   .arg(kLossInterval / 60)
                   .arg(m_ctx.settings.*kBoardPorts[board].openFlag ? QString() : QStringLiteral(", away now")));
    keep.countFrom = now;
    keep.lostInInterval = 0;
}

void SerialBoards::dropTemp05Queue()
{
    // What was queued was meant for the board that left; the one that comes
    // back starts with an empty queue, as after a start.
    SerialState &s = m_ctx.serial;
    s.SendQueue.clear();
    s.CheckBusyBeforeSend = true;
    s.AckNeeded = false;
}

void SerialBoards::portLost(Board board, const QString &why)
{
    PortKeeping &keep = m_keep[board];
    m_ctx.settings.*kBoardPorts[board].openFlag = false;
    if (keep.unanswered) {
        // The terminal went before it answered: it never was the board back.
        keep.answer.stop();
        keep.unanswered = false;
        keep.heard.clear();
        dropTemp05Queue();
        awaitPort(board);
        return;
    }
    if (board == Temp05) {
        Temp05LinesEnd(m_ctx);
        dropTemp05Queue();
    }
    endLossInterval(board);
    const bool counting = keep.countFrom.isValid();
    if (countLoss(board)) {
        if (!counting)
            LogMessage(m_ctx, kLogSource,
                       portLine(board, QStringLiteral("lost: %1; lost %2 times within %3 minutes: from now on its losses "
                                                      "and returns are counted and logged every %3 minutes")
                                           .arg(why)
                                           .arg(kLossesLogged + 1)
                                           .arg(kLossInterval / 60)));
    } else {
        LogMessage(m_ctx, kLogSource, portLine(board, QStringLiteral("lost: ") + why));
    }
    try {
        boardCycleLost(board);
        NoteBoardLost(m_ctx, boardDevices(board));
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, portLine(board, QStringLiteral("devices not marked: ")), e);
    }
    try {
        receiver().PortError(board, why);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QLatin1String(kBoardPorts[board].opened) + QStringLiteral("error ") + why, e);
    }
    if (keep.port.isEmpty())
        return;
    keep.attempts = 0;
    keep.backoff.reset();
    awaitPort(board);
}

void SerialBoards::awaitPort(Board board)
{
    PortKeeping &keep = m_keep[board];
    if (m_ctx.core.ShuttingDown || keep.port.isEmpty())
        return;
    keep.retry.start(keep.backoff.next());
}

// One quiet attempt; true when the port is back. A failure leaves the next
// attempt to the caller.
bool SerialBoards::retryPort(Board board)
{
    PortKeeping &keep = m_keep[board];
    if (m_ctx.core.ShuttingDown || keep.port.isEmpty())
        return false;
    endLossInterval(board);
    ++keep.attempts;
    const BoardPortInfo &info = kBoardPorts[board];
    if (tryOpen(board, keep.port, m_ctx.settings.*info.settings, Report::None) != Opened::Yes)
        return false;
    portReturned(board);
    return true;
}

void SerialBoards::portReturned(Board board)
{
    PortKeeping &keep = m_keep[board];
    keep.retry.stop();
    m_ctx.settings.*kBoardPorts[board].openFlag = true;
    endLossInterval(board);
    QString *buffers[] = {&m_ctx.serial.Temp05Buffer, &m_ctx.serial.QuasarBuffer, &m_ctx.serial.CK1610Buffer};
    buffers[board]->clear();
    try {
        const bool returned = keep.wasOpen;
        const bool back = returned && !keep.countFrom.isValid();
        if (!keep.wasOpen)
            opened(board, keep.port);
        keep.wasOpen = true;
        if (board == Temp05) {
            // What it sent while away and since waited in the port.
            if (returned)
                Temp05PortOpened(m_ctx, SerialState::Temp05BacklogState::Waited::Returned);
            // Back once it answers (the backoff too: a silent terminal is
            // tried ever less often).
            keep.backDue = back;
            keep.asked = 1;
            keep.pacedWaits = 0;
            keep.unanswered = true;
            keep.heard.clear();
            keep.answer.start(m_answerWait);
        } else {
            keep.backoff.reset();
            if (back)
                LogMessage(m_ctx, kLogSource, portLine(board, QStringLiteral("read again")));
        }
        startExchange(board);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QLatin1String(kBoardPorts[board].initError), e);
    }
}

// The answer wait starts again (an item sent, one still queued), a bounded
// number of times; false when it did not.
bool SerialBoards::extendAnswerWait(Board board)
{
    PortKeeping &keep = m_keep[board];
    if (!keep.unanswered || keep.pacedWaits >= kPacedWaits || keep.port.isEmpty()
        || !(m_ctx.settings.*kBoardPorts[board].openFlag))
        return false;
    ++keep.pacedWaits;
    keep.answer.start(m_answerWait);
    return true;
}

// The answer wait is over without a line of the board's from the terminal.
void SerialBoards::answerDue(Board board)
{
    PortKeeping &keep = m_keep[board];
    if (m_ctx.core.ShuttingDown || keep.port.isEmpty() || !keep.unanswered)
        return;
    // The exchange is still paced out (the board's quiet time, its busy
    // wait): the rest has to go first.
    if (!m_ctx.serial.SendQueue.isEmpty() && extendAnswerWait(board))
        return;
    if (keep.asked < kAsks) {
        // A board busy with its cycle may be slow: asked once more first.
        ++keep.asked;
        keep.answer.start(m_answerWait);
        TemperatureSend(QStringLiteral("VER"));
        return;
    }
    giveUpTerminal(board);
}

void SerialBoards::giveUpTerminal(Board board)
{
    PortKeeping &keep = m_keep[board];
    m_ports[board]->close();
    m_ctx.settings.*kBoardPorts[board].openFlag = false;
    dropTemp05Queue();
    m_ctx.serial.Temp05Buffer.clear();
    keep.unanswered = false;
    const bool silent = std::exchange(keep.heard, QByteArray()).isEmpty();
    if (!keep.silenceLogged) {
        keep.silenceLogged = true;
        const double seconds = double(m_answerWait.count()) / 1000;
        const QString what = silent ? QStringLiteral("sends nothing") : QStringLiteral("sends nothing of the board's");
        LogMessage(m_ctx, kLogSource,
                   portLine(board, QStringLiteral("opens but %1 (asked %2 times, %3 s each): not the "
                                                  "board; tried again until the board answers")
                                       .arg(what)
                                       .arg(kAsks)
                                       .arg(NumberText(seconds))));
    }
    awaitPort(board);
}

// What a terminal awaited as the board sends, before its first own line,
// is held (true); with that line, `chunk` becomes all it sent since its
// return, for the board's lines (false). The held text is bounded: what a
// terminal sends without a line of the board's is not the board's.
bool SerialBoards::heldUntilAnswer(Board board, QByteArray &chunk)
{
    PortKeeping &keep = m_keep[board];
    keep.heard += chunk;
    if (!Temp05OwnLineIn(keep.heard)) {
        if (keep.heard.size() > lineframing::kBufferLimit)
            keep.heard = keep.heard.right(lineframing::kBufferLimit);
        return true;
    }
    chunk = std::exchange(keep.heard, QByteArray());
    keep.answer.stop();
    return false;
}

// Called once the data of the board's first answer has been handled.
void SerialBoards::boardAnswered(Board board)
{
    PortKeeping &keep = m_keep[board];
    keep.answer.stop();
    keep.unanswered = false;
    keep.asked = 0;
    keep.backoff.reset();
    keep.silenceLogged = false;
    if (std::exchange(keep.backDue, false) && !keep.countFrom.isValid())
        LogMessage(m_ctx, kLogSource, portLine(board, QStringLiteral("read again")));
}

// As the start-up does it: the relay start command goes to the board that
// takes relay commands (the CK1610 when it is used, else the Temp05/08).
void SerialBoards::startExchange(Board board)
{
    const SettingsVars &set = m_ctx.settings;
    if (board == (set.UseCK1610 ? CK1610 : Temp05))
        startRelays();
    if (board != Temp05)
        return;
    SerialState &s = m_ctx.serial;
    // The board may be another one: its modules are counted afresh and its
    // sensor list is asked for again with the next periodic row.
    s.InputModuleCount = 0;
    s.LedModuleCount = 0;
    s.RelayModuleCount = 0;
    s.DISSent = false;
    TemperatureSend(QStringLiteral("VER"));
    s.DISPending = true;
    TemperatureSend(QStringLiteral("TMP"));
}

void SerialBoards::startRelays()
{
    const SettingsVars &set = m_ctx.settings;
    if (set.UseRelay05) {
        m_ctx.serial.Relay05Started = true;
        SendRelayCommand(QStringLiteral("S"));
    } else if (set.UseCK1610) {
        SendRelayCommand(QStringLiteral("S0"));
    }
}
