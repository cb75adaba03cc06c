#pragma once
// The plug-in's menu as the pages call it. The host's menu items and the
// page link bar (MenuLinkBar) are made at registration, one "Trend-<group>"
// item and link per [Group] entry; a page that adds or removes a group has
// both made anew, so that no page offers a group that is gone.
//
// Implemented by PluginMenus (plugin/menus.h); tests install fakes.

class MenuServices
{
public:
    virtual ~MenuServices() = default;

    // Withdraws the plug-in's items from the host's menu, registers them
    // again from the settings and builds MenuLinkBar anew; nothing when no
    // menu was registered at the start (InMenu off). A host that cannot
    // withdraw items fails the call and leaves menu and link bar as they
    // were.
    virtual void RefreshMenus() = 0;
};
