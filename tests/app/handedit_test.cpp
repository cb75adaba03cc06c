// A person edits a sensor's [Devices] entry in Vorlanta.ini while the
// service runs, writing the file whole and renaming it into place as
// editors do. The service's own writes of the entry (the error counts, when
// the setup window opens, and at the stop) put the count into the entry as
// the file holds it: the edit is what the next start reads.
#include "servicefixture.h"
#include "windowstandins.h"

#include "plugin/hspi.h"
#include "platform/host/embeddedhost.h"
#include "support/sourcepaths.h"
#include "ui/setup/setupwindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using hosttest::readFile;

namespace {

const QString kKey = QStringLiteral("7C0000063B11A228");
const QByteArray kShipped = "7C0000063B11A228=\"R20,97,,0,0\"";
// A weight typed for the demo's first thermometer.
const QByteArray kEdited = "7C0000063B11A228=\"R20,97,0;0.3,0,0\"";

// The entry's value as the file holds it.
QString entry(const QString &ini)
{
    static const QRegularExpression line(QStringLiteral("(?m)^7C0000063B11A228=(.*)$"));
    return line.match(QString::fromUtf8(readFile(ini))).captured(1).trimmed();
}

// The demo started, and the slot of the thermometer whose entry is edited.
class HandEditedDevicesEntry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        slot = slotOf(ctx.sensors.SensorList, kKey);
        ASSERT_GE(slot, 0);
    }

    StartedDemo demo;
    const QString &ini = demo.ini;
    host::EmbeddedHost &host = demo.host;
    std::unique_ptr<hspi> &plugin = demo.plugin;
    PluginContext &ctx = demo.ctx();
    int slot = -1;
};

TEST_F(HandEditedDevicesEntry, IsKeptThroughTheWindowsOpeningACancelAndTheStopWithTheCountCounted)
{
    // Counted since the start; the edit lands just before the window opens,
    // before the event loop has brought the kernel's notice of it.
    ctx.sensors.SensorList.SensorErrors[slot] = 2;
    ASSERT_TRUE(editByRename(ini, kShipped, kEdited)) << readFile(ini).constData();
    auto prompter = std::make_shared<QuietPrompter>();
    const SetupSeams seams = windowSeams(ctx, prompter);
    std::array<QColor, 16> custom;
    {
        SetupWindow window(ctx, seams, custom);
        window.load();
        ASSERT_TRUE(window.loadComplete());
        EXPECT_EQ(entry(ini), QStringLiteral("\"R20,97,0;0.3,2,0\"")) << "the window's opening";
        window.cancel();
        EXPECT_EQ(entry(ini), QStringLiteral("\"R20,97,0;0.3,2,0\"")) << "the window's Cancel";
    }
    // A second edit while it runs, and more errors counted, then the stop.
    ASSERT_TRUE(editByRename(ini, "\"R20,97,0;0.3,2,0\"", "\"R20,97,0.5;0.3,2,0\""));
    ctx.sensors.SensorList.SensorErrors[slot] = 5;
    plugin->ShutdownIO();
    EXPECT_TRUE(host.shutdown());
    EXPECT_EQ(entry(ini), QStringLiteral("\"R20,97,0.5;0.3,5,0\"")) << "the stop";
}

// The stop's own write of the counts races a hand edit of the same entry:
// the edit lands right after the stop has read [Devices], or while the
// file is being replaced (after the write's look at the disk, before its
// rename). The count goes into the entry as the edit left it.
enum class RaceMoment { AfterTheRead, BeforeTheRename };

class HandEditRace : public HandEditedDevicesEntry, public ::testing::WithParamInterface<RaceMoment>
{
};

TEST_P(HandEditRace, TheStopsWriteOfTheCountsKeepsTheEdit)
{
    ctx.sensors.SensorList.SensorErrors[slot] = 5;

    bool armed = true;
    bool edited = false;
    const auto edit = [&] {
        if (!armed)
            return;
        armed = false;
        edited = editByRename(ini, kShipped, kEdited);
    };
    host.ini().setReader([&](const QString &path, QByteArray *bytes, QString *error) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return false;
        }
        *bytes = f.readAll();
        if (GetParam() == RaceMoment::AfterTheRead && path == ini)
            edit();
        return true;
    });
    host.ini().setBeforeCommit([&] {
        if (GetParam() == RaceMoment::BeforeTheRename)
            edit();
    });
    plugin->ShutdownIO();
    EXPECT_TRUE(host.shutdown());
    ASSERT_TRUE(edited) << readFile(ini).constData();
    EXPECT_EQ(entry(ini), QStringLiteral("\"R20,97,0;0.3,5,0\""));
}

INSTANTIATE_TEST_SUITE_P(Moments, HandEditRace,
                         ::testing::Values(RaceMoment::AfterTheRead, RaceMoment::BeforeTheRename),
                         [](const auto &info) {
                             return std::string(info.param == RaceMoment::AfterTheRead ? "AfterTheRead"
                                                                                       : "BeforeTheRename");
                         });

// The same through the program and its ordinary stop (SIGTERM).
class HandEditStop : public servicetest::ServiceTest
{
};

TEST_F(HandEditStop, AnEntryEditedWhileTheProgramRunsIsKeptThroughSigterm)
{
    servicetest::copyTree(sourcePath(QStringLiteral("demo")), root());
    const QString ini = root() + QStringLiteral("/Config/Vorlanta.ini");
    start();
    ASSERT_TRUE(serving()) << errors().constData();
    ASSERT_TRUE(editByRename(ini, kShipped, kEdited)) << readFile(ini).constData();
    m_process.terminate();
    ASSERT_TRUE(hosttest::runUntil([&] { return m_process.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(m_process.exitCode(), 0) << errors().constData();
    // Whatever the run counted for the sensor, the edit is what stays.
    const QString value = entry(ini);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\"R20,97,0;0\\.3,\\d+,0\"$")).match(value).hasMatch())
        << value.toStdString();
}

} // namespace
