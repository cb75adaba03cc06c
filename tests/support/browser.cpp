/*
 * Runs the service program and a headless Chromium for tests and drives the browser over its
 * DevTools WebSocket. ServiceUnderTest copies a demo root, starts the program on a free port and
 * polls /stat until it answers. Browser::start launches its own Chromium or joins a shared one
 * named by an environment variable, then openPage connects and attaches to a new page, whose
 * session the page calls need. send numbers each command and waits; received files replies by
 * number and records page events. Both rely on runUntil, since messages arrive only while the
 * event loop runs.
 */
#include "support/browser.h"

#include "support/sourcepaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QSaveFile>
#include <QTcpServer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace browsertest {
namespace {

// The condition is tested before the deadline, so one that already holds succeeds even with ms at
// 0. Between tests the event loop delivers socket data and process changes, without which the
// conditions waited for here could not come true. A predicate that itself takes long can overrun
// the deadline.
bool runUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Port 0 lets the system pick an unused port. The probe closes on return, so the number is only a
// suggestion: another process can take it before the program listens, which start() handles by
// trying again.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Fails at the first entry it cannot make. QFile::copy does not overwrite, so a file already in
// the target makes the copy fail.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    // Hidden entries are asked for explicitly, as QDir filters leave them out otherwise. Folders
    // are entries of their own, so empty ones are copied too.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The rest of the path keeps its leading slash: with from as /a/demo, the source
        // /a/demo/Config/x gives to + /Config/x. This needs a from without a slash at its end.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target))
            return false;
    }
    return true;
}

int httpStatus(const QString &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
    // The test roots' certificates are self-signed: only "does it answer" counts here.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    runUntil([reply] { return reply->isFinished(); }, 10000);
    // Without a response the attribute is an invalid variant and toInt gives 0, so 0 means no
    // answer, be it a refused connection or the 10 s running out.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Ends a request that is still open after the timeout; the reply is then deleted before its
    // manager, which goes at the end of the scope.
    reply->abort();
    delete reply;
    return status;
}

// The exception type matters: openPage, waitFor and the destructor catch std::runtime_error, while
// from other calls it reaches the test.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

// Waits the full time, as the condition never holds. Unlike a plain sleep it keeps the event loop
// turning, so browser messages are still taken in.
void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// ---- the service ---------------------------------------------------------

ServiceUnderTest::ServiceUnderTest() = default;

// Gives the program its orderly end first, because the destructor of QProcess would kill one that
// still runs.
ServiceUnderTest::~ServiceUnderTest() { stop(); }

// Found relative to the test program, so the tests must be built in a folder beside src.
QString ServiceUnderTest::programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/vorlanta"));
}

// The path goes in last because each arg call replaces the lowest placeholder left in the text: a
// %20 in a path put in earlier would be taken for one.
QString ServiceUnderTest::url(const QString &path, const QString &host) const
{
    return QStringLiteral("%1://%2:%3%4").arg(m_scheme, host).arg(m_port).arg(path);
}

