#include "settings/settingrules.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace settingrules {

namespace {

bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

} // namespace

bool isColourText(const QString &text)
{
    if (matches(text, "#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})"))
        return true;
    return matches(text, "[A-Za-z]+") && QColor::isValidColorName(text);
}

bool isWholeAtLeastOne(const QString &text)
{
    return matches(text, "\\d{1,6}") && text.toInt() >= 1;
}

bool isWholeList(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return std::all_of(parts.cbegin(), parts.cend(), [](const QString &p) { return isWholeAtLeastOne(p.trimmed()); });
}

} // namespace settingrules
