/*
 * Each test gets a context wired to a fake host on a temporary folder, in which two working
 * folders exist before the test body runs, and its own local server to answer requests.
 */
#pragma once
// A plug-in context on a temporary application folder, with a local web
// server, for the fetch tests.

#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/testcontext.h"
#include "testwebserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class FetchFixture : public ::testing::Test
{
protected:
    FetchFixture() : host(dir.path())
    {
        wireContext(ctx, host);
        QDir(dir.path()).mkpath(QStringLiteral("Data/Vorlanta"));
        QDir(dir.path()).mkpath(QStringLiteral("HTML/Images/Weather"));
    }

    QString appFile(const QString &relative) const { return dir.filePath(relative); }
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Declared first because the host is constructed from its path and members are built in
    // declaration order.
    QTemporaryDir dir;
    FakeHost host;
    PluginContext ctx;
    TestWebServer server;
};