// Returns false with the reason in m_error. A program that runs but never answers is left to
// stop() or the destructor.
bool ServiceUnderTest::start(const std::function<void(const QString &)> &prepare, const QStringList &extraArgs)
{
    if (!QFileInfo(programPath()).isExecutable()) {
        m_error = QStringLiteral("program not built: ") + programPath();
        return false;
    }
    // A second start runs on the root the first one left (a restart).
    const bool again = QFileInfo::exists(root() + QStringLiteral("/Config"));
    if (!again && !copyTree(sourcePath(QStringLiteral("demo")), root())) {
        m_error = QStringLiteral("cannot copy the demo root to ") + root();
        return false;
    }
    // prepare sees only a fresh copy, before the program first reads it; on a restart the files
    // stay as the earlier run left them.
    if (prepare && !again)
        prepare(root());
    // The free port may be taken meanwhile by a client socket of a test
    // running beside this one: the program then ends saying so, and is
    // started again on another port.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    for (int attempt = 0;; ++attempt) {
        // A new port for each attempt, set before the polling because url() reads m_port.
        m_port = freePort();
        m_process.start(programPath(), QStringList{QStringLiteral("--root"), root(), QStringLiteral("--port"),
                                                   QString::number(m_port)} + extraArgs);
        if (!m_process.waitForStarted(30000)) {
            m_error = QStringLiteral("program did not start: ") + m_process.errorString();
            return false;
        }
        // A program that ends also stops the wait, so an early exit is noticed without using up
        // the 90 s. That is why the state is looked at again below: true here can mean answered or
        // ended.
        const bool up = runUntil([&] {
            // A root with users asks for a sign-in: that is an answer too.
            const int status = m_process.state() == QProcess::NotRunning ? 0 : httpStatus(url(QStringLiteral("/stat")));
            return m_process.state() == QProcess::NotRunning || status == 200 || status == 401;
        }, 90000);
        if (up && m_process.state() != QProcess::NotRunning)
            break;
        // Error output is in here too, since the channels were merged before the start; the search
        // for the port message depends on it.
        const QString output = QString::fromLocal8Bit(m_process.readAll());
        // Only a program that ended over its port is started again, for attempts 0 to 3, which
        // makes five starts at most. Other failures are reported at once.
        if (attempt < 4 && m_process.state() == QProcess::NotRunning && output.contains(QLatin1String("(in use?)")))
            continue;
        m_error = QStringLiteral("program did not answer /stat within 90 s: ") + output;
        return false;
    }
    return true;
}

// Asks for an orderly end first and kills only after 60 s. Calling it twice or without a start
// does nothing.
void ServiceUnderTest::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(60000))
        m_process.kill();
    // Waits for the end after a kill; when the program already ended in time, this returns at
    // once.
    m_process.waitForFinished(60000);
}

// Gives the program no chance to write or tidy up, unlike stop(). The root stays in place, so a
// later start() runs on what the killed program left.
void ServiceUnderTest::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(60000);
}

// ---- the browser ---------------------------------------------------------

Browser::Browser() = default;

// Errors from send are caught inside, because an exception leaving a destructor would end the
// whole test program.
Browser::~Browser()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        try {
            // A shared Chromium serves other tests: only this test's context
            // (and with it its page) goes.
            if (m_shared && !m_context.isEmpty())
                send(QStringLiteral("Target.disposeBrowserContext"),
                     {{QStringLiteral("browserContextId"), m_context}}, QString(), 30000);
            else if (!m_shared)
                send(QStringLiteral("Browser.close"), {}, QString(), 3000);
        } catch (const std::runtime_error &) {
            // The browser may close the connection before it answers; a
            // context left over goes with the connection (disposeOnDetach).
        }
        if (m_shared)
            m_socket->close();
    }
    // Concerns only a Chromium started by this object: with a shared one m_process was never
    // started, so the condition is false at once. The browser gets up to 60 s to end by itself
    // before it is killed.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000)) {
        m_process.kill();
        m_process.waitForFinished(60000);
    }
}

// The first name found on the search path wins. An empty result means not installed, which start()
// and startShared() both test before anything else.
QString Browser::executable()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString Browser::missingMessage()
{
    return QStringLiteral("chromium is not installed (scripts/install-deps.sh installs it); browser test skipped");
}

QString Browser::screenshotFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("screenshots"));
}

