#pragma once
// Two pieces of the native header and footer that come from the host's own
// web files and menu database: the slide-in menu script, filled with the
// user's menu entries and preferences, and the links block, chosen by the
// user's security level and the kind of client. Both read afresh on every
// call.

#include <QString>

struct PluginContext;

// The host's slide-in menu template with the menu entries of the user bound
// to the client's address and the preferences of gUserName filled in; " "
// when that user has no entries; "" after a logged failure (no database
// included).
QString ssmItems(PluginContext &ctx);

// The links file for the client and level ("No File" when even the last
// one tried is missing); "" after a logged failure. Under ENHANCED with a
// links file extension it may set gSecurityLevel.
QString LinkFile(PluginContext &ctx);
