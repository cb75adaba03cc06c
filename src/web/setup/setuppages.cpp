#include "web/setup/setuppages.h"

#include "web/framework/framehooks.h"
#include "web/setup/databasepage.h"
#include "web/setup/devicesfilespage.h"
#include "web/setup/displaypage.h"
#include "web/setup/forecastpage.h"
#include "web/setup/interfacepage.h"
#include "web/setup/sensorspage.h"
#include "web/setup/temp0xpage.h"

void InstallSetupPages(FrameHooks &hooks)
{
    hooks.StatusPage = StatusPage;
    hooks.InterfacePage = InterfacePage;
    hooks.Temp0xPage = Temp0xPage;
    hooks.DevicesPage = DevicesPage;
    hooks.DatabaseUIPage = DatabaseUIPage;
    hooks.DisplayPage = DisplayPage;
    hooks.ForecastUIPage = ForecastUIPage;
}
