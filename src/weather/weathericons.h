#pragma once
// Weather icon numbers. The weather-service XML feed names its icons by
// number; the national weather service names them by image address or file
// name. These turn a national-service name into the feed's numbering so that
// pages and devices show the same images whatever the source.
//
// Both are pure functions of their argument.

#include <QString>

// The file name without extension of an icon address ("sct60" from
// ".../fcicons/sct60.jpg"); "0" when the address has no "/" or no "." after
// its last "/".
QString IconNameFromURL(const QString &url);

// The icon number (decimal text) of a national-service icon name or file
// name; "0" when no rule matches. Letter case does not matter.
QString WeatherIconNumber(const QString &name);
