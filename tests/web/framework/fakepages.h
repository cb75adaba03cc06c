/*
 * Constructing a FakePages puts the object into both page services of the given context, so code
 * that asks the context for a page ends up in one of the overrides here. An override passes the
 * matching function in `on`, together with the page's name, to run() or straight to set(). set()
 * reports a function that was not filled in, and the override then returns without a call, with an
 * empty string where it has a result. Tests can fill `on` after construction, since it is read at
 * the moment of the call.
 */
#pragma once
// Main and setup page modules for the frame tests, installed in a context:
// each page runs what the test set in `on`; a page the test did not set
// fails the test.

#include "core/plugincontext.h"
#include "core/services/setupwebpages.h"
#include "core/services/webpages.h"

#include <functional>
#include <gtest/gtest.h>

class FakePages : public WebPages, public SetupWebPages
{
public:
    using Entry = std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)>;
    struct Entries
    {
        // These two have their own signatures because their overrides get no request or response
        // to hand on; the others share Entry.
        std::function<void(PluginContext &)> Temperature_ASP;
        std::function<QString(PluginContext &)> TemperatureGroup_ASP;
        Entry ForecastPage;
        Entry StatusPage;
        Entry InterfacePage;
        Entry ForecastUIPage;
        Entry DevicesPage;
        Entry Temp0xPage;
        Entry DisplayPage;
        Entry DatabaseUIPage;
    };
    Entries on;

    // The context holds on to this object's address, so the object has to outlive the page calls
    // made through that context.
    explicit FakePages(PluginContext &ctx) : m_ctx(ctx)
    {
        ctx.services.pages = this;
        ctx.services.setupPages = this;
    }

    // Without a text to return, this override asks set() itself and makes the call as a statement.
    void Temperature_ASP() override
    {
        if (set(on.Temperature_ASP, "Temperature_ASP"))
            on.Temperature_ASP(m_ctx);
    }
    QString TemperatureGroup_ASP() override
    {
        return set(on.TemperatureGroup_ASP, "TemperatureGroup_ASP") ? on.TemperatureGroup_ASP(m_ctx) : QString();
    }
    QString ForecastPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.ForecastPage, "ForecastPage", rq, rs);
    }
    QString StatusPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.StatusPage, "StatusPage", rq, rs);
    }
    QString InterfacePage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.InterfacePage, "InterfacePage", rq, rs);
    }
    QString ForecastUIPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.ForecastUIPage, "ForecastUIPage", rq, rs);
    }
    QString DevicesPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.DevicesPage, "DevicesPage", rq, rs);
    }
    QString Temp0xPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.Temp0xPage, "Temp0xPage", rq, rs);
    }
    QString DisplayPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.DisplayPage, "DisplayPage", rq, rs);
    }
    QString DatabaseUIPage(host::WebRequest &rq, host::WebResponse &rs) override
    {
        return run(on.DatabaseUIPage, "DatabaseUIPage", rq, rs);
    }

private:
    // A template, because the members of `on` have three different function types and only the
    // test for emptiness is needed. ADD_FAILURE marks the test as failed but lets it go on, so the
    // result must keep the caller from calling an empty std::function, which would throw
    // std::bad_function_call.
    template <typename F>
    static bool set(const F &f, const char *name)
    {
        if (!f)
            ADD_FAILURE() << "unexpected page " << name;
        return bool(f);
    }
    // set() has to come first: it decides whether `e` may be called with the stored context.
    QString run(const Entry &e, const char *name, host::WebRequest &rq, host::WebResponse &rs)
    {
        return set(e, name) ? e(m_ctx, rq, rs) : QString();
    }
    PluginContext &m_ctx;
};
