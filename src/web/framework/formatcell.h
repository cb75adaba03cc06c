#pragma once
// One table cell of the plug-in's pages as the host's include pages draw
// it: ordinary clients get a style-sheet class, touch-screen clients (which
// lack the style sheet) the class's font and colours inline.

#include <QString>

struct PluginContext;

// "<td " + attributes + ">" + content + "</td>"; every attribute ends in a
// blank. The text is page markup and goes in as given. "" after a logged
// failure.
QString FormatCell(PluginContext &ctx, const QString &text, const QString &cellClass, const QString &colspan,
                   const QString &align);
