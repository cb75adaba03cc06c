// Connects the board ports to the receive side: every chunk goes to its
// board's handler, a driver error is a port event of its own (logged by the
// handler), and the Quasar registration is the Quasar board's.
#include "serial/boardhandlers.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "serial/quasar.h"
#include "serial/receive.h"

namespace {

// The event code a port reports for a driver error (break, framing,
// overrun ...); the handlers only log codes other than "received".
constexpr qint16 kPortErrorEvent = 1001;

} // namespace

void InstallBoardHandlers(PluginContext &ctx, BoardHandlers &handlers)
{
    handlers.Temp05Received = [&ctx](const QByteArray &chunk) { OnTemp05Received(ctx, chunk); };
    handlers.QuasarReceived = [&ctx](const QByteArray &chunk) { OnQuasarReceived(ctx, chunk); };
    handlers.CK1610Received = [&ctx](const QByteArray &chunk) { OnCK1610Received(ctx, chunk); };
    handlers.PortError = [&ctx](int board, const QString &description) {
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QStringLiteral("Vorlanta Debug"),
                       QStringLiteral("Serial port error: ") + description);
        using OnComm = void (*)(PluginContext &, qint16, const QByteArray &);
        static constexpr OnComm kHandlers[] = {Com1_OnComm, Com2_OnComm, com3_OnComm};
        if (board >= 0 && board < 3)
            kHandlers[board](ctx, kPortErrorEvent, QByteArray());
    };
    handlers.RecordQuasarInfo = [&ctx] { RecordQuasarInfo(ctx); };
}
