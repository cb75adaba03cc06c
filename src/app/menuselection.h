#pragma once
// A host menu entry chosen from a page: the plug-in's SelectMenu runs while
// the page request waits, so the browser can be sent to the page the entry
// opens. Meanwhile the plug-in's "open in the browser" is caught (that
// browser is the one asking) and its windows are shown on the next turn of
// the event loop, so a modal window never holds the request.
//
// Pages are answered by their path alone, never below ServerURL: the
// browser asking stays at the address and scheme it used (another address
// of this machine, a name, TLS). A window entry on a service without a
// display sends the browser to the index with the entry named
// (/?nowindow=<entry>), which says why nothing opened.

#include "core/logging.h"
#include "plugin/hspi.h"
#include "plugin/menus.h"
#include "core/plugincontext.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <exception>

class MenuActionsForPage : public MenuActions
{
public:
    using MenuActions::MenuActions;
    QString opened;

    bool noWindow = false; // a window entry with no display to show it on

    void OpenInBrowser(const QString &address) override { opened = address; }
    // The web server answers the browser with the path and query of a web
    // address (menuTarget); the host named here never reaches the browser.
    void OpenPage(const QString &path) override { opened = QStringLiteral("http://localhost") + path; }
    void ShowSetupDialog(bool modal) override
    {
        later(modal, [](MenuActions &actions, bool m) { actions.ShowSetupDialog(m); });
    }
    void ShowEchoWindow(bool modal) override
    {
        later(modal, [](MenuActions &actions, bool m) { actions.ShowEchoWindow(m); });
    }

private:
    // Shown by the plug-in's own actions once the request has been answered;
    // a failure there is logged, as the menu's caller would have.
    template <typename Show>
    void later(bool modal, Show show)
    {
        // The plug-in's own action still runs: it logs why there is no window.
        noWindow = !m_ctx.services.windows;
        PluginContext *ctx = &m_ctx;
        QTimer::singleShot(0, QCoreApplication::instance(), [ctx, modal, show] {
            MenuActions actions(*ctx);
            try {
                show(actions, modal);
            } catch (const std::exception &e) {
                LogMessage(*ctx, kLogSource, QStringLiteral("SelectMenu:"), e);
            }
        });
    }
};

inline QString SelectMenuForPage(hspi &plugin, const QString &item)
{
    MenuActionsForPage actions(plugin.context());
    plugin.SelectMenu(QVariant(item), actions);
    if (actions.noWindow)
        return QStringLiteral("http://localhost/?nowindow=") + QString::fromLatin1(QUrl::toPercentEncoding(item));
    return actions.opened;
}
