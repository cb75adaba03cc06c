/*
 * Tests how script pages with include directives become a running template engine. The first tests
 * cover the text steps alone: converting page text, resolving an include's path and cutting out
 * the directives. The fixture then writes pages below a temporary folder and sends requests
 * through TemperaturePage, which builds the engine in ctx.web. As the context lives through a
 * whole test, a second request shows what is kept from the first.
 */
#include "core/plugincontext.h"
#include "pagefakes.h"
#include "support/fakehost.h"
#include "support/hostlog.h"
#include "web/framework/includepages.h"
#include "web/framework/pageframe.h"
#include "web/framework/pagetemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The script marks disappear, and response.write in any spelling of case becomes fsg.Add. The
// opening <!-- turns into an apostrophe, which starts a comment in VBScript, so the --> that stays
// behind is part of that comment.
TEST(IncludePageText, Conversion)
{
    EXPECT_EQ(ConvertAspPage(QStringLiteral("<%=x%> <!-- c --> RESPONSE.write \"a\" response.Write")),
              QStringLiteral("=x ' c --> fsg.Add \"a\" fsg.Add"));
}

// Backslashes become slashes, and a single leading one makes no difference: the path still starts
// at the given folder below the host's. A drive letter or a double backslash marks a full path,
// and then the host's folder is not put in front.
TEST(IncludePageText, Paths)
{
    const QString app = QStringLiteral("/srv/host");
    EXPECT_EQ(IncludeFilePath(app, QStringLiteral("HTML"), QStringLiteral("includes\\header.asp")),
              QStringLiteral("/srv/host/HTML/includes/header.asp"));
    EXPECT_EQ(IncludeFilePath(app, QStringLiteral("HTML"), QStringLiteral("\\includes\\header.asp")),
              QStringLiteral("/srv/host/HTML/includes/header.asp"));
    EXPECT_EQ(IncludeFilePath(app, QStringLiteral("Scripts"), QStringLiteral("\\lib.txt")),
              QStringLiteral("/srv/host/Scripts/lib.txt"));
    EXPECT_EQ(IncludeFilePath(app, QStringLiteral("HTML"), QStringLiteral("C:\\x\\y.asp")), QStringLiteral("C:/x/y.asp"));
    EXPECT_EQ(IncludeFilePath(app, QStringLiteral("HTML"), QStringLiteral("\\\\server\\share\\y.asp")),
              QStringLiteral("//server/share/y.asp"));
}

// A directive is cut from #include to its closing quote, so the comment marks around it remain.
// With true the name has its slashes turned, " dir/one.asp " arriving as dir\one.asp without the
// outer blanks; with false a/b stays as written. The last text has a single quote mark and so no
// complete name: it is left alone and nothing is loaded.
TEST(IncludePageText, DirectivesAreCutInOrderAndBrokenOnesStay)
{
    QStringList loaded;
    // Only records the names, so the expected texts show the cuts without any loaded content.
    const auto load = [&](const QString &n) { loaded << n; };
    EXPECT_EQ(ExpandIncludes(QStringLiteral("a' #INCLUDE file=\" dir/one.asp \" -->b#include virtual=\"two\"c"), true, load),
              QStringLiteral("a'  -->bc"));
    EXPECT_EQ(loaded, QStringList({QStringLiteral("dir\\one.asp"), QStringLiteral("two")}));
    loaded.clear();
    EXPECT_EQ(ExpandIncludes(QStringLiteral("x #include \"a/b\""), false, load), QStringLiteral("x "));
    EXPECT_EQ(loaded, QStringList({QStringLiteral("a/b")}));
    loaded.clear();
    EXPECT_EQ(ExpandIncludes(QStringLiteral("#include \"open #include"), true, load),
              QStringLiteral("#include \"open #include"));
    EXPECT_TRUE(loaded.isEmpty());
}

