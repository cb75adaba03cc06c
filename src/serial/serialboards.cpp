// The board ports: opening with two attempts, configuring, closing, and the
// hand-over of what arrives to the board receiver. Also the factory.
//
// A port that cannot be opened is reported once per attempt and closed
// again; the caller keeps the result in the board's open flag and the plug-in
// runs on without the board. Nothing raised here reaches the caller.
#include "serial/serialboards.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/vbconvert.h"
#include "platform/serial/portnames.h"
#include "core/windowkit.h"
#include "serial/boardhandlers.h"
#include "serial/quasar.h"

#include <QDir>
#include <QFile>

namespace {

enum class DtrAfterOpen { Unchanged, Dropped, Raised };

// The three boards differ only in these texts and settings.
struct BoardPortInfo
{
    const char *opened;    // & port & " Opened"
    const char *failed;    // & port
    const char *openError; // & port & " Error"
    const char *closed;    // & port
    const char *initError;
    QString SettingsVars::*settings;
    DtrAfterOpen dtr;
};

const std::array<BoardPortInfo, 3> kBoards{{
    {"Temp05/08 Comm Port ", "Error Opening Temp05/08 Comm Port number  ", "Open Comm Port ", "Closed Comm Port ",
     " InitCommPort:", &SettingsVars::CommSettings, DtrAfterOpen::Unchanged},
    {"Quasar Comm Port ", "Error Opening Quasar Comm Port number  ", "OpenQuasarPort ",
     "Closed Quasar Comm Port ", "InitQuasarPort:", &SettingsVars::QuasarCommSettings, DtrAfterOpen::Dropped},
    {"CK1610 Comm Port ", "Error Opening CK1610 Comm Port number  ", "OpenCK1610Port ",
     "Closed CK1610 Comm Port ", "InitCK1610Port:", &SettingsVars::CK1610CommSettings, DtrAfterOpen::Raised},
}};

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

} // namespace

SerialBoards::SerialBoards(PluginContext &ctx) : m_ctx(ctx)
{
    for (int b = Temp05; b <= CK1610; ++b) {
        m_ports[b] = std::make_unique<serialport::SerialPort>();
        m_ports[b]->setReceiveHandler([this, b] { received(Board(b)); });
        m_ports[b]->setErrorHandler([this, b](const QString &description) { portError(Board(b), description); });
    }
}

SerialBoards::~SerialBoards() = default;

bool SerialBoards::initPort(Board board, const QString &port)
{
    const BoardPortInfo &info = kBoards[board];
    try {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            // A shutdown that has begun stops further attempts.
            if (m_ctx.core.ShuttingDown)
                return false;
            if (openPort(board, port, m_ctx.settings.*info.settings)) {
                LogMessage(m_ctx, kLogSource, text(info.opened) + port + QStringLiteral(" Opened"));
                if (board == CK1610)
                    createCK1610Log();
                return true;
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
    const BoardPortInfo &info = kBoards[board];
    serialport::SerialPort &p = *m_ports[board];
    try {
        if (p.isOpen())
            return true; // a changed settings text applies after a close
        const serialport::PortSettings line = serialport::parsePortSettings(settings);
        const QString configDir = QDir(hostOf(m_ctx).GetAppPath()).filePath(QStringLiteral("Config"));
        const QString path = serialport::loadPortNames(configDir).devicePath(portNumber(port));
        p.open(path, line);
        if (info.dtr != DtrAfterOpen::Unchanged)
            p.setDataTerminalReady(info.dtr == DtrAfterOpen::Raised);
        return true;
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, text(info.openError) + port + QStringLiteral(" Error"), e);
        return false;
    }
}

void SerialBoards::closePort(Board board, const QString &port)
{
    m_ports[board]->close();
    LogMessage(m_ctx, kLogSource, text(kBoards[board].closed) + port);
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
    m_ports[Quasar]->setDataTerminalReady(raised);
}

BoardReceiver &SerialBoards::receiver()
{
    return RequireService(m_receiver.get(), "BoardReceiver");
}

// Everything that arrived goes to the board's receive side in one chunk.
void SerialBoards::received(Board board)
{
    const QByteArray chunk = m_ports[board]->readAll();
    if (chunk.isEmpty())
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
        LogMessage(m_ctx, kLogSource, text(kBoards[board].opened) + QStringLiteral("receive"), e);
    }
}

void SerialBoards::portError(Board board, const QString &description)
{
    try {
        receiver().PortError(board, description);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, text(kBoards[board].opened) + QStringLiteral("error ") + description, e);
    }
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
