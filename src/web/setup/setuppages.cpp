#include "web/setup/setuppages.h"

#include "web/framework/framehooks.h"
#include "web/setup/sensorspage.h"

void InstallSetupPages(FrameHooks &hooks)
{
    hooks.StatusPage = StatusPage;
}
