// Prints what publishing to an MQTT broker costs: a million lines queued while no broker is there
// (the time each call takes, the memory they hold), then the broker started and the time until a
// subscriber has them all, checked to come in order; and the time from publishing a cycle to a
// subscriber on the same machine, p50 and p99, at the pace of one A/D channel at interval 0 and
// of sixteen. Against mosquitto on 127.0.0.1, started here.
//
// Run a Release build on a quiet machine: bench/bench_mqtt [--lines N] [--spacing-ms MS]

#include "EventLoopWait.h"
#include "MosquittoBroker.h"

#include "acquisition/AcquisitionSettings.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSubscriber.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The stamp of the first backlog cycle. Cycle i carries cBaseNs + i * spacingNs, so a stamp alone
// gives a line's place, and OrderCheck uses this value to tell a repeated line from a foreign one.
// It must stay above 0, where OrderCheck::mLast starts.
constexpr qint64 cBaseNs = 1797541479823332211;

// Read on the system clock both when latency() publishes and when it receives, in one process, so
// the difference needs no alignment; a clock step during the run would show in the delays.
qint64 wallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A field of /proc/self/status in KiB: "VmRSS", "VmHWM".
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmRSS:  1234 kB" is cut after the colon, trimmed and split at the blank, which leaves
        // 1234. The result is -1 when the file does not open or no line starts with the field.
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// Sixteen channels as a full scope has them: A/D inputs converted to volts, SRAM bytes and inputs.
void setChannels(MqttPublisher &publisher)
{
    QList<MqttChannel> channels;
    ScopeProfile profile;
    for (int c = 0; c < 16; ++c) {
        MqttChannel channel;
        // Gives AD 0 to AD 7, then SRAM 0x0538 to 0x053b (c is 8 to 11), then IN 12 to IN 15.
        channel.mTarget = c < 8 ? QStringLiteral("AD %1").arg(c) : c < 12 ? QStringLiteral("SRAM 0x%1").arg(0x0530 + c, 4, 16, QChar(u'0'))
                                                                          : QStringLiteral("IN %1").arg(c);
        channel.mConverted = c < 4;
        channel.mScale = 0.0196;
        channels.append(channel);
        AcquisitionTarget target;
        // The profile's channel is derived from the same name as the MQTT channel, so both lists
        // describe the same sixteen in the same order. cycleOf() must append its readings in that
        // order too.
        AcquisitionSettings::TargetOfName(channel.mTarget, QString(), target);
        ScopeChannel described = ScopeChannel::OfTarget(target, c);
        described.mScale = channel.mConverted ? 0.0196 : 1.0;
        described.mUnit = channel.mConverted ? QStringLiteral("V") : QString();
        profile.mChannels.append(described);
    }
    publisher.SetChannels(channels, profile);
}

AcquisitionCycle cycleOf(qint64 i)
{
    AcquisitionCycle cycle;
    // Neighbouring channels differ by one and each value moves on with i, wrapping at 256: in
    // cycle 255, channel 0 reads 255 and channel 1 reads 0.
    for (int c = 0; c < 16; ++c)
        cycle.mReadings.append(AcquisitionReading{true, quint8((i + c) % 256), 0.0});
    return cycle;
}

// The subscriber's side: every line counted, and the first one out of order told.
struct OrderCheck
{
    qint64 mReceived = 0;
    // The highest stamp taken so far; backlog() compares it with the last line's stamp at the end.
    qint64 mLast = 0;
    qint64 mRepeated = 0;
    qint64 mOutOfOrder = 0;

    void Take(const QList<RemotePayload::Cycle> &cycles)
    {
        for (const RemotePayload::Cycle &cycle : cycles) {
            // Only a stamp above all earlier ones counts as received, so mReceived reaches the
            // number of lines only when they all came in rising order. This needs a spacing above
            // 0, since equal stamps would count as repeats.
            if (cycle.mNs > mLast) {
                ++mReceived;
                mLast = cycle.mNs;
            } else if (cycle.mNs >= cBaseNs) {
                // A message sent again after a reconnection; anything else breaks the order.
                ++mRepeated;
            } else {
                ++mOutOfOrder;
            }
        }
    }
};

