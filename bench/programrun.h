#pragma once
// What the benchmarks that run the built program share: the application
// object their event loop needs, a loop turned until a condition holds, and
// where the program lies beside them in the build.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <functional>

namespace benchrun {

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the whole program
}

// Turns the event loop until done() holds; false once ms have passed.
inline bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/vorlanta"));
}

} // namespace benchrun
