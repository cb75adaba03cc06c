#pragma once
// The eight Relay05 relays behind a Temp05/Temp08 board. The board reports
// their states as one list ("ON,OFF,on , ..."; entry i is relay i + 1, an
// entry means on when it reads "on" in any case, blanks around it ignored).
// DoTemp05Relay shows each state on the relay's device (units 70..77 of
// gBaseCode), stores an on/off row in tblRelay1..8 when the remembered state
// (Relay05State) changes and that relay's logging is on, and puts the host
// device back in line when the host shows another state than the board.

#include <QString>

struct PluginContext;

void DoTemp05Relay(PluginContext &ctx, const QString &list);