class IncludePagesTest : public ::testing::Test
{
protected:
    IncludePagesTest()
    {
        host.appPath = root.path();
        ctx.hs = &host;
        ctx.settings.CompatibilityMode = 1;
    }
    // ASSERT_TRUE needs a function returning void and leaves only this one, so the test itself
    // runs on after a failed open.
    void write(const QString &relative, const QString &text)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // The pages are linked to try the include rules: header.asp lies in includes but its
    // "menu.asp" is found in HTML, "../Scripts/lib.txt" climbs out of HTML, and menu.asp includes
    // itself, which must not loop. menu_functions.asp has an If without its End If, so that one
    // page cannot be compiled.
    void writeHostPages()
    {
        write(QStringLiteral("HTML/includes/style.asp"), QStringLiteral("<style>body{}</style>\n"));
        write(QStringLiteral("HTML/includes/misc_functions.asp"),
              QStringLiteral("<%\nSub startmiscfunctionsasp()\nEnd Sub\nSub SecurityCheck()\nEnd Sub\n%>\n"
                             "<!-- #include file=\"../Scripts/lib.txt\" -->\n"));
        write(QStringLiteral("Scripts/lib.txt"), QStringLiteral("Function LibText()\n LibText = \"lib\"\nEnd Function\n"));
        write(QStringLiteral("HTML/includes/header.asp"),
              QStringLiteral("<!--#include file=\"menu.asp\"-->\n<%\nFunction startheaderasp()\n startheaderasp = \"0\"\n"
                             "End Function\nFunction CustomHeader(a)\n Response.Write \"<h1>\" & a(0) & \"</h1>\"\n"
                             " CustomHeader = fsg.value\nEnd Function\n%>\n"));
        write(QStringLiteral("HTML/menu.asp"), QStringLiteral("<%\nFunction MenuText()\n MenuText = \"menu\"\nEnd Function\n"
                                                              "%><!-- #include file=\"menu.asp\" -->\n"));
        write(QStringLiteral("HTML/includes/menu_functions.asp"),
              QStringLiteral("<%\nFunction CustomFooter()\n If broken Then\nEnd Function\n%>\n"));
    }
    // Request and response are new for each call; what lasts between calls is in ctx and host.
    QString request()
    {
        FakeRequest rq;
        FakeResponse rs;
        rq.q(QStringLiteral("Page"), QStringLiteral("sensor"));
        return TemperaturePage(ctx, rq, rs);
    }

    // Members are destroyed in reverse order: the context goes before the host it points to, and
    // the folder is removed last.
    QTemporaryDir root;
    FakeHost host;
    PluginContext ctx;
};

TEST_F(IncludePagesTest, FirstRequestBuildsTheEngineOnceWithIncludesFirst)
{
    writeHostPages();
    EXPECT_FALSE(request().isEmpty());
    ASSERT_TRUE(ctx.web.PageScriptBuilt);
    PageTemplateEngine &engine = *ctx.web.PageScript;
    // LibText and MenuText come from included files, so finding them in the engine shows that the
    // directives were followed.
    EXPECT_EQ(engine.Run(QStringLiteral("LibText")).toString(), QStringLiteral("lib"));
    EXPECT_EQ(engine.Run(QStringLiteral("MenuText")).toString(), QStringLiteral("menu"));
    // The outer list holds the arguments and the inner one is the array passed as `a`, so a(0) is
    // "T".
    EXPECT_EQ(engine.Run(QStringLiteral("CustomHeader"), QVariantList{QVariant(QVariantList{QStringLiteral("T")})}).toString(),
              QStringLiteral("<h1>T</h1>"));
    EXPECT_FALSE(ctx.web.gTouchscreenClient);
    // The broken footer page is dropped alone and logged with its reason.
    EXPECT_FALSE(engine.HasProcedure(QStringLiteral("CustomFooter")));
    EXPECT_TRUE(host.logged(QStringLiteral("AccumulateHTMLReferences:")));
    EXPECT_TRUE(host.logged(QStringLiteral("If broken Then")));

    // Later requests reuse the engine: a changed page is not read again.
    write(QStringLiteral("Scripts/lib.txt"), QStringLiteral("Function LibText()\n LibText = \"new\"\nEnd Function\n"));
    EXPECT_FALSE(request().isEmpty());
    EXPECT_EQ(ctx.web.PageScript->Run(QStringLiteral("LibText")).toString(), QStringLiteral("lib"));
}

// With no files written the engine still counts as built, but the request comes back empty and the
// log names startmiscfunctionsasp, a procedure that misc_functions.asp would have defined.
TEST_F(IncludePagesTest, MissingPagesFailTheRequestNotThePlugin)
{
    EXPECT_EQ(request(), QString());
    EXPECT_TRUE(ctx.web.PageScriptBuilt);
    EXPECT_TRUE(host.logged(QStringLiteral(" TemperaturePage:")));
    EXPECT_TRUE(host.logged(QStringLiteral("startmiscfunctionsasp")));
}

// The pages are in place, so the timeout "soon", which is no number, is what fails. The engine is
// never marked as built, so each request tries again: two requests leave two HTMLInit: lines in
// the log.
TEST_F(IncludePagesTest, BadScriptTimeoutKeepsTryingAndFailing)
{
    writeHostPages();
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("ScriptTimeout"),
                QStringLiteral("soon"));
    EXPECT_EQ(request(), QString());
    EXPECT_EQ(request(), QString());
    EXPECT_FALSE(ctx.web.PageScriptBuilt);
    EXPECT_EQ(hostlog::startingWith(host, QStringLiteral("HTMLInit:")), 2);
}

} // namespace