namespace {

const int pageWidth = 1280;
const int pageHeight = 900;

// Port 0 makes Chromium choose a free debugging port and write it into its profile, where
// devToolsEndpoint looks for it. The profile argument is also the mark by which isChromiumOf knows
// the process, so its spelling must stay the same in both places.
QStringList chromiumArguments(const QString &profile)
{
    return {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            // Pages of tests running side by side in one Chromium: none of
            // them is slowed down for being in the background.
            QStringLiteral("--disable-background-timer-throttling"), QStringLiteral("--disable-renderer-backgrounding"),
            QStringLiteral("--disable-backgrounding-occluded-windows"),
            QStringLiteral("--window-size=%1,%2").arg(pageWidth).arg(pageHeight), QStringLiteral("--remote-debugging-port=0"),
            QStringLiteral("--user-data-dir=") + profile, QStringLiteral("about:blank")};
}

// The DevTools address Chromium wrote into its profile, empty until then.
QString devToolsEndpoint(const QString &profile)
{
    QFile f(profile + QStringLiteral("/DevToolsActivePort"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return QString();
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(lines[0].trimmed(), lines[1].trimmed());
}

// Limited to 2000 bytes so that a long log does not swamp the error message it is put into; empty
// when the file cannot be opened.
QString fileHead(const QString &path)
{
    QFile log(path);
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.read(2000)) : QString();
}

// The process runs (a process that ended and waits to be reaped does not).
bool processAlive(qint64 pid)
{
    // Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user. Numbers of 0 and below are turned away first, as kill would take
    // them for process groups.
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = f.readAll();
    // The program name stands in brackets and may itself hold brackets or blanks, so the last one
    // is searched. In "4711 (chromium) Z 1" it is at index 14 and the state letter at 16; Z marks
    // a process waiting to be reaped.
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 || stat.mid(end + 2, 1) != "Z";
}

// The endpoint file of the shared Chromium: its DevTools address, its
// process and its profile folder, a line each.
struct SharedEndpoint
{
    QString endpoint;
    // Stays 0 when the file is missing or incomplete, which stopShared takes as nothing to stop.
    qint64 pid = 0;
    QString profile;
};

// The order of the lines must match what startShared writes. A second line that is not a number
// gives the pid 0.
SharedEndpoint readEndpoint(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 3)
        return {};
    return {lines[0], lines[1].toLongLong(), lines[2]};
}

// The process is the Chromium of that profile (and not a process that was
// given its number later).
bool isChromiumOf(qint64 pid, const QString &profile)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // An empty profile is turned away first, since the bare option name would match any Chromium
    // started with a profile. A process that ended but is not yet reaped has an empty command
    // line, so it counts as gone.
    return !profile.isEmpty() && f.open(QIODevice::ReadOnly)
        && f.readAll().contains((QStringLiteral("--user-data-dir=") + profile).toLocal8Bit());
}

// The profile of the shared Chromium: beside its endpoint file.
QString sharedProfile(const QString &file)
{
    return QFileInfo(file).absolutePath() + QStringLiteral("/shared-chromium-profile");
}

// Returns a process exit code: 0 also when there was nothing to stop, 1 when the browser outlived
// both signals.
int stopShared(const QString &file)
{
    SharedEndpoint shared = readEndpoint(file);
    // Removed before the browser ends, so that a test starting now does not find the address of a
    // browser on its way out.
    QFile::remove(file);
    if (shared.pid == 0)
        return 0;
    // Only a Chromium of this build's profile is stopped, and only that
    // profile removed.
    if (shared.profile != sharedProfile(file))
        shared.profile = QString();
    // With the profile cleared above this is false, so a foreign process gets no signal and the
    // folder removal below is skipped as well.
    if (isChromiumOf(shared.pid, shared.profile)) {
        ::kill(pid_t(shared.pid), SIGTERM);
        // SIGTERM gets 30 s, then SIGKILL another 30 s. Waiting on the command line instead of the
        // bare number ends the wait even if the number is given to another process.
        if (!runUntil([&] { return !isChromiumOf(shared.pid, shared.profile); }, 30000)) {
            ::kill(pid_t(shared.pid), SIGKILL);
            if (!runUntil([&] { return !isChromiumOf(shared.pid, shared.profile); }, 30000)) {
                std::fprintf(stderr, "the shared chromium (pid %lld) did not end\n", shared.pid);
                return 1;
            }
        }
    }
    // Comes after the process has ended, as a running browser would go on writing into the folder.
    if (!shared.profile.isEmpty())
        QDir(shared.profile).removeRecursively();
    return 0;
}

