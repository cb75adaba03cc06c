// The setup window's Update on the running host (the demo root, in the test
// process): it replaces Vorlanta.ini once, after looking at the disk, so a
// hand edit made at any moment of it is kept: between its steps (while it
// turns the event loop) or while its write is under way, between the
// write's look at the disk and its rename.
#include "servicefixture.h"
#include "windowstandins.h"

#include "plugin/hspi.h"
#include "platform/host/embeddedhost.h"
#include "support/sourcepaths.h"
#include "ui/setup/setupform.h"
#include "ui/setup/setupwindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using hosttest::readFile;

namespace {

// How often a file of the folder was replaced by a rename (a whole-file
// write), from the kernel's notices.
int renamesOnto(int fd, const QString &name)
{
    int count = 0;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return count;
        for (const char *at = buffer; at < buffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(at);
            if (e->len > 0 && QString::fromUtf8(e->name) == name)
                ++count;
            at += sizeof(inotify_event) + e->len;
        }
    }
}

// Adds a line of its own to the file in place, as an editor that writes
// in place would.
void handEdit(const QString &path, int round)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QStringLiteral("[HandEdit%1]\nTyped=%1\n").arg(round).toUtf8());
}

TEST(WindowUpdate, AHandEditAtAnyMomentOfUpdateIsKeptAndTheFileIsReplacedOnce)
{
    StartedDemo demo;
    const QString &ini = demo.ini;
    host::EmbeddedHost &host = demo.host;
    auto &plugin = demo.plugin;
    PluginContext &ctx = demo.ctx();

    // The edit's moment: the n-th turn of the event loop between Update's
    // steps, or the n-th write of a settings file while it is under way.
    int editAtPump = 0;
    int editAtWrite = 0;
    int pumps = 0;
    int writes = 0;
    int round = 0;
    host.ini().setBeforeCommit([&] {
        if (++writes == editAtWrite)
            handEdit(ini, round);
    });
    auto prompter = std::make_shared<QuietPrompter>();
    SetupSeams seams = windowSeams(ctx, prompter);
    seams.pump = [&] {
        QCoreApplication::processEvents();
        if (++pumps == editAtPump)
            handEdit(ini, round);
    };
    const int notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notices, 0);
    ASSERT_GE(inotify_add_watch(notices, QFile::encodeName(demo.root + QStringLiteral("/Config")).constData(), IN_MOVED_TO), 0);

    std::array<QColor, 16> custom;
    for (round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0 to 4: at each of the five steps; 5 to 9: while the
        // first write is under way.
        editAtPump = round < 5 ? round + 1 : 0;
        editAtWrite = round < 5 ? 0 : 1;
        pumps = 0;
        writes = 0;
        const QString colour = QStringLiteral("#00%1FF").arg(round * 20 + 10, 2, 16, QLatin1Char('0')).toUpper();
        SetupWindow window(ctx, seams, custom);
        window.load();
        ASSERT_TRUE(window.loadComplete());
        window.form().setText(QStringLiteral("bca"), colour);
        renamesOnto(notices, QString()); // only this Update's from here
        window.update();
        EXPECT_EQ(window.closingAnswer(), QStringLiteral("Saved")) << prompter->said.join('\n').toStdString();
        EXPECT_EQ(renamesOnto(notices, QStringLiteral("Vorlanta.ini")), 1);
        const QString text = QString::fromUtf8(readFile(ini));
        for (int edited = 0; edited <= round; ++edited)
            EXPECT_TRUE(text.contains(QStringLiteral("[HandEdit%1]\nTyped=%1\n").arg(edited)))
                << "the hand edit of round " << edited << " is lost";
        EXPECT_TRUE(text.contains(QStringLiteral("bca=\"") + colour + QLatin1Char('"'))) << "Update's own change";
    }
    ::close(notices);
    plugin->ShutdownIO();
    EXPECT_TRUE(host.shutdown());
}

} // namespace

