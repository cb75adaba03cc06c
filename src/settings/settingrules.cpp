/*
 * Tests setting text against syntax rules, changing nothing and keeping no state. Patterns go
 * through one helper that demands a match of the whole text, and the list rules split at commas
 * and require every entry to pass. isPortList accepts several bracketed entries, so a caller that
 * allows one default port must also ask defaultPorts.
 */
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
    // Without the anchoring a partial match would do, and "12x" would pass as a number.
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(text).hasMatch();
}

} // namespace

bool isColourText(const QString &text)
{
    if (matches(text, "#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})"))
        return true;
    // The letters-only pattern keeps out the longer "#" forms that QColor would also accept.
    return matches(text, "[A-Za-z]+") && QColor::isValidColorName(text);
}

bool isWholeAtLeastOne(const QString &text)
{
    // Six digits at most keep toInt from overflowing; "0" fits the pattern and fails the
    // comparison.
    return matches(text, "\\d{1,6}") && text.toInt() >= 1;
}

bool isWholeList(const QString &text)
{
    // Empty text splits into one empty entry, so an empty list is refused.
    const QStringList parts = text.split(QLatin1Char(','));
    return std::all_of(parts.cbegin(), parts.cend(), [](const QString &p) { return isWholeAtLeastOne(p.trimmed()); });
}

bool isHouseCodeLetter(const QString &text)
{
    return text.size() == 1 && IsHouseCodeCharacter(text.at(0));
}

bool isPortList(const QString &text)
{
    // A port name as the adapters and Config/onewire.ini name ports (COM1,
    // USB2, BUS1), the default one in angle brackets; an empty entry is a
    // port with no name, kept in its place.
    static const QRegularExpression port(QStringLiteral("^<?[A-Za-z][A-Za-z0-9]{0,15}>?$"));
    const QStringList entries = text.split(QLatin1Char(','));
    return std::all_of(entries.cbegin(), entries.cend(), [](const QString &entry) {
        const QString e = entry.trimmed();
        // The pattern makes each bracket optional by itself; comparing both ends refuses "<COM1"
        // and "COM1>".
        return e.isEmpty()
               || (port.match(e).hasMatch() && e.startsWith(QLatin1Char('<')) == e.endsWith(QLatin1Char('>')));
    });
}

int defaultPorts(const QString &text)
{
    const QStringList entries = text.split(QLatin1Char(','));
    return int(std::count_if(entries.cbegin(), entries.cend(),
                             [](const QString &e) { return e.trimmed().startsWith(QLatin1Char('<')); }));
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
