// The web page framework behind the WebServices interface: the page entries
// of hspi, the two link objects, and the page handler through which the
// host's web server reaches the entries.
#include "core/services/webservices.h"

#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "platform/database/answerdeadline.h"
#include "web/framework/pageframe.h"
#include "web/framework/framesteps.h"
#include "web/framework/pageentries.h"
#include "web/framework/pagetemplate.h"
#include "web/framework/weblinks.h"

#include <QScopeGuard>
#include <utility>

namespace {

// Host paths of the page entries.
struct PageRoute
{
    const char16_t *path;
    QString (*entry)(PluginContext &, host::WebRequest &, host::WebResponse &);
};
constexpr PageRoute kPages[] = {
    {u"/Temperature.asp", &TemperatureAsp},
    {u"/TemperatureGroup.asp", &TemperatureGroupAsp},
    {u"/Forecast.asp", &ForecastASP},
};

class WebFramework : public WebServices, public host::PageHandler
{
public:
    explicit WebFramework(PluginContext &ctx)
        : m_ctx(ctx), m_hsLink(makeHSLink(ctx)), m_configLink(makeConfigLink(ctx))
    {
        // The frame's settings, security and header steps, and the include
        // pages' functions for the header, cells and footer.
        ctx.web.frameSteps = &m_frameSteps;
        ctx.web.PageScriptRun = [&ctx](const QString &name, const QVariantList &args) {
            if (!ctx.web.PageScript)
                throw platform::HostError(QStringLiteral("no include pages loaded"));
            return ctx.web.PageScript->Run(name, args).toString();
        };
    }

    ~WebFramework() override
    {
        if (m_ctx.web.frameSteps == &m_frameSteps)
            m_ctx.web.frameSteps = nullptr;
    }

    QString TemperatureAsp(host::WebRequest &request, host::WebResponse &response) override
    {
        return ::TemperatureAsp(m_ctx, request, response);
    }
    QString TemperatureGroupAsp(host::WebRequest &request, host::WebResponse &response) override
    {
        return ::TemperatureGroupAsp(m_ctx, request, response);
    }
    QString ForecastASP(host::WebRequest &request, host::WebResponse &response) override
    {
        return ::ForecastASP(m_ctx, request, response);
    }
    host::WebLink &HSLink() override { return m_hsLink; }
    host::WebLink &ConfigLink() override { return m_configLink; }

    void RegisterPages(host::HsApplication &hs) override
    {
        for (const PageRoute &p : kPages)
            hs.RegisterPage(QString::fromUtf16(p.path), this);
    }

    // A post that would rebuild shared state waits for the outermost wait
    // serving the event loop to return, and so does a page that reads the
    // history while another waits on the database (its reads would queue
    // behind the other's, and the other could not go on before it
    // returned); everything else is served at once. A held page's reads
    // are bounded from its request.
    Hold HoldPage(const QString &path, const host::WebRequest &request, std::function<void()> serve) override
    {
        if (!InsideLoopWait(m_ctx))
            return Hold::ServeNow;
        const bool reads = m_ctx.core.DatabaseCallsWaiting > 0 && RequestReadsHistory(m_ctx, path, request);
        const bool changes = RequestChangesState(m_ctx, path, request);
        if (!reads && !changes)
            return Hold::ServeNow;
        const long long asked = dbaccess::AnswerDeadline::nowNs();
        const bool held = HoldRequest(m_ctx, [this, asked, serve = std::move(serve)] {
            m_heldAskedNs = asked;
            const auto done = qScopeGuard([this] { m_heldAskedNs = 0; });
            serve();
        }, changes ? HeldRequest::Save : HeldRequest::HistoryRead);
        return held ? Hold::Held : Hold::Full;
    }

    // A refused save leads back to the page of its form.
    QString FormAddress(const QString &path, const host::WebRequest &request) override
    {
        return FormPageAddress(m_ctx, path, request);
    }

    QString HandlePage(const QString &path, host::WebRequest &request, host::WebResponse &response) override
    {
        // A page's reads are bounded from its own request (held or not),
        // never from that of a held page beneath it on the stack.
        const long long before = std::exchange(m_ctx.web.PageAskedNs, std::exchange(m_heldAskedNs, 0));
        const auto restore = qScopeGuard([this, before] { m_ctx.web.PageAskedNs = before; });
        // A save runs as work that rebuilds, held or not: the re-prime of
        // the bus its settings load asks for runs after its answer, once
        // for all the saves of the moment.
        if (!InsideLoopWait(m_ctx) && RequestChangesState(m_ctx, path, request)) {
            QString page;
            RunOutsideWaits(m_ctx, [&] { page = route(path, request, response); });
            return page;
        }
        return route(path, request, response);
    }

private:
    QString route(const QString &path, host::WebRequest &request, host::WebResponse &response)
    {
        for (const PageRoute &p : kPages) {
            if (path.compare(QStringView(p.path), Qt::CaseInsensitive) == 0)
                return p.entry(m_ctx, request, response);
        }
        // Paths below a page ("/Temperature.asp/x") are the trends page's.
        return ::TemperatureAsp(m_ctx, request, response);
    }

    PluginContext &m_ctx;
    // The request time of the held request being served, for its page.
    long long m_heldAskedNs = 0;
    PageFrameSteps m_frameSteps;
    PluginLink m_hsLink;
    PluginLink m_configLink;
};

} // namespace

std::unique_ptr<WebServices> makeWebServices(PluginContext &ctx)
{
    return std::make_unique<WebFramework>(ctx);
}