int startShared(const QString &file)
{
    stopShared(file); // a leftover of an interrupted run
    if (Browser::executable().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(Browser::missingMessage()));
        // A missing browser is no failure of the set-up: Browser::start() gives each test the same
        // message.
        return 0;
    }
    const QString folder = QFileInfo(file).absolutePath();
    const QString profile = sharedProfile(file);
    const QString log = folder + QStringLiteral("/shared-chromium.log");
    // Needed even after stopShared, which leaves the folder alone when there is no endpoint file.
    // An old DevToolsActivePort in it would be read as the address of the new browser.
    QDir(profile).removeRecursively();
    if (!QDir().mkpath(profile)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(profile));
        return 1;
    }
    // Detached, with its output in a file: the set-up test ends while the
    // browser goes on serving the tests.
    QProcess chromium;
    chromium.setProgram(Browser::executable());
    chromium.setArguments(chromiumArguments(profile));
    chromium.setStandardInputFile(QProcess::nullDevice());
    chromium.setStandardOutputFile(QProcess::nullDevice());
    chromium.setStandardErrorFile(log);
    qint64 pid = 0;
    if (!chromium.startDetached(&pid)) {
        std::fprintf(stderr, "chromium did not start: %s\n", qPrintable(chromium.errorString()));
        return 1;
    }
    QString endpoint;
    // Ends early when the process dies, so a Chromium that cannot start does not cost the full 90
    // s.
    runUntil([&] {
        endpoint = devToolsEndpoint(profile);
        return !endpoint.isEmpty() || !processAlive(pid);
    }, 90000);
    if (endpoint.isEmpty()) {
        std::fprintf(stderr, "chromium did not open its DevTools port within 90 s: %s\n", qPrintable(fileHead(log)));
        // No endpoint file exists yet, so a later stop could not find this process; it has to be
        // ended here.
        if (processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
        return 1;
    }
    // Written last and put in place by commit in one step, so tests see either no file or a
    // complete one belonging to a browser that already listens.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(QStringLiteral("%1\n%2\n%3\n").arg(endpoint).arg(pid).arg(profile).toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        ::kill(pid_t(pid), SIGKILL);
        return 1;
    }
    std::printf("shared chromium (pid %lld) at %s\n", pid, qPrintable(endpoint));
    return 0;
}

} // namespace

// The result serves as an exit code: 0 for done, 1 for a failed start or stop, 2 for an unknown
// command.
int Browser::sharedBrowser(const QString &command, const QString &endpointFile)
{
    if (command == QLatin1String("start"))
        return startShared(endpointFile);
    if (command == QLatin1String("stop"))
        return stopShared(endpointFile);
    std::fprintf(stderr, "--shared-browser start|stop FILE\n");
    return 2;
}

// The browser is a child process here, so its state can be asked of m_process; the destructor
// closes it. Its error output goes into the profile folder, from where the message below quotes
// it.
bool Browser::startOwn(QString *endpoint)
{
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(m_profile.filePath(QStringLiteral("stderr.txt")));
    m_process.start(executable(), chromiumArguments(m_profile.path()));
    runUntil([&] {
        *endpoint = devToolsEndpoint(m_profile.path());
        return !endpoint->isEmpty() || m_process.state() == QProcess::NotRunning;
    }, 90000);
    if (endpoint->isEmpty()) {
        m_error = QStringLiteral("chromium did not open its DevTools port within 90 s: ")
            + fileHead(m_profile.filePath(QStringLiteral("stderr.txt")));
        return false;
    }
    return true;
}

bool Browser::findShared(const QString &endpointFile, QString *endpoint)
{
    // Set before anything can fail, because goneReason and the destructor choose their path by it.
    m_shared = true;
    const SharedEndpoint shared = readEndpoint(endpointFile);
    if (shared.endpoint.isEmpty()) {
        m_error = QStringLiteral("no shared chromium: %1 is missing or incomplete (the SharedBrowser.Start test of "
                                 "this ctest run writes it)")
                      .arg(endpointFile);
        return false;
    }
    // Stored before the check, as goneReason names this number in its message.
    m_sharedPid = shared.pid;
    if (!processAlive(m_sharedPid)) {
        m_error = goneReason();
        return false;
    }
    *endpoint = shared.endpoint;
    return true;
}

