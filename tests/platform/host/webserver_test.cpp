#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/embeddedhost.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::EmbeddedHost;
using hosttest::http;

namespace {

class RecordingPage : public host::PageHandler
{
public:
    QString HandlePage(const QString &path, host::WebRequest &request, host::WebResponse &response) override
    {
        lastPath = path;
        page = request.QueryString("Page");
        name = request.Form("Name");
        method = request.ServerVariables("REQUEST_METHOD");
        remote = request.ServerVariables("REMOTE_ADDR");
        referer = request.ServerVariables("HTTP_REFERER");
        if (page == "fail")
            throw platform::HostError("page failed");
        if (page == "away")
            response.Redirect("/Temperature.asp?Page=trend");
        if (page == "csv")
            response.SetContentType("text/csv");
        return QString::fromUtf8("<p>page \xC2\xB0</p>");
    }
    QString lastPath, page, name, method, remote, referer;
};

class RedirectLink : public host::WebLink
{
public:
    QString GenPage(const QString &lnk, const host::WebRequest *) override
    {
        asked = lnk;
        return "<HTML><BODY>link</BODY></HTML>";
    }
    QString asked;
};

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.log().setEcho(false);
        m_host.open();
        m_port = m_host.startWebServer(quint16(0));
        ASSERT_NE(m_port, 0);
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    QTemporaryDir m_dir;
    EmbeddedHost m_host{m_dir.path()};
    quint16 m_port = 0;
};

TEST_F(WebServerTest, StatShowsDeviceHtmlButEscapesEveryOtherField)
{
    const int ref = m_host.NewDeviceRef("<script>alert(1)</script>");
    auto d = m_host.GetDeviceByRef(ref);
    d->setHc("[");
    d->setDC("64");
    d->setLocation("Back & \"Yard\"");
    m_host.SetDeviceString("[64", "<b>22.5</b>");
    m_host.setdevicestatus("[64", 3);

    const auto r = http(url("/stat"));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.contentType.startsWith("text/html"));
    const QString body = QString::fromUtf8(r.body);
    EXPECT_FALSE(body.contains("<script>"));
    EXPECT_TRUE(body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(body.contains("Back &amp; &quot;Yard&quot;"));
    EXPECT_TRUE(body.contains("<td>[64</td>"));
    EXPECT_TRUE(body.contains("<td><b>22.5</b></td>"));
    EXPECT_TRUE(body.contains("<td>Off</td>"));
}

TEST_F(WebServerTest, RegisteredPageGetsTheRequest)
{
    RecordingPage page;
    m_host.RegisterPage("/Temperature.asp", &page);
    const auto r = http(url("/temperature.asp?Page=sensor"), "Name=Back+Yard&x=1", "application/x-www-form-urlencoded",
                        {{"Referer", url("/Temperature.asp?Page=trend").toUtf8()}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(QString::fromUtf8(r.body), QString::fromUtf8("<p>page \xC2\xB0</p>"));
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.lastPath, "/temperature.asp");
    EXPECT_EQ(page.page, "sensor");
    EXPECT_EQ(page.name, "Back Yard");
    EXPECT_EQ(page.method, "POST");
    EXPECT_EQ(page.remote, "127.0.0.1");
    EXPECT_EQ(page.referer, url("/Temperature.asp?Page=trend"));
}

TEST_F(WebServerTest, PageRedirectContentTypeAndFailure)
{
    RecordingPage page;
    m_host.RegisterPage("/Temperature.asp", &page);
    const auto away = http(url("/Temperature.asp?Page=away"));
    EXPECT_EQ(away.status, 302);
    EXPECT_EQ(away.location, "/Temperature.asp?Page=trend");
    EXPECT_EQ(http(url("/Temperature.asp?Page=csv")).contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(http(url("/Temperature.asp?Page=fail")).status, 500);
    EXPECT_EQ(http(url("/stat")).status, 200); // still serving
}

TEST_F(WebServerTest, LinkAnswersItsPathAndUnknownPathsAre404)
{
    RedirectLink link;
    link.link = "/vorlanta_trend?Page=trend";
    link.linktext = "Vorlanta <Trends>";
    link.page_title = "Trends";
    m_host.RegisterLinkEx(&link, "Vorlanta");
    const auto r = http(url("/vorlanta_trend?Page=trend"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<HTML><BODY>link</BODY></HTML>");
    EXPECT_EQ(link.asked, "vorlanta_trend?Page=trend");
    EXPECT_EQ(http(url("/vorlanta_trend?Page=other")).status, 404);
    EXPECT_EQ(http(url("/nothing")).status, 404);
    const QString index = QString::fromUtf8(http(url("/")).body);
    EXPECT_TRUE(index.contains("Vorlanta &lt;Trends&gt;"));
}

TEST_F(WebServerTest, PortInUseIsAnError)
{
    QTemporaryDir other;
    EmbeddedHost second(other.path());
    second.log().setEcho(false);
    second.open();
    EXPECT_THROW(second.startWebServer(m_port), platform::HostError);
}

} // namespace
