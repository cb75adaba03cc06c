#include "web/setup/setuppages.h"

#include "web/framework/framehooks.h"
#include "web/setup/interfacepage.h"
#include "web/setup/sensorspage.h"
#include "web/setup/temp0xpage.h"

void InstallSetupPages(FrameHooks &hooks)
{
    hooks.StatusPage = StatusPage;
    hooks.InterfacePage = InterfacePage;
    hooks.Temp0xPage = Temp0xPage;
}
