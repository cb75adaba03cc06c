#pragma once
// Small value rules of the setup window, free of widgets and of the host:
// the check-value convention every check box follows, the colour texts of
// the colour pickers, the house-code caption and the default trend group.

#include <QString>
#include <QStringList>

// Checked when the text, with every double quote removed, is "true" in any
// letter case or "1". Nothing is trimmed: "true " and "-1" stay unchecked.
bool IniToCheckValue(const QString &text);
// "1" for a checked box, "0" otherwise.
QString CheckValueToIni(bool checked);
// The text with every double quote removed.
QString StripQuotes(const QString &text);
// The text between one pair of double quotes.
QString Quoted(const QString &text);

// Colour texts: six hexadecimal digits, red first. Characters that are no
// hexadecimal digit count as 0; a text of another length is black.
int HexDigitValue(QChar c);
int HexPairValue(const QString &pair);
int HexColorValue(const QString &text);
// A colour number as six upper-case hexadecimal digits.
QString ColorText(int colorNumber);

// The caption of the label HouseCode for the plug-in's two house codes.
QString HouseCodeCaption(const QString &baseCode, const QString &baseCode2);

// The value of [Group] Default: the stored aggregate and graph style, then
// every mapped row's device code (as typed) in row order, each as "code"-1.
QString GroupDefaultText(const QString &aggregate, const QString &graph, const QStringList &rowCodes);
