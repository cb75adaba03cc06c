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
// A port closed by its closer is forgotten, and so are its attempts.
#include "serial/serialboards.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "serial/boardports.h"
#include "serial/linefaults.h"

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
    keep.attempts = 0;
}

void SerialBoards::deviceMissing(Board board, const QString &port)
{
    PortKeeping &keep = m_keep[board];
    Q_ASSERT(keep.port == port);
    keep.attempts = 1;
    keep.backoff.reset();
    LogMessage(m_ctx, kLogSource,
               portLine(board, QStringLiteral("cannot be opened: %1; tried again until it opens").arg(keep.failure)));
    awaitPort(board);
}

void SerialBoards::portLost(Board board, const QString &why)
{
    PortKeeping &keep = m_keep[board];
    m_ctx.settings.*kBoardPorts[board].openFlag = false;
    if (board == Temp05) {
        Temp05LinesEnd(m_ctx);
        // What was queued was meant for the board that left; the one that
        // comes back starts with an empty queue, as after a start.
        SerialState &s = m_ctx.serial;
        s.SendQueue.clear();
        s.CheckBusyBeforeSend = true;
        s.AckNeeded = false;
    }
    LogMessage(m_ctx, kLogSource, portLine(board, QStringLiteral("lost: ") + why));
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
    keep.backoff.reset();
    m_ctx.settings.*kBoardPorts[board].openFlag = true;
    QString *buffers[] = {&m_ctx.serial.Temp05Buffer, &m_ctx.serial.QuasarBuffer, &m_ctx.serial.CK1610Buffer};
    buffers[board]->clear();
    try {
        if (keep.wasOpen)
            LogMessage(m_ctx, kLogSource, portLine(board, QStringLiteral("read again")));
        else
            opened(board, keep.port);
        keep.wasOpen = true;
        startExchange(board);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QLatin1String(kBoardPorts[board].initError), e);
    }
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
