/*
 * Decodes incoming bytes to text and escapes text for HTML, keeping no state between calls. Of the
 * two escapers one returns a new string and the other appends UTF-8 to the caller's buffer; both
 * must treat the same five characters alike.
 */
#include "platform/host/hosttext.h"

#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcHost, "vorlanta.host")

namespace host {

QString decodeText(const QByteArray &bytes, TextEncoding *found)
{
    // Stateless makes a sequence cut off at the end an error, so a lone trailing 0xC3 falls back
    // to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        if (found)
            *found = TextEncoding::Utf8;
        return text;
    }
    if (found)
        *found = TextEncoding::Latin1;
    return QString::fromLatin1(bytes);
}

bool fitsLatin1(const QString &text)
{
    // Surrogate halves exceed 0xFF, so characters beyond the BMP fail too; empty text passes.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

QString htmlEscape(const QString &text)
{
    QString out = text.toHtmlEscaped();
    // Runs after toHtmlEscaped, which leaves apostrophes alone and would turn the & of &#39; into
    // &amp;.
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

void appendHtmlEscaped(QByteArray &out, QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            // A run beyond ASCII goes through the codec as a whole (it
            // pairs surrogates), and has nothing to escape.
            qsizetype end = i + 1;
            while (end < n && text[end].unicode() >= 0x80)
                ++end;
            out += text.mid(i, end - i).toUtf8();
            i = end;
            continue;
        }
        switch (c) {
        case u'&':
            out += "&amp;";
            break;
        case u'<':
            out += "&lt;";
            break;
        case u'>':
            out += "&gt;";
            break;
        case u'"':
            out += "&quot;";
            break;
        case u'\'':
            out += "&#39;";
            break;
        default:
            // Below 0x80 here, so one byte is valid UTF-8.
            out += char(c);
        }
        ++i;
    }
}

} // namespace host
