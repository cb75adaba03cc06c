#include "settings/settingrules.h"

#include "core/devicecode.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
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

bool isHouseCodeLetter(const QString &text)
{
    return text.size() == 1 && IsHouseCodeCharacter(text.at(0));
}

bool isPortList(const QString &text)
{
    if (text.isEmpty())
        return true;
    const auto port = [](const QString &t, bool bracketed) {
        const char *pattern = bracketed ? "<(COM|USB)\\d{1,2}>" : "(COM|USB)\\d{1,2}";
        return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                                  QRegularExpression::CaseInsensitiveOption)
            .match(t)
            .hasMatch();
    };
    int defaults = 0;
    for (const QString &entry : text.split(QLatin1Char(','))) {
        if (port(entry, true))
            ++defaults;
        else if (!port(entry, false))
            return false;
    }
    return defaults <= 1;
}

bool isWebAddress(const QString &text)
{
    if (text.isEmpty())
        return true;
    const QUrl url(text, QUrl::StrictMode);
    return isPlainText(text) && !text.contains(QLatin1Char('"')) && url.isValid()
           && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

bool isPlainText(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace settingrules
