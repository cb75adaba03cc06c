#pragma once
// The host's INI files under Config/, with the semantics the plug-in's
// settings code relies on:
// - section and key names match regardless of letter case and of blanks
//   around them; the first section and the first key of a name win;
// - values come back as written, quotes and commas included (only the
//   blanks around them are dropped, as the classic INI reader does);
// - a section is returned as its "key=value" entries joined by the
//   character of code 0, in file order;
// - a write changes only the line it concerns, keeps the file's line ends
//   (CRLF or LF) and encoding (UTF-8 or Latin-1), and lands atomically
//   through a temporary file and a rename;
// - a key or value holding CR or LF, a key that would read back as a section
//   header, comment or split entry, and a file name that leaves Config/ are
//   refused with a log line and a HostError.
// Keys such as "\[12" are plain keys: only a line starting with "[" opens a
// section.

#include "platform/host/api/hostapi.h"
#include "platform/host/hosttext.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace host {

class IniStore
{
public:
    using Logger = std::function<void(const QString &text)>;

    IniStore(const QString &configDir, Logger log);

    // The file name "" means the host's own "settings.ini".
    QString value(const QString &section, const QString &key, const QString &def, const QString &file);
    QString section(const QString &section, const QString &file);
    void setValue(const QString &section, const QString &key, const QString &value, const QString &file);
    void clearSection(const QString &section, const QString &file);
    // Clears and saves of one file, in order, written with one replace of
    // the file: a failure leaves the file as it was. Every edit is checked
    // first; one refused edit refuses the batch.
    void applyBatch(const QString &file, const QList<IniEdit> &edits);

    // Files that hold secrets: written owner-only (0600), and made so now
    // when they exist. Names are plain file names, any letter case.
    void setOwnerOnly(const QString &file);

    // Test seam: runs after the new content is written to the temporary
    // file and before it replaces the old one.
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

private:
    struct IniFile
    {
        QStringList lines;      // without line ends
        bool crlf = false;
        bool bom = false;
        TextEncoding encoding = TextEncoding::Utf8;
        bool exists = false;
        QDateTime modified;
        qint64 size = -1;
    };
    struct Range
    {
        int header = -1; // line of "[name]", -1 when the section is missing
        int end = 0;     // one past its last line
    };

    QString resolve(const QString &file);
    void log(const QString &text);
    IniFile &load(const QString &path);
    void store(const QString &path, IniFile &ini);
    [[noreturn]] void refuse(const QString &what);
    void checkWrite(const QString &section, const QString &key, const QString &value);
    void storeEdited(const QString &path, const IniFile &edited);
    static Range findSection(const IniFile &ini, const QString &section);
    // Edits of the in-memory file; false when nothing changed.
    static bool setIn(IniFile &ini, const QString &section, const QString &key, const QString &value);
    static bool clearIn(IniFile &ini, const QString &section);

    QString m_dir;
    Logger m_log;
    QHash<QString, IniFile> m_cache;
    std::function<void()> m_beforeCommit;
    QStringList m_ownerOnly; // lower case
};

// The index-th field of text (counting from 1) split at separator; empty
// when there is no such field or the separator is empty and index > 1.
QString StringItem(const QString &text, int index, const QString &separator);

} // namespace host
