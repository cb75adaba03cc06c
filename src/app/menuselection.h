#pragma once
// A host menu entry chosen from a page: the plug-in's SelectMenu runs while
// the page request waits, so the browser can be sent to the page the entry
// opens. Meanwhile the plug-in's "open in the browser" is caught (that
// browser is the one asking) and its windows are shown on the next turn of
// the event loop, so a modal window never holds the request.

#include "plugin/hspi.h"
#include "core/plugincontext.h"

#include <QCoreApplication>
#include <QTimer>

inline QString SelectMenuForPage(hspi &plugin, const QString &item)
{
    CoreHooks &hooks = plugin.context().core.hooks;
    struct Restore
    {
        CoreHooks &hooks;
        CoreHooks saved;
        ~Restore()
        {
            hooks.OpenInBrowser = saved.OpenInBrowser;
            hooks.ShowSetupDialog = saved.ShowSetupDialog;
            hooks.ShowEchoWindow = saved.ShowEchoWindow;
        }
    } restore{hooks, hooks};
    QString opened;
    hooks.OpenInBrowser = [&opened](const QString &address) { opened = address; };
    const auto later = [](std::function<void(bool)> show) {
        return [show](bool modal) { QTimer::singleShot(0, QCoreApplication::instance(), [show, modal] { show(modal); }); };
    };
    hooks.ShowSetupDialog = later(restore.saved.ShowSetupDialog);
    hooks.ShowEchoWindow = later(restore.saved.ShowEchoWindow);
    plugin.SelectMenu(QVariant(item));
    return opened;
}
