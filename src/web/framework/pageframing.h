#pragma once
// The three routines every page module frames its content with. They follow
// the page frame's header mode (CompatibilityMode): 1 runs the host's own
// include-page functions in the page script engine; 2 takes the header from
// the host and draws cells and footer natively; any other value (0 the
// usual one) draws all three natively.

#include <QString>
#include <QStringList>
#include <QVariant>

struct PluginContext;

// The page header for the header arguments (array: element 0 the page
// title; see pageheader.h). In every mode it carries the phone head lines
// once (WithPluginPageHead); after a logged failure it is those lines alone.
QString CustomHeader(PluginContext &ctx, const QVariant &args);
inline QString CustomHeader(PluginContext &ctx, const QStringList &args) { return CustomHeader(ctx, QVariant(args)); }

// A header with the viewport, favicon and phone style lines of
// platform/host/api/pagehead.h exactly once: kept as it is when it has a
// viewport already (the native header, the host's); else, as a header of
// the host's include pages may be written for desktops only, with the lines
// added before the end of its head (or its body), or in front of it when it
// has neither, where the browser takes them into the head.
QString WithPluginPageHead(const QString &header);

// One table cell. A failure (an include page without the cell function,
// say) is not caught here: it reaches the page module, which logs it under
// its own name.
QString RunFormatCell(PluginContext &ctx, const QString &text, const QString &cellClass, const QString &colspan,
                      const QString &align);

// The page footer; failures reach the caller as with RunFormatCell.
QString RunCustomFooter(PluginContext &ctx);
