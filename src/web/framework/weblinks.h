#pragma once
// The two link objects the plug-in gives the host: HSLink puts the trends
// page in the host's menu, ConfigLink the Interface Setup page in its
// plug-in configuration page. The host calls them for a page; each answers
// with a page that sends the parent window of its frame to the plug-in's
// own page, which the page entries then serve. The targets are fixed: the
// public link texts the start-up fills in do not change them.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

class PluginLink : public host::WebLink
{
public:
    // name: "HSLink" or "ConfigLink"; target: the page the parent window
    // goes to; redirLogText: what a failure of RedirPage logs.
    PluginLink(PluginContext &ctx, QString name, QString target, QString redirLogText);

    QString BuildPage();
    // Posted data is parsed (and not used further); the answer is the
    // redirect page.
    QString PagePut(const QString &data);
    QString RedirPage(const class Request *request, const host::WebResponse *response);

    // The host's page call: posted fields go through PagePut, anything else
    // gets BuildPage.
    QString GenPage(const QString &lnk, const host::WebRequest *request) override;

private:
    PluginContext &m_ctx;
    QString m_name;
    QString m_target;
    QString m_redirLogText;
};

PluginLink makeHSLink(PluginContext &ctx);
PluginLink makeConfigLink(PluginContext &ctx);
