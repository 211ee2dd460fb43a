// What the scope costs: redraws of four channels of a million samples each at 1600 px, zoomed
// and panned; the memory of a sample; and, against marnook-boardsim at real 9600-baud timing, the
// engine's rate with the scope live against the rate with no window, and with the window at work
// (resized, zoomed with the wheel, a file dialog opened and closed, its thread held busy 200 ms
// once a second). Run as bench/bench_scope in a Release build (QT_QPA_PLATFORM=offscreen);
// --quick for a short run, --redraw for the redraws and the memory alone, --rate for the rates
// alone.

#include "BenchRig.h"
#include "link/LinkThread.h"
#include "BoardSimProcess.h"

#include "scope/ScopeWindow.h"
#include "scope/ScopePlot.h"
#include "scope/ScopeRun.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr qint64 cSamples = 1000000;
constexpr int cChannels = 4;
constexpr int cRedraws = 60;

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Four channels at 1 kHz: a sine, a ramp, noise and a square, each with one lone spike; one
// answer in fifty lost.
void fill(ScopeRun &run)
{
    QList<ScopeChannel> channels;
    for (int c = 0; c < cChannels; ++c)
        channels << ScopeChannel::OfTarget({QStringLiteral("AD %1").arg(c), true, QByteArray(), 0, 255}, c);
    run.Reset(channels);
    quint32 noise = 1;
    AcquisitionCycle cycle{0, 0.0, QList<AcquisitionReading>(cChannels)};
    for (qint64 i = 0; i < cSamples; ++i) {
        const double t = double(i) * 1000.0;
        noise = noise * 1664525u + 1013904223u;
        const quint8 values[cChannels] = {quint8(128 + 100 * std::sin(double(i) / 5000.0)), quint8(i / 40),
                                          quint8(noise >> 24), quint8((i / 20000) % 2 ? 200 : 40)};
        cycle.mNumber = quint32(i + 1);
        cycle.mTime = t;
        for (int c = 0; c < cChannels; ++c)
            cycle.mReadings[c] = {i % 50 != 7 || c == 0, i == 123457 * (c + 1) ? quint8(255) : values[c], t + 100.0 * c};
        run.AddCycle(cycle, 0.0);
    }
}

