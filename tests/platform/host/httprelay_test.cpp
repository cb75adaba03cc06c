#include "platform/host/httprelay.h"

#include <gtest/gtest.h>

using host::checkContentLength;
using host::LengthCheck;

namespace {

// How a first head's Content-Length is read: a plain number (blanks before
// it too) is the library's; blanks after it are cleaned away only where the
// cleaning changes nothing else, every other form is refused.
TEST(ContentLengthCheck, KindsOfHeads)
{
    struct Case
    {
        const char *name;
        QByteArray head;
        LengthCheck::Kind kind;
    };
    const QByteArray line = "POST /x HTTP/1.1\r\nHost: x\r\n";
    const Case cases[] = {
        {"none", "GET / HTTP/1.1\r\nHost: x", LengthCheck::Fine},
        {"a number", line + "Content-Length: 3", LengthCheck::Fine},
        {"blanks before", line + "Content-Length: \t 3", LengthCheck::Fine},
        {"a blank after", line + "Content-Length: 3 ", LengthCheck::Blanks},
        {"a tab after, then a header", line + "content-length:3\t\r\nAccept: */*", LengthCheck::Blanks},
        {"two numbers", line + "Content-Length: 3 3", LengthCheck::Bad},
        {"a sign", line + "Content-Length: -3 ", LengthCheck::Bad},
        {"blanks alone", line + "Content-Length:  ", LengthCheck::Bad},
        {"19 digits", line + "Content-Length: 1000000000000000000 ", LengthCheck::Bad},
        {"twice", line + "Content-Length: 3 \r\nContent-Length: 3", LengthCheck::Bad},
        {"beside a Transfer-Encoding", line + "Transfer-Encoding: chunked\r\nContent-Length: 3 ", LengthCheck::Bad},
        {"a folded line", line + "Content-Length: 3 \r\nAccept: a,\r\n b", LengthCheck::Bad},
        {"no request line first", "TP/1.1\r\nHost: x\r\nContent-Length: 3 ", LengthCheck::Bad},
        {"a line ended by LF alone", "POST /x HTTP/1.1\nHost: x\r\nContent-Length: 3 ", LengthCheck::Bad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkContentLength(c.head).kind, c.kind);
    }
}

// The cleaned head: the number alone, every other line as it came, and
// "Connection: close" in place of what the client asked for.
TEST(ContentLengthCheck, TheCleanedHead)
{
    const LengthCheck check = checkContentLength(
        "POST /a%20b HTTP/1.1\r\nHost: x\r\nconnection: keep-alive\r\ncontent-length: 12 \t\r\nX-Y:  z ");
    ASSERT_EQ(check.kind, LengthCheck::Blanks);
    EXPECT_EQ(check.length, 12);
    EXPECT_EQ(check.head, "POST /a%20b HTTP/1.1\r\nHost: x\r\ncontent-length: 12\r\nX-Y:  z \r\nConnection: close\r\n\r\n");
}

} // namespace
