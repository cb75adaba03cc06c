// Stand-in setup window: there is no window to show. Deleted when the setup
// dialog is built.
#include "ui/setup/setupservices.h"

#include "core/logging.h"
#include "core/plugincontext.h"

namespace {

class SetupStandIn : public SetupServices
{
public:
    explicit SetupStandIn(PluginContext &ctx) : m_ctx(ctx) {}

    void showDialog(bool) override
    {
        if (m_ctx.settings.DebugLog)
            LogMessage(m_ctx, QStringLiteral("Vorlanta Debug"), QStringLiteral("Setup window not available"));
    }
    void unloadDialog() override { m_ctx.setup.SetupOpen = false; }
    void setT05IDCaption(int, const QString &) override {}

private:
    PluginContext &m_ctx;
};

} // namespace

std::unique_ptr<SetupServices> makeSetupServices(PluginContext &ctx)
{
    return std::make_unique<SetupStandIn>(ctx);
}
