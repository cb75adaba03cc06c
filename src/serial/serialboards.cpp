// The board ports: opening with two attempts, configuring, closing, and the
// hand-over of what arrives to the board receiver. Also the factory.
//
// A port whose settings are wrong (a bad settings text, a port number that
// maps to nothing) is reported once per attempt and closed again; the caller
// keeps the result in the board's open flag and the plug-in runs on without
// the board. A port whose device is not there, or fails while open, is kept
// and tried again (portkeeping.cpp). Nothing raised here reaches the caller.
#include "serial/serialboards.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/vbconvert.h"
#include "platform/serial/portnames.h"
#include "core/windowkit.h"
#include "serial/boardhandlers.h"
#include "serial/boardports.h"
#include "serial/quasar.h"
#include "serial/temp05common.h"

#include <QDir>
#include <QFile>

namespace {

host::HsApplication &hostOf(PluginContext &ctx)
{
    if (!ctx.hs)
        throw VbError(VbError::ObjectNotSet);
    return *ctx.hs;
}

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The port number of a port text: its numeric value rounded to a whole
// number; 0 for a text that is not a number.
int portNumber(const QString &port)
{
    if (!IsNumeric(port))
        return 0;
    const double n = RoundHalfEven(CDbl(port));
    return n < 1 || n > 999 ? 0 : int(n);
}

// A board takes a moment between the lines of a cycle; a cycle it stops
// sending (or sends only part of) is over once this much time passed
// without a line.
constexpr std::chrono::milliseconds kCycleQuiet{5000};

} // namespace

SerialBoards::SerialBoards(PluginContext &ctx) : m_ctx(ctx)
{
    m_cycleEnd.setSingleShot(true);
    m_cycleEnd.setInterval(kCycleQuiet);
    QObject::connect(&m_cycleEnd, &QTimer::timeout, &m_cycleEnd, [this] {
        if (m_ctx.core.ShuttingDown)
            return;
        try {
            Temp05CycleEnd(m_ctx, CycleEnd::Whole);
        } catch (const std::exception &e) {
            LogMessage(m_ctx, kLogSource, QStringLiteral("Temp05/08 reading cycle"), e);
        }
    });
    m_sampleEnd.setSingleShot(true);
    m_sampleEnd.setInterval(kCycleQuiet);
    QObject::connect(&m_sampleEnd, &QTimer::timeout, &m_sampleEnd, [this] {
        if (!m_ctx.core.ShuttingDown)
            CompleteBoardCycle(m_ctx, QuasarCycles, CycleEnd::Whole);
    });
    for (int b = Temp05; b <= CK1610; ++b) {
        m_ports[b] = std::make_unique<serialport::SerialPort>();
        m_ports[b]->setReceiveHandler([this, b] { received(Board(b)); });
        m_ports[b]->setLossHandler([this, b](const QString &why) { portLost(Board(b), why); });
        QTimer &retry = m_keep[b].retry;
        retry.setSingleShot(true);
        QObject::connect(&retry, &QTimer::timeout, &retry, [this, b] {
            if (!retryPort(Board(b)))
                awaitPort(Board(b));
        });
        QTimer &answer = m_keep[b].answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, &answer, [this, b] {
            try {
                answerDue(Board(b));
            } catch (const std::exception &e) {
                LogMessage(m_ctx, kLogSource, text(kBoardPorts[b].initError), e);
            }
        });
    }
}

SerialBoards::~SerialBoards() = default;

void SerialBoards::awaitCycleEnd(int cycleBoard)
{
    (cycleBoard == QuasarCycles ? m_sampleEnd : m_cycleEnd).start();
}

bool SerialBoards::initPort(Board board, const QString &port)
{
    const BoardPortInfo &info = kBoardPorts[board];
    try {
        // A port that is gone is tried already: one more attempt now (a saved
        // page, the minute work), and nothing more in the log.
        if (portAwaited(board) && m_keep[board].port == port)
            return !m_ctx.core.ShuttingDown && retryPort(board);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // A shutdown that has begun stops further attempts.
            if (m_ctx.core.ShuttingDown)
                return false;
            const Opened result = tryOpen(board, port, m_ctx.settings.*info.settings, Report::Settings);
            if (result == Opened::Yes) {
                opened(board, port);
                return true;
            }
            if (result == Opened::DeviceFailed) {
                // Trying it again at once would only fail again.
                deviceMissing(board, port);
                return false;
            }
            LogMessage(m_ctx, kLogSource, text(info.failed) + port);
            closePort(board, port);
        }
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, text(info.initError), e);
    }
    return false;
}

