#include "weather/secretmask.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

const QString kMask = QStringLiteral("***");

// Names HTML gives the characters it escapes by name.
struct NamedEntity
{
    char32_t character;
    const char *name;
};
constexpr NamedEntity kNamedEntities[] = {
    {U'&', "&amp;"}, {U'<', "&lt;"}, {U'>', "&gt;"}, {U'"', "&quot;"}, {U'\'', "&apos;"}, {U' ', "&nbsp;"},
};

// Every way one character of the secret may stand in a quoted text, as a
// pattern (matched without regard to case: hex digits and entity names
// come in both).
QString characterForms(char32_t c)
{
    QStringList forms;
    const QString typed = QString::fromUcs4(&c, 1);
    if (c == U' ') {
        // A page folds runs of blanks, and a form-encoded blank is "+".
        forms << QStringLiteral("[ \\t\\r\\n]+") << QStringLiteral("\\+");
    } else {
        forms << QRegularExpression::escape(typed);
    }
    // Percent-encoded (UTF-8 bytes); a proxy quoting the encoded address
    // may encode its "%" once more.
    QString percent;
    for (const char byte : typed.toUtf8())
        percent += QStringLiteral("%(?:25)?%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
    forms << percent;
    forms << QStringLiteral("&#0*%1;").arg(uint(c)) << QStringLiteral("&#x0*%1;").arg(uint(c), 0, 16);
    for (const NamedEntity &e : kNamedEntities)
        if (e.character == c)
            forms << QLatin1String(e.name);
    return QStringLiteral("(?:") + forms.join(QLatin1Char('|')) + QLatin1Char(')');
}

} // namespace

QString MaskSecret(const QString &text, const QString &secret, const QString &queryName)
{
    QString out = text;
    if (!queryName.isEmpty()) {
        // The item of a quoted request address, whatever its value looks
        // like there; its end is where the address's next item or the text
        // around it begins.
        const QRegularExpression item(QStringLiteral("(?<![A-Za-z0-9_])(%1(?:=|%3D))[^&\\s\"'<>]*")
                                          .arg(QRegularExpression::escape(queryName)),
                                      QRegularExpression::CaseInsensitiveOption);
        out.replace(item, QStringLiteral("\\1") + kMask);
    }
    if (secret.isEmpty())
        return out;
    QString pattern;
    for (const char32_t c : secret.toUcs4())
        pattern += characterForms(c);
    out.replace(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption), kMask);
    return out;
}

QString FormQueryValue(const QString &url, const QString &name)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0)
        return QString();
    const QString query = url.mid(question + 1).section(QLatin1Char('#'), 0, 0);
    for (const QString &item : query.split(QLatin1Char('&'))) {
        if (item.section(QLatin1Char('='), 0, 0) != name || !item.contains(QLatin1Char('=')))
            continue;
        QString value = item.section(QLatin1Char('='), 1);
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(value.toUtf8());
    }
    return QString();
}
