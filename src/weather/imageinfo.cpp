#include "weather/imageinfo.h"

#include "core/logging.h"
#include "core/vbconvert.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace {

// The last position a JPEG marker may start at and still have its frame
// fields inside the buffer.
constexpr qsizetype kJpegEnd = 65525;

bool isStartOfFrame(quint8 marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

void ImageInfo::ReadImageInfo(const QString &fileName)
{
    m_width = m_height = 0;
    m_depth = 0;
    m_type = Unknown;
    if (!QFileInfo::exists(fileName))
        return;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw VbError(VbError::PathFileAccess, file.errorString());
        auto buffer = std::make_unique<Buffer>();
        buffer->fill(0);
        if (file.read(reinterpret_cast<char *>(buffer->data()), BufferSize) < 0)
            throw VbError(VbError::DeviceIoError, file.errorString());
        const Buffer &b = *buffer;
        if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N')
            readPng(b);
        else if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
            readGif(b);
        else if (b[0] == 'B' && b[1] == 'M')
            readBmp(b);
        if (m_type == Unknown)
            readJpeg(b);
    } catch (const std::exception &e) {
        m_width = m_height = 0;
        m_depth = 0;
        m_type = Unknown;
        LogMessage(m_ctx, kLogSource, QStringLiteral("ReadImageInfo file ") + fileName + u':', e);
    }
}

// The depth is one byte; a header that claims more is garbled.
void ImageInfo::setDepth(int bits)
{
    if (bits > 255)
        throw VbError(VbError::Overflow);
    m_depth = quint8(bits);
}

void ImageInfo::readPng(const Buffer &b)
{
    struct ColourType { quint8 code; int factor; }; // factor 0: always 8 bits
    static constexpr ColourType colourTypes[] = {{0, 1}, {2, 3}, {3, 0}, {4, 2}, {6, 4}};
    for (const ColourType &c : colourTypes) {
        if (c.code == b[25]) {
            m_type = Png;
            setDepth(c.factor == 0 ? 8 : b[24] * c.factor);
            m_width = MakeWord(b[19], b[18]);
            m_height = MakeWord(b[23], b[22]);
            return;
        }
    }
}

void ImageInfo::readGif(const Buffer &b)
{
    m_type = Gif;
    m_width = MakeWord(b[6], b[7]);
    m_height = MakeWord(b[8], b[9]);
    setDepth((b[10] & 7) + 1);
}

void ImageInfo::readBmp(const Buffer &b)
{
    m_type = Bmp;
    m_width = MakeWord(b[18], b[19]);
    m_height = MakeWord(b[22], b[23]);
    setDepth(b[28]);
}

void ImageInfo::readJpeg(const Buffer &b)
{
    qsizetype p = 0;
    while (p < kJpegEnd && !(b[p] == 0xFF && b[p + 1] == 0xD8 && b[p + 2] == 0xFF))
        ++p;
    qsizetype q = p + 2;
    while (q < kJpegEnd) {
        if (b[q] != 0xFF || b[q + 1] == 0xFF) {
            ++q;
            continue;
        }
        const quint8 marker = b[q + 1];
        if (isStartOfFrame(marker)) {
            m_type = Jpeg;
            m_height = MakeWord(b[q + 6], b[q + 5]);
            m_width = MakeWord(b[q + 8], b[q + 7]);
            setDepth(b[q + 9] * 8);
            return;
        }
        q += 1 + MakeWord(b[q + 3], b[q + 2]);
    }
}

QString ImageAnswerFailure(const QByteArray &body, const QString &)
{
    // The bytes decide, never the type header: a server answers a missing
    // radar image with its error text typed "image/gif" as readily as with
    // a page. A BMP's two letters are common text, so its header must hold
    // a known size of its info block too.
    static constexpr const char *signatures[] = {"GIF87a", "GIF89a", "\x89PNG\r\n\x1A\n", "\xFF\xD8\xFF"};
    for (const char *signature : signatures)
        if (body.startsWith(signature))
            return QString();
    if (body.startsWith("BM") && body.size() > 18) {
        const quint32 info = quint32(uchar(body[14])) | quint32(uchar(body[15])) << 8
                             | quint32(uchar(body[16])) << 16 | quint32(uchar(body[17])) << 24;
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return QString();
    }
    if (body.isEmpty())
        return QStringLiteral("answer is empty, not an image");
    if (body.left(512).trimmed().startsWith('<'))
        return QStringLiteral("answer is an HTML page, not an image");
    return QStringLiteral("answer is not an image");
}
