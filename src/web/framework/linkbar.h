#pragma once
// Text producers of the native header and footer: the host-style bar of
// links to the host's own pages (used when the host has no links file), and
// the scrolling message bar, whose messages are given by name or, for the
// scroll "Default", made from the weather data file another weather source
// keeps on the host. Nothing is kept between calls.

#include <QString>

struct PluginContext;

// The one-line link bar; "" after a logged failure (on a host that keeps
// its web settings in the registry, which this platform lacks, always).
QString HSLinks(PluginContext &ctx);

// The page-scroll template filled with the content lines of `name`
// ("Default", or messages separated by "|"); "" when there are no lines or
// after a logged failure; "No File" when the template is missing.
QString PageScroll(PluginContext &ctx, const QString &name);

// The weather content lines of the scroll "Default"; "" after a logged
// failure.
QString PageScrollWeatherman(PluginContext &ctx);
