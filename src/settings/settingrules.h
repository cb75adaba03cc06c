#pragma once
// Rules a stored or posted setting must fit, shared by the settings load,
// the setup pages and the setup window, so that all three accept and
// refuse the same values.

#include <QString>

namespace settingrules {

// A colour a browser knows by name ("gray", "Red"), or #rgb / #rrggbb.
bool isColourText(const QString &text);
// A whole number of at least 1 (an interval, a number of days).
bool isWholeAtLeastOne(const QString &text);
// One or more such numbers separated by "," (an interval per port).
bool isWholeList(const QString &text);
// One character a house code may be (a letter or a sign, no digit).
bool isHouseCodeLetter(const QString &text);
// Port names (a letter, then up to 15 letters and digits: COM1, USB2, a
// name of Config/onewire.ini) separated by ",", any of them in angle
// brackets (the default port); empty entries are kept; empty is none.
bool isPortList(const QString &text);
// The entries of a port list in angle brackets (a typed list names one
// default port at most).
int defaultPorts(const QString &text);
// An http or https address with a host, no control character or double
// quote; empty is none.
bool isWebAddress(const QString &text);
// No control characters.
bool isPlainText(const QString &text);

} // namespace settingrules
