// The host's link objects and their redirect pages.
#include "web/framework/weblinks.h"

#include "core/logging.h"
#include "core/valueclasses.h"
#include "web/framework/request.h"

#include <QUrl>

// The context is kept by reference and must outlive the link; the three texts are moved into the
// object.
PluginLink::PluginLink(PluginContext &ctx, QString name, QString target, QString redirLogText)
    : m_ctx(ctx), m_name(std::move(name)), m_target(std::move(target)), m_redirLogText(std::move(redirLogText))
{
}

PluginLink makeHSLink(PluginContext &ctx)
{
    return PluginLink(ctx, QStringLiteral("HSLink"), QStringLiteral("/Temperature.asp?Page=trend"),
                      QStringLiteral("HSLink RedirPage"));
}

PluginLink makeConfigLink(PluginContext &ctx)
{
    return PluginLink(ctx, QStringLiteral("ConfigLink"), QStringLiteral("/Temperature.asp?Page=interface"),
                      QStringLiteral("ConfigLink ReDirPage"));
}

QString PluginLink::BuildPage()
{
    return RedirPage(nullptr, nullptr);
}

// The Request lives only for this call. If parsing throws, the answer is an empty text, not the
// redirect page.
QString PluginLink::PagePut(const QString &data)
{
    try {
        Request request(m_ctx);
        request.AddPostData(data);
        return RedirPage(&request, nullptr);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, m_name + QStringLiteral(" PagePut"), e);
        return QString();
    }
}

// Both parameters are ignored, which is why BuildPage may pass null for them; the page depends on
// m_target alone.
QString PluginLink::RedirPage(const Request *, const host::WebResponse *)
{
    try {
        FastString page;
        page.Add(QStringLiteral("<HTML><BODY onload=\"window.parent.location.href='%1'\">").arg(m_target));
        page.Add("</BODY></HTML>");
        return page.value();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, m_redirLogText, e);
        return QString();
    }
}

// A null request counts as one without form keys and gets BuildPage.
QString PluginLink::GenPage(const QString &, const host::WebRequest *request)
{
    const QStringList keys = request ? request->FormKeys() : QStringList();
    if (keys.isEmpty())
        return BuildPage();
    // Rebuilds the posted fields as one form-encoded text, the shape AddPostData takes. Each pair
    // ends in "&", the last one too: key "a" with value "b c" gives "a=b%20c&".
    QString data;
    for (const QString &key : keys) {
        data += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(request->Form(key))) + QLatin1Char('&');
    }
    return PagePut(data);
}
