#pragma once
// The host's web settings and the client check that start every page built
// in the native header mode: the settings of web_settings.ini [Settings] are
// read afresh for every page (a change shows on the next page), touch-screen
// clients are told by address or by browser, and the host's version tells
// where it keeps its own web settings.

#include <optional>

struct PluginContext;

// Reads the web settings into ctx.web.native and splits the touch-screen
// addresses. A failure is logged; the keys not yet read keep their values.
void XStartMiscFunctionsASP(PluginContext &ctx);

// The client check: true for a touch-screen client (whose menu row then
// takes the touch-screen row style). Also sets gHostINISettings and resets
// gFooterMenuRow. nullopt after a logged failure (the caller counts it as
// false).
std::optional<bool> xStartHeaderASP(PluginContext &ctx);

// The host's version text as a number: "2.2.0.45" -> 2.2045, "1.5.38" ->
// 1.538; an empty text counts as 1.538, a text that is no number as 1.6.
// nullopt after a logged failure.
std::optional<float> NumericHSVersion(PluginContext &ctx);
