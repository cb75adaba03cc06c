#pragma once
// The host's web security, applied by the plug-in in the native header mode.
//
// The security mode of the host's web settings decides who the web user is:
// ENHANCED looks the client's address up in the host's menu database, BASIC
// takes the name the web server authenticated, NONE lets everyone in. The
// level found (10 opens everything) is compared with each page's level by
// the menu row, which refuses a page through LogAuthorized: the attempt is
// logged under "Unauthorized" and the browser sent to the refusal page.
//
// Each request has its own user: the check starts at level 0 and user
// "None", and every failure (database error, missing MenuUsers table or
// menu database, unknown mode) leaves it there, never at the level of an
// earlier request. A refused request sends no page body, and page code that
// saves a post asks PageRefused first.

#include <QString>

struct PluginContext;

// Sets gSecurityLevel and gUserName by the security mode. Modes other than
// the three (and ENHANCED without a menu database) give level 0 and "None".
// A failure is logged and gives level 0 and "None".
void XSecurityCheck(PluginContext &ctx);

// Logs the refused request under the source "Unauthorized", marks it
// refused and redirects the response to "/unauthorized.asp".
void LogAuthorized(PluginContext &ctx);

// True once the request in service was refused: nothing it posted may be
// saved.
bool PageRefused(const PluginContext &ctx);

// The requested page's file name: PATH_INFO after its last "\" (the whole
// value without one); empty after a logged failure.
QString fnPageName(PluginContext &ctx);
