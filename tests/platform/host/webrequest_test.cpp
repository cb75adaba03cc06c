/*
 * Checks how a raw HTTP request becomes the object that page code reads, and how the response
 * object treats header text. A table of encoded strings drives parseUrlEncoded alone; the request
 * tests pass a request, mostly built from one shared sample, through parseRequest and look at the
 * result directly or through HostWebRequest. The response test calls the setters and expects a
 * platform::HostError or a stored header.
 */
#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/webrequest.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// One row of the table. The name becomes the end of the test's name, where googletest accepts only
// letters, digits and underscores, without duplicates.
struct EncodedCase
{
    const char *name;
    QByteArray text;
    TextPairs expected;
};

class UrlEncodedTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(UrlEncodedTest, Decodes)
{
    EXPECT_EQ(parseUrlEncoded(GetParam().text), GetParam().expected);
}

// Entries are split before escapes are undone: "f=a%3Db=c" is cut at its first raw "=", and only
// then does the value become "a=b=c". A lone B0 byte is not valid UTF-8 and is read as Latin-1, so
// it gives the same degree sign as C2 B0. The literals stop before "F" because a hex escape would
// swallow it as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodedTest,
    ::testing::Values(
        EncodedCase{"Plain", "Page=trend&Link=Outside", {{"Page", "trend"}, {"Link", "Outside"}}},
        EncodedCase{"PlusIsBlank", "name=Back+Yard", {{"name", "Back Yard"}}},
        EncodedCase{"PercentPlusIsPlus", "x=1%2B2", {{"x", "1+2"}}},
        EncodedCase{"Utf8Bytes", "unit=%C2%B0F", {{"unit", QString::fromUtf8("\xC2\xB0" "F")}}},
        EncodedCase{"Latin1Bytes", "unit=%B0F", {{"unit", QString::fromUtf8("\xC2\xB0" "F")}}},
        EncodedCase{"EqualsInValue", "f=a%3Db=c", {{"f", "a=b=c"}}},
        EncodedCase{"NoEqualsIsEmptyValue", "flag&x=1", {{"flag", ""}, {"x", "1"}}},
        EncodedCase{"EmptyEntriesSkipped", "&&x=1&", {{"x", "1"}}},
        EncodedCase{"EncodedAmpersandStaysInValue", "t=a%26b", {{"t", "a&b"}}},
        EncodedCase{"BadEscapesStayAsTheyAre", "a=%zz%4&b=100%", {{"a", "%zz%4"}, {"b", "100%"}}},
        EncodedCase{"EqualsInRawValue", "e=x=y", {{"e", "x=y"}}},
        EncodedCase{"Empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

HttpRequestData postRequest(const QByteArray &contentType, const QByteArray &body)
{
    HttpRequestData in;
    in.method = "POST";
    in.url = QUrl("/Temperature.asp?Page=sensor&page=x&Save=1");
    in.headers = {{"Host", "127.0.0.1:8081"},
                  {"Referer", "http://127.0.0.1:8081/Temperature.asp?Page=trend"},
                  {"User-Agent", "Mozilla/5.0"},
                  {"Content-Type", contentType}};
    in.body = body;
    in.remoteAddress = "::ffff:192.168.1.20";
    in.localPort = 8081;
    return in;
}

TEST(ParseRequest, PostedFormQueryAndServerVariables)
{
    const HostWebRequest r(parseRequest(
        postRequest("application/x-www-form-urlencoded; charset=UTF-8", "Name=Back+Yard&cal=-1.5&Name=Front")));
    // Names match whatever their case, and repeated values are joined: "Page=sensor&page=x" gives
    // "sensor, x".
    EXPECT_EQ(r.QueryString("PAGE"), "sensor, x");
    EXPECT_EQ(r.QueryString("save"), "1");
    EXPECT_EQ(r.QueryString("missing"), "");
    EXPECT_EQ(r.QueryStringRaw(), "Page=sensor&page=x&Save=1");
    EXPECT_EQ(r.Form("name"), "Back Yard, Front");
    EXPECT_EQ(r.Form("CAL"), "-1.5");
    // A key posted twice is listed once, at its first place.
    EXPECT_EQ(r.FormKeys(), (QStringList{"Name", "cal"}));
    EXPECT_EQ(r.ServerVariables("REQUEST_METHOD"), "POST");
    EXPECT_EQ(r.ServerVariables("url"), "/Temperature.asp");
    EXPECT_EQ(r.ServerVariables("PATH_INFO"), "/Temperature.asp");
    EXPECT_EQ(r.ServerVariables("QUERY_STRING"), "Page=sensor&page=x&Save=1");
    EXPECT_EQ(r.ServerVariables("REMOTE_ADDR"), "192.168.1.20");
    EXPECT_EQ(r.ServerVariables("HTTP_REFERER"), "http://127.0.0.1:8081/Temperature.asp?Page=trend");
    EXPECT_EQ(r.ServerVariables("http_user_agent"), "Mozilla/5.0");
    EXPECT_EQ(r.ServerVariables("SERVER_NAME"), "127.0.0.1");
    EXPECT_EQ(r.ServerVariables("SERVER_PORT"), "8081");
    EXPECT_EQ(r.ServerVariables("LOGON_USER"), "");
    EXPECT_EQ(r.ServerVariables("NO_SUCH_THING"), "");
}

TEST(ParseRequest, BodyIsAFormOnlyWhenPostedAsUrlEncoded)
{
    // The body "a=1" would decode to one pair, so an empty form shows that the content type
    // decided.
    EXPECT_TRUE(parseRequest(postRequest("text/plain", "a=1")).form.isEmpty());
    EXPECT_TRUE(parseRequest(postRequest("multipart/form-data; boundary=x", "a=1")).form.isEmpty());
    HttpRequestData get = postRequest("application/x-www-form-urlencoded", "a=1");
    get.method = "GET";
    EXPECT_TRUE(parseRequest(get).form.isEmpty());
}

TEST(ParseRequest, ClientHeadersCannotPoseAsServerVariables)
{
    HttpRequestData in = postRequest("text/plain", "");
    in.headers.append(qMakePair(QByteArray("REMOTE_ADDR"), QByteArray("10.0.0.1")));
    in.headers.append(qMakePair(QByteArray("Remote-Addr"), QByteArray("10.0.0.2")));
    const HostWebRequest r(parseRequest(in));
    EXPECT_EQ(r.ServerVariables("REMOTE_ADDR"), "192.168.1.20");
    EXPECT_EQ(r.ServerVariables("HTTP_REMOTE_ADDR"), "10.0.0.1");
}

TEST(ParseRequest, EncodedPathIsDecoded)
{
    HttpRequestData in;
    in.method = "GET";
    in.url = QUrl("/HTML/Back%20Yard.png");
    EXPECT_EQ(parseRequest(in).path, "/HTML/Back Yard.png");
}

TEST(WebResponse, HeaderInjectionIsRefused)
{
    HostWebResponse r;
    // A line break in a value would end this header and start another one.
    EXPECT_THROW(r.SetHeader("X-A", "1\r\nSet-Cookie: a=b"), platform::HostError);
    EXPECT_THROW(r.SetHeader("X-A\r\nB", "1"), platform::HostError);
    EXPECT_THROW(r.SetHeader("X A", "1"), platform::HostError);
    EXPECT_THROW(r.Redirect("/a\nLocation: http://evil"), platform::HostError);
    EXPECT_THROW(r.SetContentType("text/html\r\nX: 1"), platform::HostError);
    r.SetHeader("Cache-Control", "no-cache");
    // The name matches in another case, so this replaces the first value instead of adding a
    // second header.
    r.SetHeader("cache-control", "no-store");
    EXPECT_EQ(r.headers().size(), 1);
    EXPECT_EQ(r.headers().at(0).second, "no-store");
}

} // namespace
