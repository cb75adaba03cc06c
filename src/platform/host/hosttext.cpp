#include "platform/host/hosttext.h"

#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcHost, "vorlanta.host")

namespace host {

QString decodeText(const QByteArray &bytes, TextEncoding *found)
{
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
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

QString htmlEscape(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

} // namespace host
