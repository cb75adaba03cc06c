#pragma once
// A plug-in context with a fake host and a frozen local clock for the
// weather and delimited-file routines, plus the paths of the fixture files.

#include "support/hostlog.h"
#include "support/sensorlists.h"
#include "support/sourcepaths.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/testcontext.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class DataFixture : public testing::Test
{
protected:
    DataFixture()
    {
        host = std::make_unique<FakeHost>(appDir.path());
        wireContext(ctx, *host).clock(clock);
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        ctx.sensors.LoggedSensorList.resetToSpare();
    }

    FakeDevice *device(const QString &code, const QString &text = QString(), qint32 value = 0)
    {
        if (!host->device(code))
            host->addDevice(code);
        FakeDevice *d = host->device(code);
        d->string = text;
        d->value = value;
        return d;
    }

    // A [Database] row of the logged-sensor list (the spare row stays last).
    void logDevice(const QString &code, const QString &field, qint16 type)
    {
        addLoggedRow(ctx.sensors.LoggedSensorList, code, field, type);
    }

    bool loggedWith(const QString &source, const QString &text) const
    {
        return hostlog::count(*host, [&](const hostlog::Line &l) {
                   return l.source == source && l.text.contains(text);
               }) > 0;
    }

    // Fixture files next to this header.
    static QString dataFile(const QString &name)
    {
        return sourcePath(QStringLiteral("tests/weather/data/") + name);
    }

    QTemporaryDir appDir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2024, 1, 15), QTime(19, 30, 5)};
};
