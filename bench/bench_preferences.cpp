// Prints how long a preferences file of many port blocks takes to load (a damaged or hostile file
// under the 8 MiB cap), and how long a port search takes afterwards, with the system's port service.

#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int cBlocks = 320000;

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The 13 MB file goes to a folder that goes with the benchmark, not to the user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    PreferClass store(QStringLiteral("MarnookBench"));
    QByteArray text;
    for (int i = 0; i < cBlocks; ++i)
        text += "SerialPort\n/p/" + QByteArray::number(i) + "\n\n\n";
    QFile file(store.mFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(store.mFile));
        return 1;
    }
    file.close();

    QElapsedTimer timer;
    timer.start();
    store.ReadData();
    const double loadMs = elapsedMs(timer);
    timer.start();
    const int ports = Platform::serialPortService().portCount();
    const double searchMs = elapsedMs(timer);

    std::printf("Preferences file of %d port blocks (%.1f MB): load %.0f ms\n", cBlocks, text.size() / 1e6, loadMs);
    std::printf("Port search after it (%d ports listed): %.1f ms\n", ports, searchMs);
    return 0;
}
