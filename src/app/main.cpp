// The vorlanta program: the embedded host with the plug-in in one process.
//
//   vorlanta --root DIR [--port N] [--run-seconds S] [--setup]
//   vorlanta --root DIR --add-user NAME | --remove-user NAME
//
// --setup opens the setup window once the start-up is complete; the service
// runs on after it closes. Without a display it exits 1 with a message.
//
// The windows are a module of their own on Qt Widgets (vorlanta-windows.so
// beside the program, src/ui/windows/windowmodule.h), loaded only when a
// window can be seen: with --setup, or on a display (the host menu's "Setup
// Form" and "I/O Stream" open windows there). A service drawing offscreen or
// without a display never loads Qt Widgets and runs on a QGuiApplication
// (the charts draw with QtGui); its window openings are refused with a log
// line. The module calls the plug-in's code in the program, which links the
// plug-in whole and exports the symbols the module takes (src/CMakeLists.txt).
//
// Creates the host on DIR, creates the plug-in, registers it and starts it,
// then runs the event loop until SIGINT, SIGTERM or SIGHUP (or S seconds), shuts the
// plug-in down, saves the host's state and exits 0. Exit 1 when the root
// cannot be prepared, the port cannot be had or the state cannot be saved;
// exit 2 on a bad command line. The user commands change the users who may
// sign in to the web pages (the password is read from standard input, not
// echoed on a terminal) and exit.

#include "app/eventpluginadapter.h"
#include "app/menuselection.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "core/windowkit.h"
#include "platform/chart/painterchart.h"
#include "plugin/hspi.h"
#include "platform/host/embeddedhost.h"
#include "platform/host/shippedimages.h"
#include "platform/host/webaccess.h"
#include "ui/windows/windowmodule.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <iostream>
#include <string>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Options
{
    QString root;
    std::optional<quint16> port;
    int runSeconds = 0; // 0: until a signal
    bool setup = false;
    QString addUser;
    QString removeUser;
};

