/*
 * Tests the pieces that put host files and database menus into a page. FileContents returns a
 * file's text or the marker "No File"; LinkFile picks a links file by security settings and client
 * and returns its text; ssmItems fills a script template with menu entries and preferences. The
 * fixtures write the files and rows first and then compare the complete result. An empty string, a
 * single blank and the marker are three different answers of ssmItems, and the tests keep them
 * apart.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/linkfiles.h"

namespace {

struct FileCase
{
    const char *name;
    QByteArray bytes; // empty with `create` false: no file
    bool create;
    QString expected;
};

class FileContentsTest : public NativePageTest, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P(FileContentsTest, MissingEmptyAndBlankFilesGiveTheMarker)
{
    const FileCase &c = GetParam();
    if (c.create)
        writeFile(QStringLiteral("html/f.htm"), c.bytes);
    EXPECT_EQ(FileContents(ctx, dir.path() + QStringLiteral("/html/f.htm")), c.expected);
    // A missing file is an ordinary answer here and must not leave a line in the log.
    EXPECT_TRUE(host.log.empty());
}

const QByteArray kLarge(40000, 'x');
// Only blanks count as nothing: four of them give the marker, a lone line break is returned. In
// the latin1 case the byte E9 is read as é and the trailing blank stays, so content is not
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    Files, FileContentsTest,
    ::testing::Values(FileCase{"missing", {}, false, "No File"}, FileCase{"empty", {}, true, "No File"},
                      FileCase{"blanks", "    ", true, "No File"}, FileCase{"linebreak", "\r\n", true, "\r\n"},
                      FileCase{"latin1", "caf\xe9 ", true, QStringLiteral("caf\u00e9 ")},
                      // A file beyond 32 KiB is read whole, not refused.
                      FileCase{"large", kLarge, true, QString::fromLatin1(kLarge)}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture, so GetParam() must not be called in it.
TEST_F(FileContentsTest, HostFilesAreFoundRegardlessOfCaseAndNeverOutsideTheHostFolder)
{
    writeFile(QStringLiteral("HTML/Links.htm"), "links");
    EXPECT_EQ(FileContents(ctx, HostFilePath(ctx, QStringLiteral("html/links.htm"))), u"links");
    // A climb with "..", an empty path part and a climb written with backslashes: each is refused
    // with an exception before any file is read.
    for (const char *bad : {"html/../../etc/passwd", "html//x", "html/a\\..\\b"})
        EXPECT_THROW(HostFilePath(ctx, QLatin1String(bad)), VbError) << bad;
}

struct LinkCase
{
    const char *name;
    const char *usesecurity;
    const char *ext;
    qint16 level;
    bool touch;
    QStringList files;    // present below html/, each holding its own name
    const char *expected; // the file chosen
    qint16 levelAfter;
};

class LinkFileTest : public NativePageTest, public ::testing::WithParamInterface<LinkCase>
{
};

// LinkFile returns the text, not the name; as each file contains its own name, the text tells
// which one was chosen. The call may also change gSecurityLevel, so the level is checked
// afterwards.
TEST_P(LinkFileTest, TheLinksFileFollowsTheLevelAndTheClient)
{
    const LinkCase &c = GetParam();
    for (const QString &f : c.files)
        writeFile(QStringLiteral("html/") + f, f.toLatin1());
    ctx.web.native.usesecurity = QLatin1String(c.usesecurity);
    ctx.web.native.linkfileext = QLatin1String(c.ext);
    ctx.web.native.gSecurityLevel = c.level;
    ctx.web.gTouchscreenClient = c.touch;
    EXPECT_EQ(LinkFile(ctx), QLatin1String(c.expected));
    EXPECT_EQ(ctx.web.native.gSecurityLevel, c.levelAfter);
}

const QStringList kAll = {"links.htm", "links_touchscreen.htm", "links.asp", "links1.asp", "links3.asp", "links9.asp",
                          "links10.asp", "links1_touchscreen.asp"};
// BASIC or an empty extension ignores the level and takes links.htm. Otherwise the number is the
// level less one: 4 gives links3.asp, 2 gives links1, and 0 gives links.asp without a number. In
// the "capitals" case the level is raised from 2 to 10 and used unreduced; links9.asp is present
// so that a wrong subtraction would show.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkFileTest,
    ::testing::Values(LinkCase{"basic", "BASIC", "asp", 4, false, kAll, "links.htm", 4},
                      LinkCase{"basictouch", "BASIC", "asp", 4, true, kAll, "links_touchscreen.htm", 4},
                      LinkCase{"noext", "Enhanced", "", 4, false, kAll, "links.htm", 4},
                      LinkCase{"level4", "Enhanced", "asp", 4, false, kAll, "links3.asp", 4},
                      LinkCase{"level0", "Enhanced", "asp", 0, false, kAll, "links.asp", 0},
                      LinkCase{"capitals", "ENHANCED", "asp", 2, false, kAll, "links10.asp", 10},
                      LinkCase{"touch", "Enhanced", "asp", 2, true, kAll, "links1_touchscreen.asp", 2},
                      LinkCase{"none", "Enhanced", "asp", 2, false, {}, "No File", 2}),
    [](const auto &info) { return std::string(info.param.name); });

// Two users are set up on purpose: the entries shown are those of jane, whose MenuUsers row holds
// an address, while the preferences are looked up for bob, the name in gUserName.
class SlideInMenuTest : public NativePageTest
{
protected:
    void SetUp() override
    {
        NativePageTest::SetUp();
        menuDb().exec(QStringLiteral("INSERT INTO MenuUsers VALUES ('jane', 5, '10.0.0.9', NULL)"));
        menuDb().exec(QStringLiteral("INSERT INTO Menus VALUES (1, 'Status', '/stat', 0, 1, 0, NULL, 1)"));
        writeFile(QStringLiteral("html/includes/ssmitems.txt"),
                  "<script>\r\n(******REPLACE_SSMPREFS******)\r\n(******REPLACE_SSMITEMS******)</script>");
        ctx.web.native.gUserName = QStringLiteral("bob");
    }
    // The values are, in order, the Menus row, a title, a link, the heading flag, the active flag,
    // the user and the position.
    void entry(const QString &values)
    {
        menuDb().exec(QStringLiteral("INSERT INTO MenuPOP VALUES (") + values + u')');
    }
};

// With the template removed, a blank instead of "No File" shows that the entries are looked up
// before the template is read.
TEST_F(SlideInMenuTest, AUserWithoutEntriesGetsABlankAndNoTemplate)
{
    QFile::remove(dir.path() + QStringLiteral("/html/includes/ssmitems.txt"));
    EXPECT_EQ(ssmItems(ctx), u" ");
}

// Two of the four rows remain, sorted by position: Heading at 1, then Status at 2, numbered from 0
// in the script. Status takes its title and link from the Menus row, not 'ignored' and '/x', and
// the heading is written without its link.
TEST_F(SlideInMenuTest, EntriesOfTheAddressesUserWithDefaultPreferences)
{
    entry(QStringLiteral("1, 'ignored', '/x', 0, 1, 'jane', 2"));
    entry(QStringLiteral("7, 'Heading', '/y', 1, 1, 'jane', 1")); // no Menus row
    entry(QStringLiteral("1, 'hidden', '/z', 0, 0, 'jane', 3"));  // inactive
    entry(QStringLiteral("1, 'other', '/z', 0, 1, 'bob', 3"));    // another user's
    EXPECT_EQ(ssmItems(ctx),
              QStringLiteral("<script>\r\nYOffset=100;\r\nXOffset=0;\r\nstaticYOffset=30;\r\nslideSpeed=0;\r\n"
                             "waitTime=1500;\r\nmenuIsStatic=\"yes\";\r\nmenuWidth=150;\r\nmenuCols=2;\r\n"
                             "barLink=\"/forums/\";\r\nbarWidth=20;\r\nbarText=\"Host Forums\";\r\nlinkTarget=\"_top\";\r\n"
                             "linkBGColor=\"white\";\r\nlinkOverBGColor=\"#FFFF99\";\r\n\r\n"
                             "ssmItems[0]=[\"Heading\",\"\",\"\"]\r\nssmItems[1]=[\"Status\",\"/stat\",\"\"]\r\n</script>"));
}

// The row's numbers replace the defaults, and -1 turns menuIsStatic into "no". barLink keeps its
// two blanks, while barText and linkTarget still show their defaults. The colour and target lines
// also come in another order than without a row, which the exact comparison fixes.
TEST_F(SlideInMenuTest, ThePreferenceRowOfTheNamedUser)
{
    entry(QStringLiteral("1, '', '', 0, 1, 'jane', 1"));
    menuDb().exec(QStringLiteral("INSERT INTO MenuPOPPref VALUES ('bob', 1, 2, 3, 4, 5, -1, 6, '  ', NULL, 7, '   ', "
                                 "'navy', NULL)"));
    EXPECT_EQ(ssmItems(ctx),
              QStringLiteral("<script>\r\nYOffset=1;\r\nXOffset=2;\r\nstaticYOffset=3;\r\nslideSpeed=4;\r\nwaitTime=5;\r\n"
                             "menuIsStatic=\"no\";\r\nmenuWidth=6;\r\nmenuCols=2;\r\nbarLink=\"  \";\r\nbarWidth=7;\r\n"
                             "barText=\"Host Forums\";\r\nlinkOverBGColor=\"#FFFF99\";\r\nlinkBGColor=\"navy\";\r\n"
                             "linkTarget=\"_top\";\r\nssmItems[0]=[\"Status\",\"/stat\",\"\"]\r\n</script>"));
}

// Inside a script string the quote gets a backslash and each < is written as \x3C, so the browser
// finds no closing script tag in the title.
TEST_F(SlideInMenuTest, MenuTextsCannotLeaveTheirScriptStrings)
{
    menuDb().exec(QStringLiteral("INSERT INTO Menus VALUES (2, 'a\"];</script><script>x', '/q', 0, 1, 0, NULL, 1)"));
    entry(QStringLiteral("2, '', '', 0, 1, 'jane', 1"));
    EXPECT_TRUE(ssmItems(ctx).contains(QStringLiteral("ssmItems[0]=[\"a\\\"];\\x3C/script>\\x3Cscript>x\",\"/q\",\"\"]")));
}

// This preference row fills in only xoffset; the other numbers are NULL, so the whole menu is
// dropped with a log line instead of falling back to defaults. A dbpath of NA gives the same empty
// result, which differs from the blank for a user without entries.
TEST_F(SlideInMenuTest, AMissingNumberOrDatabaseMeansNoMenu)
{
    entry(QStringLiteral("1, '', '', 0, 1, 'jane', 1"));
    menuDb().exec(QStringLiteral("INSERT INTO MenuPOPPref (UserID, xoffset) VALUES ('bob', 2)"));
    EXPECT_EQ(ssmItems(ctx), QString());
    EXPECT_TRUE(host.logged(QStringLiteral("ssmItems:")));
    ctx.web.native.dbpath = QStringLiteral("NA");
    EXPECT_EQ(ssmItems(ctx), QString());
}

TEST_F(SlideInMenuTest, AMissingTemplateGivesTheMarker)
{
    // The entry is needed: without one the blank would be returned before the template is looked
    // for.
    entry(QStringLiteral("1, '', '', 0, 1, 'jane', 1"));
    QFile::remove(dir.path() + QStringLiteral("/html/includes/ssmitems.txt"));
    EXPECT_EQ(ssmItems(ctx), u"No File");
}

} // namespace
