#pragma once
// The fixture every page test in headless Chromium starts from: skipped
// when Chromium is not installed, the program on a copy of the demo root
// and the browser started together, the host log, a wait for the next page
// that outlasts the page being replaced, and the files of a root read and
// written. Each test file derives its own fixture from it for the helpers
// of its pages.

#include "support/browser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace browsertest {

// A text as a JavaScript string literal (quotes and all).
inline QString jsText(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The bytes of a file; empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a file whole, making its folder when missing.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

inline void writeText(const QString &path, const QString &text)
{
    writeBytes(path, text.toUtf8());
}

class BrowserFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Browser::executable().isEmpty())
            GTEST_SKIP() << Browser::missingMessage().toStdString();
    }

    // Starts the program on a copy of the demo root (changed by prepare
    // first, when given), then the browser.
    void startBoth(const std::function<void(const QString &)> &prepare = {})
    {
        ASSERT_TRUE(m_service.start(prepare)) << m_service.error().toStdString();
        ASSERT_TRUE(m_browser.start()) << m_browser.error().toStdString();
    }

    QString root() const { return m_service.root(); }
    QString hostLog() const { return QString::fromUtf8(readBytes(root() + QStringLiteral("/Data/host.log"))); }

    // Polls a script expression until it is truthy, also while the page
    // is being replaced.
    bool waitForPage(const QString &expression, int timeoutMs = 60000)
    {
        return m_browser.waitFor(expression, timeoutMs);
    }

    // No script error and no dialog on any page so far.
    void expectNoPageErrors()
    {
        EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
        EXPECT_TRUE(m_browser.dialogs().isEmpty()) << m_browser.dialogs().join('\n').toStdString();
    }

    ServiceUnderTest m_service;
    Browser m_browser;
};

} // namespace browsertest
