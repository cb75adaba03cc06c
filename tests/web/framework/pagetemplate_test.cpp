/*
 * Feeds page scripts to PageTemplateEngine and checks what their procedures render, which calls
 * fail and which scripts are refused. AddCode takes the script text first, then Run calls a
 * procedure by name with its arguments. Both report trouble by throwing VbError, and a refused
 * text leaves none of its procedures behind.
 */
#include "core/vbconvert.h"
#include "web/framework/pagetemplate.h"

#include <gtest/gtest.h>

namespace {

const char *const kPage = R"(' leftovers of the page outside procedures are never run
<link rel="stylesheet" href="x.css">
Dim fsg
Class FastString
  Sub Add(t)
    CreateObject("WScript.Shell").Run "rm -rf /"
  End Sub
End Class
Function CustomHeader(args)
  Dim x
  fsg.Reset
  fsg.Add "<h1>" & args(0) & "</h1>"   ' the title
  fsg.Add("<p class=""t"">" & (args(1) & "!") & "</p>" & vbCrLf)
  CustomHeader = fsg.value
End Function
Public Function FormatCell(text, ByVal cls, colspan, align)
  FormatCell = "<td class='" & cls & "' colspan='" & colspan & "' align='" & align & "'>" & text & "</td>"
End Function
Function startheaderasp()
  startheaderasp = True
End Function
Sub SecurityCheck
  Set s = Request
End Sub
)";

TEST(PageTemplate, ProceduresRenderTheirTemplates)
{
    PageTemplateEngine engine;
    engine.AddCode(QString::fromLatin1(kPage));
    // The inner list is wrapped in a QVariant so that it counts as one argument: args(0) is
    // "Trends" and args(1) the number 5, which & joins as "5!". The lower-case name still finds
    // CustomHeader.
    EXPECT_EQ(engine.Run(QStringLiteral("customheader"), QVariantList{QVariant(QVariantList{QStringLiteral("Trends"), 5})}).toString(),
              QStringLiteral("<h1>Trends</h1><p class=\"t\">5!</p>\r\n"));
    // The null QString for align renders as empty text, and the number 2 as "2".
    EXPECT_EQ(engine.Run(QStringLiteral("FormatCell"), {QStringLiteral("<b>1</b>"), QStringLiteral("c"), 2, QString()})
                  .toString(),
              QStringLiteral("<td class='c' colspan='2' align=''><b>1</b></td>"));
    EXPECT_EQ(engine.Run(QStringLiteral("startheaderasp")).toString(), QStringLiteral("True"));
    EXPECT_FALSE(engine.Run(QStringLiteral("SecurityCheck")).isValid());
    EXPECT_FALSE(engine.HasProcedure(QStringLiteral("Add"))); // class bodies are skipped
}

TEST(PageTemplate, RunErrors)
{
    PageTemplateEngine engine;
    engine.AddCode(QString::fromLatin1(kPage));
    EXPECT_THROW(engine.Run(QStringLiteral("CustomFooter")), VbError);
    EXPECT_THROW(engine.Run(QStringLiteral("FormatCell"), {QStringLiteral("x")}), VbError);
    // The list has one entry, so reading args(1) goes past its end.
    EXPECT_THROW(engine.Run(QStringLiteral("CustomHeader"), QVariantList{QVariant(QVariantList{QStringLiteral("only title")})}), VbError);
}

TEST(PageTemplate, CodeBeyondTemplatesIsRefusedWhole)
{
    // The first text has a valid A before the bad B, so finding A afterwards would show a
    // half-added script. The last one repeats a name in another case.
    const char *const refused[] = {
        "Function A()\n  A = \"ok\"\nEnd Function\nSub B()\n  If x Then fsg.Add \"y\"\nEnd Sub\n",
        "Sub B()\n  CreateObject(\"WScript.Shell\").Run \"calc\"\nEnd Sub\n",
        "Sub B(p)\n  fsg.Add q\nEnd Sub\n",
        "Sub B()\n  fsg.Add \"unterminated\nEnd Sub\n",
        "Sub B()\n  fsg.Add \"x\"\n",
        "Function B()\nEnd Sub\n",
        "Sub B()\nEnd Sub\nSub b()\nEnd Sub\n",
    };
    for (const char *code : refused) {
        PageTemplateEngine engine;
        EXPECT_THROW(engine.AddCode(QString::fromLatin1(code)), VbError) << code;
        EXPECT_FALSE(engine.HasProcedure(QStringLiteral("A"))) << code;
        EXPECT_FALSE(engine.HasProcedure(QStringLiteral("B"))) << code;
    }
    PageTemplateEngine engine;
    engine.AddCode(QStringLiteral("Sub B()\nEnd Sub\n"));
    // Names must also be unique across calls: B came with the first text, and C, though valid and
    // placed earlier, is dropped with it.
    EXPECT_THROW(engine.AddCode(QStringLiteral("Sub C()\nEnd Sub\nSub B()\nEnd Sub\n")), VbError);
    EXPECT_FALSE(engine.HasProcedure(QStringLiteral("C")));
}

} // namespace