[[noreturn]] void usageError(const QString &text)
{
    std::fprintf(stderr, "vorlanta: %s\nTry 'vorlanta --help'.\n", qPrintable(text));
    std::exit(2);
}

Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vorlanta sensor service with its embedded home-automation host."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Root folder (Config, Data, HTML)."), QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Web server port (default: svrport of Config/settings.ini)."), QStringLiteral("N"));
    const QCommandLineOption seconds(QStringLiteral("run-seconds"), QStringLiteral("Stop after S seconds."), QStringLiteral("S"));
    const QCommandLineOption setup(QStringLiteral("setup"), QStringLiteral("Open the setup window once started."));
    const QCommandLineOption addUser(QStringLiteral("add-user"), QStringLiteral("Add a web user (or set a new password): the password is read from standard input."), QStringLiteral("NAME"));
    const QCommandLineOption removeUser(QStringLiteral("remove-user"), QStringLiteral("Remove a web user."), QStringLiteral("NAME"));
    parser.addOptions({root, port, seconds, setup, addUser, removeUser});
    // parse(), not process(): Qt's own handling exits 1 on a bad option,
    // and every command-line error of this program exits 2.
    if (!parser.parse(app.arguments()))
        usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    Options o;
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument ") + parser.positionalArguments().constFirst());
    o.root = parser.value(root);
    o.setup = parser.isSet(setup);
    if (o.root.isEmpty())
        usageError(QStringLiteral("--root DIR is required"));
    o.addUser = parser.value(addUser);
    o.removeUser = parser.value(removeUser);
    if ((parser.isSet(addUser) && o.addUser.isEmpty()) || (parser.isSet(removeUser) && o.removeUser.isEmpty()))
        usageError(QStringLiteral("--add-user and --remove-user need a user name"));
    if (parser.isSet(addUser) && parser.isSet(removeUser))
        usageError(QStringLiteral("--add-user and --remove-user exclude each other"));
    if (!o.addUser.isEmpty() && !host::UserStore::validName(o.addUser))
        usageError(QStringLiteral("\"%1\" is not a valid user name (1 to 64 letters, digits or ._-@)").arg(o.addUser.left(64)));
    bool ok = true;
    if (parser.isSet(port)) {
        const uint p = parser.value(port).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            usageError(QStringLiteral("--port needs a port number from 1 to 65535"));
        o.port = quint16(p);
    }
    if (parser.isSet(seconds)) {
        o.runSeconds = parser.value(seconds).toInt(&ok);
        if (!ok || o.runSeconds <= 0 || o.runSeconds > 24 * 24 * 3600) // a timer holds at most about 24 days
            usageError(QStringLiteral("--run-seconds needs a positive whole number"));
    }
    return o;
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal) are blocked for every thread
// and read from a signalfd on the event loop, so the shutdown runs as
// ordinary code, not in a handler.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// One line of standard input; on a terminal with the echo off.
std::string readSecretLine(const char *prompt)
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs(prompt, stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int changeUsers(const Options &o)
{
    host::UserStore users(QDir(o.root).filePath(QStringLiteral("Config/users.ini")));
    try {
        if (!o.removeUser.isEmpty()) {
            if (!users.removeUser(o.removeUser)) {
                std::fprintf(stderr, "vorlanta: no user \"%s\"\n", qPrintable(o.removeUser));
                return 1;
            }
            std::printf("User \"%s\" removed.\n", qPrintable(o.removeUser));
            return 0;
        }
        std::string password = readSecretLine("Password: ");
        if (isatty(STDIN_FILENO) && readSecretLine("Password again: ") != password) {
            std::fprintf(stderr, "vorlanta: the passwords differ; nothing changed\n");
            return 1;
        }
        users.addUser(o.addUser, QString::fromStdString(password));
        std::fill(password.begin(), password.end(), '\0');
        std::printf("User \"%s\" added.\n", qPrintable(o.addUser));
        return 0;
    } catch (const platform::HostError &e) {
        std::fprintf(stderr, "vorlanta: %s\n", e.what());
        return 1;
    }
}

struct WindowModule
{
    WindowApplicationEntry makeApplication = nullptr;
    WindowKitEntry kit = nullptr;
    QString error; // why it could not be loaded
};

// A window can be seen: asked for with --setup, or a display someone looks
// at. Read before the application object exists, which depends on it.
bool wantsWindows(int argc, char **argv, bool noDisplay)
{
    if (noDisplay)
        return false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--setup") == 0)
            return true;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !platform.startsWith("offscreen") && !platform.startsWith("minimal");
}

// All its symbols resolved at once: a module that does not fit the program
// fails here with the name it misses, not later inside a window.
WindowModule loadWindowModule()
{
    WindowModule m;
    QLibrary library(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/vorlanta-windows.so"));
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        m.error = library.errorString();
        return m;
    }
    m.makeApplication = reinterpret_cast<WindowApplicationEntry>(library.resolve("vorlanta_windowApplication"));
    m.kit = reinterpret_cast<WindowKitEntry>(library.resolve("vorlanta_windowKit"));
    if (!m.makeApplication || !m.kit) {
        m.error = library.errorString();
        m.makeApplication = nullptr;
        m.kit = nullptr;
    }
    return m;
}

int run(QGuiApplication &app, const Options &o, const sigset_t &stopSet, const WindowModule &windows)
{
    if (o.setup && app.property(kNoDisplayProperty).toBool()) {
        std::fprintf(stderr, "vorlanta: --setup needs a display (none found: set DISPLAY, or use the web setup pages)\n");
        return 1;
    }
    if (o.setup && !windows.kit) {
        std::fprintf(stderr, "vorlanta: --setup cannot open the setup window: %s\n", qPrintable(windows.error));
        return 1;
    }
    host::EmbeddedHost host(o.root);
    const bool newRoot = !QFileInfo::exists(o.root);
    try {
        host.open();
        if (newRoot)
            std::printf("vorlanta: created the root folder %s\n", qPrintable(QDir(o.root).absolutePath()));
        std::fflush(stdout);
        const host::ImageInstall images = host::installShippedImages(host.GetAppPath() + QStringLiteral("/HTML"));
        for (const QString &failure : images.failures)
            host.writelog(QStringLiteral("Vorlanta Host"), QStringLiteral("Cannot install the shipped file ") + failure);
        host.startWebServer(o.port);
    } catch (const std::exception &e) {
        // One line on standard error and, where the log can be written, in
        // host.log.
        std::fprintf(stderr, "vorlanta: %s\n", e.what());
        host.writelog(QStringLiteral("Vorlanta Host"), QStringLiteral("Cannot start: ") + QString::fromUtf8(e.what()));
        return 1;
    }

    hspi plugin;
    plugin.context().services.windows = windows.kit ? windows.kit() : nullptr;
    bool exiting = false;
    const auto exitCleanly = [&] {
        if (exiting)
            return;
        exiting = true;
        app.exit(host.shutdown() ? 0 : 1);
    };
    // The program stops the plug-in itself: once ShutdownIO returns there is
    // nothing left to wait for, so it exits at once instead of waiting for
    // the plug-in's own process end 15 s later (that timer dies with the
    // plug-in when the loop ends).
    bool stopped = false;
    const auto stop = [&](const QString &why) {
        if (stopped)
            return;
        stopped = true;
        host.writelog(QStringLiteral("Vorlanta Host"), QStringLiteral("Stopping: ") + why);
        // A stop that comes inside a wait serving the event loop (a 1-Wire
        // call waiting for owserver) ends every wait at once; the stop itself
        // runs once they have unwound, so nothing it tears down is still in
        // use below it. Outside any wait it runs at once.
        PluginContext &ctx = plugin.context();
        AbandonWaits(ctx);
        RunOutsideWaits(ctx, [&] {
            // No page is served while the plug-in shuts down.
            host.stopWebServer();
            plugin.ShutdownIO();
            exitCleanly();
        });
    };
    // The plug-in was shut down some other way and now ends its process.
    plugin.setProcessEndHandler([&] {
        host.writelog(QStringLiteral("Vorlanta Host"), QStringLiteral("Plug-in ended its process"));
        stopped = true;
        exitCleanly();
    });

    const int sfd = signalfd(-1, &stopSet, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sfd < 0) {
        std::perror("vorlanta: signalfd");
        return 1;
    }
    QSocketNotifier notifier(sfd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info{};
        if (read(sfd, &info, sizeof info) == ssize_t(sizeof info))
            stop(QString::fromLatin1(strsignal(int(info.ssi_signo))));
    });
    if (o.runSeconds > 0)
        QTimer::singleShot(o.runSeconds * 1000, &app, [&] { stop(QStringLiteral("run time over")); });

    host.setMenuSelector([&plugin](const QString &, const QString &item) { return SelectMenuForPage(plugin, item); });
    EventPluginAdapter eventPlugin(plugin);
    host.setEventPlugin(&eventPlugin);
    int rc = 1;
    try {
        // Until the start-up has returned, a page of the plug-in not yet
        // registered answers "Starting" rather than "Not found".
        host.runPluginStartUp([&] {
            plugin.RegisterCallback(&host);
            plugin.InitIO(0);
        });
        // As the loop starts: the first chart then costs what a later one does.
        QTimer::singleShot(0, &app, [] { chart::PrepareDrawing(); });
        // The window is modal: the event loop (pages, timers, signals) runs on
        // inside it.
        if (o.setup)
            QTimer::singleShot(0, &app, [&] { plugin.ConfigIO(); });
        rc = app.exec();
        // The loop ended without a stop of ours: the plug-in is still shut
        // down the usual way and the host's state saved.
        if (!stopped) {
            stopped = true;
            host.writelog(QStringLiteral("Vorlanta Host"), QStringLiteral("Stopping: event loop ended"));
            plugin.ShutdownIO();
            exiting = true;
            rc = host.shutdown() ? 0 : 1;
        }
    } catch (const std::exception &e) {
        // Nothing of the plug-in or host should get here; if it does, the
        // service stops with a line saying why instead of aborting.
        std::fprintf(stderr, "vorlanta: stopped by an unexpected error: %s\n", e.what());
        host.writelog(QStringLiteral("Vorlanta Host"),
                      QStringLiteral("Stopped by an unexpected error: ") + QString::fromUtf8(e.what()));
        if (!exiting)
            host.shutdown();
        rc = 1;
    }
    notifier.setEnabled(false);
    close(sfd);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    // A log reader that went away must not kill the service unsaved: a write
    // to a closed pipe fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // A service box has no display: draw offscreen unless told otherwise.
    const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
                           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    WindowModule windows;
    if (wantsWindows(argc, argv, noDisplay)) {
        windows = loadWindowModule();
        if (!windows.kit)
            std::fprintf(stderr, "vorlanta: running without windows: %s\n", qPrintable(windows.error));
    }
    const std::unique_ptr<QGuiApplication> application(windows.makeApplication ? windows.makeApplication(argc, argv)
                                                                               : new QGuiApplication(argc, argv));
    QGuiApplication &app = *application;
    // A service: no window closing ends it, only a stop.
    app.setQuitOnLastWindowClosed(false);
    // Windows drawn offscreen nobody can see: the setup window refuses to open.
    app.setProperty(kNoDisplayProperty, noDisplay);
    QCoreApplication::setApplicationName(QStringLiteral("vorlanta"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(VORLANTA_VERSION_MAJOR)
                                            .arg(VORLANTA_VERSION_MINOR)
                                            .arg(VORLANTA_VERSION_PATCH));
    // Whatever escapes everything else: a line and exit 1, never an abort.
    std::set_terminate([] {
        try {
            if (const std::exception_ptr e = std::current_exception())
                std::rethrow_exception(e);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "vorlanta: stopped by an unexpected error: %s\n", e.what());
            std::_Exit(1);
        } catch (...) {
        }
        std::fputs("vorlanta: stopped by an unexpected error\n", stderr);
        std::_Exit(1);
    });
    const Options options = parseOptions(app);
    try {
        if (!options.addUser.isEmpty() || !options.removeUser.isEmpty())
            return changeUsers(options);
        return run(app, options, stopSet, windows);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorlanta: stopped by an unexpected error: %s\n", e.what());
    } catch (...) {
        std::fputs("vorlanta: stopped by an unexpected error\n", stderr);
    }
    return 1;
}
