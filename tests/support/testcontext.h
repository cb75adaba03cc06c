#pragma once
// Wiring a plug-in context for a test, in one place: the host stand-in as
// both `hs` and `HostCallback`, and on request the test's root folder as the
// host's application folder, the clock the test moves, and the neighbouring
// services the test provides. What is not asked for is left as it is (on a
// fresh context: the real clock, no services).
//
//   wireContext(ctx, host).root(dir.path()).clock(clock).serial(&boards);

#include "core/plugincontext.h"
#include "support/fakehost.h"

#include <QDateTime>
#include <QString>

class ContextWiring
{
public:
    ContextWiring(PluginContext &ctx, FakeHost &host) : m_ctx(ctx), m_host(host)
    {
        ctx.hs = &host;
        ctx.HostCallback = &host;
    }

    // The host's application folder.
    ContextWiring &root(const QString &path)
    {
        m_host.appPath = path;
        return *this;
    }
    // ctx.now answers `clock` as it is at each call; the test moves it.
    ContextWiring &clock(const QDateTime &clock)
    {
        const QDateTime *at = &clock;
        m_ctx.now = [at] { return *at; };
        return *this;
    }

    ContextWiring &database(DatabaseServices *s) { return use(m_ctx.services.database, s); }
    ContextWiring &serial(SerialServices *s) { return use(m_ctx.services.serial, s); }
    ContextWiring &control(ControlServices *s) { return use(m_ctx.services.control, s); }
    ContextWiring &weather(WeatherServices *s) { return use(m_ctx.services.weather, s); }
    ContextWiring &web(WebServices *s) { return use(m_ctx.services.web, s); }
    ContextWiring &setup(SetupServices *s) { return use(m_ctx.services.setup, s); }
    ContextWiring &windows(WindowKit *k) { return use(m_ctx.services.windows, k); }

private:
    template <class Service>
    ContextWiring &use(Service *&slot, Service *given)
    {
        slot = given;
        return *this;
    }

    PluginContext &m_ctx;
    FakeHost &m_host;
};

inline ContextWiring wireContext(PluginContext &ctx, FakeHost &host) { return ContextWiring(ctx, host); }
