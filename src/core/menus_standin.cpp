// Stand-in host menu: one item that opens the setup window. Deleted when the
// host menus are built.
#include "core/menus.h"

#include "core/plugincontext.h"
#include "ui/setup/setupservices.h"

void RegisterMenus(PluginContext &ctx)
{
    ctx.HostCallback->RegisterMenu(QStringLiteral("Vorlanta"), QStringLiteral("Setup Form"));
}

QVariant SelectMenu(PluginContext &ctx, const QVariant &strMenu)
{
    if (strMenu.toString() == QLatin1String("Setup Form") && ctx.services.setup)
        ctx.services.setup->showDialog(ctx.core.gHostV2);
    return QVariant();
}