MqttEndpoint endpointOf(const QString &url, const QString &session = QString())
{
    MqttEndpoint endpoint = MqttEndpoint::Make(url);
    endpoint.mSessionId = session;
    return endpoint;
}

// The broker runs twice: first to let the subscriber register its session, then, after the queue
// has been filled without it, to deliver. The subscriber lives through both, so the broker holds
// its lines even if the publisher reconnects first.
void backlog(qint64 lines, qint64 spacingNs)
{
    MosquittoBroker::Options options = MosquittoBroker::Persistent();
    options.mMoreConfig = "max_inflight_messages 100\n";
    // Declared before the subscriber and the publisher, so it is destroyed after both.
    MosquittoBroker broker(options);
    const QString url = broker.Url(QStringLiteral("bench/r1"));
    // A subscriber whose session the broker keeps while it is away.
    MqttSubscriber subscriber(endpointOf(url, QStringLiteral("marnook-bench-watch")));
    OrderCheck check;
    int subscribed = 0;
    // Connected before Start(), so that the first subscription cannot be missed.
    QObject::connect(&subscriber, &MqttSubscriber::Subscribed, [&] { ++subscribed; });
    QObject::connect(&subscriber, &MqttSubscriber::CyclesReceived, [&](const QList<RemotePayload::Cycle> &c) { check.Take(c); });
    if (!broker.Start()) {
        std::printf("mosquitto did not start\n");
        return;
    }
    subscriber.Start();
    // The broker keeps messages only for a subscription it knows, so it must not be stopped before
    // this.
    if (!WaitFor([&] { return subscribed == 1; }, 30000)) {
        std::printf("the subscriber did not subscribe\n");
        return;
    }
    broker.Stop();

    // Taken before the publisher exists, so the growth covers the publisher as well as its queue.
    const long rssBefore = statusKiB("VmRSS");
    const long peakBefore = statusKiB("VmHWM");
    MqttPublisher publisher(endpointOf(url));
    setChannels(publisher);
    publisher.Start();
    QElapsedTimer queueing;
    queueing.start();
    qint64 slowestCallNs = 0;
    qint64 callsOverMs = 0;
    for (qint64 i = 0; i < lines; ++i) {
        QElapsedTimer call;
        call.start();
        // The spacing is only in the stamps; the loop does not wait. At 124 ms the last of a
        // million lines is stamped 123,999.876 s after the first. Building the cycle falls within
        // the timed call.
        publisher.PublishCycle(cycleOf(i), cBaseNs + i * spacingNs);
        const qint64 took = call.nsecsElapsed();
        slowestCallNs = std::max(slowestCallNs, took);
        callsOverMs += took > 1'000'000 ? 1 : 0;
    }
    const double queueSeconds = double(queueing.nsecsElapsed()) / 1e9;
    // Must be read before the broker returns and the queue drains.
    const long rssQueued = statusKiB("VmRSS");
    const MqttPublisher::Counts queued = publisher.GetCounts();
    std::printf("%lld lines of 16 channels, %.0f ms apart, queued with no broker in %.2f s (%.2f us a call, slowest %.1f us, "
                "%lld over 1 ms)\n",
                static_cast<long long>(lines), double(spacingNs) / 1e6, queueSeconds, queueSeconds * 1e6 / double(lines),
                double(slowestCallNs) / 1e3, static_cast<long long>(callsOverMs));
    // The status fields are in KiB: a growth of 100,000 over a million lines prints as 97.7 MiB
    // and 102.4 bytes a line.
    std::printf("  waiting %llu, dropped %llu; memory held: %.1f MiB (%.1f bytes a line)\n",
                static_cast<unsigned long long>(queued.mWaiting), static_cast<unsigned long long>(queued.mDropped),
                double(rssQueued - rssBefore) / 1024.0, double(rssQueued - rssBefore) * 1024.0 / double(lines));

    // Started before the broker, so the delivery time includes the broker's start and both
    // clients' reconnection.
    QElapsedTimer delivery;
    delivery.start();
    if (!broker.Start()) {
        std::printf("mosquitto did not start again\n");
        return;
    }
    const bool all = WaitFor([&] { return check.mReceived >= lines; }, 30 * 60 * 1000);
    const double deliverySeconds = double(delivery.nsecsElapsed()) / 1e9;
    // The last acknowledgements may come after the subscriber has the lines.
    WaitFor([&] { return publisher.GetCounts().mWaiting == 0; }, 60000);
    const MqttPublisher::Counts sent = publisher.GetCounts();
    std::printf("  broker started: %s in %.1f s (%.0f lines/s), in order: %s (%lld repeated after a reconnection, %lld out of order)\n",
                all ? "all delivered" : "NOT all delivered", deliverySeconds, double(check.mReceived) / deliverySeconds,
                check.mOutOfOrder == 0 && check.mLast == cBaseNs + (lines - 1) * spacingNs ? "yes" : "NO",
                static_cast<long long>(check.mRepeated), static_cast<long long>(check.mOutOfOrder));
    // VmHWM is the peak of the whole process, so the subscriber's share is in it as well.
    std::printf("  publisher: %llu published, %llu waiting, %llu dropped; peak memory growth of the process %.1f MiB\n",
                static_cast<unsigned long long>(sent.mPublished), static_cast<unsigned long long>(sent.mWaiting),
                static_cast<unsigned long long>(sent.mDropped), double(statusKiB("VmHWM") - peakBefore) / 1024.0);
}

