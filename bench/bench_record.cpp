// Prints what long recordings cost: the recorder's peak memory for a run of a million samples
// next to one of a thousand (rows go to the file as they come, statistics are counted on the
// way), against the fast in-process board; and the interval-0 rate with 1, 2 and 4 targets
// against marnook-boardsim at real 9600-baud timing, per exchange, as a ratio of one target's.
//
// Run a Release build on a quiet machine: bench/bench_record [--quick]

#include "BenchRig.h"
#include "BoardSimProcess.h"
#include "link/Module1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace {

// One recording by marnook-record against the board simulator, to a comma-separated file: its
// wall time, or a negative number when it failed. The recorder runs as a process of its own so
// that its peak memory is its own.
double record(const QString &device, quint32 count, const QString &output)
{
    QProcess process;
    QElapsedTimer wall;
    wall.start();
    process.start(QStringLiteral(MARNOOK_RECORD_PATH),
                  {QStringLiteral("--port"), device, QStringLiteral("--interval"), QStringLiteral("0"),
                   QStringLiteral("--count"), QString::number(count), QStringLiteral("--quiet"),
                   QStringLiteral("--output"), output});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1.0;
    return double(wall.elapsed()) / 1000.0;
}

// The largest peak memory of the processes this one has waited for, KiB.
long childrenPeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Exchanges per second at interval 0 with targets A/D inputs asked for in turn; 0 when the run
// did not finish.
double exchangeRate(QtSerialPortService &ports, int targets, quint32 cycles)
{
    BoardSimProcess board;
    if (!board.start())
        return 0.0;
    Rig rig(ports, devicePort(ports, board.devicePath()));
    AcquisitionEngine &engine = *rig.engine;
    for (int t = 0; t < targets; ++t)
        engine.mTargets.append(AcquisitionSettings::TargetOfRow(t, QString()));
    engine.mInterval = 0.0;
    engine.mTotal = cycles;
    engine.mKeepSamples = false;
    double first = -1.0;
    double last = 0.0;
    QObject::connect(&engine, &AcquisitionEngine::cycleTaken, &engine, [&](const AcquisitionCycle &cycle) {
        if (first < 0.0)
            first = cycle.mReadings.last().mTime;
        last = cycle.mReadings.last().mTime;
    });
    if (!waitForStop(engine, [&engine] { engine.AcquisitionPB_Action(); }) || last <= first)
        return 0.0;
    return double(targets) * double(engine.mCount - 1) * 1e6 / (last - first);
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*.info=false"));
    gEOM = QByteArray("\r");
    gEOW = QByteArray("\r\n");

    {
        // The board's own byte log would grow on disk only; the recorder's memory is what counts.
        BoardSimProcess board({QStringLiteral("--fast")});
        if (!board.start())
            return 1;
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("run.csv"));
        std::printf("marnook-record, interval 0, against marnook-boardsim --fast, rows to a .csv file\n");
        for (const quint32 count : {1000u, quick ? 100000u : 1000000u}) {
            const double seconds = record(board.devicePath(), count, output);
            if (seconds < 0.0) {
                std::fprintf(stderr, "bench_record: the recording failed\n");
                return 1;
            }
            // Peaks only grow: the larger run is the second.
            std::printf("  %8u samples: %6.1f s, peak RSS %6.1f MiB, file %6.1f MB\n", count, seconds,
                        double(childrenPeakKiB()) / 1024.0, double(QFileInfo(output).size()) / 1e6);
        }
    }

    QtSerialPortService system;
    const quint32 cycles = quick ? 60 : 300;
    std::printf("\nInterval 0 against marnook-boardsim (real timing), A/D targets asked in turn\n");
    std::printf("  targets   exchanges/s   ratio to one target\n");
    double single = 0.0;
    for (const int targets : {1, 2, 4}) {
        const double rate = exchangeRate(system, targets, cycles / quint32(targets));
        if (targets == 1)
            single = rate;
        std::printf("  %7d   %11.1f   %.3f\n", targets, rate, single > 0 ? rate / single : 0.0);
    }
    return 0;
}
