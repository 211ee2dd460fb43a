// The scope left watching: a run of ten minutes against marnook-boardsim at real 9600-baud timing,
// the cable pulled out every two minutes and plugged back in three seconds later, with limits on
// two of three channels. Prints whether a sample was lost or taken twice across the replugs
// (against the simulator's byte log), whether every crossing is a marker on its sample, the gaps,
// the memory as the run goes, and the line's figures. Run as bench/bench_watch in a Release build
// (QT_QPA_PLATFORM=offscreen); --quick for 40 s with a replug every 15 s.

#include "BenchRig.h"
#include "link/LinkThread.h"
#include "BoardSimProcess.h"

#include "scope/ScopeWindow.h"
#include "scope/ScopeRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The resident memory now, MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0.0;
}

ScopeChannel channel(const QString &target, int index)
{
    AcquisitionTarget t;
    AcquisitionSettings::TargetOfName(target, QString(), t);
    return ScopeChannel::OfTarget(t, index);
}

struct MemoryPoint
{
    double mSeconds = 0.0;
    double mResidentMiB = 0.0;
    qint64 mRows = 0;
    double mStoreMiB = 0.0;
};

double storeMiB(const ScopeRun &run)
{
    qint64 bytes = 0;
    for (int c = 0; c < run.ChannelCount(); ++c)
        bytes += run.Samples(c).MemoryBytes();
    return double(bytes) / (1024.0 * 1024.0);
}

}

