// Prints how close acquisition comes to what the 9600-baud lock-step line allows, against
// marnook-boardsim at real timing on a pseudo-terminal: samples per second at interval 0 next to
// the wire limit and to a minimal blocking client on the same simulator, achieved periods for set
// intervals, the error of the time stamps against the simulator's own log, the host's turnaround
// after an answer, CPU time per sample with and without a live view in the window, and the memory
// of a 100,000-sample run against the fast in-process board.
//
// Run a Release build on a quiet machine: bench/bench_wire [--quick]

#include "BenchRig.h"
#include "BoardSimProcess.h"
#include "SimSerialPortService.h"
#include "acquisition/ADINControlWindow.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/Module1.h"
#include "link/LinkThread.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/QtSerialPortService.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One byte is 10 bits at 9600 baud.
constexpr double cByteMs = 10.0 * 1000.0 / 9600.0;
constexpr int cAdRow = 0;
constexpr int cSramRow = 9;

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
    double mP99 = 0.0;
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
    s.mP99 = percentile(values, 0.99);
    s.mWorst = *std::max_element(values.begin(), values.end());
    return s;
}

// Samples per second from the first to the last sample.
double rate(const ADINDataArray &d)
{
    const qint64 n = d.UBound();
    return n > 1 ? double(n - 1) * 1e6 / (d[n].mTime - d[1].mTime) : 0.0;
}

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

// Each sample's stamp against the board's log time of the exchange's last answer byte, both
// counted from the first sample (ms). Every exchange of the run is answered, bytesPerExchange
// board bytes each.
QList<double> stampErrors(const QList<SimLogEntry> &log, const ADINDataArray &data, int bytesPerExchange)
{
    QList<double> answers;
    int inExchange = 0;
    for (const SimLogEntry &e : log) {
        if (e.mFromHost)
            continue;
        if (++inExchange == bytesPerExchange) {
            answers << e.mMicros;
            inExchange = 0;
        }
    }
    QList<double> errors;
    const qint64 n = std::min<qint64>(data.UBound(), answers.size());
    for (qint64 i = 2; i <= n; ++i)
        errors << std::abs((data[i].mTime - data[1].mTime) - (answers.at(i - 1) - answers.at(0))) / 1000.0;
    return errors;
}

// The least a client can do: blocking writes of each byte and a blocking read of its answer,
// no event loop. Returns exchanges per second, or 0 when the line failed.
double minimalClientRate(const QString &path, const QByteArray &request, int exchanges)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 0.0;
    termios line{};
    ::tcgetattr(fd, &line);
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &line);
    ::tcflush(fd, TCIOFLUSH);
    // Timed from the end of the first exchange to the end of the last, as the samples are.
    QElapsedTimer clock;
    double last = 0.0;
    bool ok = true;
    for (int i = 0; i < exchanges && ok; ++i) {
        for (char byte : request) {
            char answer = 0;
            pollfd wait{fd, POLLIN, 0};
            ok = ::write(fd, &byte, 1) == 1 && ::poll(&wait, 1, 2000) == 1 && ::read(fd, &answer, 1) == 1;
            if (!ok)
                break;
        }
        if (i == 0)
            clock.start();
        last = double(clock.nsecsElapsed()) / 1e9;
    }
    ::close(fd);
    return ok && last > 0.0 ? double(exchanges - 1) / last : 0.0;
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

// The real window, offscreen, running interval 0 with one view live (-1: "取得同時表示" off).
struct WindowRun
{
    double mRate = 0.0;
    double mCpuMsPerSample = 0.0;
    double mWallSeconds = 0.0;
};

bool runWindow(SerialPortService &ports, const SerialPortDescription &port, int view, quint32 count, WindowRun &out)
{
    PreferClass pref{QString()};
    pref.mPortInfo = SerialPortInfo(port);
    gPref = &pref;
    Platform::setSerialPortService(&ports);
    bool ok = false;
    {
        // The link on a thread of its own, as the program has it.
        LinkThread link(ports);
        ADINControlWindow window;
        window.show();
        window.TargetPM->setCurrentIndex(cAdRow);
        window.EditField1->setText(QStringLiteral("0"));
        window.EditField3->setText(QString::number(count));
        window.ShowAdCB->setChecked(view >= 0);
        window.findChild<QComboBox *>(QStringLiteral("GraphTypePM"))->setCurrentIndex(std::max(view, 0));
        const double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        ok = waitForStop(window.run(), [&window] { window.AcquisitionPB->click(); })
            && window.run().mData.UBound() == qint64(count);
        out.mWallSeconds = double(wall.elapsed()) / 1000.0;
        out.mCpuMsPerSample = (cpuSeconds() - cpu) * 1000.0 / double(count);
        out.mRate = rate(window.run().mData);
    }
    Platform::setSerialPortService(nullptr);
    gPref = nullptr;
    return ok;
}

