#pragma once
// The plug-in's entries in the host menu and the page link bar.
//
// Defined in menus_standin.cpp (registers one item) until the host menus are
// built; their builder then deletes that file and defines these functions
// in the real code.

#include <QVariant>

struct PluginContext;

// Registers the menu items with HostCallback and builds MenuLinkBar.
void RegisterMenus(PluginContext &ctx);

// The host's menu choice; returns an empty variant.
QVariant SelectMenu(PluginContext &ctx, const QVariant &strMenu);