int main(int argc, char *argv[])
{
    // The scope's own settings go to a folder of this run, not the person's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int seconds = quick ? 40 : 600;
    const int everyMs = quick ? 15000 : 120000;
    const int awayMs = 3000;

    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("board"));
    BoardSimProcess board({QStringLiteral("--hang-up-every"), QString::number(everyMs), QStringLiteral("--hang-up-for"),
                           QString::number(awayMs), QStringLiteral("--link"), linkPath});
    if (!board.start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    QtSerialPortService system;
    Platform::setSerialPortService(&system);
    PreferClass pref{QString()};
    pref.mPortInfo = SerialPortInfo(devicePort(system, linkPath));
    gPref = &pref;
    // The link on a thread of its own, as the program has it.
    LinkThread link(system);

    // A/D 0 is a 5 s sine over 0..255 (as volts), A/D 4 a 2 s triangle, A/D 7 a steady 0x5A.
    ScopeChannel volts = channel(QStringLiteral("AD 0"), 0);
    volts.mName = QStringLiteral("電圧");
    volts.mScale = 5.0 / 255.0;
    volts.mUnit = QStringLiteral("V");
    volts.mLow = 1.0;
    volts.mHigh = 4.0;
    ScopeChannel triangle = channel(QStringLiteral("AD 4"), 1);
    triangle.mHigh = 200.0;
    const QList<QByteArray> requests{QByteArray::fromHex("E20000"), QByteArray::fromHex("E20400"), QByteArray::fromHex("E20700")};

    ScopeWindow scope;
    scope.resize(1600, 700);
    scope.show();
    scope.SetChannels({volts, triangle, channel(QStringLiteral("AD 7"), 2)});
    scope.IntervalEF->setText(QStringLiteral("50"));
    scope.CountEF->setText(QStringLiteral("しない"));
    scope.RideCB->setChecked(true);
    scope.SoundCB->setChecked(false);
    const ScopeRun &run = scope.Run();

    std::vector<MemoryPoint> memory;
    QElapsedTimer clock;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &scope, [&] {
        memory.push_back({double(clock.elapsed()) / 1000.0, residentMiB(), run.RowCount(), storeMiB(run)});
    });
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &scope, [&scope] { scope.AcquisitionPB->click(); });
    const bool stopped = waitForStop(scope.Acquisition(), [&] {
        clock.start();
        scope.AcquisitionPB->click();
        sampler.start(5000);
        end.start(seconds * 1000);
    });
    sampler.stop();
    memory.push_back({double(clock.elapsed()) / 1000.0, residentMiB(), run.RowCount(), storeMiB(run)});
    if (!stopped) {
        std::fprintf(stderr, "the run did not stop\n");
        return 1;
    }

    // No sample lost or doubled: each channel's samples are the board's answers to its request.
    // The stop may cut the last exchange short after the board answered, its answer still on the
    // wire: that one value the run never had.
    const QList<SimCommand> commands = board.commands();
    const QByteArray cutByStop = commands.isEmpty() ? QByteArray() : commands.last().mBytes;
    int differing = 0;
    qint64 missing = 0;
    for (int c = 0; c < run.ChannelCount(); ++c) {
        QList<quint8> answers = board.commandValues(requests.at(c));
        QList<quint8> taken;
        for (qint64 r = 0; r < run.RowCount(); ++r)
            if (run.Samples(c).Taken(r))
                taken << run.Samples(c).Value(r);
            else
                ++missing;
        if (requests.at(c) == cutByStop && taken.size() + 1 == answers.size())
            answers.removeLast();
        if (taken != answers) {
            ++differing;
            std::printf("channel %d: %lld samples, the board answered %lld times\n", c, qint64(taken.size()), qint64(answers.size()));
            qsizetype first = 0;
            while (first < taken.size() && first < answers.size() && taken.at(first) == answers.at(first))
                ++first;
            std::printf("  first difference at sample %lld\n", qint64(first));
            const QString kept = QDir::temp().filePath(QStringLiteral("bench_watch-board.log"));
            QFile::remove(kept);
            if (QFile::copy(board.logPath(), kept))
                std::printf("  the simulator's log: %s\n", qPrintable(kept));
        }
    }

    // Every crossing a marker on its sample: worked out here from the samples, against the markers
    // that are not the gaps'.
    QList<ScopeMarker> expected;
    int sides[2] = {0, 0};
    for (qint64 r = 0; r < run.RowCount(); ++r) {
        for (int c = 0; c < 2; ++c) {
            if (!run.Samples(c).Taken(r))
                continue;
            const ScopeChannel &ch = run.Channel(c);
            const double value = ch.Converted(run.Samples(c).Value(r));
            const int side = ch.mHigh && value > *ch.mHigh ? 1 : ch.mLow && value < *ch.mLow ? -1 : 0;
            if (side == sides[c])
                continue;
            const QString limit = ch.LimitText(side > 0 || (side == 0 && sides[c] > 0) ? *ch.mHigh : *ch.mLow);
            const QString sign = side > 0 ? QStringLiteral(" > ") : side < 0 ? QStringLiteral(" < ") : sides[c] > 0 ? QStringLiteral(" ≤ ") : QStringLiteral(" ≥ ");
            expected.append({r, ScopeMarker::cLimit, ch.mName + sign + limit});
            sides[c] = side;
        }
    }
    QList<ScopeMarker> crossings;
    int gapMarkers = 0;
    for (const ScopeMarker &m : run.Markers()) {
        if (m.mKind == ScopeMarker::cPortGap)
            ++gapMarkers;
        else
            crossings << m;
    }

    std::printf("run: %d s, %lld rows (cycles of 3 A/D channels at 50 ms), %lld values empty (a cycle cut short by the port "
                "going away, or a lost answer)\n",
                seconds, run.RowCount(), missing);
    std::printf("replugs: %d (the port away %.1f s in all), gaps on the time axis %lld, their markers %d\n",
                scope.Acquisition().State().mAwayCount, scope.Acquisition().State().mAwayMicros / 1e6, qint64(run.Gaps().size()), gapMarkers);
    for (const qint64 row : run.Gaps())
        std::printf("  gap after row %lld: %.3f s to the next row\n", row,
                    row + 1 < run.RowCount() ? (run.RowTime(row + 1) - run.RowTime(row)) / 1e6 : 0.0);
    std::printf("samples against the board's answers: %s\n", differing == 0 ? "every one, in order, none lost or doubled" : "DIFFER");
    std::printf("crossings: %lld markers, %lld worked out from the samples: %s\n", qint64(crossings.size()), qint64(expected.size()),
                crossings == expected ? "each on its sample" : "DIFFER");
    std::printf("memory (s, rows, resident MiB, samples and pyramid MiB):\n");
    for (const MemoryPoint &m : memory)
        if (&m == &memory.front() || &m == &memory.back() || int(m.mSeconds) % 60 < 5)
            std::printf("  %6.0f %8lld %8.1f %8.2f\n", m.mSeconds, m.mRows, m.mResidentMiB, m.mStoreMiB);
    if (memory.size() > 2) {
        // From the first minute on, when the window and the line have settled.
        const MemoryPoint &from = *std::find_if(memory.begin(), memory.end(), [quick](const MemoryPoint &m) { return m.mSeconds >= 60.0 || quick; });
        const MemoryPoint &to = memory.back();
        std::printf("resident growth from %.0f s to the end: %.2f MiB, of which the samples %.2f MiB\n", from.mSeconds,
                    to.mResidentMiB - from.mResidentMiB, to.mStoreMiB - from.mStoreMiB);
    }
    std::printf("%s\n", qPrintable(scope.HealthST->text()));
    Platform::setSerialPortService(nullptr);
    gPref = nullptr;
    return differing == 0 && crossings == expected ? 0 : 2;
}
