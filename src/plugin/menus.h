#pragma once
// The plug-in's entries in the host menu, the page link bar shown by the page
// headers, and what each menu choice does.
//
// Items, in registration order: "Setup Form", "I/O Stream", "Sensors",
// "Interfaces", "Temp05/08", "Database", "Forecast", "Devices/Files",
// "Display", "Weather", "Groups", "Trend", then "Trend-<group>" for each
// entry of [Group] in "Vorlanta.ini" (name=definition, in section order),
// then "Help". A save or removal on the groups page has the items and the
// link bar made anew (RefreshMenus), so a group shows up, or is gone, at
// once.
//
// A choice carrying a group ("Trend-Garden") writes the menu page
// <AppPath>/HTML/Vorl/~qdzMenu.html, which posts the group to the trends page
// as soon as the browser loads it. Its form posts to a path, so it goes back
// to whichever server address (and scheme) the browser loaded it from: a
// fixed host there would be a cross-site post at another address of this
// machine, and the phone itself when read from another machine. Group names
// are HTML-escaped wherever they go into a page.
//
// Neither routine catches errors: a failing host or file call fails the
// host's call (RegisterCallback or SelectMenu).

#include "core/services/menuservices.h"

#include <QString>
#include <QVariant>

struct PluginContext;

// What a menu choice does beyond writing the menu page: open a page in the
// user's browser and show the setup window or the data monitor window.
// SelectMenu uses this class itself; a caller that must catch these (a page
// that runs the menu for the browser asking, a test) passes a subclass.
class MenuActions
{
public:
    explicit MenuActions(PluginContext &ctx) : m_ctx(ctx) {}
    virtual ~MenuActions() = default;

    // Opens a page address or a local document (core/browser.h).
    virtual void OpenInBrowser(const QString &address);
    // Opens one of the web server's pages, given by its path and query: a
    // browser on this machine gets it below ServerURL. A browser that asked
    // over the web takes the path as it is (menuselection.h).
    virtual void OpenPage(const QString &path);
    // Loads and shows the setup window Dialog (SetupServices); modal returns
    // when it closes.
    virtual void ShowSetupDialog(bool modal);
    // Loads the data monitor window EchoWindow, switches EchoOn on and shows
    // the window (SerialServices); modal returns when it closes.
    virtual void ShowEchoWindow(bool modal);

protected:
    PluginContext &m_ctx;
};

// When InMenu of [Temperature] (default "True") is true, registers the menu
// items with HostCallback and builds ctx.web.MenuLinkBar (a first row of
// links to the host's index, devices and events, then the plug-in's pages
// and groups); otherwise does
// nothing, leaving the link bar empty.
void RegisterMenus(PluginContext &ctx);

// When a menu was registered at the start: withdraws the plug-in's items
// from the host's menu (HostCallback::UnregisterMenus), registers them again
// from the settings and builds ctx.web.MenuLinkBar anew. Otherwise nothing
// (InMenu is read at the start only).
void RefreshMenus(PluginContext &ctx);

// RefreshMenus as the pages reach it (ctx.services.menus).
class PluginMenus final : public MenuServices
{
public:
    explicit PluginMenus(PluginContext &ctx) : m_ctx(ctx) {}
    void RefreshMenus() override { ::RefreshMenus(m_ctx); }

private:
    PluginContext &m_ctx;
};

// The host's menu choice: `strMenu` holds the item text. Returns an empty
// variant. Unknown texts do nothing. A missing setup or serial service fails
// the call (VbError ObjectNotSet).
QVariant SelectMenu(PluginContext &ctx, const QVariant &strMenu);
QVariant SelectMenu(PluginContext &ctx, const QVariant &strMenu, MenuActions &actions);

// Path of the menu page: <AppPath>/HTML/Vorl/~qdzMenu.html.
QString MenuPagePath(PluginContext &ctx);
