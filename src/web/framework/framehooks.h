#pragma once
// What the page frame calls in code built elsewhere: the native header steps
// (web settings, security check, client check) and the page modules of the
// main, forecast and setup pages. Each hook starts with a plain default so
// the frame works on its own: the header steps do nothing (the client is no
// touchscreen) and every page module answers with a short "not available"
// page. The owners of those routines install theirs when the plug-in starts.
//
// Page modules read the request of the page in service from ctx.web
// (gRequest, gResponse) as well as from their arguments; the trends page
// writes into ctx.web.gTrendPageBuffer.

#include "platform/host/api/hostapi.h"

#include <QString>
#include <QVariant>
#include <functional>

struct PluginContext;
class CWaitNDispatch;

// The body of a page whose module is not part of this build. The title is
// escaped; the page has no links of its own.
QString PageNotAvailable(const QString &title);


using PageEntry = std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)>;

struct FrameHooks
{
    // Native header step, in the order the frame runs them.
    std::function<void(PluginContext &)> XStartMiscFunctionsASP = [](PluginContext &) {};
    std::function<void(PluginContext &)> XSecurityCheck = [](PluginContext &) {};
    // Anything convertible to a Boolean: true for a touchscreen client.
    std::function<QVariant(PluginContext &)> xStartHeaderASP = [](PluginContext &) { return QVariant(false); };

    // Main pages. The trends page writes its HTML into gTrendPageBuffer.
    std::function<void(PluginContext &)> Temperature_ASP;
    std::function<QString(PluginContext &)> TemperatureGroup_ASP = [](PluginContext &) {
        return PageNotAvailable(QStringLiteral("Groups"));
    };
    PageEntry ForecastPage = notAvailable(QStringLiteral("Forecast"));

    // Setup pages.
    PageEntry StatusPage = notAvailable(QStringLiteral("Sensors"));
    PageEntry InterfacePage = notAvailable(QStringLiteral("Interface Setup"));
    PageEntry ForecastUIPage = notAvailable(QStringLiteral("Forecast Setup"));
    PageEntry DevicesPage = notAvailable(QStringLiteral("Devices-Files Setup"));
    PageEntry Temp0xPage = notAvailable(QStringLiteral("Temp05/08 Setup"));
    PageEntry DisplayPage = notAvailable(QStringLiteral("Display Setup"));
    PageEntry DatabaseUIPage = notAvailable(QStringLiteral("Database Setup"));

    // Prepares the wait object of a page request that waits for an earlier
    // one (tests give it a clock and a blocking step).
    std::function<void(CWaitNDispatch &)> PrepareWait = [](CWaitNDispatch &) {};

    FrameHooks();

private:
    static PageEntry notAvailable(const QString &title)
    {
        return [title](PluginContext &, host::WebRequest &, host::WebResponse &) { return PageNotAvailable(title); };
    }
};
