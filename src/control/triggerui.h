#pragma once
// The plug-in's side of the host's event editor for its one trigger kind,
// "Temperature Controls": the form description, the placing of the form's
// controls, the check of the entries and the sentence of a stored trigger.
//
// TriggerString: 16 fields separated by the character of code 2; [0] and
// [1] are the host's; [2] the sensor item ("R5: Upstairs Temperature"), [3]
// the second sensor item or " ", [4] AND Conditions, [5] rate of change per
// minute, [6] upper and [7] lower limit (expressions), [8] to [13] the six
// condition check boxes ("0" when clear), [14] persist and [15] retrigger
// minutes.

#include <QString>
#include <QVariant>

struct PluginContext;
namespace host {
class FormControls;
}

bool SupportsTriggerUI(PluginContext &ctx);
bool SupportsActionUI(PluginContext &ctx);

// The trigger form's description (title, then 14 control rows).
QString TriggerUI(PluginContext &ctx);
// The sensor items of the form's lists, each preceded by TAB: the logged
// devices, then the devices of the enabled forecast items; devices the host
// does not know are left out.
QString AddTemperatureAndForecastDevices(PluginContext &ctx);
// The sentence of a stored trigger; "" after a logged failure.
QString TriggerUIFormat(PluginContext &ctx, const QString &trig);
// Places the form's 21 controls and clears a rate box that is not a number.
void ModifyTriggerUI(PluginContext &ctx, host::FormControls &controls);
// True when the text may be stored as a limit or rate: empty, a number,
// starting with a digit, or numbers and known device codes joined by
// + - * / ( ) and blanks.
bool ValidateExpression(PluginContext &ctx, const QString &text);
// "" when the rate and both limits are valid, else their messages; marks
// the triggers for reloading either way.
QVariant ValidateTriggerUI(PluginContext &ctx, const QString &trigstr);
