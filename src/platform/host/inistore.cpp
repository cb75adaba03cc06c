#include "platform/host/inistore.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace host {
namespace {

const QString kDefaultFile = QStringLiteral("settings.ini");
const QByteArray kBom("\xEF\xBB\xBF");

// One parsed line: a section header, an entry, or anything else (blank,
// comment, stray text).
struct ParsedLine
{
    enum Kind { Other, Header, Entry, Comment } kind = Other;
    QString name;  // header name or entry key, blanks trimmed
    QString value; // entry value, blanks trimmed
};

ParsedLine parseLine(const QString &line)
{
    ParsedLine p;
    const QString t = line.trimmed();
    if (t.isEmpty())
        return p;
    if (t.startsWith(QLatin1Char(';'))) {
        p.kind = ParsedLine::Comment;
        return p;
    }
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        p.kind = ParsedLine::Header;
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return p;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return p;
    p.kind = ParsedLine::Entry;
    p.name = t.left(eq).trimmed();
    p.value = t.mid(eq + 1).trimmed();
    return p;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

} // namespace

IniStore::IniStore(const QString &configDir, Logger log) : m_dir(configDir), m_log(std::move(log)) {}

void IniStore::log(const QString &text)
{
    if (m_log)
        m_log(text);
}

void IniStore::refuse(const QString &what)
{
    log(what);
    throw platform::HostError(what);
}

// A file name is a plain name inside Config/; on a case-sensitive file
// system an existing file is found regardless of letter case, as the
// plug-in's names were written for a host that did not care.
QString IniStore::resolve(const QString &file)
{
    const QString name = file.trimmed().isEmpty() ? kDefaultFile : file.trimmed();
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))
        || name == QLatin1String(".") || name == QLatin1String("..")) {
        refuse(QStringLiteral("INI file name refused: ") + name);
    }
    const QDir dir(m_dir);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QStringList present = dir.entryList(QDir::Files);
    for (const QString &candidate : present) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(candidate);
    }
    return dir.filePath(name);
}

IniStore::IniFile &IniStore::load(const QString &path)
{
    IniFile &ini = m_cache[path];
    const QFileInfo info(path);
    if (ini.exists == info.exists() && (!ini.exists || (ini.modified == info.lastModified() && ini.size == info.size())))
        return ini;

    ini = IniFile{};
    ini.exists = info.exists();
    if (!ini.exists)
        return ini;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Unreadable now: answer as if empty, but read again next time.
        log(QStringLiteral("INI file cannot be read: ") + path + QStringLiteral(" ") + f.errorString());
        ini.exists = false;
        return ini;
    }
    QByteArray bytes = f.readAll();
    ini.modified = info.lastModified();
    ini.size = info.size();
    if (bytes.startsWith(kBom)) {
        ini.bom = true;
        bytes.remove(0, kBom.size());
    }
    const QString text = decodeText(bytes, &ini.encoding);
    const qsizetype firstLf = text.indexOf(QLatin1Char('\n'));
    ini.crlf = firstLf > 0 && text.at(firstLf - 1) == QLatin1Char('\r');
    ini.lines = text.split(QLatin1Char('\n'));
    if (ini.lines.constLast().isEmpty())
        ini.lines.removeLast(); // the line end of the last line, or an empty file
    for (QString &line : ini.lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return ini;
}

void IniStore::store(const QString &path, IniFile &ini)
{
    const QString eol = ini.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text = ini.lines.join(eol);
    if (!ini.lines.isEmpty())
        text += eol;
    if (ini.encoding == TextEncoding::Latin1 && !fitsLatin1(text)) {
        log(QStringLiteral("INI file rewritten as UTF-8 for text outside Latin-1: ") + path);
        ini.encoding = TextEncoding::Utf8;
    }
    QByteArray bytes = ini.encoding == TextEncoding::Latin1 ? text.toLatin1() : text.toUtf8();
    if (ini.bom)
        bytes.prepend(kBom);

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        m_cache.remove(path);
        refuse(QStringLiteral("INI file cannot be written: ") + path + QStringLiteral(" ") + out.errorString());
    }
    if (m_beforeCommit)
        m_beforeCommit();
    if (!out.commit()) {
        m_cache.remove(path);
        refuse(QStringLiteral("INI file cannot be written: ") + path + QStringLiteral(" ") + out.errorString());
    }
    if (m_ownerOnly.contains(QFileInfo(path).fileName().toLower()))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo info(path);
    ini.exists = true;
    ini.modified = info.lastModified();
    ini.size = info.size();
}

IniStore::Range IniStore::findSection(const IniFile &ini, const QString &section)
{
    Range r;
    for (int i = 0; i < ini.lines.size(); ++i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind != ParsedLine::Header)
            continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(p.name, section))
            r.header = i;
    }
    r.end = ini.lines.size();
    return r;
}