double timeRedraws(ScopePlot &plot, QImage &image, const std::function<void(int)> &move)
{
    std::vector<double> times;
    for (int i = 0; i < cRedraws; ++i) {
        move(i);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        plot.Draw(painter, image.rect());
        painter.end();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// Cycles per second of a run of count cycles of three A/D targets at interval 0: the engine alone,
// or through the scope window shown offscreen with its live plot.
double cycleRate(const QString &device, bool withScope, quint32 count)
{
    QtSerialPortService system;
    Platform::setSerialPortService(&system);
    const SerialPortDescription port = devicePort(system, device);
    QList<ScopeChannel> channels;
    for (int c = 0; c < 3; ++c) {
        AcquisitionTarget target;
        AcquisitionSettings::TargetOfName(QStringLiteral("AD %1").arg(c), QString(), target);
        channels << ScopeChannel::OfTarget(target, c);
    }
    double first = 0.0;
    double last = 0.0;
    quint32 cycles = 0;
    const auto count_ = [&](const AcquisitionCycle &cycle) {
        if (cycles++ == 0)
            first = cycle.mTime;
        last = cycle.mTime;
    };
    bool ok = false;
    if (withScope) {
        // The link on a thread of its own, as the program has it.
        PreferClass pref{QString()};
        pref.mPortInfo = SerialPortInfo(port);
        gPref = &pref;
        LinkThread link(system);
        ScopeWindow scope;
        scope.resize(1600, 700);
        scope.show();
        scope.SetChannels(channels);
        scope.IntervalEF->setText(QStringLiteral("0"));
        scope.CountEF->setText(QString::number(count));
        QObject::connect(&scope.Acquisition(), &AcquisitionRun::cycleTaken, &scope, count_);
        ok = waitForStop(scope.Acquisition(), [&scope] { scope.AcquisitionPB->click(); });
        gPref = nullptr;
    } else {
        Rig rig(system, port);
        AcquisitionEngine &e = *rig.engine;
        e.mTargets = ScopeChannel::Targets(channels);
        e.mInterval = 0.0;
        e.mTotal = count;
        e.mKeepSamples = false;
        e.mShowAD = false;
        QObject::connect(&e, &AcquisitionEngine::cycleTaken, &e, count_);
        ok = waitForStop(e, [&e] { e.AcquisitionPB_Action(); });
    }
    Platform::setSerialPortService(nullptr);
    if (!ok || cycles < 2)
        return 0.0;
    return double(cycles - 1) / ((last - first) / 1e6);
}

struct WorkedRun
{
    double mRate = 0.0;
    qint64 mGivenUp = -1;
    double mLongestGapMs = 0.0;
};

// The scope live on three A/D channels at interval 0 for seconds, its window at work meanwhile.
WorkedRun workedWindow(const QString &device, int seconds)
{
    QtSerialPortService system;
    Platform::setSerialPortService(&system);
    PreferClass pref{QString()};
    pref.mPortInfo = SerialPortInfo(devicePort(system, device));
    gPref = &pref;
    WorkedRun out;
    {
        LinkThread link(system);
        ScopeWindow scope;
        scope.resize(1600, 700);
        scope.show();
        QList<ScopeChannel> channels;
        for (int c = 0; c < 3; ++c) {
            AcquisitionTarget target;
            AcquisitionSettings::TargetOfName(QStringLiteral("AD %1").arg(c), QString(), target);
            channels << ScopeChannel::OfTarget(target, c);
        }
        scope.SetChannels(channels);
        scope.IntervalEF->setText(QStringLiteral("0"));
        scope.CountEF->setText(QString());
        int tick = 0;
        QTimer work;
        QObject::connect(&work, &QTimer::timeout, &scope, [&] {
            ++tick;
            // Every 100 ms a resize or a turn of the wheel; once a second the thread held 200 ms; every
            // three seconds a file dialog, closed after 300 ms.
            if (tick % 2 == 0)
                scope.resize(tick % 4 == 0 ? 1600 : 1200, tick % 4 == 0 ? 700 : 600);
            else {
                QWheelEvent wheel(QPointF(400, 200), scope.Plot()->mapToGlobal(QPointF(400, 200)), QPoint(), QPoint(0, tick % 3 == 0 ? 120 : -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(scope.Plot(), &wheel);
            }
            if (tick % 10 == 0)
                QThread::msleep(200);
            if (tick % 30 == 0) {
                QFileDialog dialog(&scope);
                dialog.setOption(QFileDialog::DontUseNativeDialog);
                QTimer::singleShot(300, &dialog, &QDialog::reject);
                dialog.exec();
            }
        });
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        scope.AcquisitionPB->click();
        work.start(100);
        loop.exec();
        work.stop();
        scope.AcquisitionPB->click();
        const ScopeRun &run = scope.Run();
        const qint64 rows = run.RowCount();
        if (rows > 2) {
            const ScopeSamples &first = run.Samples(0);
            out.mRate = double(rows - 1) / ((first.Time(rows - 1) - first.Time(0)) / 1e6);
            for (qint64 r = 1; r < rows; ++r)
                out.mLongestGapMs = std::max(out.mLongestGapMs, (first.Time(r) - first.Time(r - 1)) / 1000.0);
        }
        out.mGivenUp = scope.Acquisition().State().mHealth.mLost;
    }
    gPref = nullptr;
    Platform::setSerialPortService(nullptr);
    return out;
}

// The memory of four channels of a million samples, and redraws of them whole, zoomed and panned.
void redrawFigures()
{
    const double before = peakMiB();
    ScopeRun run;
    QElapsedTimer filling;
    filling.start();
    fill(run);
    const double fillSeconds = double(filling.elapsed()) / 1000.0;
    const double grown = peakMiB() - before;
    qint64 stored = 0;
    for (int c = 0; c < run.ChannelCount(); ++c)
        stored += run.Samples(c).MemoryBytes();
    std::printf("memory: %.2f B per sample per channel in the store; peak RSS grew %.1f MiB for %d x %lld samples "
                "(%.2f B per sample); filled in %.2f s\n",
                double(stored) / double(cChannels * cSamples), grown, cChannels, static_cast<long long>(cSamples),
                grown * 1024.0 * 1024.0 / double(cChannels * cSamples), fillSeconds);

    ScopePlot plot;
    plot.SetRun(&run);
    plot.SetFollowing(false);
    plot.resize(1600, 600);
    QImage image(1600, 600, QImage::Format_ARGB32_Premultiplied);
    const double end = run.LastTime();
    ScopeView &view = plot.View();

    view.Fit(run);
    std::printf("redraw %dx%lld at 1600 px: %.2f ms\n", cChannels, static_cast<long long>(cSamples),
                timeRedraws(plot, image, [](int) {}));
    {
        // Where the whole-run redraw goes: M4 over the pyramids, and the line drawer.
        std::vector<double> decimate;
        std::vector<double> draw;
        std::vector<ScopeColumn> scratch;
        QList<QPoint> points[cChannels];
        QImage traces(1600 - 80, 600 - 36, QImage::Format_RGB32);
        for (int i = 0; i < cRedraws; ++i) {
            QElapsedTimer timer;
            timer.start();
            for (int c = 0; c < cChannels; ++c)
                ScopeRaster::Trace(run.Samples(c), view.Columns(traces.width()), view.Rows(run, c, traces.height()), scratch, points[c]);
            decimate.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            traces.fill(Qt::white);
            for (int c = 0; c < cChannels; ++c)
                ScopeRaster::Rasterize(points[c], traces, qRgb(0, 0, 0));
            draw.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("  of which M4 columns of the four channels %.2f ms, drawing their lines %.2f ms\n", median(decimate),
                    median(draw));
    }
    std::printf("redraw zoomed to 1/100 of the run: %.2f ms\n", timeRedraws(plot, image, [&](int i) {
                    const double start = end * 0.005 * i;
                    view.SetWindow(start, start + end / 100.0);
                }));
    std::printf("redraw zoomed to 1/10000 (some 25 samples a channel): %.2f ms\n", timeRedraws(plot, image, [&](int i) {
                    const double start = end * 0.01 * i;
                    view.SetWindow(start, start + end / 10000.0);
                }));
    view.Fit(run);
    view.Zoom(ScopeView::cZoomX, 2.0, end / 2.0, 0.5);
    std::printf("redraw while panning half the run by 2 %% a frame: %.2f ms\n", timeRedraws(plot, image, [&](int i) {
                    view.Pan(i % 20 < 10 ? 0.02 : -0.02, 0.0);
                }));

    // For comparison: a line through every sample, without the pyramid.
    view.Fit(run);
    std::vector<double> times;
    QList<QPoint> points;
    QImage traces(1600 - 80, 600 - 36, QImage::Format_RGB32);
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        traces.fill(Qt::white);
        for (int c = 0; c < cChannels; ++c) {
            ScopeRaster::TraceOfEverySample(run.Samples(c), view.Columns(traces.width()), view.Rows(run, c, traces.height()), points);
            ScopeRaster::Rasterize(points, traces, qRgb(0, 0, 0));
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("traces through every sample (no pyramid), for comparison: %.1f ms\n", median(times));
}

}

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    if (!arguments.contains(QStringLiteral("--rate")))
        redrawFigures();
    if (arguments.contains(QStringLiteral("--redraw")))
        return 0;

    const quint32 cycles = quick ? 100 : 400;
    BoardSimProcess board;
    if (!board.start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    std::vector<double> alone;
    std::vector<double> live;
    for (int round = 0; round < (quick ? 1 : 5); ++round) {
        alone.push_back(cycleRate(board.devicePath(), false, cycles));
        live.push_back(cycleRate(board.devicePath(), true, cycles));
    }
    const double a = median(alone);
    const double l = median(live);
    std::printf("engine rate, 3 A/D channels at interval 0, %u cycles (median of %zu): no window %.2f cycles/s, "
                "scope live %.2f cycles/s, ratio %.3f\n",
                cycles, alone.size(), a, l, a > 0.0 ? l / a : 0.0);
    const WorkedRun worked = workedWindow(board.devicePath(), quick ? 10 : 30);
    std::printf("the window at work (resized, wheel zoom, file dialogs, its thread held 200 ms once a second), %d s: "
                "%.2f cycles/s, ratio %.3f to no window, exchanges given up %lld, longest gap between rows %.1f ms\n",
                quick ? 10 : 30, worked.mRate, a > 0.0 ? worked.mRate / a : 0.0, static_cast<long long>(worked.mGivenUp),
                worked.mLongestGapMs);
    return 0;
}
