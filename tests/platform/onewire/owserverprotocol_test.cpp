// The owserver protocol on bytes recorded from owserver 3.2 (--tester).
#include "platform/onewire/owserverprotocol.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace onewire::owproto;

namespace {

// Checks the owserver wire format both ways: encoded requests must equal the recorded bytes
// exactly, and recorded replies must come out of ReplyReader with the right return value and data.
// A message is a 24-byte header of six big-endian 32-bit numbers, followed by a payload whose
// length is the second number. The recordings are hex strings that hex() turns into bytes where a
// test needs them. Replies go in through feed(), and data() is read after complete() has turned
// true.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Read of /uncached/28.000028D70100/temperature and its reply.
const char *kReadRequest =
    "0000000000000026000000020000010000010000000000002f756e6361636865642f32382e303030"
    "3032384437303130302f74656d706572617475726500";
// The 12 payload bytes (0x0c) are nine spaces and "4.1", so readText() has to strip the padding.
const char *kReadReply = "000000000000000c0000000c000001000000000c00000000202020202020202020342e31";
// Write of "1" to /uncached/05.000005FA0300/PIO and its reply.
const char *kWriteRequest =
    "000000000000001f000000030000010000000001000000002f756e6361636865642f30352e3030303030"
    "354641303330302f50494f0031";
const char *kWriteReply = "000000000000000000000000000001000000000100000000";
// Read of a path that does not exist: return value -1.
const char *kErrorReply = "0000000000000000ffffffff000001000000000000000000";
// DirAll of /uncached, cut down from a recorded reply to three devices; the
// last one with the trailing slash some owserver versions add.
const char *kDirAllReply =
    "000000000000004f0000000000000100000000" "4e0000c007"
    "2f756e6361636865642f31302e3030303031304546303030302c"
    "2f756e6361636865642f32382e3030303032384437303130302c"
    "2f756e6361636865642f32322e3030303032324444303230302f00";
// A keep-alive owserver sends while a slow conversion runs.
const char *kKeepAlive = "00000000ffffffff00000000000001000000000000000000";

TEST(OwserverProtocol, RequestsMatchWhatOwserverAccepted)
{
    // The payload length counts the path's closing NUL: 37 characters plus 1 gives 0x26. The write
    // below adds its value after that NUL: 29 + 1 + 1 = 0x1f.
    EXPECT_EQ(encodeRequest(MessageType::Read, QStringLiteral("/uncached/28.000028D70100/temperature")),
              hex(kReadRequest));
    EXPECT_EQ(encodeRequest(MessageType::Write, QStringLiteral("/uncached/05.000005FA0300/PIO"), "1"),
              hex(kWriteRequest));
}

TEST(OwserverProtocol, HeaderRoundTripsAndNeedsAllBytes)
{
    // The negative third field shows that the sign survives the trip, and 7 in the last field
    // shows that all six are carried.
    const Header h{0, 12, -5, 0x100, 12, 7};
    const QByteArray bytes = encodeHeader(h);
    ASSERT_EQ(bytes.size(), HeaderSize);
    const auto back = decodeHeader(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->typeOrRet, -5);
    EXPECT_EQ(back->offset, 7);
    EXPECT_FALSE(decodeHeader(bytes.left(HeaderSize - 1)));
}

struct ReplyCase
{
    const char *name;
    QByteArray bytes;
    int chunk; // bytes fed at a time
    qint32 ret;
    QString text;
};

void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }

class OwserverReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(OwserverReply, IsAssembledFromAnyChunking)
{
    const ReplyCase &c = GetParam();
    ReplyReader reader;
    for (qsizetype i = 0; i < c.bytes.size(); i += c.chunk) {
        // Checked before each chunk, so a reader that finishes early, for instance on a
        // keep-alive, fails here.
        EXPECT_FALSE(reader.complete());
        reader.feed(QByteArrayView(c.bytes).sliced(i, qMin<qsizetype>(c.chunk, c.bytes.size() - i)));
    }
    ASSERT_TRUE(reader.complete());
    EXPECT_EQ(reader.header().typeOrRet, c.ret);
    EXPECT_EQ(readText(reader.data()), c.text);
}

// Chunks of 5 straddle the message borders at bytes 24 and 48 of after_keepalive. A keep-alive has
// -1 as its payload length, while the error reply has -1 as its return value and ends the
// exchange.
INSTANTIATE_TEST_SUITE_P(
    Recorded, OwserverReply,
    ::testing::Values(ReplyCase{"read_whole", hex(kReadReply), 1000, 12, QStringLiteral("4.1")},
                      ReplyCase{"read_bytewise", hex(kReadReply), 1, 12, QStringLiteral("4.1")},
                      ReplyCase{"after_keepalive", hex(kKeepAlive) + hex(kKeepAlive) + hex(kReadReply), 5,
                                12, QStringLiteral("4.1")},
                      ReplyCase{"write", hex(kWriteReply), 7, 0, QString()},
                      ReplyCase{"error", hex(kErrorReply), 24, -1, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OwserverProtocol, DirAllGivesBareDeviceNames)
{
    ReplyReader reader;
    reader.feed(hex(kDirAllReply));
    ASSERT_TRUE(reader.complete());
    // The /uncached/ prefix, a trailing slash and the closing NUL must all be gone, with the order
    // of the reply kept.
    EXPECT_EQ(dirAllNames(reader.data()),
              (QStringList{"10.000010EF0000", "28.000028D70100", "22.000022DD0200"}));
    EXPECT_TRUE(dirAllNames(QByteArray()).isEmpty());
}

TEST(OwserverProtocol, ImpossibleLengthIsAnErrorNotAnAllocation)
{
    // -7 is used because -1 is a valid length, the keep-alive. Only a header is fed, so the throw
    // must come before any payload arrives.
    for (qint32 payload : {-7, MaxPayload + 1}) {
        ReplyReader reader;
        EXPECT_THROW(reader.feed(encodeHeader(Header{0, payload, 0, 0, 0, 0})), platform::OneWireError)
            << payload;
    }
}

TEST(OwserverProtocol, BytesAfterTheReplyAreIgnored)
{
    ReplyReader reader;
    reader.feed(hex(kReadReply) + QByteArray("garbage"));
    ASSERT_TRUE(reader.complete());
    EXPECT_EQ(readText(reader.data()), QStringLiteral("4.1"));
}

} // namespace
