#pragma once
// The page frame: per-request state, the header step of the current header
// mode and the dispatch of "/Temperature.asp?Page=..." to its page module.
//
// Header modes (CompatibilityMode): 1 runs the host's include pages loaded
// as templates (includepages.h), 0 the plug-in's native settings, security
// and client steps (framesteps.h; a frame without them installed fails the
// request), anything else only sets the client to
// "no touchscreen" (the pages then use the host's page header).

#include "platform/host/api/hostapi.h"

#include <QString>
#include <QVariant>

struct PluginContext;

QString TemperaturePage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
void StartPageFrame(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString DispatchPage(PluginContext &ctx, const QString &page);
// True for a request whose serving may rebuild shared state: a form posted
// to a setup page or to the groups page (their saves and buttons load the
// settings, search the adapters, rebuild the menus). Such a request is held
// while a wait serves the event loop (core/loopwaits.h); every other request
// (the pages shown, the trends page's own posts) is a read.
bool RequestChangesState(const PluginContext &ctx, const QString &path, const host::WebRequest &request);
// True for a request whose page reads the history from the database (the
// trends page, a group's chart, the forecast page's view of a chosen time):
// while another waits on the database it is held, and served after it in
// order. The groups page, the forecast page's newest view, the setup pages
// and help read none and are served at once.
bool RequestReadsHistory(const PluginContext &ctx, const QString &path, const host::WebRequest &request);
// The address that shows the form such a post came from ("/Temperature.asp?
// Page=interface", whether the form named its page in the address or in a
// posted field), for the way back from a refused save; the path itself for
// any other request.
QString FormPageAddress(const PluginContext &ctx, const QString &path, const host::WebRequest &request);

// "1" when a check box posted a value (it posts only when ticked), else "0".
QString CheckboxValue(const QString &text);
// " checked" for a ticked box, else "".
QString CheckedAttribute(bool flag);

// The client profile for an address: ClientScreen(0), or that of the first
// of profiles 1 to 3 whose non-empty ClientIP begins the address.
qint16 ScreenIndexFor(PluginContext &ctx, const QString &remoteAddr);
// A script or hook answer as a Boolean; throws VbError when it is none.
bool AnswerAsBoolean(const QVariant &answer);
// Where the help document lies on the plug-in's machine.
QString HelpDocumentPath(PluginContext &ctx);