bool Browser::start()
{
    if (executable().isEmpty()) {
        m_error = missingMessage();
        return false;
    }
    // An empty or unset variable means a browser of this test's own; otherwise it holds the path
    // of the endpoint file that startShared wrote.
    const QString sharedFile = qEnvironmentVariable("VORLANTA_SHARED_BROWSER");
    QString endpoint;
    if (!(sharedFile.isEmpty() ? startOwn(&endpoint) : findShared(sharedFile, &endpoint)))
        return false;
    return openPage(endpoint);
}

// Tells a dead browser from one that runs but dropped the connection, so that a failed call names
// the cause and not just a closed socket.
QString Browser::goneReason() const
{
    if (!m_shared)
        return QStringLiteral("chromium closed its DevTools connection (%1)")
            .arg(m_process.state() == QProcess::NotRunning ? QStringLiteral("it ended with code %1").arg(m_process.exitCode())
                                                           : QStringLiteral("it still runs"));
    if (!processAlive(m_sharedPid))
        return QStringLiteral("the shared chromium of this ctest run (pid %1) is gone: it crashed or was stopped "
                              "(its log is shared-chromium.log beside %2)")
            .arg(m_sharedPid)
            .arg(qEnvironmentVariable("VORLANTA_SHARED_BROWSER"));
    return QStringLiteral("the shared chromium (pid %1) closed this test's DevTools connection").arg(m_sharedPid);
}

