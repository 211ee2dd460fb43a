// Prints how close acquisition comes to what the 9600-baud lock-step line allows, against
// marnook-boardsim at real timing on a pseudo-terminal: samples per second at interval 0 next to
// the wire limit, achieved periods for set intervals, the host's turnaround after an answer, CPU
// time per sample, and the memory of a 100,000-sample run against the fast in-process board.

#include "BoardSimProcess.h"
#include "SimSerialPortService.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/QtSerialPortService.h"
#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

#include <sys/resource.h>

namespace {

// One byte is 10 bits at 9600 baud.
constexpr double cByteMs = 10.0 * 1000.0 / 9600.0;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const auto index = qsizetype(std::ceil(p * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(index, 0, values.size() - 1));
}

struct Spread
{
    double mMean = 0.0;
    double mStdDev = 0.0;
    double mWorst = 0.0;
};

Spread spread(const QList<double> &values)
{
    Spread s;
    if (values.isEmpty())
        return s;
    s.mMean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double ss = 0.0;
    for (double v : values)
        ss += (v - s.mMean) * (v - s.mMean);
    s.mStdDev = values.size() > 1 ? std::sqrt(ss / double(values.size() - 1)) : 0.0;
    s.mWorst = *std::max_element(values.begin(), values.end());
    return s;
}

// A link and an engine on one port, with the preferences in memory.
struct Rig
{
    explicit Rig(SerialPortService &ports, const SerialPortDescription &port)
    {
        pref.mPortInfo = SerialPortInfo(port);
        gPref = &pref;
        link = std::make_unique<TransSepaWindow>(ports);
        engine = std::make_unique<AcquisitionEngine>(clock);
    }
    ~Rig()
    {
        engine.reset();
        link.reset();
        gPref = nullptr;
    }

    // Runs the target row for count samples at intervalMs; false when it did not finish.
    bool run(int row, double intervalMs, quint32 count)
    {
        const AcquisitionSettings::TargetRequest request = AcquisitionSettings::TargetRowRequest(row, QString());
        engine->mCmd = request.mCmd;
        engine->mControllerData = request.mControllerData;
        engine->mAddress = request.mAddress;
        engine->mInterval = intervalMs * 1000.0;
        engine->mTotal = count;
        engine->mShowAD = false;
        QEventLoop loop;
        QObject::connect(engine.get(), &AcquisitionEngine::runStopped, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, engine.get(), [this] { engine->AcquisitionPB_Action(); });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(20 * 60 * 1000);
        loop.exec();
        return !engine->IsRunning() && engine->mData.UBound() == qint64(count);
    }

    // Samples per second from the first to the last sample.
    double rate() const
    {
        const ADINDataArray &d = engine->mData;
        const qint64 n = d.UBound();
        return n > 1 ? double(n - 1) * 1e6 / (d[n].mTime - d[1].mTime) : 0.0;
    }

