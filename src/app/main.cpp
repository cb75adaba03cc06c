// The vorlanta program: the embedded host with the plug-in in one process.
//
//   vorlanta --root DIR [--port N] [--run-seconds S] [--setup]
//
// --setup opens the setup window once the start-up is complete; the service
// runs on after it closes. Without a display it exits 1 with a message.
//
// Creates the host on DIR, creates the plug-in, registers it and starts it,
// then runs the event loop until SIGINT or SIGTERM (or S seconds), shuts the
// plug-in down, saves the host's state and exits 0. Exit 1 when the root
// cannot be prepared, the port cannot be had or the state cannot be saved;
// exit 2 on a bad command line.

#include "core/hspi.h"
#include "platform/host/embeddedhost.h"
#include "ui/setup/setupwindowservices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

struct Options
{
    QString root;
    std::optional<quint16> port;
    int runSeconds = 0; // 0: until a signal
    bool setup = false;
};

[[noreturn]] void usageError(const QString &text)
{
    std::fprintf(stderr, "vorlanta: %s\nTry 'vorlanta --help'.\n", qPrintable(text));
    std::exit(2);
}

Options parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vorlanta sensor service with its embedded home-automation host."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Root folder (Config, Data, HTML)."), QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Web server port (default: svrport of Config/settings.ini)."), QStringLiteral("N"));
    const QCommandLineOption seconds(QStringLiteral("run-seconds"), QStringLiteral("Stop after S seconds."), QStringLiteral("S"));
    const QCommandLineOption setup(QStringLiteral("setup"), QStringLiteral("Open the setup window once started."));
    parser.addOptions({root, port, seconds, setup});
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

// SIGINT and SIGTERM are blocked for every thread and read from a signalfd on
// the event loop, so the shutdown runs as ordinary code, not in a handler.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

int run(QApplication &app, const Options &o, const sigset_t &stopSet)
{
    if (o.setup && app.property(kNoDisplayProperty).toBool()) {
        std::fprintf(stderr, "vorlanta: --setup needs a display (none found: set DISPLAY, or use the web setup pages)\n");
        return 1;
    }
    host::EmbeddedHost host(o.root);
    const bool newRoot = !QFileInfo::exists(o.root);
    try {
        host.open();
        if (newRoot)
            std::printf("vorlanta: created the root folder %s\n", qPrintable(QDir(o.root).absolutePath()));
        std::fflush(stdout);
        host.startWebServer(o.port);
    } catch (const platform::HostError &e) {
        std::fprintf(stderr, "vorlanta: %s\n", e.what());
        return 1;
    }

    hspi plugin;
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
        plugin.ShutdownIO();
        exitCleanly();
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

    plugin.RegisterCallback(&host);
    plugin.InitIO(0);
    // The window is modal: the event loop (pages, timers, signals) runs on
    // inside it.
    if (o.setup)
        QTimer::singleShot(0, &app, [&] { plugin.ConfigIO(); });
    const int rc = app.exec();
    notifier.setEnabled(false);
    close(sfd);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    // A service box has no display: draw offscreen unless told otherwise.
    const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
                           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // Windows drawn offscreen nobody can see: the setup window refuses to open.
    app.setProperty(kNoDisplayProperty, noDisplay);
    QApplication::setApplicationName(QStringLiteral("vorlanta"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(VORLANTA_VERSION_MAJOR)
                                            .arg(VORLANTA_VERSION_MINOR)
                                            .arg(VORLANTA_VERSION_PATCH));
    const Options options = parseOptions(app);
    return run(app, options, stopSet);
}
