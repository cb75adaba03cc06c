#pragma once
// Limit expressions: the rates, limits and comparison values users type into
// triggers and actions, such as "72.5", "(R1+R2)/2" or "R5 - 1.5". Device
// codes in them stand for the number shown in that device's string.
//
// The arithmetic is done by ControlState::ExpressionScript, the expression
// engine made at start-up with the host added as "hs". Only numbers reach
// the engine from devices: a device's text is reduced to the number in it
// before it is put into the expression.

#include <QString>
#include <memory>
#include <optional>

struct PluginContext;
namespace host {
class HsApplication;
}
namespace script {
class ScriptEngine;
}

// The engine the start-up creates (before the settings are read):
//   ctx.control.ExpressionScript = CreateExpressionScript(*ctx.hs);
// Expressions may read the host's devices through it (DeviceValue,
// DeviceString, DeviceStatus, isOn, isOff, by "hs." or globally) and call
// nothing that changes anything.
std::unique_ptr<script::ScriptEngine> CreateExpressionScript(host::HsApplication &hs);

// The value of an expression text as a single. Never throws: a failure is
// logged ("Expression <text>/<substituted so far>") and gives 0.
float Expression(PluginContext &ctx, const QString &text);

// Expression as text ("" after a logged failure, "ControlValue").
QString ControlValue(PluginContext &ctx, const QString &text);

// The number of a device: its string without HTML, the first number in it;
// nothing when that is not numeric. Host failures reach the caller.
std::optional<float> DeviceNumber(PluginContext &ctx, const QString &deviceCode);