void latency(int lines, int intervalMs)
{
    MosquittoBroker broker;
    if (!broker.Start()) {
        std::printf("mosquitto did not start\n");
        return;
    }
    const QString url = broker.Url(QStringLiteral("bench/r2"));
    MqttSubscriber subscriber(endpointOf(url));
    std::vector<double> delays;
    int subscribed = 0;
    QObject::connect(&subscriber, &MqttSubscriber::Subscribed, [&] { ++subscribed; });
    QObject::connect(&subscriber, &MqttSubscriber::CyclesReceived, [&](const QList<RemotePayload::Cycle> &cycles) {
        // Read once for each signal, so cycles that arrive together are measured to the same
        // moment.
        const qint64 now = wallNs();
        for (const RemotePayload::Cycle &cycle : cycles)
            delays.push_back(double(now - cycle.mNs) / 1e6);
    });
    subscriber.Start();
    MqttPublisher publisher(endpointOf(url));
    setChannels(publisher);
    bool connected = false;
    QObject::connect(&publisher, &MqttPublisher::Connected, [&] { connected = true; });
    publisher.Start();
    // Both sides must be ready before the first cycle, or the wait for a connection would count as
    // delay.
    if (!WaitFor([&] { return subscribed == 1 && connected; }, 30000)) {
        std::printf("no connection\n");
        return;
    }
    int sent = 0;
    QTimer engine;
    engine.setTimerType(Qt::PreciseTimer);
    QObject::connect(&engine, &QTimer::timeout, [&] {
        // The timer ticks on until the wait ends; this keeps the cycles at lines.
        if (sent < lines)
            publisher.PublishCycle(cycleOf(sent++), wallNs());
    });
    engine.start(intervalMs);
    // The planned sending time plus a minute: 2000 cycles at 8 ms wait at most 76 s. Percentiles
    // are then taken over what arrived.
    WaitFor([&] { return int(delays.size()) >= lines; }, lines * intervalMs + 60000);
    engine.stop();
    std::sort(delays.begin(), delays.end());
    // Needs the sorted delays. With 2000 of them, p50 is index 1000 and p99 index 1980; the bound
    // keeps a share of 1 on the last one, and no delays give -1.
    const auto at = [&](double share) { return delays.empty() ? -1.0 : delays[std::min(delays.size() - 1, size_t(share * double(delays.size())))]; };
    std::printf("publish to subscriber, a cycle every %d ms, %zu of %d lines: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", intervalMs,
                delays.size(), lines, at(0.50), at(0.99), delays.empty() ? -1.0 : delays.back());
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("Lines queued while no broker is there."),
                                         QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption spacingOption(QStringLiteral("spacing-ms"),
                                           QStringLiteral("Time between the queued cycles (16 channels at interval 0: 124)."),
                                           QStringLiteral("MS"), QStringLiteral("124"));
    parser.addOptions({linesOption, spacingOption});
    parser.process(app);
    // Read as a double, so fractions of a millisecond work: 0.5 becomes 500,000 ns.
    backlog(parser.value(linesOption).toLongLong(), qint64(parser.value(spacingOption).toDouble() * 1e6));
    latency(2000, 8);
    latency(200, 124);
    return 0;
}
