// Connects the board ports to the receive side: every chunk goes to its
// board's handler and a driver error is a port event of its own (logged by
// the handler).
#include "serial/boardhandlers.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "serial/receive.h"

namespace {

// The event code a port reports for a driver error (break, framing,
// overrun ...); the handlers only log codes other than "received".
constexpr qint16 kPortErrorEvent = 1001;

} // namespace

void BoardHandlers::Temp05Received(const QByteArray &chunk)
{
    OnTemp05Received(m_ctx, chunk);
}

void BoardHandlers::QuasarReceived(const QByteArray &chunk)
{
    OnQuasarReceived(m_ctx, chunk);
}

void BoardHandlers::CK1610Received(const QByteArray &chunk)
{
    OnCK1610Received(m_ctx, chunk);
}

void BoardHandlers::PortError(int board, const QString &description)
{
    if (m_ctx.settings.DebugLog)
        LogMessage(m_ctx, QStringLiteral("Vorlanta Debug"), QStringLiteral("Serial port error: ") + description);
    using OnComm = void (*)(PluginContext &, qint16, const QByteArray &);
    static constexpr OnComm kHandlers[] = {Com1_OnComm, Com2_OnComm, com3_OnComm};
    if (board >= 0 && board < 3)
        kHandlers[board](m_ctx, kPortErrorEvent, QByteArray());
}
