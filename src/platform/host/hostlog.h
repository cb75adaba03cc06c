#pragma once
// The host log: one line per call, "date time | source | text", appended to
// Data/host.log and echoed to standard error. A line break inside a text is
// written as a blank so that every log line stays one entry; any other
// control character (NUL, escape, the C1 range) and the replacement
// character of an undecodable byte are written as \xNN (\x{FFFD}), so the
// log stays readable text whatever a serial board or a file sent.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>

namespace host {

class HostLog
{
public:
    using Clock = std::function<QDateTime()>;

    explicit HostLog(const QString &filePath, Clock now = [] { return QDateTime::currentDateTime(); });

    void write(const QString &source, const QString &text);
    QString filePath() const { return m_file.fileName(); }
    void setEcho(bool on) { m_echo = on; }

    // The line as written, without its line end.
    static QString formatLine(const QDateTime &when, const QString &source, const QString &text);
    // Control characters and undecodable bytes as \xNN.
    static QString escapeControls(const QString &text);

private:
    QFile m_file;
    Clock m_now;
    bool m_echo = true;
};

} // namespace host
