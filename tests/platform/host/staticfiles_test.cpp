// Which file a request path names below HTML/, and what is refused.
#include "hosttestutil.h"
#include "platform/host/staticfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::resolveStaticFile;
using hosttest::writeFile;

namespace {

// root/HTML holds the files served; root/Config a secret beside it that no
// request may reach, by name, encoding or link.
class StaticFilesTest : public ::testing::Test
{
protected:
    // Gtest makes a new fixture object, and so a new m_dir, for each test. A failed assertion here
    // ends SetUp, and the test body is then not run.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char *d : {"HTML/images/sensors", "HTML/Charts", "HTML/empty", "Config"})
            ASSERT_TRUE(QDir().mkpath(path(d)));
        writeFile(path("HTML/images/sensors/ON.gif"), "GIF89a");
        writeFile(path("HTML/Charts/Temp Week.png"), "png");
        writeFile(path("HTML/100%.txt"), "percent");
        // Two names that differ only in case, so an exact match can be told from one that ignores
        // case. They stay two files only on a file system that tells case apart.
        writeFile(path("HTML/case.txt"), "lower");
        writeFile(path("HTML/CASE.txt"), "upper");
        writeFile(path("HTML/page.HTM"), "<p>");
        writeFile(path("Config/settings.ini"), "secret");
        // QFile::link takes the target first, then the link's name. This link and the next lie
        // below HTML but lead out to Config, which the text of a request does not show.
        ASSERT_TRUE(QFile::link(path("Config/settings.ini"), path("HTML/out.txt")));
        ASSERT_TRUE(QFile::link(path("Config"), path("HTML/config")));
        ASSERT_TRUE(QFile::link(path("HTML/images/sensors/ON.gif"), path("HTML/inside.gif")));
        ASSERT_TRUE(QFile::link(path("HTML"), path("alias")));
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString html() const { return path("HTML"); }
    // Follows links to the real path, as the resolver's answer does, so the comparison holds for
    // inside.gif and for a temporary folder that is itself reached through a link. Gives an empty
    // string for a file that is not there.
    QString canonical(const QString &relative) const { return QFileInfo(path(relative)).canonicalFilePath(); }

    QTemporaryDir m_dir;
};

TEST_F(StaticFilesTest, FindsFilesInAnySpellingAndEncoding)
{
    struct Case
    {
        const char *request;
        const char *file; // below the root
        const char *type;
    };
    // Both percent forms lead to 100%.txt: %25 decodes to the sign, while a bare sign followed by
    // .t, not two hex digits, stays as it is. An exact spelling wins over its neighbour: /case.txt
    // finds the lower-case file although CASE.txt sorts first.
    const Case cases[] = {
        {"/images/sensors/ON.gif", "HTML/images/sensors/ON.gif", "image/gif"},
        {"/IMAGES/Sensors/on.GIF", "HTML/images/sensors/ON.gif", "image/gif"},
        {"//images///sensors/ON.gif", "HTML/images/sensors/ON.gif", "image/gif"},
        {"images/sensors/ON.gif", "HTML/images/sensors/ON.gif", "image/gif"},
        {"/charts/temp week.PNG", "HTML/Charts/Temp Week.png", "image/png"},
        {"/Charts/Temp%20Week.png", "HTML/Charts/Temp Week.png", "image/png"},
        {"/100%.txt", "HTML/100%.txt", "text/plain; charset=utf-8"},
        {"/100%25.txt", "HTML/100%.txt", "text/plain; charset=utf-8"},
        {"/case.txt", "HTML/case.txt", "text/plain; charset=utf-8"},
        {"/CASE.txt", "HTML/CASE.txt", "text/plain; charset=utf-8"},
        {"/Case.TXT", "HTML/CASE.txt", "text/plain; charset=utf-8"}, // sorted order: upper case first
        {"/page.htm", "HTML/page.HTM", "text/html; charset=utf-8"},
        {"/inside.gif", "HTML/images/sensors/ON.gif", "image/gif"}, // a link that stays inside
    };
    for (const Case &c : cases) {
        const auto found = resolveStaticFile(html(), QString::fromUtf8(c.request));
        ASSERT_TRUE(found) << c.request;
        EXPECT_EQ(found->filePath, canonical(c.file)) << c.request;
        EXPECT_EQ(found->contentType, QByteArray(c.type)) << c.request;
    }
}

TEST_F(StaticFilesTest, RefusesFoldersEscapesAndMissingFiles)
{
    // One decoding turns %252e%252e into the text %2e%2e, which names no entry; a second would
    // make it .. and leave the root. A dot part is refused even where it stays inside:
    // /./images/sensors/ON.gif would otherwise name a real file. /CONFIG/Settings.ini matches the
    // link config once case is ignored, so the check on where a link leads must cover that match
    // too.
    const char *refused[] = {
        "", "/", "/images", "/images/sensors/", "/empty", "/missing.gif", "/images/sensors/OFF.gif",
        "/../Config/settings.ini", "/images/../../Config/settings.ini", "/images/sensors/../ON.gif",
        "/%2e%2e/Config/settings.ini", "/%2E%2E/Config/settings.ini", "/.%2e/Config/settings.ini",
        "/%252e%252e/Config/settings.ini", "/%25252e%25252e/Config/settings.ini",
        "/images/..%2f..%2fConfig%2fsettings.ini", "/images/..%2F..%2FConfig%2Fsettings.ini",
        "/images/sensors/ON.gif%00.txt", "/..\\Config\\settings.ini", "/images%5c..%5c..%5cConfig%5csettings.ini",
        "/./images/sensors/ON.gif", "/out.txt", "/config/settings.ini", "/CONFIG/Settings.ini",
    };
    for (const char *r : refused)
        EXPECT_FALSE(resolveStaticFile(html(), QString::fromUtf8(r))) << r;
}

TEST_F(StaticFilesTest, RootGivenThroughALinkOrMissing)
{
    // The root is a link here, so comparing a file's real path with the root as given would refuse
    // every file below it.
    const auto found = resolveStaticFile(path("alias"), QStringLiteral("/images/sensors/on.gif"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filePath, canonical("HTML/images/sensors/ON.gif"));
    EXPECT_FALSE(resolveStaticFile(path("nothing"), QStringLiteral("/images/sensors/ON.gif")));
    EXPECT_FALSE(resolveStaticFile(QString(), QStringLiteral("/images/sensors/ON.gif")));
    // A root that is itself a file serves nothing.
    EXPECT_FALSE(resolveStaticFile(path("HTML/case.txt"), QStringLiteral("/case.txt")));
}

TEST(StaticContentType, ByExtensionInAnyCase)
{
    // No files are made for these: the type comes from the name alone, and an unknown or absent
    // extension gives application/octet-stream.
    const std::pair<const char *, const char *> cases[] = {
        {"a.gif", "image/gif"},        {"A.GIF", "image/gif"},       {"b.jpg", "image/jpeg"},
        {"b.JPEG", "image/jpeg"},      {"c.png", "image/png"},       {"d.css", "text/css; charset=utf-8"},
        {"e.js", "text/javascript; charset=utf-8"}, {"f.html", "text/html; charset=utf-8"},
        {"g.svg", "image/svg+xml"},    {"h.ico", "image/x-icon"},    {"noext", "application/octet-stream"},
        {"x.exe", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(host::staticContentType(QString::fromUtf8(name)), QByteArray(type)) << name;
}

} // namespace
