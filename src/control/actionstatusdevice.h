#pragma once
// The action status devices: one host device per event whose action this
// plug-in carries out. Its status says whether the event's action is being
// watched (2 active, 3 inactive) and its string shows the limits, the
// current value and the controlled device with the time it has been in its
// present state. The device is found again by the event's name, which it
// keeps in `iomisc` (letter case does not matter).

#include <QString>

struct PluginContext;

// The code of the event's status device, "" when there is none. A device
// whose misc has &H20 set is never one. An empty event name has no status
// device (every ordinary device has an empty iomisc).
QString DeviceExistsByEventName(PluginContext &ctx, const QString &EventName);

// Makes the event's status device at the first free unit 29..43 (else
// 65..99) of gBaseCode2 (else TemperatureHouse) and returns its code; ""
// when none was made (also for an empty event name). Status and string are
// left to the caller.
QString CreateDeviceActionStatusDevice(PluginContext &ctx, const QString &EventName);

// The action status text. An empty LL gives the inactive text; five empty
// texts are the usual way to ask for it. "" after a logged failure.
QString FormatActionDevice(PluginContext &ctx, const QString &LL, const QString &UL, const QString &source,
                           const QString &value, const QString &device);

// "On" for host status 2, "Off" for anything else.
QString OnOffText(qint16 status);

// The inactive action status text (the text of five empty arguments).
QString InactiveActionText(PluginContext &ctx);
