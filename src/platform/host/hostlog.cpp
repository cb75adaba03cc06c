/*
 * Writes log entries as single lines of time, source and text, appended to a file and, when echo
 * is on, copied to stderr. write() builds the line through formatLine(), which flattens line
 * breaks and then escapes the remaining control characters, so one entry cannot spread over
 * several lines. Trouble with the file is reported on stderr and not to the caller.
 */
#include "platform/host/hostlog.h"

#include <algorithm>
#include <cstdio>

namespace host {

HostLog::HostLog(const QString &filePath, Clock now) : m_file(filePath), m_now(std::move(now)) {}

QString HostLog::formatLine(const QDateTime &when, const QString &source, const QString &text)
{
    QString line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" | ") + source
        + QStringLiteral(" | ") + text;
    // The pair goes first so that CR LF becomes one space, not two; all breaks go before
    // escapeControls(), which would turn them into \x0D and \x0A.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return escapeControls(line);
}

QString HostLog::escapeControls(const QString &text)
{
    const auto needsEscape = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xFFFD || c.isSurrogate();
    };
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A complete surrogate pair is one valid character and is kept; a lone half falls through
        // and is escaped, D83D as \x{D83D}, while a TAB becomes \x09.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (!needsEscape(c)) {
            out += c;
        } else {
            const QString hex = QString::number(c.unicode(), 16).toUpper();
            out += c.unicode() <= 0xFF ? QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'))
                                       : QStringLiteral("\\x{") + hex + QLatin1Char('}');
        }
    }
    return out;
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
    // Flushed per line so an entry does not wait in the buffer; closing after a failure makes the
    // next call open the file afresh.
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        std::fprintf(stderr, "host log cannot be written: %s\n", qPrintable(m_file.errorString()));
        m_file.close();
    }
}

} // namespace host