QString IniStore::value(const QString &section, const QString &key, const QString &def, const QString &file)
{
    const IniFile &ini = load(resolve(file));
    const Range r = findSection(ini, section);
    if (r.header < 0)
        return def;
    for (int i = r.header + 1; i < r.end; ++i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind == ParsedLine::Entry && sameName(p.name, key))
            return p.value;
    }
    return def;
}

QString IniStore::section(const QString &section, const QString &file)
{
    const IniFile &ini = load(resolve(file));
    const Range r = findSection(ini, section);
    QStringList entries;
    for (int i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind == ParsedLine::Entry)
            entries << p.name + QLatin1Char('=') + p.value;
        else if (p.kind == ParsedLine::Other && !ini.lines.at(i).trimmed().isEmpty())
            entries << ini.lines.at(i).trimmed();
    }
    return entries.join(QChar(0));
}

void IniStore::checkWrite(const QString &section, const QString &key, const QString &value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        refuse(QStringLiteral("INI write refused, line break in [%1] %2").arg(section, key));
    const QString k = key.trimmed();
    if (section.contains(QLatin1Char(']')) || k.isEmpty() || k.contains(QLatin1Char('='))
        || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')) || k.contains(QChar(0))
        || value.contains(QChar(0)))
        refuse(QStringLiteral("INI write refused, invalid name [%1] %2").arg(section, key));
}

// The cache takes the edited file only once it is on disk, so a failed
// write leaves the cache as the file is.
void IniStore::storeEdited(const QString &path, const IniFile &edited)
{
    IniFile copy = edited;
    store(path, copy);
    m_cache[path] = copy;
}

bool IniStore::setIn(IniFile &ini, const QString &section, const QString &key, const QString &value)
{
    const QString k = key.trimmed();
    const Range r = findSection(ini, section);
    const QString line = k + QLatin1Char('=') + value.trimmed();
    if (r.header < 0) {
        ini.lines << QLatin1Char('[') + section.trimmed() + QLatin1Char(']') << line;
        return true;
    }
    int insertAt = r.header + 1;
    for (int i = r.header + 1; i < r.end; ++i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind == ParsedLine::Entry && sameName(p.name, k)) {
            if (p.value == value.trimmed())
                return false;
            ini.lines[i] = p.name + QLatin1Char('=') + value.trimmed();
            return true;
        }
        if (p.kind != ParsedLine::Other || !ini.lines.at(i).trimmed().isEmpty())
            insertAt = i + 1;
    }
    ini.lines.insert(insertAt, line);
    return true;
}

bool IniStore::clearIn(IniFile &ini, const QString &section)
{
    const Range r = findSection(ini, section);
    if (r.header < 0)
        return false;
    int removed = 0;
    for (int i = r.end - 1; i > r.header; --i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind == ParsedLine::Entry || (p.kind == ParsedLine::Other && !ini.lines.at(i).trimmed().isEmpty())) {
            ini.lines.removeAt(i);
            ++removed;
        }
    }
    return removed > 0;
}

void IniStore::setValue(const QString &section, const QString &key, const QString &value, const QString &file)
{
    checkWrite(section, key, value);
    const QString path = resolve(file);
    IniFile edited = load(path);
    if (setIn(edited, section, key, value))
        storeEdited(path, edited);
}

void IniStore::clearSection(const QString &section, const QString &file)
{
    const QString path = resolve(file);
    IniFile edited = load(path);
    if (clearIn(edited, section))
        storeEdited(path, edited);
}

void IniStore::setOwnerOnly(const QString &file)
{
    m_ownerOnly << file.trimmed().toLower();
    const QString path = resolve(file);
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void IniStore::applyBatch(const QString &file, const QList<IniEdit> &edits)
{
    for (const IniEdit &e : edits) {
        if (e.kind == IniEdit::Kind::Save)
            checkWrite(e.section, e.key, e.value);
        else if (e.section.contains(QLatin1Char(']')) || hasLineBreak(e.section))
            refuse(QStringLiteral("INI clear refused, invalid section [%1]").arg(e.section));
    }
    const QString path = resolve(file);
    IniFile edited = load(path);
    bool changed = false;
    for (const IniEdit &e : edits)
        changed |= e.kind == IniEdit::Kind::Save ? setIn(edited, e.section, e.key, e.value) : clearIn(edited, e.section);
    if (changed)
        storeEdited(path, edited);
}

QString StringItem(const QString &text, int index, const QString &separator)
{
    if (index < 1)
        return QString();
    if (separator.isEmpty())
        return index == 1 ? text : QString();
    const QStringList parts = text.split(separator);
    return index <= parts.size() ? parts.at(index - 1) : QString();
}

} // namespace host
