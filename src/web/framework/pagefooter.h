#pragma once
// The plug-in's own page footer (every header mode but the include-script
// one): navigation buttons for touch-screen clients; for others the footer
// links the host's footer rule asks for, the menu row the header recorded,
// the host's tail file and its version line. Both end the document.

#include <QString>

struct PluginContext;

// The footer HTML; "" after a logged failure.
QString XCustomFooter(PluginContext &ctx);
