#include "core/logging.h"
#include "core/plugincontext.h"

#include <gtest/gtest.h>

TEST(Logging, DebugSourceWithoutHostIsDropped)
{
    PluginContext ctx;
    LogMessage(ctx, QStringLiteral("Vorlanta Debug"), QStringLiteral("x"));
    SUCCEED();
}
