// main() of every test program: an offscreen QApplication so that timers,
// widgets and painting work without a display. With --shared-browser
// start|stop FILE it starts or stops the Chromium the browser tests of a
// ctest run share instead (see support/browser.h).
#include "support/browser.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--shared-browser") == 0) {
        QCoreApplication app(argc, argv);
        return browsertest::Browser::sharedBrowser(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
