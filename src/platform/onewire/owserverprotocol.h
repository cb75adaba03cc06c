#pragma once
// The owserver network protocol as pure functions, apart from the socket.
//
// Every message starts with six big-endian 32-bit words: version, payload
// length, type (request) or return value (reply), control flags, size,
// offset. A request's payload is the path with a terminating NUL, followed
// for a write by the data. A reply's payload holds `size` bytes of data; a
// negative return value is owserver's error code. While a slow operation
// runs, owserver sends keep-alive replies whose payload length is -1; they
// carry nothing and are skipped.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace onewire::owproto {

enum class MessageType : qint32 {
    Error = 0,
    Nop = 1,
    Read = 2,
    Write = 3,
    Dir = 4,
    Size = 5,
    Presence = 6,
    DirAll = 7,
};

// We speak the protocol as an ownet client, ask for Celsius and for device
// names as family.id ("28.000028D70100"), whatever owserver was started with.
constexpr quint32 FlagOwnet = 0x00000100;
constexpr quint32 DefaultFlags = FlagOwnet;
constexpr int HeaderSize = 24;
constexpr qint32 ReadBufferSize = 65536;
// A reply longer than this is garbage, not data: a full Thermochron log is
// well under 64 KiB of text.
constexpr qint32 MaxPayload = 1 << 20;
constexpr qint32 KeepAlivePayload = -1;

struct Header
{
    qint32 version = 0;
    qint32 payload = 0;
    qint32 typeOrRet = 0;
    quint32 flags = 0;
    qint32 size = 0;
    qint32 offset = 0;
};

QByteArray encodeHeader(const Header &header);
// nullopt when fewer than HeaderSize bytes are given.
std::optional<Header> decodeHeader(QByteArrayView bytes);

// Request bytes for a path (and the data of a write).
QByteArray encodeRequest(MessageType type, const QString &path, const QByteArray &data = {},
                         quint32 flags = DefaultFlags);

// Collects reply bytes as they arrive and holds the first reply that is not a
// keep-alive. Throws platform::OneWireError on a reply that cannot be valid.
class ReplyReader
{
public:
    void feed(QByteArrayView bytes);
    bool complete() const { return m_complete; }
    const Header &header() const { return m_header; }
    // The reply's data: the first `size` bytes of the payload.
    QByteArray data() const;

private:
    QByteArray m_buffer;
    Header m_header;
    QByteArray m_payload;
    bool m_complete = false;
};

// The text of a read reply, numbers' leading padding removed.
QString readText(const QByteArray &data);
// The entry names of a DirAll reply, each without its folder
// ("/uncached/28.000028D70100" -> "28.000028D70100").
QStringList dirAllNames(const QByteArray &data);

} // namespace onewire::owproto
