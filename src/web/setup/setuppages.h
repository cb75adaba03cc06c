/*
 * Lets the page frame reach the setup pages through the SetupWebPages interface, with one object
 * that carries the plugin context from construction into each page call.
 */
#pragma once
// The setup pages built so far, as the page frame calls them.

#include "core/services/setupwebpages.h"

struct PluginContext;

class SetupPages final : public SetupWebPages
{
public:
    explicit SetupPages(PluginContext &ctx) : m_ctx(ctx) {}

    QString StatusPage(host::WebRequest &request, host::WebResponse &response) override;
    QString InterfacePage(host::WebRequest &request, host::WebResponse &response) override;
    QString ForecastUIPage(host::WebRequest &request, host::WebResponse &response) override;
    QString DevicesPage(host::WebRequest &request, host::WebResponse &response) override;
    QString Temp0xPage(host::WebRequest &request, host::WebResponse &response) override;
    QString DisplayPage(host::WebRequest &request, host::WebResponse &response) override;
    QString DatabaseUIPage(host::WebRequest &request, host::WebResponse &response) override;

private:
    // Held by reference and not owned: the context must outlive this object.
    PluginContext &m_ctx;
};