bool Browser::openPage(const QString &endpoint)
{
    m_socket = std::make_unique<QWebSocket>();
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                     [this](const QString &text) { received(text); });
    // Also a connection that never came about ends in the unconnected state.
    QObject::connect(m_socket.get(), &QWebSocket::stateChanged, m_socket.get(), [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            m_socketClosed = true;
    });
    m_socket->open(QUrl(endpoint));
    // The wait also ends when the connection fails, so m_socketClosed is asked again before going
    // on.
    if (!runUntil([&] { return m_socket->state() == QAbstractSocket::ConnectedState || m_socketClosed; }, 60000)
        || m_socketClosed) {
        m_error = QStringLiteral("cannot connect to chromium's DevTools at %1: %2").arg(endpoint, m_socket->errorString());
        if (m_shared && !processAlive(m_sharedPid))
            m_error += QStringLiteral("; ") + goneReason();
        return false;
    }
    try {
        QJsonObject where{{QStringLiteral("url"), QStringLiteral("about:blank")}};
        if (m_shared) {
            // The context goes with this connection, also when the test
            // process ends without disposing of it.
            m_context = send(QStringLiteral("Target.createBrowserContext"), {{QStringLiteral("disposeOnDetach"), true}},
                             QString(), 60000)
                            .value(QStringLiteral("browserContextId"))
                            .toString();
            where.insert(QStringLiteral("browserContextId"), m_context);
        }
        // These calls go to the browser itself, hence the empty session. Attaching with flatten
        // carries the page's messages over this same socket, told apart by the sessionId at their
        // top level.
        const QJsonObject target = send(QStringLiteral("Target.createTarget"), where, QString(), 60000);
        const QJsonObject attached = send(QStringLiteral("Target.attachToTarget"),
                                          {{QStringLiteral("targetId"), target.value(QStringLiteral("targetId"))},
                                           {QStringLiteral("flatten"), true}},
                                          QString(), 60000);
        m_session = attached.value(QStringLiteral("sessionId")).toString();
        // The events that received handles come only once their domain is enabled: crashes from
        // Inspector, loads and dialogs from Page, exceptions and console output from Runtime. This
        // has to precede the first navigate, which waits for a load event.
        call(QStringLiteral("Inspector.enable"));
        call(QStringLiteral("Page.enable"));
        call(QStringLiteral("Runtime.enable"));
    } catch (const std::runtime_error &e) {
        m_error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

// Runs from the event loop while some call waits in runUntil. A message with an id is the answer
// to a command; the others are events.
void Browser::received(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.contains(QStringLiteral("id"))) {
        m_replies[message.value(QStringLiteral("id")).toInt()] = message;
        return;
    }
    const QString method = message.value(QStringLiteral("method")).toString();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    // The page's target went away under the test (its context disposed of,
    // or the tab closed).
    if (method == QLatin1String("Target.detachedFromTarget") && !m_session.isEmpty()
        && params.value(QStringLiteral("sessionId")).toString() == m_session) {
        m_pageCrashed = true;
        return;
    }
    // Drops events of other sessions. The detach event had to be looked at before this, since it
    // names the page's session in its params and not at the top level.
    if (message.value(QStringLiteral("sessionId")).toString() != m_session)
        return;
    if (method == QLatin1String("Inspector.targetCrashed")) {
        m_pageCrashed = true;
    } else if (method == QLatin1String("Page.loadEventFired")) {
        // Only ever counted up; navigate compares it with the count it took before.
        ++m_loads;
    } else if (method == QLatin1String("Runtime.exceptionThrown")) {
        const QJsonObject details = params.value(QStringLiteral("exceptionDetails")).toObject();
        // Falls back to the short text when the thrown value has no description.
        m_pageErrors << details.value(QStringLiteral("exception")).toObject().value(QStringLiteral("description"))
                            .toString(details.value(QStringLiteral("text")).toString());
    } else if (method == QLatin1String("Runtime.consoleAPICalled")
               && params.value(QStringLiteral("type")) == QLatin1String("error")) {
        QStringList parts;
        for (const QJsonValue &arg : params.value(QStringLiteral("args")).toArray())
            parts << arg.toObject().value(QStringLiteral("value")).toVariant().toString();
        // Arguments are joined by blanks; one that arrives without a value adds an empty part.
        m_pageErrors << parts.join(QLatin1Char(' '));
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        m_dialogs << params.value(QStringLiteral("message")).toString();
        // Answered without waiting: the page is blocked until it is.
        const QJsonObject accept{{QStringLiteral("id"), m_nextId++},
                                 {QStringLiteral("method"), QStringLiteral("Page.handleJavaScriptDialog")},
                                 {QStringLiteral("params"), QJsonObject{{QStringLiteral("accept"), true}}},
                                 {QStringLiteral("sessionId"), m_session}};
        // Its id comes from the same counter as those of send, so the answer cannot be mistaken
        // for that of a waiting call.
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(accept).toJson(QJsonDocument::Compact)));
    }
}

// Returns the result object of the answer, and throws when there is no connection, no answer in
// time, a crash or an error answer. An empty sessionId addresses the browser, any other the page.
QJsonObject Browser::send(const QString &method, const QJsonObject &params, const QString &sessionId, int timeoutMs)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        fail(QStringLiteral("browser not connected (") + method + QLatin1Char(')'));
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // A crashed browser or page fails the call at once, not at its deadline.
    const bool page = !sessionId.isEmpty();
    // Only calls with a session give up on a crashed page. Calls to the browser itself still work
    // then, which lets the destructor dispose of the context.
    if (!runUntil([&] { return m_replies.count(id) > 0 || m_socketClosed || (page && m_pageCrashed); }, timeoutMs))
        fail(method + QStringLiteral(": no answer within %1 ms").arg(timeoutMs));
    // An answer that did arrive is used even if the socket closed or the page crashed right after
    // it.
    if (m_replies.count(id) == 0) {
        fail(method + QStringLiteral(": ")
             + (m_socketClosed ? goneReason() : QStringLiteral("the page crashed or was closed under the test")));
    }
    const QJsonObject reply = m_replies[id];
    m_replies.erase(id);
    if (reply.contains(QStringLiteral("error")))
        fail(method + QStringLiteral(": ")
             + QString::fromUtf8(QJsonDocument(reply.value(QStringLiteral("error")).toObject()).toJson(QJsonDocument::Compact)));
    return reply.value(QStringLiteral("result")).toObject();
}

