#include "platform/host/inistore.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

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

IniStore::IniStore(const QString &configDir, Logger log)
    : m_dir(configDir),
      m_log(std::move(log)),
      m_watch(configDir),
      m_reader(readFileWhole),
      m_writer([this](const QString &path, const QByteArray &bytes, QString *error) {
          if (m_merge)
              return replaceFileSwapping(path, bytes, m_basedOn, error, m_beforeCommit, m_merge, m_reader);
          return writeFileWhole(path, bytes, error, m_beforeCommit);
      })
{
}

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
    if (m_watch.listingMayHaveChanged()) {
        m_watch.lookingAtListing();
        m_resolved.clear();
    }
    const auto known = m_resolved.constFind(name);
    if (known != m_resolved.cend())
        return *known;
    const QDir dir(m_dir);
    QString path = dir.filePath(name);
    if (!QFileInfo::exists(path)) {
        const QStringList present = dir.entryList(QDir::Files);
        for (const QString &candidate : present) {
            if (candidate.compare(name, Qt::CaseInsensitive) == 0) {
                path = dir.filePath(candidate);
                break;
            }
        }
    }
    m_resolved.insert(name, path);
    return path;
}

IniStore::IniFile &IniStore::load(const QString &path)
{
    IniFile &ini = m_cache[path];
    // Our copy holds changes the disk lacks: they are what callers were
    // told. A failed write is tried again now and then, not at every call.
    constexpr qint64 kRetryMs = 5000;
    const bool retryDue = !ini.lastTry.isValid() || ini.lastTry.elapsed() >= kRetryMs;
    if (m_holds == 0 && ini.pending && (ini.writeFailure.isEmpty() ? deferralDue(ini) : retryDue)) {
        writeOut(path, ini); // looks at the disk first
        return ini;
    }
    refresh(path, ini, false);
    return ini;
}

bool IniStore::changedOnDisk(const QString &path, const IniFile &ini)
{
    const QFileInfo info(path);
    return ini.exists != info.exists() || (ini.exists && (ini.modified != info.lastModified() || ini.size != info.size()));
}

// Whether the disk's file differs from ours. A read looks only after a
// notice (or while the file could not be read); `always` looks in any case
// (a write must not miss an edit whose notice has not come yet). A notice
// of the file itself is a change whatever its size and time say.
bool IniStore::diskChanged(const QString &path, const IniFile &ini, bool always)
{
    if (m_readFailures.contains(path))
        return true;
    // mayHaveChanged first: its look at the file's identity may notice it.
    const bool mayHaveChanged = m_watch.mayHaveChanged(path);
    const bool noticed = m_watch.noticed(path);
    if (!always && !noticed && !mayHaveChanged)
        return false;
    m_watch.lookingAt(path);
    // A write reads the file whole and compares its bytes (readInto): an
    // edit that keeps the size and the time (a coarse clock) is an edit all
    // the same, and a write must never take one back.
    return always || noticed || changedOnDisk(path, ini);
}

// Takes the disk's file when someone else wrote it since we read it; our
// changes that are not on disk yet go on top of the disk's text, so writing
// our copy never takes back a hand edit and a hand edit never takes back
// our change. Throws HostError while the file cannot be read: a file with
// nothing of ours waiting leaves the cache (taken as empty it would be
// rewritten with only the next change, every other setting in it gone);
// our changes stay here until it can be read.
void IniStore::refresh(const QString &path, IniFile &ini, bool always)
{
    if (!diskChanged(path, ini, always))
        return;
    IniFile fresh;
    bool changed = true;
    try {
        changed = readInto(path, fresh, ini.exists ? &ini.diskBytes : nullptr);
    } catch (const platform::HostError &) {
        const auto cached = m_cache.find(path);
        if (ini.deferred.isEmpty() && cached != m_cache.end() && &*cached == &ini)
            m_cache.erase(cached);
        throw;
    }
    if (!changed) {
        // Touched but as it was (our own write's notice): not parsed or
        // reported again; our copy stands.
        ini.modified = fresh.modified;
        ini.size = fresh.size;
        return;
    }
    for (const IniEdit &e : std::as_const(ini.deferred))
        putIn(fresh, e);
    fresh.pending = !ini.deferred.isEmpty();
    keepOurChanges(fresh, ini);
    ini = fresh;
}

