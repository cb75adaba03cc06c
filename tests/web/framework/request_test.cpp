/*
 * Drives Request with raw request texts and posted data and checks the fields it gives back.
 * ParsePage takes a request line, headers and perhaps a body, while AddPostData appends form data
 * piece by piece. In both, the last parameter stays unreadable until FlushRequest, since more text
 * might still belong to it.
 */
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "web/framework/request.h"

#include <gtest/gtest.h>

namespace {

class RequestTest : public ::testing::Test
{
protected:
    // The context keeps a plain pointer to the host, so both live side by side in the fixture.
    RequestTest() { ctx.hs = &host; }
    FakeHost host;
    PluginContext ctx;
};

TEST_F(RequestTest, GetRequestLineQueryAndHeaders)
{
    Request r(ctx);
    r.ParsePage(QStringLiteral("GET /Temperature.asp?Page=trend&x=1 HTTP/1.1\r\nHost: server:8080\r\n"
                               "User-Agent: Test/1.0\r\nHost: other\r\nBroken line\r\n\r\n"));
    EXPECT_EQ(r.Method(), QStringLiteral("GET"));
    EXPECT_EQ(r.page(), QStringLiteral("/Temperature.asp"));
    EXPECT_EQ(r.Query(), QStringLiteral("?Page=trend&x=1"));
    EXPECT_EQ(r.QueryString(QStringLiteral("page")), QStringLiteral("trend"));
    // No & follows x=1, so the value is still pending and reads as empty until the flush below.
    EXPECT_EQ(r.QueryString(QStringLiteral("x")), QString());
    // The address is taken from the first Host header with its port cut off: "server:8080" gives
    // "server".
    EXPECT_EQ(r.ServerVariables(QStringLiteral("REMOTE_ADDR")), QStringLiteral("server"));
    EXPECT_EQ(r.ServerVariables(QStringLiteral("HTTP_USER_AGENT")), QStringLiteral("Test/1.0"));
    EXPECT_EQ(r.ServerVariables(QStringLiteral("host")), QStringLiteral("server:8080")); // first value wins
    EXPECT_TRUE(r.PostDataComplete());
    r.FlushRequest();
    EXPECT_EQ(r.QueryString(QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(r.ReceivedLength(), 0);
}

TEST_F(RequestTest, PostBodyInTheRequestText)
{
    Request r(ctx);
    r.ParsePage(QStringLiteral("POST /x HTTP/1.1\r\nContent-Length: 7\r\n\r\na=1&b=2"));
    // A body as long as its Content-Length, here 7, turns the method into "POSTx". The short body
    // further down leaves it at "POST".
    EXPECT_EQ(r.Method(), QStringLiteral("POSTx"));
    EXPECT_EQ(r.Form(QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(r.Form(QStringLiteral("b")), QString());
    EXPECT_EQ(r.ReceivedLength(), 7);
    EXPECT_TRUE(r.PostDataComplete());
    r.FlushRequest();
    EXPECT_EQ(r.Form(QStringLiteral("b")), QStringLiteral("2"));

    Request shortBody(ctx);
    // Two characters arrive where 9 are announced, so the payload stays empty and the request
    // incomplete.
    shortBody.ParsePage(QStringLiteral("POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\nab"));
    EXPECT_EQ(shortBody.Method(), QStringLiteral("POST"));
    EXPECT_EQ(shortBody.Payload(), QString());
    EXPECT_FALSE(shortBody.PostDataComplete());
}

TEST_F(RequestTest, PostedDataInPiecesFirstKeyWins)
{
    Request r(ctx);
    r.AddPostData(QStringLiteral("a=1&b"));
    // The cut falls inside b=2, so the rest of the first piece must be joined to the second. PAGE
    // repeats Page in another case and is dropped, and "=x" and the empty part add nothing, which
    // leaves a, b, Page and c. The length counts all the text, 5 + 26 = 31.
    r.AddPostData(QStringLiteral("=2&Page=one&PAGE=two&=x&&c"));
    EXPECT_EQ(r.Form(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(r.Form(QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_EQ(r.Form(QStringLiteral("page")), QStringLiteral("one"));
    EXPECT_EQ(r.Form(QStringLiteral("c")), QString());
    r.FlushRequest();
    EXPECT_EQ(r.Form(QStringLiteral("c")), QString()); // "c" without "=" has an empty value
    EXPECT_EQ(r.FormCol().size(), 4);
    EXPECT_EQ(r.ReceivedLength(), 31);
}

TEST_F(RequestTest, Decoding)
{
    struct Case { const char *in; QString out; };
    // An escape that is cut short or not hexadecimal becomes one blank. %E9 and %C3 each give one
    // Latin-1 character and are not read as UTF-8.
    const Case cases[] = {
        {"%41", QStringLiteral("A")},   {"%2f", QStringLiteral(" ")}, {"%0A", QStringLiteral(" ")},
        {"a%", QStringLiteral("a ")},   {"x+y", QStringLiteral("x y")}, {"%E9t%C3", QStringLiteral("\u00e9t\u00c3")},
        {"%zz1", QStringLiteral(" 1")}, {"100%", QStringLiteral("100 ")},
    };
    Request r(ctx);
    for (const Case &c : cases)
        EXPECT_EQ(r.Decode(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST_F(RequestTest, EncodedSeparatorsSplitAndGarbageIsHarmless)
{
    Request r(ctx);
    // Decoding comes before splitting: "1%26b%3D2" turns into "1&b=2", so b is a parameter of its
    // own. The closing & ends it, so no flush is needed.
    r.ParsePage(QStringLiteral("GET /p?a=1%26b%3D2& HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(r.QueryString(QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_EQ(Request::GetContent(QStringLiteral("no blank line")), QString());
    EXPECT_EQ(Request::GetContent(QStringLiteral("h\r\n\r\nbody")), QStringLiteral("body"));

    for (const char *junk : {"", "NOSPACE", "GET nothing", "GET HTTP/1.1?secret=1\r\nAuthorization: x\r\n\r\npw=hunter2"}) {
        Request bad(ctx);
        bad.ParsePage(QString::fromLatin1(junk));
        EXPECT_EQ(bad.page(), QString()) << junk;
    }
    // In the last text, counted from one, the blank is at 4 and HTTP at 5. The log may hold such
    // positions and the length, but no part of the query or body.
    EXPECT_TRUE(host.logged(QStringLiteral("ParsePage i=4,j=5,len=")));
    EXPECT_FALSE(host.logged(QStringLiteral("hunter2")));
    EXPECT_FALSE(host.logged(QStringLiteral("secret")));
}

} // namespace