QJsonObject Browser::call(const QString &method, const QJsonObject &params, int timeoutMs)
{
    return send(method, params, m_session, timeoutMs);
}

bool Browser::navigate(const QString &url, int timeoutMs)
{
    // Taken before the command, because the load event can arrive while call still waits for its
    // answer; counting afterwards would miss it.
    const int before = m_loads;
    const QJsonObject result = call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, timeoutMs);
    // A page that could not be fetched is reported in the answer itself, so no load event is
    // waited for.
    if (result.contains(QStringLiteral("errorText"))) {
        m_error = result.value(QStringLiteral("errorText")).toString();
        return false;
    }
    // The time limit starts afresh here, so the whole call can take up to twice timeoutMs.
    if (!runUntil([&] { return m_loads > before; }, timeoutMs)) {
        m_error = QStringLiteral("no load event for ") + url;
        return false;
    }
    return true;
}

// returnByValue brings the result over as JSON instead of a handle, and awaitPromise waits for a
// promise to settle, so an expression may be asynchronous. A script that throws makes this throw
// as well.
QJsonValue Browser::evaluate(const QString &expression, int timeoutMs)
{
    const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
                                    {{QStringLiteral("expression"), expression},
                                     {QStringLiteral("returnByValue"), true},
                                     {QStringLiteral("awaitPromise"), true}},
                                    timeoutMs);
    if (result.contains(QStringLiteral("exceptionDetails"))) {
        const QJsonObject details = result.value(QStringLiteral("exceptionDetails")).toObject();
        fail(QStringLiteral("script failed: ")
             + details.value(QStringLiteral("exception")).toObject().value(QStringLiteral("description")).toString(
                 details.value(QStringLiteral("text")).toString()));
    }
    return result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

void Browser::click(const QString &selector)
{
    // The selector goes through JSON to become a quoted and escaped script string: the array
    // ["#ok"] loses its outer brackets and leaves "#ok". Scrolling comes before measuring, because
    // mouse events use coordinates within the visible window. A box at left 100 with width 40 is
    // clicked at x 120.
    const QString script = QStringLiteral(
        "(() => { const e = document.querySelector(%1); if (!e) return null; e.scrollIntoView({block: 'center'});"
        " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    const QJsonArray at = evaluate(script).toArray();
    // A selector without a match returns null, which becomes an empty array.
    if (at.size() != 2)
        fail(QStringLiteral("nothing to click: ") + selector);
    // Press and release at the same point together make one click. It lands on whatever lies on
    // top there, as with a real mouse.
    for (const char *type : {"mousePressed", "mouseReleased"})
        call(QStringLiteral("Input.dispatchMouseEvent"),
             {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("x"), at[0]}, {QStringLiteral("y"), at[1]},
              {QStringLiteral("button"), QStringLiteral("left")}, {QStringLiteral("clickCount"), 1}});
}

bool Browser::waitFor(const QString &expression, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        try {
            // The double negation makes any result a boolean, as toBool would give false for a
            // number or a text.
            if (evaluate(QStringLiteral("!!(") + expression + QLatin1Char(')'), timeoutMs).toBool())
                return true;
        } catch (const std::runtime_error &e) {
            // A failed script does not end the wait, since the page may still be loading; the last
            // message is kept for the caller.
            m_error = QString::fromUtf8(e.what());
        }
        runFor(50);
    }
    return false;
}

// Gives the document as it stands now, with the changes made by scripts, not the source that was
// served.
QString Browser::dom()
{
    return evaluate(QStringLiteral("document.documentElement.outerHTML")).toString();
}

QString Browser::screenshot(const QString &name)
{
    const QJsonObject shot = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}});
    QDir().mkpath(screenshotFolder());
    const QString path = QDir(screenshotFolder()).filePath(name + QStringLiteral(".png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QByteArray::fromBase64(shot.value(QStringLiteral("data")).toString().toLatin1())) <= 0)
        fail(QStringLiteral("cannot write ") + path);
    return path;
}

} // namespace browsertest