bool SerialBoards::openPort(Board board, const QString &port, const QString &settings)
{
    return tryOpen(board, port, settings, Report::All) == Opened::Yes;
}

SerialBoards::Opened SerialBoards::tryOpen(Board board, const QString &port, const QString &settings, Report report)
{
    const BoardPortInfo &info = kBoardPorts[board];
    serialport::SerialPort &p = *m_ports[board];
    if (p.isOpen())
        return Opened::Yes; // a changed settings text applies after a close
    const QString openError = text(info.openError) + port + QStringLiteral(" Error");
    serialport::PortSettings line;
    QString path;
    try {
        line = serialport::parsePortSettings(settings);
        const QString configDir = QDir(hostOf(m_ctx).GetAppPath()).filePath(QStringLiteral("Config"));
        path = serialport::loadPortNames(configDir).devicePath(portNumber(port));
    } catch (const std::exception &e) {
        if (report != Report::None)
            LogMessage(m_ctx, kLogSource, openError, e);
        return Opened::BadSetting;
    }
    keepPort(board, port, path);
    try {
        p.open(path, line);
        if (info.dtr != DtrAfterOpen::Unchanged)
            p.setDataTerminalReady(info.dtr == DtrAfterOpen::Raised);
        // What the board sent before waited in the port (the start-up's
        // markReady sets PluginReady once every port is open).
        if (board == Temp05)
            Temp05PortOpened(m_ctx, m_ctx.core.PluginReady ? SerialState::Temp05BacklogState::Waited::Opened
                                                           : SerialState::Temp05BacklogState::Waited::StartUp);
        return Opened::Yes;
    } catch (const std::exception &e) {
        m_keep[board].failure = p.lastError();
        p.close(); // a port that took no DTR is not held half-open
        if (report == Report::All)
            LogMessage(m_ctx, kLogSource, openError, e);
        return Opened::DeviceFailed;
    }
}

void SerialBoards::opened(Board board, const QString &port)
{
    m_keep[board].wasOpen = true;
    LogMessage(m_ctx, kLogSource, text(kBoardPorts[board].opened) + port + QStringLiteral(" Opened"));
    if (board == CK1610)
        createCK1610Log();
}

void SerialBoards::closePort(Board board, const QString &port)
{
    forgetPort(board);
    m_ports[board]->close();
    LogMessage(m_ctx, kLogSource, text(kBoardPorts[board].closed) + port);
}

// The CK1610 keeps a log file beside the debug files; it is made once,
// empty, and never written. Before the start-up has made the Data folder this
// fails, and the opener reports the failure.
void SerialBoards::createCK1610Log()
{
    const QString path = QDir(hostOf(m_ctx).GetAppPath()).filePath(QStringLiteral("Data/Vorlanta/CK1610Log.txt"));
    if (QFile::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw VbError(VbError::PathNotFound, QStringLiteral("Path not found: ") + path);
}

void SerialBoards::setQuasarDTR(bool raised)
{
    if (portAwaited(Quasar))
        return; // gone: its loss is logged, the sample waits for its return
    m_ports[Quasar]->setDataTerminalReady(raised);
}

BoardReceiver &SerialBoards::receiver()
{
    return RequireService(m_receiver.get(), "BoardReceiver");
}

// Everything that arrived goes to the board's receive side in one chunk.
void SerialBoards::received(Board board)
{
    QByteArray chunk = m_ports[board]->readAll();
    if (chunk.isEmpty())
        return;
    endLossInterval(board);
    // After a return only the board's own lines are its answer; "read
    // again" follows them.
    const bool answer = m_keep[board].unanswered;
    if (answer && heldUntilAnswer(board, chunk))
        return;
    try {
        BoardReceiver &r = receiver();
        if (board == Temp05)
            r.Temp05Received(chunk);
        else if (board == Quasar)
            r.QuasarReceived(chunk);
        else
            r.CK1610Received(chunk);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, text(kBoardPorts[board].opened) + QStringLiteral("receive"), e);
    }
    if (answer)
        boardAnswered(board);
}

void SerialBoards::RecordQuasarInfo()
{
    ::RecordQuasarInfo(m_ctx);
}

std::unique_ptr<SerialServices> makeSerialServices(PluginContext &ctx)
{
    auto boards = std::make_unique<SerialBoards>(ctx);
    boards->setReceiver(std::make_unique<BoardHandlers>(ctx));
    return boards;
}