namespace {

// A hand edit of one of the map's sections: an entry of its own added to
// [Database] (a field for a code) or to [Cals] (a calibration), the file
// written whole and renamed into place as editors do. Its codes are on a
// house code of no plug-in, so no sensor the bus registers meanwhile takes
// one of them.
struct MapSectionEdit
{
    const char *section;
    const char *entry; // with %1 for the round
};

void handEditOfTheMap(const QString &path, const MapSectionEdit &edit, int round)
{
    const QByteArray header = QByteArray("[") + edit.section + "]\n";
    const QByteArray entry = QString::fromLatin1(edit.entry).arg(round).toUtf8() + '\n';
    if (!hosttest::readFile(path).contains(header))
        ASSERT_TRUE(editByRename(path, "[Database]\n", header + entry + "[Database]\n"));
    else
        ASSERT_TRUE(editByRename(path, header, header + entry));
}

// The window's row that shows `code`; -1 when none does.
int rowShowing(SetupForm &form, const QString &code)
{
    for (int i = 0; i < 98; ++i)
        if (form.text(member("VirtualDeviceId", i)).compare(code, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// An Update that empties a row takes that row's entry out of [Database] by
// its key and writes [Cals] anew: a hand edit of either section made at any
// moment of it (between its steps, or while its write is under way) is
// kept, where writing the section back from a read made during the Update
// took it back, and where clearing [Cals] took out an entry the plan of the
// save had not read.
class HandEditOfTheMap : public ::testing::TestWithParam<MapSectionEdit>
{
};

TEST_P(HandEditOfTheMap, AtAnyMomentOfAnUpdateThatEmptiesARowIsKept)
{
    const MapSectionEdit &c = GetParam();
    // Five steps, then the write: before its replacement of the file, and
    // right after its last look at the file.
    constexpr int kRounds = 7;
    QTemporaryDir dir;
    const QString root = StartedDemo::copyOfDemo(dir);
    const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
    QByteArray entries = "R20=\"t7C0000063B11A228,0,1\"";
    for (int round = 0; round < kRounds; ++round)
        entries += QStringLiteral("\nR3%1=\"tGone%1,0,1\"").arg(round).toUtf8();
    ASSERT_TRUE(editByRename(ini, "R20=\"t7C0000063B11A228,0,1\"", entries));
    host::EmbeddedHost host(root);
    auto plugin = startPlugin(host);
    PluginContext &ctx = plugin->context();

    int editAtPump = 0;
    int editAtWrite = 0;
    int pumps = 0;
    int writes = 0;
    int round = 0;
    QList<int> edited;
    bool editAfterTheNextLook = false;
    host.ini().setReader([&](const QString &path, QByteArray *bytes, QString *error) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return false;
        }
        *bytes = f.readAll();
        if (std::exchange(editAfterTheNextLook, false)) {
            handEditOfTheMap(ini, c, round);
            edited << round;
        }
        return true;
    });
    host.ini().setBeforeCommit([&] {
        if (++writes != editAtWrite)
            return;
        if (round == kRounds - 1) {
            editAfterTheNextLook = true;
            return;
        }
        handEditOfTheMap(ini, c, round);
        edited << round;
    });
    auto prompter = std::make_shared<QuietPrompter>();
    SetupSeams seams = windowSeams(ctx, prompter);
    seams.pump = [&] {
        QCoreApplication::processEvents();
        if (++pumps == editAtPump) {
            handEditOfTheMap(ini, c, round);
            edited << round;
            // The kernel's notice of the edit reaches the loop before the
            // next step, as it does while a step waits on the database.
            const QString key = QString::fromLatin1(c.entry).arg(round).section(QLatin1Char('='), 0, 0);
            ASSERT_TRUE(hosttest::runUntil([&] {
                return host.GetIniSection(QLatin1String(c.section), QStringLiteral("Vorlanta.ini"))
                    .contains(key + QLatin1Char('='));
            }));
        }
    };
    std::array<QColor, 16> custom;
    for (round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        editAtPump = round < 5 ? round + 1 : 0;
        editAtWrite = round < 5 ? 0 : 1;
        pumps = 0;
        writes = 0;
        editAfterTheNextLook = false;
        SetupWindow window(ctx, seams, custom);
        window.load();
        ASSERT_TRUE(window.loadComplete());
        const QString emptied = QStringLiteral("R3%1").arg(round);
        const int row = rowShowing(window.form(), emptied);
        ASSERT_GE(row, 0);
        window.form().setText(member("VirtualDeviceId", row), QString());
        window.update();
        EXPECT_EQ(window.closingAnswer(), QStringLiteral("Saved")) << prompter->said.join('\n').toStdString();
        const QString text = QString::fromUtf8(readFile(ini));
        for (const int e : std::as_const(edited))
            EXPECT_TRUE(text.contains(QLatin1Char('\n') + QString::fromLatin1(c.entry).arg(e) + QLatin1Char('\n')))
                << "the hand edit of round " << e << " is lost:\n" << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char('\n') + emptied + QLatin1Char('='))) << "the emptied row's entry";
    }
    EXPECT_EQ(edited.size(), kRounds) << "an Update had fewer steps or writes than the rounds edit at";
    plugin->ShutdownIO();
    EXPECT_TRUE(host.shutdown());
}

INSTANTIATE_TEST_SUITE_P(Sections, HandEditOfTheMap,
                         ::testing::Values(MapSectionEdit{"Database", "Q6%1=\"tHand%1,0,1\""},
                                           MapSectionEdit{"Cals", "Q6%1=\"0.5\""}),
                         [](const auto &info) { return std::string(info.param.section); });
