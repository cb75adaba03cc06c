/*
 * Cuts received text into lines and splits firmware 4 humidity reports, working only on the
 * strings passed in. The take functions shorten the caller's buffer by the line and its end mark,
 * so repeated calls walk through it until they return no value.
 */
#include "serial/lineframing.h"

namespace lineframing {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kVersion4End = QStringLiteral(">\r\n");
const QString kHumidity = QStringLiteral("Humidity");
const QString kWeather = QStringLiteral("=====");

} // namespace

std::optional<QString> takeTemp05Line(QString &buffer, bool version5)
{
    if (version5) {
        const qsizetype end = buffer.indexOf(kCrLf);
        // No value means an incomplete line; a bare CR LF gives an empty string that does have a
        // value, so callers must test the optional, not the text.
        if (end < 0)
            return std::nullopt;
        const QString line = buffer.left(end);
        buffer.remove(0, end + kCrLf.size());
        return line;
    }
    const qsizetype end = buffer.indexOf(kVersion4End);
    if (end < 0)
        return std::nullopt;
    // Firmware 4 starts each report on a fresh line: what stands before the
    // first line break is the tail of something already handled.
    const qsizetype lineBreak = buffer.indexOf(kCrLf);
    // The end mark itself contains CR LF, so only a break before it counts. "ab\r\nTemp>\r\n"
    // gives "Temp"; later breaks inside the report stay in the line.
    const qsizetype start = (lineBreak >= 0 && lineBreak < end) ? lineBreak + kCrLf.size() : 0;
    const QString line = buffer.mid(start, end - start);
    buffer.remove(0, end + kVersion4End.size());
    return line;
}

std::optional<QString> takeLineBefore(QString &buffer, QChar end)
{
    const qsizetype at = buffer.indexOf(end);
    if (at < 0)
        return std::nullopt;
    const QString line = buffer.left(at);
    buffer.remove(0, at + 1);
    return line;
}

QStringList splitVersion4Line(const QString &line)
{
    if (!line.startsWith(kHumidity))
        return {line};
    QStringList pieces;
    QString rest = line;
    const qsizetype weather = rest.indexOf(kWeather);
    if (weather >= 0) {
        pieces << rest.mid(weather);
        // Cut off before the loop, or the last humidity block would carry the weather text as
        // well.
        rest.truncate(weather);
    }
    // The line starts with "Humidity", so the search ends at position 0.
    for (;;) {
        const qsizetype block = rest.lastIndexOf(kHumidity);
        pieces << rest.mid(block);
        if (block <= 0)
            break;
        rest.truncate(block);
    }
    return pieces;
}

} // namespace lineframing

QString StringToHex(const QString &text)
{
    QString hex;
    hex.reserve(text.size() * 3);
    // The mask keeps each character to two digits, matching the three places reserved: U+20AC
    // gives " AC".
    for (const QChar c : text)
        hex += QLatin1Char(' ') + QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}
