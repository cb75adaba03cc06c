// Stand-in serial boards: no port opens; the data monitor is a text kept in
// memory. Deleted when the serial subsystem is built.
#include "serial/serialservices.h"

#include "core/logging.h"
#include "core/plugincontext.h"

namespace {

// Answers the serial interface without touching a port: opening a board fails, while sending,
// queueing and registering do nothing. The three open calls share one refusal path, which may log
// and then reports false. Only the data monitor keeps state: its texts live in members here, but
// whether it counts as shown is the EchoOn flag in the context's serial state, where code holding
// the same context sees it.
class SerialStandIn : public SerialServices
{
public:
    explicit SerialStandIn(PluginContext &ctx) : m_ctx(ctx) {}

    bool InitCommPort(const QString &port) override { return refuse(QStringLiteral("Temp05/08"), port); }
    bool InitQuasarPort(const QString &port) override { return refuse(QStringLiteral("Quasar"), port); }
    bool InitCK1610Port(const QString &port) override { return refuse(QStringLiteral("CK1610"), port); }
    void CloseCommPort(const QString &) override {}
    void TemperatureSend(const QString &) override {}
    void DoSendQueue() override {}
    void SendRelayCommand(const QString &) override {}
    void CK1610Send(const QString &) override {}
    void RecordQuasarInfo() override {}
    void loadEchoWindow() override {}
    void showEchoWindow(bool) override { m_ctx.serial.EchoOn = true; }
    void unloadEchoWindow() override { m_ctx.serial.EchoOn = false; }
    QString CommData() const override { return m_commData; }
    void setCommData(const QString &text) override { m_commData = text; }
    QString CommStatus() const override { return m_commStatus; }
    void setCommStatus(const QString &text) override { m_commStatus = text; }
    // Never frozen, so callers that append their lines to the traffic text go on doing so.
    bool Freeze() const override { return false; }
    void ScrollEchoWindows() override {}

private:
    bool refuse(const QString &board, const QString &port)
    {
        // With debug logging off the refusal is silent, and the caller learns of it from the
        // result alone.
        if (m_ctx.settings.DebugLog)
            LogMessage(m_ctx, QStringLiteral("Vorlanta Debug"),
                       board + QStringLiteral(" port ") + port + QStringLiteral(" not opened: no serial support"));
        return false;
    }
    // Held by reference: the context must outlive this object.
    PluginContext &m_ctx;
    QString m_commData;
    QString m_commStatus;
};

} // namespace

std::unique_ptr<SerialServices> makeSerialServices(PluginContext &ctx)
{
    return std::make_unique<SerialStandIn>(ctx);
}
