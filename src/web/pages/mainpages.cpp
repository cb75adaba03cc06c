#include "web/pages/mainpages.h"

#include "core/databaseoutage.h"
#include "core/plugincontext.h"
#include "database/databaseconnection.h"
#include "database/keptrows.h"
#include "platform/database/connectionpool.h"
#include "web/pages/forecastpage.h"
#include "web/pages/groupspage.h"
#include "web/pages/trendspage.h"

#include <exception>

namespace {

// The reads of a page that reads the history: a busy spell ends once they
// all went through (and no row waits, whose statement may still meet it).
class PageReads
{
public:
    PageReads(PluginContext &ctx, const char *page)
        : m_ctx(ctx), m_page(page), m_seen(ctx.core.DatabaseOutage.seen)
    {
    }
    ~PageReads()
    {
        if (m_ctx.core.DatabaseOutage.seen == m_seen && !std::uncaught_exceptions() && !RowsKept(m_ctx))
            NoteDatabaseReadsAnswered(m_ctx, QString::fromLatin1(m_page));
    }
    PageReads(const PageReads &) = delete;
    PageReads &operator=(const PageReads &) = delete;

private:
    PluginContext &m_ctx;
    const char *m_page;
    quint64 m_seen;
};

// A page's reads go on while a busy server works on them, up to the page's
// bound from its own request. A page served inside another caller's
// database wait holds that caller until it returns: its bound is two answer
// deadlines, after which it shows what it read and says the database is
// busy.
class PageBound
{
public:
    explicit PageBound(PluginContext &ctx)
        : m_patience(vorlanta::db::ServerConnections(ctx), dbaccess::Patience::PageRead, ctx.web.PageAskedNs,
                     ctx.core.DatabaseCallsWaiting > 0 ? 2 * vorlanta::db::ServerConnections(ctx).answerDeadline() : 0)
    {
    }

private:
    dbaccess::ServerPatience m_patience;
};

} // namespace

MainPages::MainPages(PluginContext &ctx) : m_ctx(ctx), m_forecast(ForecastPageEntry()) {}

void MainPages::Temperature_ASP()
{
    const PageReads reads(m_ctx, "the trends page");
    const PageBound bound(m_ctx);
    ::Temperature_ASP(m_ctx);
}

QString MainPages::TemperatureGroup_ASP()
{
    const PageReads reads(m_ctx, "the groups page");
    const PageBound bound(m_ctx);
    return ::TemperatureGroup_ASP(m_ctx);
}

QString MainPages::ForecastPage(host::WebRequest &request, host::WebResponse &response)
{
    const PageReads reads(m_ctx, "the forecast page");
    const PageBound bound(m_ctx);
    return m_forecast(m_ctx, request, response);
}
