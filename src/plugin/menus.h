#pragma once
// The plug-in's entries in the host menu, the page link bar shown by the page
// headers, and what each menu choice does.
//
// Items, in registration order: "Setup Form", "I/O Stream", "Sensors",
// "Interfaces", "Temp05/08", "Database", "Forecast", "Devices/Files",
// "Display", "Weather", "Groups", "Trend", then "Trend-<group>" for each
// entry of [Group] in "Vorlanta.ini" (name=definition, in section order),
// then "Help". Groups added later show up after the next start.
//
// A choice carrying a group ("Trend-Garden") writes the menu page
// <AppPath>/HTML/Vorl/~qdzMenu.html, which posts the group to the trends page
// as soon as the browser loads it. Group names are HTML-escaped wherever they
// go into a page.
//
// Neither routine catches errors: a failing host or file call fails the
// host's call (RegisterCallback or SelectMenu).

#include <QString>
#include <QVariant>

struct PluginContext;

// When InMenu of [Temperature] (default "True") is true, registers the menu
// items with HostCallback and builds ctx.web.MenuLinkBar; otherwise does
// nothing, leaving the link bar empty.
void RegisterMenus(PluginContext &ctx);

// The host's menu choice: `strMenu` holds the item text. Returns an empty
// variant. Unknown texts do nothing.
QVariant SelectMenu(PluginContext &ctx, const QVariant &strMenu);

// Path of the menu page: <AppPath>/HTML/Vorl/~qdzMenu.html.
QString MenuPagePath(PluginContext &ctx);
