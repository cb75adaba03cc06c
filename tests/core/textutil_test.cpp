/*
 * Runs the text, folder, refresh and process-priority helpers on fixed inputs and compares what
 * they return, write to the log or leave on disk. Helpers that take a PluginContext are tested in
 * a fixture that wires the context to a fake host and a clock that stands still; the others are
 * called directly. A helper that fails gives back a fallback value and logs a line, so both are
 * compared. The log grows through a test, so a check that it is empty has to come before any call
 * expected to log.
 */
#include "core/textutil.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/hostlog.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

class TextUtil : public ::testing::Test
{
protected:
    TextUtil()
    {
        // The constructor body runs after the member initialisers, so the host, the context and
        // the time are all built when they are wired together, though they are declared further
        // down.
        wireContext(ctx, host).clock(now);
    }
    // Each line comes back with its source and a bar in front of the text, so the expected strings
    // carry that prefix too.
    QStringList logTexts() const { return hostlog::lines(host); }

    FakeHost host;
    PluginContext ctx;
    QDateTime now{QDate(2026, 6, 1), QTime(12, 0, 0)};
};

struct TextCase
{
    const char *text;
    const char *expected;
};

TEST_F(TextUtil, MakeNumberFindsTheFirstNumber)
{
    // The first literal is split before the F because a hex escape takes in every hex digit that
    // follows it. The result is the matched text, not a converted value: "1,234.5 W" keeps its
    // comma and "-.5" gains no zero. An exponent counts only with digits after it, so "12e3x"
    // gives "12e3" but "Temp 3 e" gives "3". Text without a number gives "0".
    const TextCase cases[] = {
        {"72.5\xb0""F", "72.5"}, {"Temp -3.25 C", "-3.25"}, {"-.5", "-.5"},     {"abc", "0"},
        {"", "0"},              {"-", "0"},                {"x-5y", "-5"},      {"Temp: 21.5 C", "21.5"},
        {"1.2.3", "1.2"},       {"ON", "0"},               {"--5", "-5"},       {"5-", "5"},
        {"a.b", "0"},           {"x.5.", ".5"},            {"12e3x", "12e3"},   {"Temp 3 e", "3"},
        {"1,234.5 W", "1,234.5"}, {"12-5", "12"},          {"-x", "0"},         {"  7  ", "7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakeNumber(ctx, QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TextUtil, MakeNumberWithDecimalComma)
{
    // The decimal character in the settings and the number format are separate inputs. With the
    // comma set here but the default format used, as in the last check, ",5" is not accepted.
    ctx.settings.decimalCharacter = QStringLiteral(",");
    const NumberFormat german{u',', u'.'};
    EXPECT_EQ(MakeNumber(ctx, QStringLiteral("Wert ,5"), german), QStringLiteral(",5"));
    EXPECT_EQ(MakeNumber(ctx, QStringLiteral("Wert -,5 C"), german), QStringLiteral("-,5"));
    EXPECT_EQ(MakeNumber(ctx, QStringLiteral("21,5\xb0"), german), QStringLiteral("21,5"));
    // The system format (US) does not read ",5" as a number.
    EXPECT_EQ(MakeNumber(ctx, QStringLiteral("Wert ,5")), QStringLiteral("0"));
}

TEST_F(TextUtil, MakeNumberOverlongTextLogsAndGivesEmpty)
{
    // 32767 characters is the longest text accepted. One more gives an empty string, not the "0"
    // of a text without a number, and leaves error number 6 in the context.
    EXPECT_EQ(MakeNumber(ctx, QString(32767, u'7')).size(), 32767);
    EXPECT_EQ(MakeNumber(ctx, QString(32768, u'7')), QString());
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Vorlanta |  Make Number: on line 10 Overflow")});
    EXPECT_EQ(ctx.core.gLastErrorNumber, 6);
}

TEST_F(TextUtil, StripHTML)
{
    // A tag runs from a "<" to the next ">", without nesting: "<a <b>>c" loses "<a <b>" and keeps
    // ">c". A "<" with no ">" after it stays as text. The non-breaking space entity goes in either
    // case and with or without its semicolon, while other entities stay.
    const TextCase cases[] = {
        {"<b>12</b>&nbsp;F", "12F"}, {"a < b", "a < b"},      {"<td>5", "5"},
        {"x<i>z<", "xz<"},           {"&NBSP;5&nbsp", "5"},   {"1&amp;2", "1&amp;2"},
        {"<a <b>>c", ">c"},          {" 5 ", " 5 "},          {"a>b", "a>b"},
        {"<<>>", ">"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripHTML(ctx, QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TextUtil, StripHTMLStopsAtAFarTagAndKeepsWhatItStripped)
{
    const QString filler(33000, u'x');
    // Once "<i>" is gone, "<b>" stands behind 33000 characters, past the 32767 limit. The call
    // gives back the text as stripped so far instead of an empty string.
    EXPECT_EQ(StripHTML(ctx, QStringLiteral("<i>") + filler + QStringLiteral("<b>z")),
              filler + QStringLiteral("<b>z"));
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Vorlanta | StripHTML Error: on line 20 Overflow")});
}

TEST(IniBoolean, Table)
{
    // Quotes are dropped wherever they stand, even inside the word, and case does not matter.
    // Spaces are not trimmed, and "-1" is false here although CBool takes it as true.
    const std::pair<const char *, bool> cases[] = {
        {"\"True\"", true}, {"TRUE", true},  {"1", true},  {"\"1\"", true}, {"tr\"ue", true},
        {"yes", false},     {"-1", false},   {"", false},  {" 1", false},   {"true ", false},
        {"0", false},       {"False", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(IniBoolean(QString::fromLatin1(text)), expected) << text;
}

TEST_F(TextUtil, FromHex)
{
    // A character that is no hex digit counts as zero but still takes a place: "1g" is 1 * 16 + 0
    // = 16.
    const std::pair<const char *, qint32> cases[] = {
        {"1F", 31}, {"1g", 16}, {"7FFFFFFF", 2147483647}, {"ff", 255}, {"", 0}, {"0A", 10}, {"zz", 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(FromHex(ctx, QString::fromLatin1(text)), expected) << text;
    EXPECT_TRUE(host.log.empty());

    // The result is a signed 32-bit number. 80000000 is 2147483648, one above the largest, so it
    // overflows, logs a line and gives 0; it does not wrap to a negative number.
    EXPECT_EQ(FromHex(ctx, QStringLiteral("FFFFFFFF")), 0);
    EXPECT_EQ(FromHex(ctx, QStringLiteral("80000000")), 0);
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("Vorlanta | FromHex: FFFFFFFF  on line 20 Overflow"),
                                       QStringLiteral("Vorlanta | FromHex: 80000000  on line 20 Overflow")}));
}

TEST(ByteToHex, Table)
{
    // Values outside 0 to 255 give "00" and are not cut to their low byte, which would make -1
    // "FF".
    const std::pair<qint32, const char *> cases[] = {
        {0, "00"}, {10, "0A"}, {171, "AB"}, {255, "FF"}, {256, "00"}, {-1, "00"},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(ByteToHex(value), QString::fromLatin1(expected)) << value;
}

TEST(HourKey, Table)
{
    // Month and day are padded to two digits but the hour is not. Minutes and seconds are dropped,
    // not rounded, so 14:59:59 belongs to 14:00.
    EXPECT_EQ(HourKey(QDateTime(QDate(2026, 3, 5), QTime(7, 45))), QStringLiteral("2026-03-05 7:00"));
    EXPECT_EQ(HourKey(QDateTime(QDate(2026, 11, 21), QTime(14, 59, 59))), QStringLiteral("2026-11-21 14:00"));
    EXPECT_EQ(HourKey(QDateTime(QDate(2027, 1, 1), QTime(0, 0))), QStringLiteral("2027-01-01 0:00"));
}

TEST(WriteOption, Table)
{
    // The value is the label without its spaces, and the second argument is compared with that
    // value, case included. "Living Room" therefore selects nothing, while "LivingRoom" does.
    EXPECT_EQ(WriteOption(QStringLiteral("Living Room"), QStringLiteral("LivingRoom")),
              QStringLiteral("<option selected value='LivingRoom'>Living Room"));
    EXPECT_EQ(WriteOption(QStringLiteral("Living Room"), QStringLiteral("livingroom")),
              QStringLiteral("<option value='LivingRoom'>Living Room"));
    EXPECT_EQ(WriteOption(QStringLiteral("Living Room"), QStringLiteral("Living Room")),
              QStringLiteral("<option value='LivingRoom'>Living Room"));
    // Text from settings must not break out of the attribute or the element.
    EXPECT_EQ(WriteOption(QStringLiteral("A'b <i>"), QString()),
              QStringLiteral("<option value='A&#39;b&lt;i&gt;'>A&#39;b &lt;i&gt;"));
    // An entity already in the label is kept as it is; escaping its ampersand again would show the
    // entity's letters on the page.
    EXPECT_EQ(WriteOption(QStringLiteral("5 &deg;F"), QString()),
              QStringLiteral("<option value='5&deg;F'>5 &deg;F"));
}

TEST_F(TextUtil, CreateFoldersMakesEveryFolderUpToTheFile)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // The part after the last slash is taken as the file's name and is not created.
    CreateFolders(ctx, root + QStringLiteral("/a/b/c.txt"));
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b")).exists());
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/a/b/c.txt")));
    // Doubled slashes leave empty parts in the path, which are passed over without an error.
    CreateFolders(ctx, root + QStringLiteral("//d//e.txt"));
    EXPECT_TRUE(QDir(root + QStringLiteral("/d")).exists());
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/d/e.txt")));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TextUtil, CreateFoldersIgnoresARelativePath)
{
    QTemporaryDir tmp;
    const QString old = QDir::currentPath();
    // The working directory is moved into an empty folder so that anything made from the relative
    // path would show up there. It belongs to the whole process, so it is put back before the
    // checks and before the folder is removed.
    QDir::setCurrent(tmp.path());
    CreateFolders(ctx, QStringLiteral("relative/sub/file.txt"));
    QDir::setCurrent(old);
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TextUtil, CreateFoldersStopsAtAFolderItCannotMake)
{
    QTemporaryDir tmp;
    // A plain file stands where a folder is needed. The one log line names that path, and nothing
    // is tried or logged for the folder below it.
    QFile blocker(tmp.path() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CreateFolders(ctx, tmp.path() + QStringLiteral("/blocker/x/y.txt"));
    EXPECT_FALSE(QDir(tmp.path() + QStringLiteral("/blocker/x")).exists());
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Vorlanta |  CreateFolders ") + tmp.path()
                                      + QStringLiteral("/blocker on line 30 Path/File access error")});
}

struct RefreshCase
{
    const char *name;
    bool useTemp05;
    bool useDatabase;
    // The interval is kept as text, as in the settings, so that a fraction such as "2.5" goes
    // through the conversion.
    const char *t05Interval;
    qint16 rate;
    int lastRowSecondsAgo;
    qint32 expected;
};

TEST_F(TextUtil, NextRefreshIntervalFollowsTheNextRow)
{
    // The expected seconds are the interval times the rate, less the age of the last row, less 20.
    // Two minutes after a row that is 5 * 60 * 1 - 120 - 20 = 160. A result of 10 is still used,
    // but 300 - 290 - 20 = -10 becomes 60. With both sources on, the board's 10 minutes win: 600 -
    // 60 - 20 = 520.
    const RefreshCase cases[] = {
        {"two minutes after a row", false, true, "10", 1, 120, 160},
        {"too close to the next row", false, true, "10", 1, 290, 60},
        {"exactly ten seconds left", false, true, "10", 1, 270, 10},
        {"row long overdue", false, true, "10", 1, 3600, 60},
        {"every third row", false, true, "10", 3, 0, 880},
        {"board interval wins", true, true, "10", 1, 60, 520},
        {"fractional board interval", true, false, "2.5", 1, 0, 130},
        {"nothing logged", false, false, "10", 1, 0, 60},
    };
    ctx.settings.DataCollectionInterval = QStringLiteral("5");
    for (const auto &c : cases) {
        // Each pass sets every value that differs between the cases, so none is carried over from
        // the case before.
        ctx.settings.UseTemp05 = c.useTemp05;
        ctx.settings.UseDatabase = c.useDatabase;
        ctx.settings.T05SampleInterval = QString::fromLatin1(c.t05Interval);
        ctx.settings.RefreshImageRate = c.rate;
        ctx.database.LastLogTime = now.addSecs(-c.lastRowSecondsAgo);
        EXPECT_EQ(NextRefreshInterval(ctx), c.expected) << c.name;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TextUtil, NextRefreshIntervalLogsABadInterval)
{
    ctx.settings.UseTemp05 = true;
    ctx.settings.T05SampleInterval = QStringLiteral("five");
    ctx.database.LastLogTime = now;
    // An unreadable interval gives 0, not the 60 seconds used when nothing is logged.
    EXPECT_EQ(NextRefreshInterval(ctx), 0);
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Vorlanta | NextRefreshInterval: on line 20 Type mismatch")});
}

TEST(ProcessPriority, RefusesWhatCannotBeSet)
{
    EXPECT_FALSE(SetProcessPriorityClass(qint32(::getpid()), 12345));
    // To the system call, process 0 means the caller itself, so this has to be refused before the
    // call is made.
    EXPECT_FALSE(SetProcessPriorityClass(0, NormalPriorityClass));
    EXPECT_FALSE(SetProcessPriorityClass(0x7ffffff0, NormalPriorityClass));
    // An ordinary user may not lower a nice value again, so success is expected only where the
    // process already runs at 0.
    if (::getpriority(PRIO_PROCESS, 0) == 0) {
        EXPECT_TRUE(SetProcessPriorityClass(qint32(::getpid()), NormalPriorityClass));
    }
    EXPECT_THROW(SetProcessPriority(QVariant(QStringLiteral("high"))), VbError);
}

} // namespace