// A file read anew keeps what of ours the disk may still lack, and how its
// last write went.
void IniStore::keepOurChanges(IniFile &fresh, const IniFile &ini)
{
    fresh.deferred = ini.deferred;
    fresh.deferredSince = ini.deferredSince;
    fresh.held = ini.held;
    fresh.writeFailure = ini.writeFailure;
    fresh.lastTry = ini.lastTry;
}

bool IniStore::readInto(const QString &path, IniFile &ini, const QByteArray *known)
{
    const QFileInfo info(path);
    ini.exists = info.exists();
    if (!ini.exists) {
        m_readFailures.remove(path);
        return true;
    }
    QByteArray bytes;
    QString error;
    if (!m_reader(path, &bytes, &error)) {
        const QString text = QStringLiteral("INI file cannot be read: %1 (%2); its settings are not used and it "
                                            "is not written until it can be read")
                                 .arg(path, error);
        if (m_readFailures.value(path) != error)
            log(text);
        m_readFailures.insert(path, error);
        throw platform::HostError(text);
    }
    if (m_readFailures.remove(path) > 0)
        log(QStringLiteral("INI file can be read again: ") + path);
    ini.modified = info.lastModified();
    ini.size = info.size();
    if (known && bytes == *known)
        return false;
    parse(path, ini, bytes);
    return true;
}

void IniStore::parse(const QString &path, IniFile &ini, const QByteArray &raw, bool report)
{
    ini.diskBytes = raw;
    QByteArray bytes = raw;
    if (bytes.startsWith(kBom)) {
        ini.bom = true;
        bytes.remove(0, kBom.size());
    }
    const QString text = decodeText(bytes, &ini.encoding);
    const qsizetype firstLf = text.indexOf(QLatin1Char('\n'));
    // Line ends as the file has them: LF, CRLF, or CR alone (an old Mac
    // editor's), which would otherwise read as one long line.
    const bool crOnly = firstLf < 0 && text.contains(QLatin1Char('\r'));
    ini.eol = crOnly ? QStringLiteral("\r")
                     : firstLf > 0 && text.at(firstLf - 1) == QLatin1Char('\r') ? QStringLiteral("\r\n")
                                                                                : QStringLiteral("\n");
    ini.lines = text.split(QLatin1Char(crOnly ? '\r' : '\n'));
    if (ini.lines.constLast().isEmpty())
        ini.lines.removeLast(); // the line end of the last line, or an empty file
    for (QString &line : ini.lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (report)
        reportOddLines(path, ini);
}

// What the classic reader skips without a word: a damaged line (stray
// bytes in front of a header hide the whole section) and a section that
// appears twice (its second part is never read).
void IniStore::reportOddLines(const QString &path, const IniFile &ini)
{
    constexpr int kMaxReported = 20;
    const QString name = QFileInfo(path).fileName();
    QHash<QString, int> headers; // lower-case name -> first line number
    bool inSection = false;
    int reported = 0;
    int skipped = 0;
    const auto report = [&](const QString &text) {
        if (reported++ < kMaxReported)
            log(text);
        else
            ++skipped;
    };
    for (int i = 0; i < ini.lines.size(); ++i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        const int lineNo = i + 1;
        if (p.kind == ParsedLine::Header) {
            inSection = true;
            const QString key = p.name.toLower();
            if (headers.contains(key))
                report(QStringLiteral("INI file %1 line %2: section [%3] appears again (first at line %4); only the "
                                      "first is read")
                           .arg(name)
                           .arg(lineNo)
                           .arg(p.name)
                           .arg(headers.value(key)));
            else
                headers.insert(key, lineNo);
        } else if (p.kind == ParsedLine::Other && !ini.lines.at(i).trimmed().isEmpty()) {
            report(QStringLiteral("INI file %1 line %2 cannot be read: %3").arg(name).arg(lineNo).arg(ini.lines.at(i).left(80)));
        } else if (p.kind == ParsedLine::Entry && !inSection) {
            report(QStringLiteral("INI file %1 line %2 is outside any section and is not read: %3")
                       .arg(name)
                       .arg(lineNo)
                       .arg(ini.lines.at(i).left(80)));
        }
    }
    if (skipped > 0)
        log(QStringLiteral("INI file %1: %2 more lines that cannot be read").arg(name).arg(skipped));
}

void IniStore::store(const QString &path, IniFile &ini)
{
    ini.pending = true;
    if (m_holds > 0) {
        ini.held = true; // written once the hold ends
        return;
    }
    writeOut(path, ini);
}

void IniStore::holdWrites()
{
    ++m_holds;
}

bool IniStore::releaseWrites()
{
    if (m_holds == 0 || --m_holds > 0)
        return true;
    bool ok = true;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->pending && it->held)
            ok = writeOut(it.key(), *it) && ok;
    }
    return ok;
}