const char *viewName(int view)
{
    switch (view) {
    case 0: return "line graph";
    case 1: return "histogram";
    case 2: return "data list";
    default: return "no live view";
    }
}

}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*.info=false"));
    gEOM = QByteArray("\r");
    gEOW = QByteArray("\r\n");
    QtSerialPortService system;
    const int rateSamples = quick ? 100 : 600;
    const quint32 longRun = quick ? 20000 : 100000;

    std::printf("Marnook against marnook-boardsim at 9600 baud (1 byte = %.3f ms), pseudo-terminal\n\n", cByteMs);

    std::printf("Interval 0, %d samples         achieved    wire limit  ratio   minimal client  ratio\n", rateSamples);
    QList<double> inside;
    QList<double> between;
    QList<double> stampError;
    double cpuPerSample = 0.0;
    struct RateCase { const char *mName; int mRow; QByteArray mRequest; };
    for (const RateCase &c : {RateCase{"A/D  (AD 0, 3 out + 3 in)", cAdRow, QByteArray("\xE2\x00\x00", 3)},
                              RateCase{"SRAM (0x0140, 4 out + 4 in)", cSramRow, QByteArray("\xF7\x40\x01\x00", 4)}}) {
        double minimal = 0.0;
        {
            auto board = startBoard();
            if (!board)
                return 1;
            minimal = minimalClientRate(board->devicePath(), c.mRequest, rateSamples);
        }
        auto board = startBoard();
        if (!board)
            return 1;
        Rig rig(system, devicePort(system, board->devicePath()));
        const double cpuBefore = cpuSeconds();
        if (!rig.run(c.mRow, 0.0, quint32(rateSamples))) {
            std::fprintf(stderr, "bench_wire: the run did not finish\n");
            return 1;
        }
        const QList<SimLogEntry> log = board->log();
        if (c.mRow == cAdRow) {
            cpuPerSample = (cpuSeconds() - cpuBefore) / rateSamples;
            turnarounds(log, quint8(c.mRequest.at(0)), inside, between);
        }
        stampError += stampErrors(log, rig.engine->mData, int(c.mRequest.size()));
        const double limit = 1000.0 / (2 * c.mRequest.size() * cByteMs);
        const double achieved = rate(rig.engine->mData);
        std::printf("  %-28s %7.1f /s  %7.1f /s   %.2f   %7.1f /s       %.2f\n", c.mName, achieved, limit,
                    achieved / limit, minimal, minimal > 0 ? achieved / minimal : 0.0);
    }

    std::printf("\nSet interval (AD 0)         mean period  std dev    p99       worst\n");
    struct PeriodCase { double mInterval; quint32 mCount; };
    for (const PeriodCase &c : {PeriodCase{10.0, quick ? 100u : 500u}, PeriodCase{20.0, quick ? 100u : 300u},
                                PeriodCase{100.0, quick ? 30u : 100u}}) {
        auto board = startBoard();
        if (!board)
            return 1;
        Rig rig(system, devicePort(system, board->devicePath()));
        if (!rig.run(cAdRow, c.mInterval, c.mCount))
            return 1;
        const QList<SimLogEntry> log = board->log();
        stampError += stampErrors(log, rig.engine->mData, 3);
        const Spread s = spread(openingPeriods(log, 0xE2));
        std::printf("  %5.0f ms, %3u samples      %7.2f ms  %6.2f ms  %6.2f ms  %6.2f ms\n", c.mInterval, c.mCount,
                    s.mMean, s.mStdDev, s.mP99, s.mWorst);
    }

    std::printf("\nTime stamp against the board's log of the last answer byte (all runs above, aligned\n"
                "by each run's first sample): median %.3f ms, p99 %.3f ms, worst %.3f ms over %lld samples\n",
                percentile(stampError, 0.5), percentile(stampError, 0.99), spread(stampError).mWorst,
                qint64(stampError.size()));

    std::printf("\nTurnaround, answer arrived -> next host byte (interval 0, AD 0)   median      p99\n");
    std::printf("  inside an exchange                                            %6.2f ms  %6.2f ms\n",
                percentile(inside, 0.5), percentile(inside, 0.99));
    std::printf("  last answer -> next request                                   %6.2f ms  %6.2f ms\n",
                percentile(between, 0.5), percentile(between, 0.99));
    std::printf("\nCPU time per sample (host, interval 0, AD 0, no window): %.3f ms\n", cpuPerSample * 1000.0);

    // Memory of a long run against the fast in-process board.
    {
        BoardOptions fast;
        fast.mFast = true;
        SimSerialPortService board(fast);
        const long before = peakKiB();
        Rig rig(board, board.portAt(0));
        QElapsedTimer wall;
        wall.start();
        if (!rig.run(cAdRow, 0.0, longRun))
            return 1;
        const long after = peakKiB();
        const double simLogMiB = double(board.log().size()) * double(sizeof(SimLogEntry)) / 1048576.0;
        std::printf("\n%u samples, fast in-process board, no window: %.1f s, peak RSS %.1f MiB (%.1f MiB before;\n"
                    "  the samples take %.1f MiB, the simulator's own byte log %.1f MiB, the link's log %.1f MiB)\n",
                    longRun, double(wall.elapsed()) / 1000.0, double(after) / 1024.0, double(before) / 1024.0,
                    double(longRun) * double(sizeof(ADINDataClass)) / 1048576.0, simLogMiB,
                    double(rig.link->mMcpLog.size()) / 1048576.0);
    }

    // The window with its live views: at real timing the rate must not drop; against the fast
    // in-process board the CPU per sample of a long run shows what the views cost.
    const quint32 windowSamples = quick ? 200 : 1500;
    std::printf("\nThe window (offscreen), interval 0, AD 0:  real timing, %u samples       fast board, %u samples\n",
                windowSamples, longRun);
    std::printf("  live view                      rate        CPU/sample          CPU/sample   wall\n");
    for (int view : {-1, 2, 0, 1}) {
        WindowRun real;
        {
            auto board = startBoard();
            if (!board)
                return 1;
            if (!runWindow(system, devicePort(system, board->devicePath()), view, windowSamples, real))
                return 1;
        }
        WindowRun fast;
        {
            BoardOptions options;
            options.mFast = true;
            SimSerialPortService board(options);
            if (!runWindow(board, board.portAt(0), view, longRun, fast))
                return 1;
        }
        std::printf("  %-24s %7.1f /s   %6.3f ms          %6.1f µs   %5.1f s\n", viewName(view), real.mRate,
                    real.mCpuMsPerSample, fast.mCpuMsPerSample * 1000.0, fast.mWallSeconds);
    }

    return 0;
}
