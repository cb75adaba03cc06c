// The record-thinning values come from [Temperature] with or without the
// quotes the web page writes.
#include "settings/initinivariables.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

TEST(ThinningSettings, ReadFromTemperatureSectionWithDefaults)
{
    FakeHost host;
    PluginContext ctx;
    wireContext(ctx, host);
    // Stored with quotes and expected back without them, while WeedMaxInterval is stored bare:
    // both spellings must end as the same plain text.
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("WeedFirstDays"),
                QStringLiteral("\"14\""));
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("WeedMaxInterval"),
                QStringLiteral("30"));
    // The keys have to be stored before this call, which fills ctx.settings. WeedLastDays is not
    // stored, so it takes its default of 180.
    InitINIVariables(ctx);
    EXPECT_EQ(ctx.settings.WeedFirstDays, QStringLiteral("14"));
    EXPECT_EQ(ctx.settings.WeedLastDays, QStringLiteral("180"));
    EXPECT_EQ(ctx.settings.WeedMaxInterval, QStringLiteral("30"));
}