QByteArray IniStore::encode(const QString &path, IniFile &ini)
{
    const QString &eol = ini.eol;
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
    return bytes;
}

// The entries of a file by section and key (the first of each, as the
// reader takes them), in file order.
QList<IniEdit> IniStore::entriesOf(const QString &path, const DiskFile &file)
{
    QList<IniEdit> entries;
    if (!file.exists)
        return entries;
    IniFile ini;
    parse(path, ini, file.bytes, false);
    QSet<QString> sections;
    QSet<QString> keys;
    QString section;
    bool reading = false;
    for (const QString &line : std::as_const(ini.lines)) {
        const ParsedLine p = parseLine(line);
        if (p.kind == ParsedLine::Header) {
            section = p.name;
            reading = !sections.contains(section.toLower());
            sections.insert(section.toLower());
        } else if (p.kind == ParsedLine::Entry && reading) {
            const QString id = section.toLower() + QLatin1Char('\n') + p.name.toLower();
            if (!keys.contains(id))
                entries << IniEdit::save(section, p.name, p.value);
            keys.insert(id);
        }
    }
    return entries;
}

// What an edit changed from `before` to `after`, entry by entry: saves of
// the entries it added or changed, removals of those it took out.
QList<IniEdit> IniStore::entryChanges(const QString &path, const DiskFile &before, const DiskFile &after)
{
    const QList<IniEdit> was = entriesOf(path, before);
    const QList<IniEdit> now = entriesOf(path, after);
    const auto find = [](const QList<IniEdit> &in, const IniEdit &e) {
        return std::find_if(in.cbegin(), in.cend(), [&](const IniEdit &o) {
            return sameName(o.section, e.section) && sameName(o.key, e.key);
        });
    };
    QList<IniEdit> changes;
    for (const IniEdit &e : now) {
        const auto old = find(was, e);
        if (old == was.cend() || old->value != e.value)
            changes << e;
    }
    for (const IniEdit &e : was)
        if (find(now, e) == now.cend())
            changes << IniEdit::remove(e.section, e.key);
    return changes;
}

// The file was edited since the write looked at it (found just before its
// swap, or in the file the swap took out). An edit of a file the write never
// replaced, or of what its first swap put in place: our changes go on top
// of the edit's text, as a write puts them on any text it finds. An edit of
// what a later swap put in place (content the write made anew): the entries
// the edit changed go on top of that content.
QByteArray IniStore::mergeWrite(const QString &path, IniFile &ini, const DiskFile &found, const DiskFile &basedOn,
                                const QByteArray *onto, const QByteArray &firstContent)
{
    IniFile fresh;
    if (onto && *onto != firstContent) {
        parse(path, fresh, *onto, false);
        for (const IniEdit &e : entryChanges(path, basedOn, found))
            putIn(fresh, e);
    } else {
        if (found.exists)
            parse(path, fresh, found.bytes);
        for (const IniEdit &e : std::as_const(ini.deferred))
            putIn(fresh, e);
    }
    fresh.exists = found.exists;
    fresh.pending = ini.pending;
    keepOurChanges(fresh, ini);
    ini = fresh;
    return encode(path, ini);
}

