/*
 * Parses INI text into sections of entries and finds a section by name. parseIni goes through the
 * lines once and adds each entry to the section opened last, so line order decides where a key
 * belongs.
 */
#include "inifile.h"

namespace onewire {

const IniSection *IniDocument::section(const QString &name) const
{
    for (const IniSection &s : sections) {
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

static QString unquote(QString value)
{
    value = value.trimmed();
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // Blanks inside the quotes survive, as trimming came before.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

IniDocument parseIni(const QString &text)
{
    IniDocument doc;
    QString body = text;
    // trimmed() does not remove a byte order mark, so a header on the first line would not be seen
    // to start with '['.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    const QStringList lines = body.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3) {
                doc.errors << QStringLiteral("line %1: broken section header").arg(lineNo);
                // Keys below a broken header must not land in the section before it.
                doc.sections.append(IniSection{QString(), lineNo, {}});
                continue;
            }
            doc.sections.append(IniSection{line.mid(1, line.size() - 2).trimmed(), lineNo, {}});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // -1 means no '=' and 0 an empty key. The first '=' splits, so "a=b=c" gives key "a" and
        // value "b=c".
        if (eq <= 0) {
            doc.errors << QStringLiteral("line %1: expected key=value").arg(lineNo);
            continue;
        }
        if (doc.sections.isEmpty()) {
            doc.errors << QStringLiteral("line %1: key outside any section").arg(lineNo);
            continue;
        }
        if (doc.sections.last().name.isEmpty())
            continue; // already reported with its header
        doc.sections.last().entries.append(
            IniEntry{line.left(eq).trimmed(), unquote(line.mid(eq + 1)), lineNo});
    }
    return doc;
}

} // namespace onewire
