#pragma once
// The host's web security, applied by the plug-in in the native header mode.
//
// The security mode of the host's web settings decides who the web user is:
// ENHANCED looks the client's address up in the host's menu database, BASIC
// takes the name the web server authenticated, NONE lets everyone in. The
// level found (10 opens everything) is compared with each page's level by
// the menu row, which refuses a page through LogAuthorized: the attempt is
// logged under "Unauthorized" and the browser sent to the refusal page. The
// page itself is still built; the redirect decides what the browser shows.

#include <QString>

struct PluginContext;

// Sets gSecurityLevel and gUserName by the security mode. Modes other than
// the three (and ENHANCED without a menu database) leave both as they were.
// A failure is logged; what the steps before it set stays.
void XSecurityCheck(PluginContext &ctx);

// Logs the refused request under the source "Unauthorized" and redirects
// the response to "/unauthorized.asp".
void LogAuthorized(PluginContext &ctx);

// The requested page's file name: PATH_INFO after its last "\" (the whole
// value without one); empty after a logged failure.
QString fnPageName(PluginContext &ctx);
