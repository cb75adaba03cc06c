#include "core/logging.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"

#include <gtest/gtest.h>

TEST(Logging, DebugSourceNeverReachesHostLog)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    LogMessage(ctx, QStringLiteral("Vorlanta Debug"), QStringLiteral("x"));
    LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("y"));
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].text, QStringLiteral("y"));
}
