#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/inistore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using host::IniStore;
using hosttest::readFile;
using hosttest::runUntil;
using hosttest::writeFile;

namespace {

class IniStoreTest : public ::testing::Test
{
protected:
    QString path(const QString &name = QStringLiteral("Vorlanta.ini")) const { return m_dir.filePath(name); }
    void put(const QByteArray &bytes) { writeFile(path(), bytes); }
    QByteArray bytes() const { return readFile(path()); }

    QTemporaryDir m_dir;
    QStringList m_logged;
    IniStore m_ini{m_dir.path(), [this](const QString &t) { m_logged << t; }};
};

struct ReadCase
{
    const char *name;
    QByteArray file;
    const char *section;
    const char *key;
    QString expected;
};

class IniReadTest : public IniStoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTest, ReadsValueAsTheClassicReaderDoes)
{
    put(GetParam().file);
    EXPECT_EQ(m_ini.value(QString::fromUtf8(GetParam().section), QString::fromUtf8(GetParam().key),
                          QStringLiteral("<default>"), QStringLiteral("Vorlanta.ini")),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"MixedCaseNames", "[Temperature]\nHigh_Wind=35\n", "TEMPERATURE", "high_wind", "35"},
        ReadCase{"FirstDuplicateKeyWins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
        ReadCase{"FirstDuplicateSectionWins", "[S]\nk=first\n[s]\nk=second\n", "S", "k", "first"},
        ReadCase{"QuotesAndCommasKept", "[S]\nk=\"T1,0,1\"\n", "S", "k", "\"T1,0,1\""},
        ReadCase{"EqualsInValueKept", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"BlanksAroundDropped", "[ S ]\n  k  =  v w  \n", "S", "k", "v w"},
        ReadCase{"BracketKeyIsPlainKey", "[Database]\n\\[12=\"x,0,1\"\nR5=\"y\"\n", "Database", "\\[12", "\"x,0,1\""},
        ReadCase{"KeyAfterBracketKeyStillInSection", "[Database]\n\\[12=\"x\"\nR5=\"y\"\n", "Database", "R5", "\"y\""},
        ReadCase{"CrlfFile", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        ReadCase{"LfFile", "[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"NoFinalLineEnd", "[S]\nk=v", "S", "k", "v"},
        ReadCase{"Latin1DegreeSign", "[S]\nunit=\xB0" "F\n", "S", "unit", QString::fromUtf8("\xC2\xB0" "F")},
        ReadCase{"Utf8DegreeSign", "[S]\nunit=\xC2\xB0" "F\n", "S", "unit", QString::fromUtf8("\xC2\xB0" "F")},
        ReadCase{"Utf8WithBom", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"EmptyValueIsNotDefault", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"CommentIsNoKey", "[S]\n;k=x\n", "S", "k", "<default>"},
        ReadCase{"KeyOfOtherSection", "[A]\nk=a\n[B]\nj=b\n", "B", "k", "<default>"},
        ReadCase{"MissingSection", "[A]\nk=a\n", "B", "k", "<default>"},
        ReadCase{"LinesBeforeFirstSection", "k=x\n[A]\nj=a\n", "A", "k", "<default>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniStoreTest, MissingFileGivesDefaults)
{
    EXPECT_EQ(m_ini.value("S", "k", "d", "none.ini"), "d");
    EXPECT_EQ(m_ini.section("S", "none.ini"), "");
}

TEST_F(IniStoreTest, SectionEntriesInFileOrderJoinedByNul)
{
    put("[Group]\r\nZeta=1\r\n; note\r\nalpha = \"2\"\r\n\r\nMid=x=y\r\n[Other]\r\nq=1\r\n");
    const QString expected = QStringLiteral("Zeta=1") + QChar(0) + QStringLiteral("alpha=\"2\"") + QChar(0)
        + QStringLiteral("Mid=x=y");
    EXPECT_EQ(m_ini.section("GROUP", "Vorlanta.ini"), expected);
}

TEST_F(IniStoreTest, FileNameMatchesRegardlessOfCase)
{
    put("[S]\nk=v\n");
    EXPECT_EQ(m_ini.value("S", "k", "", "VORLANTA.INI"), "v");
    m_ini.setValue("S", "k", "w", "vorlanta.ini");
    EXPECT_EQ(bytes(), "[S]\nk=w\n");
    EXPECT_FALSE(QFile::exists(path("vorlanta.ini")));
}

TEST_F(IniStoreTest, EmptyFileNameIsTheHostSettingsFile)
{
    writeFile(path("settings.ini"), "[settings]\nLatitude=52.1\n");
    EXPECT_EQ(m_ini.value("Settings", "latitude", "", ""), "52.1");
}

// Edits by others are seen once the kernel's notice of them has reached the
// event loop, which the running service always runs: the test waits for it.
TEST_F(IniStoreTest, SeesChangesMadeByOthers)
{
    put("[S]\nk=1\n");
    EXPECT_EQ(m_ini.value("S", "k", "", "Vorlanta.ini"), "1");
    put("[S]\nk=22\n");
    EXPECT_TRUE(runUntil([&] { return m_ini.value("S", "k", "", "Vorlanta.ini") == "22"; }))
        << m_ini.value("S", "k", "", "Vorlanta.ini").toStdString();
}

// How others change the folder: in place, by a rename over the file (as
// editors save), by removing or creating it, by creating it in another
// letter case, or by making the whole folder again. Each is seen, and so is an edit in place after it (the file
// may be a new one to the kernel by then).
struct OutsideEdit
{
    const char *name;
    QByteArray before; // empty: no file
    std::function<void(const QString &folder)> edit;
    QString expected;
};

void PrintTo(const OutsideEdit &e, std::ostream *os)
{
    *os << e.name;
}

class OutsideEditTest : public IniStoreTest, public ::testing::WithParamInterface<OutsideEdit> {};

TEST_P(OutsideEditTest, IsSeenAndSoIsTheNextOne)
{
    const OutsideEdit &c = GetParam();
    if (!c.before.isEmpty())
        put(c.before);
    const auto read = [this] { return m_ini.value("S", "k", "none", "Vorlanta.ini"); };
    EXPECT_EQ(read(), c.before.isEmpty() ? QStringLiteral("none") : QStringLiteral("1"));
    c.edit(m_dir.path());
    EXPECT_TRUE(runUntil([&] { return read() == c.expected; })) << read().toStdString();
    const QString where = QFile::exists(path()) || !QFile::exists(path("VORLANTA.INI")) ? path() : path("VORLANTA.INI");
    writeFile(where, "[S]\nk=3\n");
    EXPECT_TRUE(runUntil([&] { return read() == "3"; })) << read().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideEditTest,
    ::testing::Values(
        OutsideEdit{"WrittenInPlace", "[S]\nk=1\n",
                    [](const QString &d) { writeFile(d + "/Vorlanta.ini", "[S]\nk=2\n"); }, "2"},
        OutsideEdit{"ReplacedByARename", "[S]\nk=1\n",
                    [](const QString &d) {
                        writeFile(d + "/Vorlanta.ini.new", "[S]\nk=2\n");
                        ASSERT_EQ(std::rename(QFile::encodeName(d + "/Vorlanta.ini.new").constData(),
                                              QFile::encodeName(d + "/Vorlanta.ini").constData()),
                                  0);
                    },
                    "2"},
        OutsideEdit{"Removed", "[S]\nk=1\n", [](const QString &d) { QFile::remove(d + "/Vorlanta.ini"); }, "none"},
        OutsideEdit{"CreatedAfterItWasMissing", "",
                    [](const QString &d) { writeFile(d + "/Vorlanta.ini", "[S]\nk=2\n"); }, "2"},
        OutsideEdit{"CreatedInAnotherCase", "",
                    [](const QString &d) { writeFile(d + "/VORLANTA.INI", "[S]\nk=2\n"); }, "2"},
        OutsideEdit{"FolderMadeAgain", "[S]\nk=1\n",
                    [](const QString &d) {
                        ASSERT_TRUE(QDir(d).removeRecursively());
                        ASSERT_TRUE(QDir().mkpath(d));
                        writeFile(d + "/Vorlanta.ini", "[S]\nk=2\n");
                    },
                    "2"}),
    [](const auto &info) { return std::string(info.param.name); });

// A writer that puts its fields into entries someone may have edited reads
// the section as the disk holds it this moment, before the event loop has
// brought the edit's notice, with our changes still held on top.
TEST_F(IniStoreTest, SectionNowSeesAnEditWhoseNoticeHasNotCome)
{
    put("[S]\nk=1\n");
    EXPECT_EQ(m_ini.section("S", "Vorlanta.ini"), QStringLiteral("k=1"));
    m_ini.holdWrites();
    m_ini.setValue("S", "j", "9", "Vorlanta.ini");
    writeFile(path("Vorlanta.ini.new"), "[S]\nk=2\n");
    ASSERT_EQ(std::rename(QFile::encodeName(path("Vorlanta.ini.new")).constData(), QFile::encodeName(path()).constData()), 0);
    EXPECT_EQ(m_ini.sectionNow("S", "Vorlanta.ini"), QStringLiteral("k=2") + QChar(0) + QStringLiteral("j=9"));
    EXPECT_TRUE(m_ini.releaseWrites());
    EXPECT_EQ(bytes(), "[S]\nk=2\nj=9\n");
}

// Our own writes reach us as notices too: reading the file back after one
// takes nothing from it and reports its odd lines no second time.
TEST_F(IniStoreTest, OwnWriteIsNotTakenForAnEdit)
{
    put("[S]\nk=1\nstray line\n");
    const auto strays = [this] { return m_logged.filter(QStringLiteral("cannot be read: stray line")).size(); };
    EXPECT_EQ(m_ini.value("S", "k", "", "Vorlanta.ini"), "1");
    ASSERT_EQ(strays(), 1);
    m_ini.setValue("S", "k", "2", "Vorlanta.ini");
    // The notices come in order: once a later edit of another file is seen,
    // those of our write have come as well.
    EXPECT_EQ(m_ini.value("S", "k", "none", "other.ini"), "none");
    writeFile(path("other.ini"), "[S]\nk=9\n");
    EXPECT_TRUE(runUntil([&] { return m_ini.value("S", "k", "", "other.ini") == "9"; }));
    EXPECT_EQ(m_ini.value("S", "k", "", "Vorlanta.ini"), "2");
    EXPECT_EQ(strays(), 1) << m_logged.join('\n').toStdString();
    EXPECT_EQ(bytes(), "[S]\nk=2\nstray line\n");
}

struct WriteCase
{
    const char *name;
    QByteArray before;
    const char *section;
    const char *key;
    QString value;
    QByteArray after;
};

class IniWriteTest : public IniStoreTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyItsLine)
{
    if (!GetParam().before.isNull())
        put(GetParam().before);
    m_ini.setValue(QString::fromUtf8(GetParam().section), QString::fromUtf8(GetParam().key), GetParam().value,
                   QStringLiteral("Vorlanta.ini"));
    EXPECT_EQ(bytes(), GetParam().after);
    EXPECT_EQ(m_ini.value(QString::fromUtf8(GetParam().section), QString::fromUtf8(GetParam().key), "<d>", "Vorlanta.ini"),
              GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"ReplaceKeepsCrlfAndOtherLines", "[A]\r\nx=1\r\n; note\r\n[B]\r\nY=2\r\n", "b", "y", "3",
                  "[A]\r\nx=1\r\n; note\r\n[B]\r\nY=3\r\n"},
        WriteCase{"ReplaceFirstOfDuplicates", "[S]\nk=1\nk=2\n", "S", "K", "9", "[S]\nk=9\nk=2\n"},
        WriteCase{"NewKeyBeforeBlankLine", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "5", "[A]\nx=1\nz=5\n\n[B]\ny=2\n"},
        WriteCase{"NewSectionAtEnd", "[A]\nx=1\n", "C", "k", "v", "[A]\nx=1\n[C]\nk=v\n"},
        WriteCase{"NewSectionAfterLastLineWithoutEnd", "[A]\nx=1", "C", "k", "v", "[A]\nx=1\n[C]\nk=v\n"},
        WriteCase{"NewFile", QByteArray(), "Temperature", "HouseCode", "91", "[Temperature]\nHouseCode=91\n"},
        WriteCase{"QuotedValueVerbatim", "[S]\n", "S", "k", "\"a,b\"", "[S]\nk=\"a,b\"\n"},
        WriteCase{"BracketKey", "[Database]\n", "Database", "\\[12", "\"T1,0,1\"", "[Database]\n\\[12=\"T1,0,1\"\n"},
        WriteCase{"Latin1FileStaysLatin1", "[S]\nunit=\xB0" "F\nk=1\n", "S", "k", QString::fromUtf8("2\xC2\xB0"),
                  "[S]\nunit=\xB0" "F\nk=2\xB0\n"},
        WriteCase{"Latin1FileBecomesUtf8ForEuro", "[S]\nunit=\xB0" "F\n", "S", "k", QString::fromUtf8("\xE2\x82\xAC"),
                  "[S]\nunit=\xC2\xB0" "F\nk=\xE2\x82\xAC\n"},
        WriteCase{"BomKept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "2", "\xEF\xBB\xBF[S]\nk=2\n"}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase
{
    const char *name;
    QString section;
    QString key;
    QString value;
    QString file;
};

class IniRefusedTest : public IniStoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(IniRefusedTest, RefusedWithLogLineAndFileUntouched)
{
    put("[S]\nk=1\n");
    const RefusedCase &c = GetParam();
    EXPECT_THROW(m_ini.setValue(c.section, c.key, c.value, c.file), platform::HostError);
    EXPECT_EQ(m_logged.size(), 1);
    EXPECT_EQ(bytes(), "[S]\nk=1\n");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Vorlanta.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefusedTest,
    ::testing::Values(RefusedCase{"LfInValue", "S", "k", "1\n[X]", "Vorlanta.ini"},
                      RefusedCase{"CrInValue", "S", "k", "1\r", "Vorlanta.ini"},
                      RefusedCase{"LfInKey", "S", "k\nj", "1", "Vorlanta.ini"},
                      RefusedCase{"CrLfInSection", "S\r\n", "k", "1", "Vorlanta.ini"},
                      RefusedCase{"KeyOpensSection", "S", "[12", "1", "Vorlanta.ini"},
                      RefusedCase{"KeyIsComment", "S", ";k", "1", "Vorlanta.ini"},
                      RefusedCase{"KeyWithEquals", "S", "a=b", "1", "Vorlanta.ini"},
                      RefusedCase{"FileOutsideConfig", "S", "k", "1", "../Vorlanta.ini"},
                      RefusedCase{"FileInSubfolder", "S", "k", "1", "sub/x.ini"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniStoreTest, ClearSectionKeepsHeaderAndOtherSections)
{
    put("[A]\r\nx=1\r\n[Devices]\r\nk1=a\r\n; kept\r\nk2=b\r\n\r\n[B]\r\ny=2\r\n");
    m_ini.clearSection("devices", "Vorlanta.ini");
    EXPECT_EQ(bytes(), "[A]\r\nx=1\r\n[Devices]\r\n; kept\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(m_ini.section("Devices", "Vorlanta.ini"), "");
}

// A real crash: a child process dies between writing the new content and
// the rename. The old file must be whole, and the next write must work.
TEST_F(IniStoreTest, CrashBetweenWriteAndRenameLeavesOldFileWhole)
{
    const QByteArray old = "[S]\nk=old\nother=1\n";
    put(old);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IniStore store(m_dir.path(), {});
        store.setBeforeCommit([] { _exit(3); });
        store.setValue("S", "k", QString(4096, QLatin1Char('n')), "Vorlanta.ini");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);

    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(m_ini.value("S", "k", "", "Vorlanta.ini"), "old");
    m_ini.setValue("S", "k", "new", "Vorlanta.ini");
    EXPECT_EQ(bytes(), "[S]\nk=new\nother=1\n");
}

// A write that cannot land (here: a file where the folder should be) keeps
// the change pending and says so once; it is not reported as written.
TEST_F(IniStoreTest, WriteThatCannotLandStaysPendingAndIsLogged)
{
    writeFile(path("Config"), "a file where the folder should be");
    IniStore store(path("Config"), [this](const QString &t) { m_logged << t; });
    store.setValue("S", "k", "2", "Vorlanta.ini");
    EXPECT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(store.hasPendingWrites());
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(store.value("S", "k", "absent", "Vorlanta.ini"), "2");
    QFile::remove(path("Config"));
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(readFile(path("Config/Vorlanta.ini")), "[S]\nk=2\n");
}

// A batch lands as one replace of the file: clears and writes together, or
// (a failure before the rename) not at all, with the cache still the file.
TEST_F(IniStoreTest, BatchIsOneReplace)
{
    put("[Cals]\nR7=\"1;2\"\n[Devices]\nk1=\"R5\"\n[Other]\nx=1\n");
    const QList<host::IniEdit> edits{host::IniEdit::clear("Cals"), host::IniEdit::clear("Devices"),
                                     host::IniEdit::save("Devices", "k2", "\"R6\""),
                                     host::IniEdit::save("Group", "Default", "\"None\"")};
    int commits = 0;
    m_ini.setBeforeCommit([&commits] { ++commits; });
    m_ini.applyBatch("Vorlanta.ini", edits);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(bytes(), "[Cals]\n[Devices]\nk2=\"R6\"\n[Other]\nx=1\n[Group]\nDefault=\"None\"\n");
}

// A write takes back no hand edit, however it lands: one that keeps the
// file's size and time (a coarse clock; no notice has come yet), and one
// that lands while the write is under way, between its look at the disk
// and its rename. Each write keeps the edit and adds its own change.
struct HandEdit
{
    const char *name;
    bool duringTheWrite; // else before it, with the size and time kept
};

class HandEditTest : public IniStoreTest, public ::testing::WithParamInterface<HandEdit> {};

TEST_P(HandEditTest, IsKeptByTheNextWrite)
{
    put("[S]\nk=1\nj=1\n");
    EXPECT_EQ(m_ini.value("S", "k", "", "Vorlanta.ini"), "1");
    const auto edit = [this] {
        const QDateTime modified = QFileInfo(path()).lastModified();
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // in place, as many editors save
        ASSERT_TRUE(f.seek(6));
        ASSERT_EQ(f.write("2"), 1);
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
        f.close();
        ASSERT_EQ(QFileInfo(path()).lastModified(), modified);
    };
    int edits = 0;
    if (GetParam().duringTheWrite) {
        m_ini.setBeforeCommit([&] {
            if (edits++ == 0)
                edit();
        });
    } else {
        edit();
        ASSERT_EQ(QFileInfo(path()).size(), 12);
    }
    m_ini.setValue("S", "j", "5", "Vorlanta.ini");
    EXPECT_EQ(bytes(), "[S]\nk=2\nj=5\n");
    EXPECT_EQ(m_ini.value("S", "k", "", "Vorlanta.ini"), "2");
}

INSTANTIATE_TEST_SUITE_P(Cases, HandEditTest,
                         ::testing::Values(HandEdit{"SameSizeAndTime", false}, HandEdit{"DuringTheWrite", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Held writes (a change of many steps) are read back at once and reach the
// disk with one replace per file at the last release, on top of what the
// disk holds then: a hand edit made meanwhile stays. flush() writes at once.
TEST_F(IniStoreTest, HeldWritesLandOnceAtTheLastRelease)
{
    put("[S]\nk=1\n[Old]\nx=1\n");
    QStringList writes;
    m_ini.setWriter([&](const QString &p, const QByteArray &b, QString *error) {
        writes << QFileInfo(p).fileName();
        return host::writeFileWhole(p, b, error);
    });
    m_ini.holdWrites();
    m_ini.holdWrites();
    for (int n = 0; n < 20; ++n)
        m_ini.setValue("New", QStringLiteral("key%1").arg(n), QString::number(n), "Vorlanta.ini");
    m_ini.clearSection("Old", "Vorlanta.ini");
    m_ini.applyBatch("Vorlanta.ini", {host::IniEdit::save("S", "b", "1")});
    m_ini.setValue("S", "k", "other", "other.ini");
    EXPECT_EQ(m_ini.value("New", "key19", "", "Vorlanta.ini"), "19");
    EXPECT_EQ(m_ini.value("Old", "x", "gone", "Vorlanta.ini"), "gone");
    EXPECT_TRUE(m_ini.flushDue());
    writeFile(path(), "[S]\nk=typed\n[Old]\nx=1\n"); // a hand edit while held
    EXPECT_TRUE(m_ini.releaseWrites());
    EXPECT_TRUE(writes.isEmpty()) << writes.join(' ').toStdString();
    EXPECT_TRUE(m_ini.releaseWrites());
    writes.sort();
    EXPECT_EQ(writes, (QStringList{"Vorlanta.ini", "other.ini"}));
    QByteArray expected = "[S]\nk=typed\nb=1\n[Old]\n[New]\n";
    for (int n = 0; n < 20; ++n)
        expected += QStringLiteral("key%1=%1\n").arg(n).toUtf8();
    EXPECT_EQ(bytes(), expected);
    EXPECT_FALSE(m_ini.hasPendingWrites());

    writes.clear();
    m_ini.holdWrites();
    m_ini.setValue("S", "k", "3", "Vorlanta.ini");
    EXPECT_TRUE(m_ini.flush());
    EXPECT_EQ(writes, QStringList{"Vorlanta.ini"});
    EXPECT_TRUE(m_ini.releaseWrites());
    EXPECT_EQ(writes, QStringList{"Vorlanta.ini"}) << "nothing left to write";
}

TEST_F(IniStoreTest, FailedBatchLeavesFileAndCacheAsTheyWere)
{
    const QByteArray old = "[Devices]\nk1=\"R5\"\n";
    put(old);
    m_ini.setBeforeCommit([] { throw platform::HostError(QStringLiteral("injected")); });
    EXPECT_THROW(m_ini.applyBatch("Vorlanta.ini", {host::IniEdit::clear("Devices"),
                                                   host::IniEdit::save("Devices", "k2", "x")}),
                 platform::HostError);
    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(m_ini.value("Devices", "k1", "", "Vorlanta.ini"), "\"R5\"");
    EXPECT_EQ(m_ini.value("Devices", "k2", "absent", "Vorlanta.ini"), "absent");
}

TEST_F(IniStoreTest, BatchWithOneRefusedEditWritesNothing)
{
    const QByteArray old = "[Devices]\nk1=\"R5\"\n";
    put(old);
    EXPECT_THROW(m_ini.applyBatch("Vorlanta.ini", {host::IniEdit::clear("Devices"),
                                                   host::IniEdit::save("Devices", "k2", "a\nb")}),
                 platform::HostError);
    EXPECT_EQ(bytes(), old);
}

TEST_F(IniStoreTest, OwnerOnlyFileStaysOwnerOnlyAcrossRewrites)
{
    put("[Forecast]\nLicense=\"k\"\n");
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    m_ini.setOwnerOnly("qdzforecast.ini");
    m_ini.setOwnerOnly("Vorlanta.ini");
    EXPECT_EQ(QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    m_ini.setValue("Forecast", "License", "\"new\"", "Vorlanta.ini");
    m_ini.applyBatch("qdzForecast.ini", {host::IniEdit::save("Forecast", "City", "\"x\"")});
    for (const QString &f : {path(), path("qdzForecast.ini")})
        EXPECT_EQ(QFile::permissions(f) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                            | QFileDevice::WriteUser),
                  0)
            << qPrintable(f);
}

struct ItemCase
{
    const char *text;
    int index;
    const char *separator;
    const char *expected;
};

class StringItemTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(StringItemTest, Field)
{
    const ItemCase &c = GetParam();
    EXPECT_EQ(host::StringItem(c.text, c.index, c.separator), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, StringItemTest,
                         ::testing::Values(ItemCase{"T1,0,1", 1, ",", "T1"}, ItemCase{"T1,0,1", 3, ",", "1"},
                                           ItemCase{"T1,0,1", 4, ",", ""}, ItemCase{"T1,0,1", 0, ",", ""},
                                           ItemCase{",,x", 3, ",", "x"}, ItemCase{"a::b", 2, "::", "b"},
                                           ItemCase{"abc", 1, "", "abc"}, ItemCase{"", 1, ",", ""}));

} // namespace

namespace {

// How a deferred change reaches the disk: at the next access once it is due,
// by the main loop's flushDue(), or by flush() at shutdown.
struct DeferredPath
{
    const char *name;
    std::function<void(IniStore &)> write;
};

void PrintTo(const DeferredPath &p, std::ostream *os)
{
    *os << p.name;
}

class DeferredWriteTest : public IniStoreTest, public ::testing::WithParamInterface<DeferredPath>
{
protected:
    QDateTime m_now{QDate(2026, 12, 14), QTime(23, 59)};
};

// A hand edit made while a change waits survives the write, whichever path
// writes it; the waiting change lands too.
TEST_P(DeferredWriteTest, HandEditMadeWhileAChangeWaitsIsKept)
{
    put("[Temperature]\nPollInterval=60\nHistory_R1=;;1;;10\n");
    m_ini.setClock([this] { return m_now; });
    EXPECT_EQ(m_ini.value("Temperature", "PollInterval", "", "Vorlanta.ini"), "60");
    m_ini.setValueLater("Temperature", "History_R1", ";;1;;11", "Vorlanta.ini");
    put("[Temperature]\nPollInterval=120\nHistory_R1=;;1;;10\n; edited by hand\n");
    m_now = m_now.addSecs(61);
    GetParam().write(m_ini);
    // (The immediate write adds its own line after these.)
    EXPECT_TRUE(bytes().startsWith("[Temperature]\nPollInterval=120\nHistory_R1=;;1;;11\n; edited by hand\n"))
        << bytes().toStdString();
    EXPECT_FALSE(m_ini.hasPendingWrites());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DeferredWriteTest,
    ::testing::Values(DeferredPath{"NextAccessWhenDue",
                                   [](IniStore &s) { s.value("Temperature", "History_R1", "", "Vorlanta.ini"); }},
                      DeferredPath{"FlushDue", [](IniStore &s) { EXPECT_TRUE(s.flushDue()); }},
                      DeferredPath{"FlushAtShutdown", [](IniStore &s) { EXPECT_TRUE(s.flush()); }},
                      DeferredPath{"ImmediateWriteOfTheSameFile",
                                   [](IniStore &s) { s.setValue("Temperature", "Other", "1", "Vorlanta.ini"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A write that failed leaves its change waiting; a hand edit made before
// the retry is kept and the change lands on top of it.
TEST_F(IniStoreTest, FailedWriteRetriedOnTopOfAHandEdit)
{
    put("[S]\nk=1\nother=1\n");
    bool fail = true;
    m_ini.setWriter([&fail](const QString &p, const QByteArray &b, QString *error) {
        if (fail) {
            *error = QStringLiteral("disk full");
            return false;
        }
        return host::writeFileWhole(p, b, error);
    });
    m_ini.setValue("S", "k", "2", "Vorlanta.ini");
    put("[S]\nk=1\nother=22\n");
    fail = false;
    EXPECT_TRUE(m_ini.flush());
    EXPECT_EQ(bytes(), "[S]\nk=2\nother=22\n");
}

} // namespace

namespace {

// Every way the store writes, each made right after a hand edit the store
// has not been told of yet (no event loop ran since, so no notice came),
// with and without a change of its own still waiting: the hand edit
// survives, and so does every change the store was asked for, on disk and
// in what it reads back.
struct WritePath
{
    const char *name;
    std::function<void(IniStore &)> write;
    const char *key;   // the key the write sets ("" for a clear)
    const char *value;
};

void PrintTo(const WritePath &p, std::ostream *os)
{
    *os << p.name;
}

class UnseenHandEditTest : public IniStoreTest, public ::testing::WithParamInterface<std::tuple<WritePath, bool>>
{
protected:
    QDateTime m_now{QDate(2026, 12, 14), QTime(12, 0)};
};

TEST_P(UnseenHandEditTest, HandEditAndOwnChangesBothLand)
{
    const auto &[path, waiting] = GetParam();
    put("[Temperature]\nPollInterval=60\nmine=0\n[Devices]\nd=1\n");
    m_ini.setClock([this] { return m_now; });
    ASSERT_EQ(m_ini.value("Temperature", "PollInterval", "", "Vorlanta.ini"), "60");
    if (waiting)
        m_ini.setValueLater("Temperature", "History_R1", ";;1;;11", "Vorlanta.ini");
    put("[Temperature]\nPollInterval=120\nmine=0\nhand=1\n[Devices]\nd=1\n");
    path.write(m_ini);
    EXPECT_TRUE(m_ini.flush());

    IniStore fresh(m_dir.path(), {});
    for (IniStore *s : {&m_ini, &fresh}) {
        // The hand edit, unless the later write was of the same key.
        const bool same = QLatin1String(path.key) == QLatin1String("PollInterval");
        EXPECT_EQ(s->value("Temperature", "PollInterval", "", "Vorlanta.ini"), same ? "60" : "120") << bytes().toStdString();
        EXPECT_EQ(s->value("Temperature", "hand", "", "Vorlanta.ini"), "1") << bytes().toStdString();
        if (*path.key) {
            EXPECT_EQ(s->value("Temperature", path.key, "", "Vorlanta.ini"), path.value) << bytes().toStdString();
        } else {
            EXPECT_EQ(s->value("Devices", "d", "gone", "Vorlanta.ini"), "gone") << bytes().toStdString();
        }
        if (waiting) {
            EXPECT_EQ(s->value("Temperature", "History_R1", "", "Vorlanta.ini"), ";;1;;11") << bytes().toStdString();
        }
    }
}

const WritePath kWritePaths[] = {
    {"Immediate", [](IniStore &s) { s.setValue("Temperature", "mine", "1", "Vorlanta.ini"); }, "mine", "1"},
    // The same text the store last read: the disk says otherwise now.
    {"ImmediateOfTheTextLastRead",
     [](IniStore &s) { s.setValue("Temperature", "PollInterval", "60", "Vorlanta.ini"); }, "PollInterval", "60"},
    {"Batch",
     [](IniStore &s) { s.applyBatch("Vorlanta.ini", {host::IniEdit::save("Temperature", "mine", "2")}); }, "mine", "2"},
    {"Clear", [](IniStore &s) { s.clearSection("Devices", "Vorlanta.ini"); }, "", ""},
    {"Deferred", [](IniStore &s) { s.setValueLater("Temperature", "mine", "3", "Vorlanta.ini"); }, "mine", "3"},
    {"RetriedAfterAFailure",
     [](IniStore &s) {
         s.setWriter([](const QString &, const QByteArray &, QString *error) {
             *error = QStringLiteral("No space left on device");
             return false;
         });
         s.setValue("Temperature", "mine", "4", "Vorlanta.ini");
         s.setWriter([](const QString &p, const QByteArray &b, QString *error) { return host::writeFileWhole(p, b, error); });
     },
     "mine", "4"},
};

INSTANTIATE_TEST_SUITE_P(Paths, UnseenHandEditTest,
                         ::testing::Combine(::testing::ValuesIn(kWritePaths), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) ? "_WithAChangeWaiting" : "");
                         });

// A file with CR alone as its line ends (an old Mac editor's) is read line
// by line, and written back with the same line ends.
TEST_F(IniStoreTest, CrOnlyLineEndsAreReadAndKept)
{
    put("[S]\rk=1\rother=2\r");
    EXPECT_EQ(m_ini.value("S", "other", "", "Vorlanta.ini"), "2");
    m_ini.setValue("S", "k", "3", "Vorlanta.ini");
    EXPECT_EQ(bytes(), "[S]\rk=3\rother=2\r");
}

} // namespace

namespace {

// A value made from the entry's stored text (a count put into a [Devices]
// entry) is made again from a person's edit that lands while the store
// writes the file, between its look at the disk and its rename, or while
// the write is held; nothing made leaves the file as it is.
struct DerivedCase
{
    const char *name;
    bool held;                // written at the end of a hold
    const char *editTo;       // the entry as the edit leaves it; nullptr: no edit
    const char *expectedLine; // the entry's line after the write; nullptr: no line
};

class IniDerivedTest : public IniStoreTest, public ::testing::WithParamInterface<DerivedCase> {};

TEST_P(IniDerivedTest, MadeFromTheEntryTheDiskHoldsWhenWritten)
{
    const DerivedCase c = GetParam();
    put("[Devices]\nK1=\"R20,97,,0,0\"\n[Other]\nx=1\n");
    const auto edit = [&] {
        if (c.editTo)
            writeFile(path(), QByteArray("[Devices]\nK1=") + c.editTo + "\n[Other]\nx=1\n");
    };
    const host::HsApplication::IniDerive count = [](const std::optional<QString> &stored) -> std::optional<QString> {
        if (!stored || !stored->startsWith(QLatin1String("\"R")))
            return std::nullopt;
        QStringList f = QString(*stored).remove(QLatin1Char('"')).split(QLatin1Char(','));
        f[3] = QStringLiteral("7");
        return QLatin1Char('"') + f.join(QLatin1Char(',')) + QLatin1Char('"');
    };
    if (c.held) {
        m_ini.holdWrites();
        m_ini.setValueDerived(QStringLiteral("Devices"), QStringLiteral("K1"), count, QStringLiteral("Vorlanta.ini"));
        edit();
        ASSERT_TRUE(m_ini.releaseWrites());
    } else {
        bool once = true;
        m_ini.setBeforeCommit([&] {
            if (std::exchange(once, false))
                edit();
        });
        m_ini.setValueDerived(QStringLiteral("Devices"), QStringLiteral("K1"), count, QStringLiteral("Vorlanta.ini"));
    }
    const QByteArray text = bytes();
    if (c.expectedLine)
        EXPECT_TRUE(text.contains(QByteArray("\nK1=") + c.expectedLine + "\n")) << text.constData();
    else
        EXPECT_FALSE(text.contains("\nK1=")) << text.constData();
    EXPECT_TRUE(text.contains("[Other]\nx=1\n")) << text.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniDerivedTest,
    ::testing::Values(DerivedCase{"NoEdit", false, nullptr, "\"R20,97,,7,0\""},
                      DerivedCase{"EditBeforeTheRename", false, "\"R20,97,0;0.3,0,0\"", "\"R20,97,0;0.3,7,0\""},
                      DerivedCase{"EditWhileHeld", true, "\"R29,97,1.5,0,0\"", "\"R29,97,1.5,7,0\""},
                      DerivedCase{"EntryMarkedDeletedWhileHeld", true, "deleted", "deleted"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A person's edit of the file while the store writes it: by rename (the
// editor writes a new file and renames it over the old one) or in place
// (the editor writes into the file itself). Each adds an entry of its own.
enum class EditBy { Rename, InPlace };

void editFile(const QString &path, EditBy by, const QString &key)
{
    const QByteArray added = QStringLiteral("[Hand%1]\n%1=typed\n").arg(key).toUtf8();
    if (by == EditBy::InPlace) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(added), added.size());
        return;
    }
    const QString temp = path + QStringLiteral(".editor");
    writeFile(temp, readFile(path) + added);
    ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
}

// When the edits land: right after one look the write takes at the file
// (each look in turn, one case a look), before each of the write's looks
// just before it swaps (three in a row), or right after every look from
// the write's first look before a swap on (each found in the file a swap
// took out, made on what the swap before put in place; five in a row).
enum class When { AfterOneLook, BeforeEachLook, AfterEveryLook };

struct EditMoment
{
    const char *name;
    EditBy by;
    When when;
};

class EditDuringWriteTest : public IniStoreTest, public ::testing::WithParamInterface<EditMoment> {};

// However the edits land (the last look being the one just before the
// file is replaced), each edit stays, and so does the write's change.
TEST_P(EditDuringWriteTest, KeepsTheEditAndTheChange)
{
    const EditMoment &c = GetParam();
    int look = 1;
    for (;; ++look) {
        SCOPED_TRACE(look);
        put("[S]\nk=1\n");
        IniStore store(m_dir.path(), {});
        EXPECT_EQ(store.value("S", "k", "", "Vorlanta.ini"), "1");
        int reads = 0;
        QStringList edits;
        const auto edit = [&] {
            edits << QStringLiteral("e%1").arg(edits.size());
            editFile(path(), c.by, edits.constLast());
        };
        store.setReader([&](const QString &p, QByteArray *out, QString *error) {
            QFile f(p);
            if (!f.open(QIODevice::ReadOnly)) {
                *error = f.errorString();
                return false;
            }
            *out = f.readAll();
            if (p != path())
                return true;
            ++reads;
            if ((c.when == When::AfterOneLook && reads == look) || (c.when == When::AfterEveryLook && reads >= 3 && edits.size() < 5))
                edit();
            return true;
        });
        int swaps = 0;
        store.setBeforeCommit([&] {
            if (c.when == When::BeforeEachLook && ++swaps <= 3)
                edit();
        });
        store.setValue("S", "ours", "2", "Vorlanta.ini");
        if (edits.isEmpty())
            break; // the write looked fewer times than this
        const QByteArray text = bytes();
        EXPECT_TRUE(text.startsWith("[S]\nk=1\nours=2\n")) << text.constData();
        for (const QString &e : std::as_const(edits))
            EXPECT_TRUE(text.contains(QStringLiteral("[Hand%1]\n%1=typed\n").arg(e).toUtf8()))
                << "the edit " << e.toStdString() << " is lost:\n" << text.constData();
        EXPECT_EQ(store.value(QStringLiteral("Hand") + edits.constLast(), edits.constLast(), "", "Vorlanta.ini"),
                  "typed");
        EXPECT_FALSE(store.hasPendingWrites());
        if (c.when != When::AfterOneLook) {
            EXPECT_EQ(edits.size(), c.when == When::BeforeEachLook ? 3 : 5);
            break;
        }
    }
    EXPECT_TRUE(c.when != When::AfterOneLook || look > 3) << "the write looked at the file fewer than three times";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Vorlanta.ini"})
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, EditDuringWriteTest,
                         ::testing::Values(EditMoment{"ByRenameAfterEachLook", EditBy::Rename, When::AfterOneLook},
                                           EditMoment{"InPlaceAfterEachLook", EditBy::InPlace, When::AfterOneLook},
                                           EditMoment{"ByRenameBeforeEachLook", EditBy::Rename, When::BeforeEachLook},
                                           EditMoment{"InPlaceBeforeEachLook", EditBy::InPlace, When::BeforeEachLook},
                                           EditMoment{"ByRenameAfterEveryLook", EditBy::Rename, When::AfterEveryLook},
                                           EditMoment{"InPlaceAfterEveryLook", EditBy::InPlace, When::AfterEveryLook}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file edited before each of the write's rounds, as many rounds as it
// has: every edit is kept, each one found by the round's look before its
// swap and put under the write's change, and the write still lands.
TEST_F(IniStoreTest, AFileEditedBeforeEveryRoundOfTheWriteKeepsEveryEdit)
{
    put("[S]\nk=1\n");
    int edits = 0;
    m_ini.setBeforeCommit([&] {
        if (edits < host::kSwapRounds) {
            editFile(path(), edits % 2 ? EditBy::InPlace : EditBy::Rename, QStringLiteral("e%1").arg(edits));
            ++edits;
        }
    });
    m_ini.setValue("S", "ours", "2", "Vorlanta.ini");
    const QByteArray text = bytes();
    EXPECT_EQ(edits, host::kSwapRounds);
    EXPECT_TRUE(text.startsWith("[S]\nk=1\nours=2\n")) << text.constData();
    for (int e = 0; e < edits; ++e)
        EXPECT_TRUE(text.contains(QStringLiteral("[Hande%1]\ne%1=typed\n").arg(e).toUtf8())) << e << text.constData();
    EXPECT_FALSE(m_ini.hasPendingWrites());
    EXPECT_EQ(m_ini.value("Hande0", "e0", "", "Vorlanta.ini"), "typed");
}

} // namespace
