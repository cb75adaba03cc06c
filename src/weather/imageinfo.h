#pragma once
// Type, size and colour depth of an image file, read from its header alone
// (no decoding, no image library): GIF, JPEG, PNG and BMP.
//
// Only the first 65536 bytes of the file are looked at (a shorter file
// reads as if padded with zero bytes). Sizes come from 16 bits of the
// header: a PNG wider than 65535 pixels reports only the low 16 bits. A JPEG
// is recognised by its first start-of-frame marker within that window.
// A missing or unknown file gives type 0 and zero sizes without a log line;
// a file that exists but cannot be read is logged "ReadImageInfo file
// <name>:" and also gives zeros.

#include <QByteArray>
#include <QString>
#include <array>

struct PluginContext;

class ImageInfo
{
public:
    enum Type : qint32 { Unknown = 0, Gif = 1, Jpeg = 2, Png = 3, Bmp = 4 };
    static constexpr qsizetype BufferSize = 65536;

    explicit ImageInfo(PluginContext &ctx) : m_ctx(ctx) {}

    qint32 Width() const { return m_width; }
    qint32 Height() const { return m_height; }
    quint8 Depth() const { return m_depth; }
    qint32 ImageType() const { return m_type; }

    void ReadImageInfo(const QString &fileName);

private:
    using Buffer = std::array<quint8, BufferSize>;

    static qint32 MakeWord(quint8 low, quint8 high) { return qint32(high) * 256 + low; }
    void readPng(const Buffer &b);
    void readGif(const Buffer &b);
    void readBmp(const Buffer &b);
    void readJpeg(const Buffer &b);
    void setDepth(int bits);

    PluginContext &m_ctx;
    qint32 m_width = 0;
    qint32 m_height = 0;
    quint8 m_depth = 0;
    qint32 m_type = Unknown;
};

// Why a downloaded answer is not an image: "" for one (a GIF, JPEG or PNG
// by its signature, a BMP by its two letters and a known size of its info
// block), else the reason. The bytes decide, never the content type: a
// source that answers with a page (a 200 with an HTML error or login page)
// or with a text typed "image/gif" thus fails, and the image saved before
// stays. For HttpFetch::setAnswerCheck.
QString ImageAnswerFailure(const QByteArray &body, const QString &contentType);