// Writes a pending file; a failure keeps it pending (logged once per
// reason), so the change is neither lost nor half on disk. A hand edit
// that lands after the write's look at the disk is found by its look just
// before the swap, or in the file the swap takes out: our changes go on
// top of it and the file is swapped (again) (replaceFileSwapping).
bool IniStore::writeOut(const QString &path, IniFile &ini)
{
    try {
        refresh(path, ini, true);
    } catch (const platform::HostError &) {
        return false; // logged; written once the file can be read again
    }
    const QByteArray bytes = encode(path, ini);
    if (m_beforeWrite)
        m_beforeWrite();
    QByteArray placed = bytes;
    m_basedOn = DiskFile{ini.exists, ini.diskBytes};
    m_merge = [&](const DiskFile &found, const DiskFile &basedOn, const QByteArray *onto) {
        placed = mergeWrite(path, ini, found, basedOn, onto, bytes);
        return placed;
    };
    const auto checked = qScopeGuard([this] { m_merge = nullptr; });
    QString error;
    const bool written = m_writer(path, bytes, &error);
    if (written)
        ini.diskBytes = placed;
    if (!written) {
        if (error.isEmpty())
            error = QStringLiteral("unknown error");
        if (error != ini.writeFailure)
            log(QStringLiteral("INI file cannot be written: %1 (%2); the previous file is kept and the change is "
                               "written later")
                    .arg(path, error));
        ini.writeFailure = error;
        ini.lastTry.start();
        return false;
    }
    if (!ini.writeFailure.isEmpty())
        log(QStringLiteral("INI file written after an earlier failure: ") + path);
    if (m_ownerOnly.contains(QFileInfo(path).fileName().toLower()))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo info(path);
    ini.pending = false;
    ini.held = false;
    ini.deferred.clear();
    ini.deferredSince = QDateTime();
    ini.writeFailure.clear();
    ini.exists = true;
    ini.modified = info.lastModified();
    ini.size = info.size();
    return true;
}

bool IniStore::flush()
{
    bool ok = true;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->pending)
            ok = writeOut(it.key(), *it) && ok;
    }
    return ok;
}

bool IniStore::flushDue()
{
    if (m_holds > 0)
        return true;
    bool ok = true;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->pending && (!it->writeFailure.isEmpty() || it->deferred.isEmpty() || deferralDue(*it)))
            ok = writeOut(it.key(), *it) && ok;
    }
    return ok;
}

bool IniStore::deferralDue(const IniFile &ini) const
{
    const qint64 waited = ini.deferredSince.msecsTo(m_now());
    return waited < 0 || waited >= qint64(m_deferDelay) * 1000;
}

QString IniStore::writeFailure(const QString &file)
{
    const auto it = m_cache.constFind(resolve(file));
    return it != m_cache.cend() && it->pending ? it->writeFailure : QString();
}

QString IniStore::pendingFailure() const
{
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        if (!it->pending)
            continue;
        if (!it->writeFailure.isEmpty())
            return it->writeFailure;
        if (m_readFailures.contains(it.key()))
            return m_readFailures.value(it.key());
    }
    return QString();
}

bool IniStore::hasPendingWrites() const
{
    return std::any_of(m_cache.cbegin(), m_cache.cend(), [](const IniFile &f) { return f.pending; });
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
    return sectionOf(load(resolve(file)), section);
}

QString IniStore::sectionNow(const QString &section, const QString &file)
{
    return sectionOf(current(resolve(file)), section);
}

