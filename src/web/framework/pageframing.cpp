/*
 * Sends each framing call either to the host's page script or to the native routines, reading
 * CompatibilityMode afresh on each call. Headers from all modes then pass through one step that
 * adds the phone head lines if they are missing. Only the header catches its own failures; cells
 * and footer let them through to the caller.
 */
#include "web/framework/pageframing.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "web/framework/formatcell.h"
#include "web/framework/pagefooter.h"
#include "web/framework/pageheader.h"
#include "platform/host/api/pagehead.h"

#include <QRegularExpression>

namespace {

constexpr qint16 kIncludeScriptMode = 1;
constexpr qint16 kHostHeaderMode = 2;

QString runPageScript(PluginContext &ctx, const QString &name, const QVariantList &args)
{
    // PageScriptRun is an optional callback: calling it while unset would fail without naming the
    // function the page wanted.
    if (!ctx.web.PageScriptRun)
        throw platform::HostError(QStringLiteral("%1: the host's include pages are not loaded").arg(name));
    return ctx.web.PageScriptRun(name, args);
}

QString headerOfMode(PluginContext &ctx, const QVariant &args)
{
    switch (ctx.settings.CompatibilityMode) {
    case kIncludeScriptMode:
        // The braces wrap args as one argument, so a header array reaches the script function
        // whole and is not spread over several parameters.
        return runPageScript(ctx, QStringLiteral("CustomHeader"), {args});
    case kHostHeaderMode: {
        // Only the first element, the title, is used in this mode; the other header arguments have
        // no effect here.
        const QStringList list = args.toStringList();
        if (list.isEmpty())
            throw platform::HostError(QStringLiteral("no page title for the host's header"));
        return ctx.hs->GetPageHeader(list.first(), QString(), QString(), false, false, false, false, false);
    }
    default:
        return XCustomHeader(ctx, args);
    }
}

} // namespace

QString WithPluginPageHead(const QString &header)
{
    static const QRegularExpression viewport(QStringLiteral("<meta\\b[^>]*\\bname\\s*=\\s*[\"']?viewport\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headEnd(QStringLiteral("</head\\s*>|<body\\b"), QRegularExpression::CaseInsensitiveOption);
    if (header.contains(viewport))
        return header;
    // The first match decides the place: in "<html><head></head>" the lines go in at offset 12,
    // just before the closing head tag. An empty header has no match and becomes the lines alone.
    const QRegularExpressionMatch end = headEnd.match(header);
    return QString(header).insert(end.hasMatch() ? end.capturedStart() : 0, host::pluginPageHead());
}

QString CustomHeader(PluginContext &ctx, const QVariant &args)
{
    try {
        return WithPluginPageHead(headerOfMode(ctx, args));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" CustomHeader:"), e);
        // The page still lays out at a phone's width.
        return host::pluginPageHead();
    }
}

QString RunFormatCell(PluginContext &ctx, const QString &text, const QString &cellClass, const QString &colspan,
                      const QString &align)
{
    if (ctx.settings.CompatibilityMode == kIncludeScriptMode)
        return runPageScript(ctx, QStringLiteral("FormatCell"), {text, cellClass, colspan, align});
    return FormatCell(ctx, text, cellClass, colspan, align);
}

QString RunCustomFooter(PluginContext &ctx)
{
    if (ctx.settings.CompatibilityMode == kIncludeScriptMode)
        return runPageScript(ctx, QStringLiteral("CustomFooter"), {});
    return XCustomFooter(ctx);
}
