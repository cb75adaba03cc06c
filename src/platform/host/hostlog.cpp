#include "platform/host/hostlog.h"

#include <cstdio>

namespace host {

HostLog::HostLog(const QString &filePath, Clock now) : m_file(filePath), m_now(std::move(now)) {}

QString HostLog::formatLine(const QDateTime &when, const QString &source, const QString &text)
{
    QString line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" | ") + source
        + QStringLiteral(" | ") + text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

void HostLog::write(const QString &source, const QString &text)
{
    const QByteArray line = formatLine(m_now(), source, text).toUtf8() + '\n';
    if (m_echo) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    // Opened on first use and kept open; a failed open is retried with the
    // next line, so a log folder created later still receives lines.
    if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "host log cannot be opened: %s\n", qPrintable(m_file.errorString()));
        return;
    }
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        std::fprintf(stderr, "host log cannot be written: %s\n", qPrintable(m_file.errorString()));
        m_file.close();
    }
}

} // namespace host
