#pragma once
// The host's menu row for the native header and footer: links, pictures or
// buttons from the host's menu database, following the page's place in the
// menu tree and the web user's level. Building the row also enforces the
// page's level (a user below it is refused through LogAuthorized while the
// row is still returned), appends links to the weather alerts in force,
// records what the footer needs to repeat the row, and can log every page
// served. Settings and database are read afresh on every call.

#include <QString>

struct PluginContext;

// The row for "TOPLEVEL" (any case) or for the page whose menu address ends
// in menuSelection; "" when no row is wanted or after a logged failure.
QString MenuRow(PluginContext &ctx, const QString &menuSelection);
