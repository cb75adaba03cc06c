#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("vorlanta %d.%d.%d\n", VORLANTA_VERSION_MAJOR, VORLANTA_VERSION_MINOR, VORLANTA_VERSION_PATCH);
    return 0;
}
