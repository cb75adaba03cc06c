// Stand-in until the receive handlers and board parsers are built: nothing
// is connected, so received chunks are dropped and the Quasar sensors are
// not registered. Deleted when those land; their file defines
// InstallBoardHandlers instead.
#include "serial/boardhandlers.h"

void InstallBoardHandlers(PluginContext &, BoardHandlers &) {}
