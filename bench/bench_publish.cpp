// What publishing costs the recorder: marnook-record against marnook-boardsim at real 9600-baud
// timing, one A/D input and one SRAM byte at interval 0, in turns without and with --publish to a
// mosquitto started here, the same number of cycles each. Prints each turn's rate, the ratio of
// the two, and from each answer's arrival (the line's wall-clock time) to a subscriber on this
// machine: the median, p99 and worst delay.
//
// Run a Release build: bench/bench_publish [cycles per turn, default 1500]

#include "BoardSimProcess.h"
#include "EventLoopWait.h"
#include "MosquittoBroker.h"

#include "mqtt/MqttSubscriber.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int cTurns = 3;

qint64 nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

// Cycles per second of one run, from the file's first and last times.
double rateOf(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0.0;
    QList<QByteArray> lines = in.readAll().split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() < 3)
        return 0.0;
    const double first = lines.at(1).split(',').value(1).toDouble();
    const double last = lines.last().split(',').value(1).toDouble();
    return last > first ? double(lines.size() - 2) / (last - first) : 0.0;
}

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, qsizetype(share * double(values.size()))));
}

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int cycles = argc > 1 ? std::max(100, QByteArray(argv[1]).toInt()) : 1500;

    MosquittoBroker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "mosquitto did not start: %s\n", broker.Log().constData());
        return 1;
    }
    const QString url = broker.Url(QStringLiteral("bench/r1"));
    QList<double> delaysMs;
    MqttSubscriber subscriber(MqttEndpoint::Make(url));
    bool subscribed = false;
    QObject::connect(&subscriber, &MqttSubscriber::Subscribed, [&] { subscribed = true; });
    QObject::connect(&subscriber, &MqttSubscriber::CyclesReceived, [&](const QList<RemotePayload::Cycle> &received) {
        const qint64 now = nowNs();
        for (const RemotePayload::Cycle &cycle : received)
            delaysMs.append(double(now - cycle.mNs) / 1e6);
    });
    subscriber.Start();
    if (!WaitFor([&] { return subscribed; }, 20000)) {
        std::fprintf(stderr, "the subscriber did not subscribe\n");
        return 1;
    }

    BoardSimProcess board({QStringLiteral("--idle-reset"), QStringLiteral("0")});
    if (!board.start()) {
        std::fprintf(stderr, "marnook-boardsim did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    std::printf("marnook-record, AD 0 + SRAM 0x0530 at interval 0, %d cycles a run, turns off/on\n", cycles);
    std::printf("%-6s %14s %14s %8s\n", "turn", "off (cycles/s)", "on (cycles/s)", "on/off");
    QList<double> ratios;
    for (int turn = 1; turn <= cTurns; ++turn) {
        double rates[2] = {0.0, 0.0};
        for (int publishing = 0; publishing < 2; ++publishing) {
            const QString output = dir.filePath(QStringLiteral("run-%1-%2.csv").arg(turn).arg(publishing));
            QStringList arguments = {QStringLiteral("--port"), board.devicePath(), QStringLiteral("--target"), QStringLiteral("AD 0"),
                                     QStringLiteral("--target"), QStringLiteral("SRAM 0x0530"), QStringLiteral("--interval"),
                                     QStringLiteral("0"), QStringLiteral("--count"), QString::number(cycles), QStringLiteral("--output"),
                                     output, QStringLiteral("--quiet")};
            if (publishing)
                arguments << QStringLiteral("--publish") << url;
            QProcess recorder;
            recorder.start(QStringLiteral(MARNOOK_RECORD_PATH), arguments);
            // The subscriber's deliveries come on this thread: keep the loop turning while it runs.
            if (!WaitFor([&] { return recorder.state() == QProcess::NotRunning; }, 600000) || recorder.exitCode() != 0) {
                std::fprintf(stderr, "marnook-record failed: %s\n", recorder.readAllStandardError().constData());
                return 1;
            }
            rates[publishing] = rateOf(output);
        }
        ratios.append(rates[1] / rates[0]);
        std::printf("%-6d %14.1f %14.1f %8.3f\n", turn, rates[0], rates[1], ratios.last());
    }
    WaitFor([&] { return delaysMs.size() >= cTurns * cycles; }, 10000);
    std::sort(ratios.begin(), ratios.end());
    std::printf("median on/off ratio: %.3f (goal: at least 0.98)\n", ratios.at(ratios.size() / 2));
    std::printf("answer to subscriber: %lld lines, median %.1f ms, p99 %.1f ms, worst %.1f ms (goal: p99 at most 100 ms)\n",
                static_cast<long long>(delaysMs.size()), percentile(delaysMs, 0.5), percentile(delaysMs, 0.99),
                percentile(delaysMs, 1.0));
    return 0;
}
