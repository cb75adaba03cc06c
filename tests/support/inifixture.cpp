/*
 * Fills a FakeHost with settings from INI bytes. The folder loader passes each file it can open,
 * whole, to the text loader, which decodes it and appends entries under the latest section header.
 */
#include "support/sourcepaths.h"
#include "support/inifixture.h"

#include "support/fakehost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString decode(const QByteArray &bytes)
{
    // Stateless makes a UTF-8 sequence cut off at the end count as an error, so it too leads to
    // the Latin-1 reading.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

} // namespace

void loadIniText(FakeHost &host, const QString &fileName, const QByteArray &bytes)
{
    QString section;
    const QStringList lines = decode(bytes).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            continue;
        }
        // Entries before the first header, or after an empty "[]", have no section and are
        // dropped.
        if (trimmed.startsWith(QLatin1Char(';')) || section.isEmpty())
            continue;
        // Splitting the untrimmed line at its first "=" keeps the value whole: " a = b=c " gives
        // key "a" and value " b=c ".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        host.appendIniEntry(fileName, section, line.left(eq).trimmed(), line.mid(eq + 1));
    }
}

void loadIniFolder(FakeHost &host, const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.ini")}, QDir::Files);
    for (const QFileInfo &fi : files) {
        QFile f(fi.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            loadIniText(host, fi.fileName(), f.readAll());
    }
}

QString fixtureFolder(const QString &testFolder)
{
    return sourcePath(QStringLiteral("tests/") + testFolder + QStringLiteral("/fixtures"));
}
