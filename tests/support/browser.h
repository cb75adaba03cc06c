#pragma once
// Page tests in a real browser: the built vorlanta program on a temporary
// copy of the demo root, and headless Chromium driven over the DevTools
// protocol (one WebSocket, flat sessions).
//
//   if (Browser::executable().isEmpty())
//       GTEST_SKIP() << Browser::missingMessage();
//   ServiceUnderTest service;          // copies demo/, picks a free port
//   ASSERT_TRUE(service.start()) << service.error();
//   Browser browser;
//   ASSERT_TRUE(browser.start()) << browser.error();
//   ASSERT_TRUE(browser.navigate(service.url("/stat")));
//   QJsonValue rows = browser.evaluate("document.querySelectorAll('tr').length");
//   browser.click("button[name=Save]");
//   browser.screenshot("stat");        // build/tests/screenshots/stat.png
//   EXPECT_TRUE(browser.pageErrors().isEmpty());
//
// Calls wait by running the event loop, with deadlines generous enough for
// a busy machine. A protocol error, a script that throws, a browser or page
// that crashed or a timeout raises std::runtime_error with the browser's
// text, which GoogleTest reports as a failure of the test.
//
// Under ctest, the browser tests of a run share one Chromium: a set-up test
// starts it (sharedBrowser("start", file)) and a clean-up test stops it, and
// VORLANTA_SHARED_BROWSER names the file that says how to reach it. Each
// Browser then opens a browser context of its own (its own cookies,
// storage and page) and disposes of it at its end. A test program run by
// hand, without the variable, starts a Chromium of its own per Browser.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>
#include <functional>
#include <map>
#include <memory>

namespace browsertest {

// Runs the event loop for ms milliseconds (the service is another process).
void runFor(int ms);

class ServiceUnderTest
{
public:
    ServiceUnderTest();
    ~ServiceUnderTest();

    // Copies the demo root (and then calls prepare(root), when given, to
    // change it before the start), starts the program on a free port and
    // waits until /stat answers (or asks for a sign-in). False with error() when it does not. After
    // stop(), start() runs the program again on the same root (a restart).
    bool start(const std::function<void(const QString &root)> &prepare = {}, const QStringList &extraArgs = {});
    void stop();
    // Ends the program with SIGKILL, as a power cut or the kernel's
    // out-of-memory killer would: no shutdown step runs.
    void kill();

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    quint16 port() const { return m_port; }
    // The address of a path at 127.0.0.1, or at the given host.
    QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const;
    // Set before start() for a root that serves HTTPS (its certificate is
    // not checked by the test's own requests).
    void useHttps() { m_scheme = QStringLiteral("https"); }
    QString error() const { return m_error; }
    static QString programPath();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_scheme = QStringLiteral("http");
    QString m_error;
};

class Browser
{
public:
    Browser();
    ~Browser();

    // The chromium program, or empty when it is not installed.
    static QString executable();
    static QString missingMessage();
    // Where screenshots go: <build>/tests/screenshots.
    static QString screenshotFolder();

    bool start();
    QString error() const { return m_error; }

    // The shared Chromium of a ctest run: "start" starts it and writes how
    // to reach it to endpointFile (a leftover of an interrupted run is
    // stopped first), "stop" stops it. The exit code of the command.
    static int sharedBrowser(const QString &command, const QString &endpointFile);

    // One DevTools command on the page's session; its result.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, int timeoutMs = 60000);
    // Loads url and waits for its load event.
    bool navigate(const QString &url, int timeoutMs = 60000);
    // The value of a script expression (promises are awaited).
    QJsonValue evaluate(const QString &expression, int timeoutMs = 60000);
    // A real mouse click at the centre of the first element selector matches.
    void click(const QString &selector);
    // Polls a script expression until it is truthy; false after the time.
    // A script that fails (the page being replaced under it, say) counts
    // as not yet; its error is kept in error().
    bool waitFor(const QString &expression, int timeoutMs = 60000);
    // The page's current HTML.
    QString dom();
    // A PNG of the page; returns its path.
    QString screenshot(const QString &name);

    // Uncaught script errors and console.error lines of the pages so far.
    QStringList pageErrors() const { return m_pageErrors; }
    // Messages of alert, confirm and prompt dialogs; each is accepted at once.
    QStringList dialogs() const { return m_dialogs; }

private:
    bool startOwn(QString *endpoint);
    bool findShared(const QString &endpointFile, QString *endpoint);
    bool openPage(const QString &endpoint);
    QJsonObject send(const QString &method, const QJsonObject &params, const QString &sessionId, int timeoutMs);
    void received(const QString &text);
    // Why the DevTools connection ended, for the failure of a call.
    QString goneReason() const;

    QTemporaryDir m_profile;
    QProcess m_process;
    std::unique_ptr<QWebSocket> m_socket;
    bool m_socketClosed = false;
    bool m_pageCrashed = false;
    bool m_shared = false;
    qint64 m_sharedPid = 0;
    QString m_context; // the browser context of the page in a shared Chromium
    QString m_session;
    int m_nextId = 1;
    std::map<int, QJsonObject> m_replies;
    int m_loads = 0; // load events seen on the page's session
    QStringList m_pageErrors;
    QStringList m_dialogs;
    QString m_error;
};

} // namespace browsertest
