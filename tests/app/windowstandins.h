// Stand-ins for the setup window's prompts and colour dialog in tests that
// drive the window in the test process: prompts are kept and answered
// Cancel, the colour dialog is always cancelled. And the plug-in those
// tests start on an embedded host, the demo root it starts on, and the
// hand edit of Vorlanta.ini they make while it runs.
#pragma once

#include "servicefixture.h"

#include "core/plugincontext.h"
#include "platform/host/embeddedhost.h"
#include "plugin/hspi.h"
#include "support/sourcepaths.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupseams.h"
#include "web/setup/virtualdevice.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

class QuietPrompter : public SetupPrompter
{
public:
    QStringList said;
    void message(const QString &text) override { said << text; }
    bool askOkCancel(const QString &text) override
    {
        said << text;
        return false;
    }
};

class NoChooser : public ColorChooser
{
public:
    std::optional<QColor> choose(const QColor &, std::array<QColor, 16> &) override { return std::nullopt; }
};

// The window's seams for the test process: the given prompter, no colour
// dialog, the plain event loop as pump, the real rows and device mover.
inline SetupSeams windowSeams(PluginContext &ctx, std::shared_ptr<SetupPrompter> prompter)
{
    SetupSeams seams;
    seams.prompter = std::move(prompter);
    seams.chooser = std::make_shared<NoChooser>();
    seams.pump = [] { QCoreApplication::processEvents(); };
    seams.renameVirtualDevice = [&ctx](const QString &oldCode, const QString &newCode, const QString &name) {
        RenameVirtualDevice(ctx, oldCode, newCode, name);
    };
    seams.rows = std::make_shared<SetupSensorRows>(ctx);
    return seams;
}

// The plug-in started on `host` as the program starts it: the host opened
// (its log kept out of the test's output), the plug-in registered on it and
// its I/O begun.
inline std::unique_ptr<hspi> startPlugin(host::EmbeddedHost &host)
{
    host.log().setEcho(false);
    host.open();
    auto plugin = std::make_unique<hspi>();
    plugin->RegisterCallback(&host);
    plugin->InitIO(0);
    return plugin;
}

// The demo root copied into a temporary folder, and the plug-in started on
// it as the program starts it.
struct StartedDemo
{
    StartedDemo()
        : root(copyOfDemo(dir))
        , ini(root + QStringLiteral("/Config/Vorlanta.ini"))
        , host(root)
        , plugin(startPlugin(host))
    {
    }

    PluginContext &ctx() { return plugin->context(); }

    // The demo copied to the folder "root" below `dir`; that folder.
    static QString copyOfDemo(const QTemporaryDir &dir)
    {
        const QString root = dir.filePath(QStringLiteral("root"));
        servicetest::copyTree(sourcePath(QStringLiteral("demo")), root);
        return root;
    }

    QTemporaryDir dir;
    const QString root;
    const QString ini; // the copy's Vorlanta.ini
    host::EmbeddedHost host;
    std::unique_ptr<hspi> plugin;
};

// Replaces `from` with `to` in the file, writing a new file and renaming it
// onto the old one as editors do; false when the file does not hold `from`.
inline bool editByRename(const QString &ini, const QByteArray &from, const QByteArray &to)
{
    QByteArray text = hosttest::readFile(ini);
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    const QString temp = ini + QStringLiteral(".edit");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(ini).constData()) == 0;
}

// The slot of the sensor `key` in `list` (its case aside); -1 when none.
inline int slotOf(const SensorTable &list, const QString &key)
{
    for (int i = 0; i < list.ubound(); ++i)
        if (list.SerialNumber.at(i).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
