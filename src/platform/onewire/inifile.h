#pragma once
// A tolerant reader for the small INI files of the 1-Wire layer (onewire.ini
// and the simulated bus files). Text in, sections and keys out, in file
// order; every line it cannot make sense of is reported with its number and
// skipped, so a damaged file costs only its damaged lines.

#include <QList>
#include <QString>
#include <QStringList>

namespace onewire {

struct IniEntry
{
    QString key;
    QString value; // trimmed, one pair of surrounding double quotes removed
    int line = 0;
};

struct IniSection
{
    QString name;
    int line = 0;
    QList<IniEntry> entries;
};

struct IniDocument
{
    QList<IniSection> sections;
    QStringList errors; // "line 7: ..." for every line that was skipped

    // The first section of that name (case-insensitive), or nullptr.
    const IniSection *section(const QString &name) const;
};

// Comments start with ';' or '#'. Keys before the first section, lines
// without '=', empty keys and broken section headers are errors.
IniDocument parseIni(const QString &text);

} // namespace onewire
