#pragma once
// Opening a page or a document in the user's browser.
//
// The address goes to the desktop as a URL, never through a shell, so no
// text of it can become a command. Without a display (a headless service,
// the offscreen test platform) nobody could see the browser: the address is
// written to the host log instead, for the user to open by hand.

#include <QString>

struct PluginContext;

// Opens `address` (a web address, or an absolute local file path) through
// the desktop.
// A browser that cannot be started is not reported.
void OpenInBrowser(PluginContext &ctx, const QString &address);

// True when a graphical display is there to show a browser.
bool HasDisplay();
