#pragma once
// The plug-in's own rendering of the host's page header (native header
// mode): everything from the start of the document to the anchor where the
// page's content begins, following the same settings as the host's header
// page (includes.ini [header.asp], web_settings.ini [Settings] and the
// host's own web settings), read afresh on every call.
//
// The arguments come as an array (QStringList or QVariantList; indices 0
// page title, 1 body attributes, 2 background colour, 3 background image,
// 4 style sheet, 5 link style, 6 refresh, 7 extra head text, 8 logo option,
// 9 security mode, 10 hide title, 11 page scroll name; empty elements take
// their value from includes.ini, which is seeded with defaults the first
// time a key is missing) or as a text ("title,,body text[,,...]").
//
// Page state left for the rest of the request: usesecurity (array form),
// useslideinmenu (default), gSunrise, gSunset and gHeaderShowLinks.

#include <QString>
#include <QVariant>

struct PluginContext;

// The header HTML; "" after a logged failure (the page then has no header).
QString XCustomHeader(PluginContext &ctx, const QVariant &args);
