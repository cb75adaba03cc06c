#pragma once
// The board line handling behind the board ports: every chunk goes to its
// board's receive handler (receive.h), a driver error is a port event of its
// own (logged by the handler).

#include "serial/boardreceiver.h"

struct PluginContext;

class BoardHandlers final : public BoardReceiver
{
public:
    explicit BoardHandlers(PluginContext &ctx) : m_ctx(ctx) {}

    void Temp05Received(const QByteArray &chunk) override;
    void QuasarReceived(const QByteArray &chunk) override;
    void CK1610Received(const QByteArray &chunk) override;
    void PortError(int board, const QString &description) override;

private:
    PluginContext &m_ctx;
};
