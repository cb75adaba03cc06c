// Stand-in web framework: pages answer with empty text; the link objects
// send the browser to their link. Deleted when the web framework is built.
#include "web/framework/webservices.h"

namespace {

class RedirectLink : public host::WebLink
{
public:
    QString GenPage(const QString &, const host::WebRequest *) override
    {
        QString target = link.toHtmlEscaped();
        target.replace(QLatin1Char('\''), QLatin1String("&#39;"));
        return QStringLiteral("<html><body onload=\"parent.location.href='%1'\"></body></html>").arg(target);
    }
};

class WebStandIn : public WebServices
{
public:
    QString TemperatureAsp(host::WebRequest &, host::WebResponse &) override { return QString(); }
    QString TemperatureGroupAsp(host::WebRequest &, host::WebResponse &) override { return QString(); }
    QString ForecastASP(host::WebRequest &, host::WebResponse &) override { return QString(); }
    host::WebLink &HSLink() override { return m_hsLink; }
    host::WebLink &ConfigLink() override { return m_configLink; }

private:
    RedirectLink m_hsLink;
    RedirectLink m_configLink;
};

} // namespace

std::unique_ptr<WebServices> makeWebServices(PluginContext &)
{
    return std::make_unique<WebStandIn>();
}