    PreferClass pref{QString()};
    ElapsedMicroClock clock;
    std::unique_ptr<TransSepaWindow> link;
    std::unique_ptr<AcquisitionEngine> engine;
};

// Times (ms) between the opening bytes of successive exchanges, on the board's clock.
QList<double> openingPeriods(const QList<SimLogEntry> &log, quint8 opening)
{
    QList<double> periods;
    double last = -1.0;
    for (const SimLogEntry &e : log) {
        if (!e.mFromHost || e.mByte != opening)
            continue;
        if (last >= 0.0)
            periods << (e.mMicros - last) / 1000.0;
        last = e.mMicros;
    }
    return periods;
}

// From an answer's arrival to the host's next byte (ms): inside an exchange, and to the next request.
void turnarounds(const QList<SimLogEntry> &log, quint8 opening, QList<double> &inside, QList<double> &between)
{
    for (qsizetype i = 1; i < log.size(); ++i) {
        const SimLogEntry &e = log.at(i);
        const SimLogEntry &before = log.at(i - 1);
        if (!e.mFromHost || before.mFromHost)
            continue;
        (e.mByte == opening ? between : inside) << (e.mMicros - before.mMicros) / 1000.0;
    }
}

std::unique_ptr<BoardSimProcess> startBoard()
{
    auto board = std::make_unique<BoardSimProcess>();
    if (!board->start()) {
        std::fprintf(stderr, "bench_wire: marnook-boardsim did not start\n");
        return nullptr;
    }
    return board;
}

SerialPortDescription devicePort(QtSerialPortService &ports, const QString &path)
{
    ports.addNamedPath(path);
    return {path, path, path};
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*.info=false"));
    gEOM = QByteArray("\r");
    gEOW = QByteArray("\r\n");
    QtSerialPortService system;
    constexpr int cRateSamples = 300;
    constexpr int cAdRow = 0;
    constexpr int cSramRow = 9;

    std::printf("Marnook against marnook-boardsim at 9600 baud (1 byte = %.3f ms), pseudo-terminal\n\n", cByteMs);

    // Interval 0: one request per tick at most, each waiting for its answer.
    std::printf("Interval 0, %d samples          achieved     wire limit   ratio\n", cRateSamples);
    QList<double> inside;
    QList<double> between;
    double cpuPerSample = 0.0;
    struct RateCase { const char *mName; int mRow; int mBytes; quint8 mOpening; };
    for (const RateCase &c : {RateCase{"A/D  (AD 0, 3 out + 3 in)", cAdRow, 6, 0xE2},
                              RateCase{"SRAM (0x0140, 4 out + 4 in)", cSramRow, 8, 0xF7}}) {
        auto board = startBoard();
        if (!board)
            return 1;
        Rig rig(system, devicePort(system, board->devicePath()));
        const double cpuBefore = cpuSeconds();
        if (!rig.run(c.mRow, 0.0, cRateSamples)) {
            std::fprintf(stderr, "bench_wire: the run did not finish\n");
            return 1;
        }
        if (c.mRow == cAdRow) {
            cpuPerSample = (cpuSeconds() - cpuBefore) / cRateSamples;
            turnarounds(board->log(), c.mOpening, inside, between);
        }
        const double limit = 1000.0 / (c.mBytes * cByteMs);
        std::printf("  %-28s %7.1f /s   %7.1f /s   %.2f\n", c.mName, rig.rate(), limit, rig.rate() / limit);
    }

    std::printf("\nSet interval (AD 0)         mean period   std dev     worst\n");
    struct PeriodCase { double mInterval; quint32 mCount; };
    for (const PeriodCase &c : {PeriodCase{10.0, 200}, PeriodCase{20.0, 150}, PeriodCase{100.0, 50}}) {
        auto board = startBoard();
        if (!board)
            return 1;
        Rig rig(system, devicePort(system, board->devicePath()));
        if (!rig.run(cAdRow, c.mInterval, c.mCount))
            return 1;
        const Spread s = spread(openingPeriods(board->log(), 0xE2));
        std::printf("  %5.0f ms, %3u samples      %7.2f ms   %6.2f ms   %6.2f ms\n", c.mInterval, c.mCount, s.mMean,
                    s.mStdDev, s.mWorst);
    }

    std::printf("\nTurnaround, answer arrived -> next host byte (interval 0, AD 0)   median      p99\n");
    std::printf("  inside an exchange                                            %6.2f ms  %6.2f ms\n",
                percentile(inside, 0.5), percentile(inside, 0.99));
    std::printf("  last answer -> next request                                   %6.2f ms  %6.2f ms\n",
                percentile(between, 0.5), percentile(between, 0.99));
    std::printf("\nCPU time per sample (host, interval 0, AD 0): %.3f ms\n", cpuPerSample * 1000.0);

    // Fast in-process board; the engine ticks as fast as the event loop turns so that the run ends
    // in seconds rather than the 500 s of 5 ms ticks.
    {
        constexpr quint32 cLongRun = 100000;
        BoardOptions fast;
        fast.mFast = true;
        SimSerialPortService board(fast);
        const long before = peakKiB();
        Rig rig(board, board.portAt(0));
        QElapsedTimer wall;
        wall.start();
        if (!rig.run(cAdRow, 0.0, cLongRun))
            return 1;
        const long after = peakKiB();
        const double simLogMiB = double(board.log().size()) * double(sizeof(SimLogEntry)) / 1048576.0;
        std::printf("\n%u samples, fast in-process board: %.1f s, peak RSS %.1f MiB (%.1f MiB before the run;\n"
                    "  the samples take %.1f MiB, the simulator's own byte log %.1f MiB, the link's log %.1f MiB)\n",
                    cLongRun, double(wall.elapsed()) / 1000.0, double(after) / 1024.0, double(before) / 1024.0,
                    double(cLongRun) * double(sizeof(ADINDataClass)) / 1048576.0, simLogMiB,
                    double(rig.link->mMcpLog.size()) / 1048576.0);
    }
    return 0;
}
