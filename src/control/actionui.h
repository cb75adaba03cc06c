#pragma once
// The "Temperature Actions" form of the host's event editor: its
// description (36 rows, listing every host device) and the placing of the
// 66 controls the host builds from it.

#include <QString>

struct PluginContext;
namespace host {
class FormControls;
}

// "" when the host has no device (the form is not offered) or after a
// logged failure.
QString ActionUI(PluginContext &ctx);
void ModifyActionUI(PluginContext &ctx, host::FormControls &controls);