QString IniStore::sectionOf(const IniFile &ini, const QString &section)
{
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

// Our edits join the changes the disk lacks before the file is written, so
// the write (which reads a hand edit first) puts them on top of whatever
// the disk holds. The cache takes the edited file once the write has
// landed or failed with the change kept; a write that throws leaves the
// cache as it was.
void IniStore::storeEdited(const QString &path, const IniFile &edited, const QList<IniEdit> &edits)
{
    IniFile copy = edited;
    for (const IniEdit &e : edits)
        keepOurs(copy, e);
    store(path, copy);
    m_cache[path] = copy;
}

// A later save or removal of a key replaces an earlier save of it still
// waiting; clears and the order of the rest stay.
void IniStore::keepOurs(IniFile &ini, const IniEdit &edit)
{
    if (edit.kind != IniEdit::Kind::ClearSection)
        ini.deferred.removeIf([&](const IniEdit &e) {
            return e.kind == IniEdit::Kind::Save && sameName(e.section, edit.section) && sameName(e.key, edit.key);
        });
    ini.deferred.append(edit);
}

// The file as the disk holds it now with our waiting changes on top: a
// write looks before it edits, so it neither misses a hand edit whose
// notice has not come yet nor takes a change for done that the disk lacks.
IniStore::IniFile &IniStore::current(const QString &path)
{
    IniFile &ini = load(path);
    refresh(path, ini, true);
    return ini;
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

std::optional<QString> IniStore::entryIn(const IniFile &ini, const QString &section, const QString &key)
{
    const Range r = findSection(ini, section);
    for (int i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind == ParsedLine::Entry && sameName(p.name, key))
            return p.value;
    }
    return std::nullopt;
}

bool IniStore::putIn(IniFile &ini, const IniEdit &edit)
{
    if (edit.kind == IniEdit::Kind::ClearSection)
        return clearIn(ini, edit.section);
    if (edit.kind == IniEdit::Kind::RemoveKey)
        return removeIn(ini, edit.section, edit.key);
    if (!edit.derive)
        return setIn(ini, edit.section, edit.key, edit.value);
    const std::optional<QString> value = edit.derive(entryIn(ini, edit.section, edit.key));
    if (!value)
        return false;
    if (hasLineBreak(*value) || value->contains(QChar(0))) {
        log(QStringLiteral("INI write refused, line break in [%1] %2").arg(edit.section, edit.key));
        return false;
    }
    return setIn(ini, edit.section, edit.key, *value);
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

// Every line of the key goes: a second one, which the reader skips, would
// take the entry's place once the first is gone.
bool IniStore::removeIn(IniFile &ini, const QString &section, const QString &key)
{
    const Range r = findSection(ini, section);
    bool removed = false;
    for (int i = r.end - 1; r.header >= 0 && i > r.header; --i) {
        const ParsedLine p = parseLine(ini.lines.at(i));
        if (p.kind == ParsedLine::Entry && sameName(p.name, key)) {
            ini.lines.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

void IniStore::setValue(const QString &section, const QString &key, const QString &value, const QString &file)
{
    checkWrite(section, key, value);
    const QString path = resolve(file);
    IniFile edited = current(path);
    if (setIn(edited, section, key, value))
        storeEdited(path, edited, {IniEdit::save(section, key, value)});
}

// The cache takes the change at once; the disk gets it later (see the
// header), through the same whole-file write.
void IniStore::setValueLater(const QString &section, const QString &key, const QString &value, const QString &file)
{
    checkWrite(section, key, value);
    const QString path = resolve(file);
    IniFile &ini = current(path);
    if (!setIn(ini, section, key, value))
        return;
    if (!ini.deferredSince.isValid())
        ini.deferredSince = m_now();
    ini.pending = true;
    keepOurs(ini, IniEdit::save(section, key, value));
}

void IniStore::setValueDerived(const QString &section, const QString &key, const HsApplication::IniDerive &make,
                               const QString &file)
{
    checkWrite(section, key, QString());
    const QString path = resolve(file);
    IniFile edited = current(path);
    IniEdit edit = IniEdit::save(section, key, QString());
    edit.derive = make;
    if (putIn(edited, edit))
        storeEdited(path, edited, {edit});
}

void IniStore::clearSection(const QString &section, const QString &file)
{
    const QString path = resolve(file);
    IniFile edited = current(path);
    if (clearIn(edited, section))
        storeEdited(path, edited, {IniEdit::clear(section)});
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
        if (e.kind != IniEdit::Kind::ClearSection)
            checkWrite(e.section, e.key, e.value);
        else if (e.section.contains(QLatin1Char(']')) || hasLineBreak(e.section))
            refuse(QStringLiteral("INI clear refused, invalid section [%1]").arg(e.section));
    }
    const QString path = resolve(file);
    IniFile edited = current(path);
    bool changed = false;
    for (const IniEdit &e : edits)
        changed |= putIn(edited, e);
    if (changed)
        storeEdited(path, edited, edits);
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
