/*
 * Closes a page with HTML chosen by the kind of client. Touch-screen clients get browser-history
 * buttons; other clients get the links, an optional menu row, the tail file and the version line,
 * in that order. The link rule "SAME" reads the link style that the native header leaves in
 * ctx.web.native, so that header has to be built before the footer of the same page. An exception
 * discards the whole footer, not just the part that failed.
 */
#include "web/framework/pagefooter.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/valueclasses.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/linkbar.h"
#include "web/framework/linkfiles.h"
#include "web/framework/menurow.h"

namespace {

QString linksOrBar(PluginContext &ctx)
{
    const QString links = LinkFile(ctx);
    return links == QLatin1String(kNoFile) ? HSLinks(ctx) : links;
}

// The footer links; `menuRowWritten` tells whether they were a menu row.
QString footerLinks(PluginContext &ctx, bool &menuRowWritten)
{
    const NativeWebState &web = ctx.web.native;
    const QString rule = web.footerlinkrule.toUpper();
    if (rule == u"YES")
        return linksOrBar(ctx);
    // Upper-casing lets "same" and "Same" match; a rule other than YES or SAME, an empty one
    // included, gives no links.
    if (rule != u"SAME")
        return QString();
    const QString style = web.gHeaderShowLinks.toUpper();
    if (style == u"YES")
        return linksOrBar(ctx);
    if (style == u"NO")
        return QString();
    // Tells XCustomFooter that a menu row is already out, so that gFooterMenuRow does not add a
    // second one.
    menuRowWritten = true;
    return MenuRow(ctx, web.gHeaderShowLinks);
}

QString versionLine(PluginContext &ctx)
{
    if (ctx.web.native.gHostINISettings != 1)
        return QString();
    const QString showVersion = WebSettingsValue(ctx, QStringLiteral("showhsversion"));
    const QString showUpTime = WebSettingsValue(ctx, QStringLiteral("showhssystime"));
    QString line;
    // Compared without upper-casing, so "yes" or "YES" leaves the version out; with both settings
    // off the line stays empty and no footer div is written.
    if (showVersion == u"Yes")
        line = QStringLiteral("Version: ") + HtmlText(ctx.hs->Version()) + QStringLiteral("<br>");
    if (showUpTime == u"Yes")
        line += QStringLiteral("System Uptime: ") + HtmlText(ctx.hs->SystemUpTime());
    return line;
}

} // namespace

QString XCustomFooter(PluginContext &ctx)
{
    try {
        FastString out;
        if (ctx.web.gTouchscreenClient) {
            out.Add(QStringLiteral("<br><br>"));
            out.Add(QStringLiteral("<div align=\"center\"><form>"));
            out.Add(QStringLiteral("<input type=button value=\" << \" onClick=\"history.back()\">"));
            out.Add(QStringLiteral("<input type=button value=\"Refresh\" onClick=\"history.go(0)\">"));
            out.Add(QStringLiteral("<input type=button value=\" >> \" onClick=\"history.forward()\">"));
            out.Add(QStringLiteral("</form></div>"));
        } else {
            bool menuRowWritten = false;
            out.Add(footerLinks(ctx, menuRowWritten));
            if (ctx.web.native.gFooterMenuRow == u"1" && !menuRowWritten)
                out.Add(MenuRow(ctx, ctx.web.native.gFooterMenuURL));
            const QString tail = FileContents(ctx, HostFilePath(ctx, QStringLiteral("html/tail.htm")));
            if (tail != QLatin1String(kNoFile))
                out.Add(tail);
            const QString line = versionLine(ctx);
            if (!line.isEmpty())
                out.Add(QStringLiteral("<div class=\"footer\">") + line + QStringLiteral("</div>"));
        }
        out.Add(QStringLiteral("</body></html>\r\n"));
        return out.value();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("XCustomFooter:"), e);
        return QString();
    }
}
