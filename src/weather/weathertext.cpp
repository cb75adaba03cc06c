/*
 * Decodes strictly as UTF-8 first; only a decoding error sends the whole text through Latin-1,
 * which accepts every byte.
 */
#include "weather/weathertext.h"

#include <QStringDecoder>

QString DocumentText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}
