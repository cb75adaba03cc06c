#pragma once
// Rows for a server are written in their own turn of the event loop
// (database/rowsinturn.h): a test that looks at the tables right after
// taking a row lets that turn come first.

#include "core/plugincontext.h"
#include "database/rowsinturn.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace testrows {

inline void settle(PluginContext &ctx)
{
    const QDeadlineTimer deadline(120000);
    while (RowsInTurn(ctx) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace testrows
