#pragma once
// What the board ports feed: the receive handler of each board (given every
// chunk its port delivers, in arrival order) and the Quasar 3145 sensor
// registration. The serial services call them; InstallBoardHandlers fills
// them once when the services are made. A handler left empty drops what it
// would have been given.

#include <QByteArray>
#include <functional>

struct PluginContext;

struct BoardHandlers
{
    std::function<void(const QByteArray &chunk)> Temp05Received;
    std::function<void(const QByteArray &chunk)> QuasarReceived;
    std::function<void(const QByteArray &chunk)> CK1610Received;
    // A port reported a driver error (event codes other than "characters
    // received"); the description is the driver's.
    std::function<void(int board, const QString &description)> PortError;
    std::function<void()> RecordQuasarInfo;
};

// Connects the handlers to the board line handling of the plug-in.
void InstallBoardHandlers(PluginContext &ctx, BoardHandlers &handlers);
