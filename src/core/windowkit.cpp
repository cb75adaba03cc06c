// The plug-in's side of its windows: the busy window's loading and the setup
// window's service, which asks the window kit for the window at its first
// opening.
#include "core/windowkit.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "ui/setup/setupservices.h"

namespace {

class SetupWindowOnDemand : public SetupServices
{
public:
    explicit SetupWindowOnDemand(PluginContext &ctx) : m_ctx(ctx) {}

    void showDialog(bool modal) override
    {
        if (!m_window) {
            if (!m_ctx.services.windows) {
                LogMessage(m_ctx, kLogSource,
                           QStringLiteral("Setup window not available: there is no display (use the web setup pages)"));
                return;
            }
            m_window = m_ctx.services.windows->makeSetupWindow(m_ctx);
        }
        m_window->showDialog(modal);
    }

    void unloadDialog() override
    {
        if (m_window)
            m_window->unloadDialog();
    }

    void setT05IDCaption(int row, const QString &caption) override
    {
        if (m_window)
            m_window->setT05IDCaption(row, caption);
    }

private:
    PluginContext &m_ctx;
    std::unique_ptr<SetupServices> m_window;
};

} // namespace

std::unique_ptr<BusyView> LoadBusy(PluginContext &ctx)
{
    ctx.core.BusyStop = false;
    if (!ctx.services.windows)
        return nullptr;
    return ctx.services.windows->makeBusyWindow(ctx);
}

std::unique_ptr<SetupServices> makeSetupServices(PluginContext &ctx)
{
    return std::make_unique<SetupWindowOnDemand>(ctx);
}
