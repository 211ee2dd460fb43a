// Publishing and watching through a real mosquitto started by the test: lines arrive in order as
// written, the retained status says online and offline (by the last will too, after kill -9), a
// broker restarted mid-run or away at the start loses nothing, the bound drops the oldest lines,
// passwords are checked, and a watcher reads only what reads.

#include "EventLoopWait.h"
#include "FileBytes.h"
#include "MosquittoBroker.h"

#include "mqtt/InfluxLayout.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSubscriber.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The time of cycle 0. The lines spelled out in linesArriveInOrder contain this number plus their
// steps, so a change here must be made there too.
constexpr qint64 cBaseNs = 1797541479823332211;
constexpr qint64 cMs = 1'000'000;
// Generous: a sanitized build on a busy two-core machine.
constexpr int cWaitMs = 60000;

// "AD 0" converted to volts and "SRAM ADDRESS" at 0x04D4, which loses every seventh answer.
QList<MqttChannel> robotChannels()
{
    // Just this channel is converted, so a full cycle writes three fields: ad_0, ad_0_value and
    // sram_0x04d4.
    MqttChannel ad0;
    ad0.mTarget = QStringLiteral("AD 0");
    ad0.mConverted = true;
    ad0.mScale = 0.0196;
    MqttChannel sram;
    sram.mTarget = QStringLiteral("SRAM ADDRESS");
    sram.mAddress = 0x04D4;
    return {ad0, sram};
}

// Lists the same targets in the same order as robotChannels(): SetChannels gets both, the one for
// the fields of the lines and this one for the names, units and interval a viewer is told.
ScopeProfile robotProfile()
{
    return ScopeProfile::Parse(R"({"version": 1, "interval_ms": 8, "channels": [
        {"target": "AD 0", "name": "左足", "scale": 0.0196, "unit": "V"},
        {"target": "SRAM ADDRESS", "address": "0x04D4", "name": "ジャイロ"}]})");
}

AcquisitionCycle cycleOf(int i)
{
    AcquisitionCycle cycle;
    cycle.mNumber = quint32(i + 1);
    // The first raw byte wraps after 255, so cycle 256 reads 0 again. The second is lost for i =
    // 3, 10, 17 and so on, which leaves its field out of those lines.
    cycle.mReadings = {AcquisitionReading{true, quint8(i % 256), 0.0},
                       AcquisitionReading{i % 7 != 3, quint8((i * 3) % 256), 0.0}};
    return cycle;
}

qint64 timeOf(int i, qint64 step = 8 * cMs)
{
    // Strictly rising with i for a positive step, so a time names its cycle; the order checks
    // below rest on that.
    return cBaseNs + i * step;
}

std::unique_ptr<MqttPublisher> publisherOf(const QString &url, qsizetype bound = MqttBacklog::cMaxSampleLines)
{
    const MqttEndpoint endpoint = MqttEndpoint::Make(url);
    auto publisher = std::make_unique<MqttPublisher>(endpoint, nullptr, bound);
    // The channels are set before the caller can start the publisher, so that they are known by
    // the time it connects and when the first cycle comes.
    publisher->SetChannels(robotChannels(), robotProfile());
    return publisher;
}

// The retained message of topic, as mosquitto's own client reads it; empty when none came.
QByteArray retained(const MosquittoBroker &broker, const QString &topic)
{
    QProcess sub;
    // The client leaves after one message (-C 1) or after ten seconds without one (-W 10). The
    // wait of 20 s below is longer, so it ends by itself in both cases. Its output ends in a line
    // end, hence the trimming.
    sub.start(QStringLiteral(MARNOOK_MOSQUITTO_SUB), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                       QString::number(broker.Port()), QStringLiteral("-t"), topic,
                                                       QStringLiteral("-C"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("10")});
    sub.waitForFinished(20000);
    return sub.readAllStandardOutput().trimmed();
}

// The times received, once each in the order they first came: a message sent again after a
// reconnection repeats lines already seen. problem says what breaks the order.
QList<qint64> firstArrivals(const QList<qint64> &received, QString &problem)
{
    QList<qint64> order;
    for (const qint64 ns : received) {
        // For times 1, 2, 3, 2, 3, 4 the result is 1, 2, 3, 4 and problem stays empty. For 1, 3, 2
        // the 2 is neither later than 3 nor known, so it is reported and left out.
        if (order.isEmpty() || ns > order.back())
            order.append(ns);
        else if (!order.contains(ns) && problem.isEmpty())
            problem = QStringLiteral("%1 came after %2 without having come before").arg(ns).arg(order.back());
    }
    return order;
}

// A viewer: what a subscriber was told, as it was told.
class Watcher
{
public:
    // The lambdas write to the members through this, and the connections are made before Start()
    // so that no early signal is missed.
    explicit Watcher(const QString &url, const QString &session = QString())
        : mSubscriber(endpointOf(url, session))
    {
        QObject::connect(&mSubscriber, &MqttSubscriber::Connected, [this] { ++mConnections; });
        QObject::connect(&mSubscriber, &MqttSubscriber::Subscribed, [this] { ++mSubscriptions; });
        QObject::connect(&mSubscriber, &MqttSubscriber::ConnectionFailed, [this](const QString &m) { mFailures.append(m); });
        QObject::connect(&mSubscriber, &MqttSubscriber::ChannelsChanged,
                         [this](const RemotePayload::Channels &c) { mChannels.append(c); });
        QObject::connect(&mSubscriber, &MqttSubscriber::CyclesReceived, [this](const QList<RemotePayload::Cycle> &cycles) {
            for (const RemotePayload::Cycle &cycle : cycles) {
                // mTimes repeats the times of mCycles at the same positions, so that order can be
                // checked without going through the values.
                mCycles.append(cycle);
                mTimes.append(cycle.mNs);
            }
        });
        QObject::connect(&mSubscriber, &MqttSubscriber::MarkersReceived,
                         [this](const QList<RemotePayload::Marker> &m) { mMarkers += m; });
        QObject::connect(&mSubscriber, &MqttSubscriber::StatusChanged, [this](RemotePayload::Status s) { mStatuses.append(s); });
        QObject::connect(&mSubscriber, &MqttSubscriber::PayloadRefused,
                         [this](const QString &leaf, const QString &reason) { mRefused.append(leaf + u' ' + reason); });
        // Started last, once everything that can be told has a place to go.
        mSubscriber.Start();
    }

    // Waits until the broker took the subscriptions of one more connection.
    bool WaitSubscribed()
    {
        // Counts from the moment of the call: a subscription that came earlier is not taken for
        // the new one. Call it right after the watcher is made, before the event loop runs, or it
        // waits for a further connection.
        const int before = mSubscriptions;
        return WaitFor([&] { return mSubscriptions > before; }, cWaitMs);
    }

    RemotePayload::Status LastStatus() const
    {
        // Unknown until a first status has come, so a wait for Online or Offline cannot end early.
        return mStatuses.isEmpty() ? RemotePayload::Status::Unknown : mStatuses.back();
    }

    MqttSubscriber mSubscriber;
    int mConnections = 0;
    int mSubscriptions = 0;
    QStringList mFailures;
    QList<RemotePayload::Channels> mChannels;
    QList<RemotePayload::Cycle> mCycles;
    QList<qint64> mTimes;
    QList<RemotePayload::Marker> mMarkers;
    QList<RemotePayload::Status> mStatuses;
    QStringList mRefused;

private:
    // Static, as it runs in the initializer list to build the argument of mSubscriber. The session
    // goes in after Make, which takes the url alone here.
    static MqttEndpoint endpointOf(const QString &url, const QString &session)
    {
        MqttEndpoint endpoint = MqttEndpoint::Make(url);
        endpoint.mSessionId = session;
        return endpoint;
    }
};

bool finish(MqttPublisher &publisher, int flushMs)
{
    // The spy exists before Finish() is called, as Finished may be emitted within that call.
    // wait() sees just signals still to come, so the count is checked first.
    QSignalSpy finished(&publisher, &MqttPublisher::Finished);
    publisher.Finish(flushMs);
    return finished.count() > 0 || finished.wait(flushMs + cWaitMs);
}

}

// Each test, and each row of its data, starts a broker of its own, so retained messages and
// sessions do not reach the next one.
class TestMqttBroker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesArriveInOrder();
    void retainedStatusAndChannels();
    void lastWillAfterKill();
    void brokerRestartedMidRun();
    void brokerAwayAtTheStart_data();
    void brokerAwayAtTheStart();
    void password_data();
    void password();
    void tls_data();
    void tls();
    void watcherLeavesOutWhatDoesNotRead();
};

void TestMqttBroker::linesArriveInOrder()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r1"));
    Watcher watcher(url);
    // The samples are not kept for late subscribers as the status is, so the watcher must be
    // subscribed before the publisher sends its first line.
    QVERIFY(watcher.WaitSubscribed());
    // The bytes as any other subscriber gets them, read by mosquitto's own client; it has
    // subscribed once a probe on a topic of its own comes through.
    QProcess raw;
    raw.start(QStringLiteral(MARNOOK_MOSQUITTO_SUB), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                       QString::number(broker.Port()), QStringLiteral("-q"), QStringLiteral("1"),
                                                       QStringLiteral("-t"), QStringLiteral("lab/r1/samples"), QStringLiteral("-t"),
                                                       QStringLiteral("test/probe")});
    QByteArray rawText;
    const QStringList probe{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.Port()),
                            QStringLiteral("-t"), QStringLiteral("test/probe"), QStringLiteral("-m"), QStringLiteral("probe")};
    // A message sent before the client has subscribed is lost to it, so the probe is sent again in
    // each round until one comes back. Extra probes do no harm, as the lines are picked by their
    // start further down.
    QVERIFY(WaitFor([&] {
        rawText += raw.readAllStandardOutput();
        if (rawText.contains("probe"))
            return true;
        QProcess::execute(QStringLiteral(MARNOOK_MOSQUITTO_PUB), probe);
        return false;
    }, cWaitMs));

    auto publisher = publisherOf(url);
    QSignalSpy connected(publisher.get(), &MqttPublisher::Connected);
    publisher->Start();
    constexpr int cCycles = 300;
    // The loop does not wait for the connection: the cycles queue in the publisher until the event
    // loop runs inside finish(), which must then flush them.
    for (int i = 0; i < cCycles; ++i) {
        publisher->PublishCycle(cycleOf(i), timeOf(i));
        if (i == 100)
            publisher->PublishMarker(QStringLiteral("AD 0 > 1.50 V"), timeOf(i));
    }
    QVERIFY(finish(*publisher, 20000));
    QCOMPARE(connected.count(), 1);
    const MqttPublisher::Counts counts = publisher->GetCounts();
    // The marker counts as a line too: 300 cycles and one marker make 301.
    QCOMPARE(counts.mPublished, quint64(cCycles + 1));
    QCOMPARE(counts.mWaiting, 0u);
    QCOMPARE(counts.mDropped, 0u);

    // The offline status is sent as the publisher ends, after the samples, so by then the rest has
    // come. The exact count below would then show a repeated cycle as well as a missing one.
    QVERIFY2(WaitFor([&] { return watcher.mCycles.size() >= cCycles && watcher.LastStatus() == RemotePayload::Status::Offline; }, cWaitMs),
             qPrintable(QStringLiteral("%1 cycles").arg(watcher.mCycles.size())));
    QCOMPARE(watcher.mCycles.size(), cCycles);
    for (int i = 0; i < cCycles; ++i) {
        const RemotePayload::Cycle &cycle = watcher.mCycles[i];
        QCOMPARE(cycle.mNs, timeOf(i));
        QCOMPARE(cycle.mValues.size(), 2);
        QCOMPARE(cycle.mValues[0].mRaw, quint8(i % 256));
        // Inside std::optional the doubles are compared with ==, so this holds only if the text on
        // the wire carried the converted value exactly.
        QCOMPARE(cycle.mValues[0].mValue, std::optional<double>(double(i % 256) * 0.0196));
        QCOMPARE(cycle.mValues[1].mTaken, i % 7 != 3);
        if (cycle.mValues[1].mTaken)
            QCOMPARE(cycle.mValues[1].mRaw, quint8((i * 3) % 256));
    }
    QVERIFY(!watcher.mChannels.isEmpty());
    QCOMPARE(watcher.mChannels.back().mFields, (QStringList{"ad_0", "sram_0x04d4"}));
    QCOMPARE(watcher.mChannels.back().mProfile.mChannels[0].mName, QStringLiteral("左足"));
    QCOMPARE(watcher.mChannels.back().mProfile.mChannels[0].mUnit, QStringLiteral("V"));
    QCOMPARE(watcher.mMarkers.size(), 1);
    QCOMPARE(watcher.mMarkers.front().mNote, QStringLiteral("AD 0 > 1.50 V"));
    // The marker was sent within the loop with the time of cycle 100 and keeps it, though markers
    // travel apart from the samples.
    QCOMPARE(watcher.mMarkers.front().mNs, timeOf(100));
    QVERIFY(watcher.mRefused.isEmpty());

    // Every line on the wire, in order, exactly as written.
    QList<QByteArray> lines;
    QVERIFY(WaitFor([&] {
        rawText += raw.readAllStandardOutput();
        // The lines are split anew from the whole text in each round, because one read may end in
        // the middle of a line. The probes and empty lines are left out.
        lines.clear();
        for (const QByteArray &line : rawText.split('\n')) {
            if (line.startsWith("marnook,"))
                lines.append(line);
        }
        return lines.size() >= cCycles;
    }, cWaitMs));
    raw.kill();
    raw.waitForFinished(5000);
    QCOMPARE(lines.size(), cCycles);
    // Cycle 1 lies 8 ms after the base: raw 1 gives 1 * 0.0196, and the second channel holds 1 *
    // 3.
    QCOMPARE(lines[1], QByteArray("marnook,robot=r1 ad_0=1i,ad_0_value=0.0196,sram_0x04d4=3i 1797541479831332211"));
    // Cycle 3 loses its second answer (3 % 7 == 3), so the sram field is missing rather than zero;
    // the value is 3 * 0.0196 = 0.0588.
    QCOMPARE(lines[3], QByteArray("marnook,robot=r1 ad_0=3i,ad_0_value=0.0588 1797541479847332211"));
    const InfluxLayout layout(QStringLiteral("r1"), robotChannels());
    // The two literal lines above pin the format; this compares the remaining ones with what the
    // layout writes for the same cycle and time.
    for (int i = 0; i < cCycles; ++i)
        QCOMPARE(lines[i], layout.CycleLine(cycleOf(i), timeOf(i)));
}

void TestMqttBroker::retainedStatusAndChannels()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    auto publisher = publisherOf(broker.Url(QStringLiteral("lab/r1")));
    QSignalSpy connected(publisher.get(), &MqttPublisher::Connected);
    publisher->Start();
    QVERIFY(connected.wait(cWaitMs));
    // A viewer that comes late still learns the state and the channels.
    QVERIFY(WaitFor([&] { return retained(broker, QStringLiteral("lab/r1/status")) == "online"; }, cWaitMs));
    QString error;
    const RemotePayload::Channels channels = RemotePayload::ParseChannels(retained(broker, QStringLiteral("lab/r1/channels")), error);
    QCOMPARE(error, QString());
    QCOMPARE(channels.mFields, (QStringList{"ad_0", "sram_0x04d4"}));
    QCOMPARE(channels.mProfile.mChannels[1].mName, QStringLiteral("ジャイロ"));
    // Comes from interval_ms in robotProfile(), so it shows that the whole profile travels and not
    // just the channel list.
    QCOMPARE(channels.mProfile.mIntervalMs, 8.0);

    QVERIFY(finish(*publisher, 5000));
    // A proper end replaces the retained status, so a viewer that comes after the run reads
    // offline.
    QCOMPARE(retained(broker, QStringLiteral("lab/r1/status")), QByteArray("offline"));
}

void TestMqttBroker::lastWillAfterKill()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r1"));
    Watcher watcher(url);
    QVERIFY(watcher.WaitSubscribed());
    QProcess child;
    // The publisher runs in a process of its own, since it has to be killed without taking the
    // test along.
    child.start(QStringLiteral(MARNOOK_PUBLISH_CHILD), {url});
    QByteArray said;
    // The output may come in pieces, so it is gathered and searched as a whole.
    QVERIFY(WaitFor([&] { said += child.readAllStandardOutput(); return said.contains("connected"); }, cWaitMs));
    // Online and a first cycle must be seen before the kill; otherwise the Offline below could not
    // be told from a publisher that had not begun.
    QVERIFY(WaitFor([&] { return watcher.LastStatus() == RemotePayload::Status::Online && !watcher.mCycles.isEmpty(); }, cWaitMs));

    // SIGKILL: no goodbye, no "offline" of its own.
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    // A killed process cannot publish, so this status is the last will, which the broker sends
    // itself once the connection breaks. That it is retained as well is checked next.
    QVERIFY(WaitFor([&] { return watcher.LastStatus() == RemotePayload::Status::Offline; }, cWaitMs));
    QCOMPARE(retained(broker, QStringLiteral("lab/r1/status")), QByteArray("offline"));
}

void TestMqttBroker::brokerRestartedMidRun()
{
    MosquittoBroker broker(MosquittoBroker::Persistent());
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r1"));
    // A session the broker keeps across its restart, so that the watcher misses nothing either.
    Watcher watcher(url, QStringLiteral("marnook-restart-watch"));
    QVERIFY(watcher.WaitSubscribed());
    auto publisher = publisherOf(url);
    QSignalSpy connected(publisher.get(), &MqttPublisher::Connected);
    QSignalSpy failed(publisher.get(), &MqttPublisher::ConnectionFailed);
    publisher->Start();
    QVERIFY(connected.wait(cWaitMs));

    // A cycle every 5 ms, as the engine gives them, all through the restart.
    constexpr int cCycles = 900;
    int next = 0;
    // The timer runs on the event loop that WaitFor turns, so cycles go on being published during
    // the waits below.
    QTimer engine;
    QObject::connect(&engine, &QTimer::timeout, [&] {
        if (next < cCycles) {
            publisher->PublishCycle(cycleOf(next), timeOf(next, 5 * cMs));
            ++next;
        }
    });
    engine.start(5);
    // Part of the run must have passed through the broker before it stops, so that both sent and
    // unsent lines meet the restart.
    QVERIFY(WaitFor([&] { return watcher.mCycles.size() >= 150; }, cWaitMs));
    broker.Stop();
    const int stoppedAt = next;
    // Waits until the publisher has noticed the loss and 150 more cycles were made without a
    // broker; these are the lines that must survive in the backlog.
    QVERIFY(WaitFor([&] { return !failed.isEmpty() && next >= stoppedAt + 150; }, cWaitMs));
    QVERIFY(publisher->GetCounts().mWaiting > 0);
    QVERIFY2(broker.Start(), broker.Log().constData());
    QVERIFY(WaitFor([&] { return next == cCycles; }, cWaitMs));
    QVERIFY(finish(*publisher, 30000));
    // Exactly two connections: the one at the start and the one after the restart.
    QCOMPARE(connected.count(), 2);

    const MqttPublisher::Counts counts = publisher->GetCounts();
    QCOMPARE(counts.mWaiting, 0u);
    QCOMPARE(counts.mDropped, 0u);
    // A message sent again after the reconnection is still counted once, so the figure equals the
    // number of cycles.
    QCOMPARE(counts.mPublished, quint64(cCycles));
    // Waits for the last time and not for a number of cycles, as repeated lines can make the list
    // longer than the run before its end has come.
    QVERIFY2(WaitFor([&] { return !watcher.mTimes.isEmpty() && watcher.mTimes.back() >= timeOf(cCycles - 1, 5 * cMs); }, cWaitMs),
             qPrintable(QStringLiteral("%1 cycles").arg(watcher.mTimes.size())));
    QString problem;
    const QList<qint64> order = firstArrivals(watcher.mTimes, problem);
    QCOMPARE(problem, QString());
    QList<qint64> expected;
    for (int i = 0; i < cCycles; ++i)
        expected.append(timeOf(i, 5 * cMs));
    // The sizes are compared first, so that a failure says how many are missing or too many before
    // the lists are compared.
    QCOMPARE(order.size(), expected.size());
    QCOMPARE(order, expected);
    // The watcher was retried too, and read the channels again.
    QVERIFY(!watcher.mFailures.isEmpty());
    QVERIFY(watcher.mConnections >= 2);
    QVERIFY(watcher.mChannels.size() >= 2);
}

void TestMqttBroker::brokerAwayAtTheStart_data()
{
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<int>("dropped");

    QTest::newRow("every line waits") << MqttBacklog::cMaxSampleLines << 0;
    // 100 cycles against a bound of 40 drop the first 60, so the broker gets cycles 60 to 99.
    QTest::newRow("past the bound the oldest go") << qsizetype(40) << 60;
}

void TestMqttBroker::brokerAwayAtTheStart()
{
    QFETCH(qsizetype, bound);
    QFETCH(int, dropped);
    MosquittoBroker broker(MosquittoBroker::Persistent());
    QVERIFY2(broker.Start(), broker.Log().constData());
    const QString url = broker.Url(QStringLiteral("lab/r1"));
    // The named session with a persistent broker keeps the subscription while the broker is down,
    // so lines sent right after its return still reach the watcher.
    Watcher watcher(url, QStringLiteral("marnook-late-watch"));
    QVERIFY(watcher.WaitSubscribed());
    broker.Stop();

    auto publisher = publisherOf(url, bound);
    QSignalSpy connected(publisher.get(), &MqttPublisher::Connected);
    QSignalSpy failed(publisher.get(), &MqttPublisher::ConnectionFailed);
    publisher->Start();
    QVERIFY(failed.wait(cWaitMs));
    const QString message = failed.front().front().toString();
    // The message must name the host and port and say both that the connection failed and that
    // further tries follow.
    QVERIFY2(message.contains(QStringLiteral("127.0.0.1:%1").arg(broker.Port())) && message.contains(QStringLiteral("接続できません"))
                 && message.contains(QStringLiteral("試し続けます")),
             qPrintable(message));
    constexpr int cCycles = 100;
    for (int i = 0; i < cCycles; ++i)
        publisher->PublishCycle(cycleOf(i), timeOf(i));
    // The counts must hold while there is no connection: for the bound of 40, 40 lines wait, 60
    // are dropped and none is published.
    MqttPublisher::Counts counts = publisher->GetCounts();
    QCOMPARE(counts.mWaiting, quint64(cCycles - dropped));
    QCOMPARE(counts.mDropped, quint64(dropped));
    QCOMPARE(counts.mPublished, 0u);

    QVERIFY2(broker.Start(), broker.Log().constData());
    QVERIFY(connected.wait(cWaitMs));
    // The watcher must have the lines before finish() is called: they are to go out by the
    // reconnection alone, not by the final flush.
    QVERIFY(WaitFor([&] { return watcher.mTimes.size() >= cCycles - dropped; }, cWaitMs));
    QVERIFY(finish(*publisher, 10000));
    QList<qint64> expected;
    for (int i = dropped; i < cCycles; ++i)
        expected.append(timeOf(i));
    QString problem;
    QCOMPARE(firstArrivals(watcher.mTimes, problem), expected);
    QCOMPARE(problem, QString());
    counts = publisher->GetCounts();
    QCOMPARE(counts.mPublished, quint64(cCycles - dropped));
    QCOMPARE(counts.mWaiting, 0u);
    QCOMPARE(counts.mDropped, quint64(dropped));
}

namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so the logged text
// is gathered in a global that password() clears before use.
QStringList gLogged;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    gLogged.append(text);
}

}

void TestMqttBroker::password_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");

    // A null byte array means the source is not used at all; password() tells it by isNull(). The
    // right and the wrong password both end in -pw, so one search finds either in a log.
    QTest::newRow("from the environment") << QByteArray("s3cret-pw") << QByteArray() << true;
    // The file ends in a line end, as an editor would leave it. The row is accepted only if that
    // is not taken for part of the password.
    QTest::newRow("from a file") << QByteArray() << QByteArray("s3cret-pw\n") << true;
    QTest::newRow("wrong one in the environment") << QByteArray("wrong-pw") << QByteArray() << false;
    QTest::newRow("none") << QByteArray() << QByteArray() << false;
}

void TestMqttBroker::password()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, file);
    QFETCH(bool, accepted);
    MosquittoBroker broker(MosquittoBroker::WithPassword(QStringLiteral("robot"), QStringLiteral("s3cret-pw")));
    QVERIFY2(broker.Start(), broker.Log().constData());
    QTemporaryDir dir;
    QString passwordFile;
    if (!file.isNull()) {
        passwordFile = dir.filePath(QStringLiteral("password"));
        WriteFileBytes(passwordFile, file);
    }
    if (variable.isNull())
        qunsetenv(MqttEndpoint::cPasswordVariable);
    else
        qputenv(MqttEndpoint::cPasswordVariable, variable);
    const MqttEndpoint endpoint = MqttEndpoint::Make(broker.Url(QStringLiteral("lab/r1"), QStringLiteral("robot")), passwordFile);
    // Make has read the variable by now: the accepted row from the environment connects after it
    // is gone. Removing it keeps it from later rows.
    qunsetenv(MqttEndpoint::cPasswordVariable);
    QCOMPARE(endpoint.mError, QString());

    // Everything the library and the publisher log, at every level.
    gLogged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.mqtt*=true"));
    // The handler goes in before the publisher is made and comes out after the block has destroyed
    // it, so messages from its start and its end are gathered as well.
    const QtMessageHandler before = qInstallMessageHandler(keepMessage);
    {
        MqttPublisher publisher(endpoint);
        publisher.SetChannels(robotChannels(), robotProfile());
        QSignalSpy connected(&publisher, &MqttPublisher::Connected);
        QSignalSpy failed(&publisher, &MqttPublisher::ConnectionFailed);
        publisher.Start();
        publisher.PublishCycle(cycleOf(0), timeOf(0));
        // Waits for either outcome, so a wrong result fails at the checks below at once instead of
        // running into the time limit.
        QVERIFY(WaitFor([&] { return !connected.isEmpty() || !failed.isEmpty(); }, cWaitMs));
        if (accepted) {
            QVERIFY(finish(publisher, 5000));
            QCOMPARE(publisher.GetCounts().mPublished, 1u);
        } else {
            QVERIFY(connected.isEmpty());
            const QString message = failed.front().front().toString();
            // The user has to learn that the login was refused and not that the broker is away,
            // while the text must not show the password that was tried.
            QVERIFY2(message.contains(QStringLiteral("ユーザー名")), qPrintable(message));
            QVERIFY(!message.contains(QStringLiteral("-pw")));
        }
    }
    qInstallMessageHandler(before);
    QLoggingCategory::setFilterRules(QString());
    // Without this the search below would pass on an empty log and prove nothing.
    QVERIFY(!gLogged.isEmpty());
    for (const QString &line : std::as_const(gLogged))
        QVERIFY2(!line.contains(QStringLiteral("-pw")), qPrintable(line));
}

void TestMqttBroker::tls_data()
{
    QTest::addColumn<bool>("withCa");

    QTest::newRow("the broker's CA given") << true;
    // The test's CA is none of the system's: the broker is not to be trusted.
    QTest::newRow("the system's CAs") << false;
}

void TestMqttBroker::tls()
{
    QFETCH(bool, withCa);
    MosquittoBroker broker(MosquittoBroker::WithTls());
    QVERIFY2(broker.Start(), broker.Log().constData());
    const MqttEndpoint endpoint =
        MqttEndpoint::Make(broker.Url(QStringLiteral("lab/r1")), QString(), withCa ? broker.CaFile() : QString());
    QCOMPARE(endpoint.mError, QString());
    // Make takes TLS from the url; this makes sure that the connection below is not a plain one.
    QVERIFY(endpoint.mUrl.mTls);
    MqttPublisher publisher(endpoint);
    publisher.SetChannels(robotChannels(), robotProfile());
    QSignalSpy connected(&publisher, &MqttPublisher::Connected);
    QSignalSpy failed(&publisher, &MqttPublisher::ConnectionFailed);
    publisher.Start();
    publisher.PublishCycle(cycleOf(0), timeOf(0));
    QVERIFY(WaitFor([&] { return !connected.isEmpty() || !failed.isEmpty(); }, cWaitMs));
    if (withCa) {
        QVERIFY(finish(publisher, 5000));
        QCOMPARE(publisher.GetCounts().mPublished, 1u);
    } else {
        QVERIFY(connected.isEmpty());
        const QString message = failed.front().front().toString();
        // The failure must be named as one of TLS, so that it is not mistaken for a broker that
        // cannot be reached.
        QVERIFY2(message.contains(QStringLiteral("TLS")), qPrintable(message));
    }
}

void TestMqttBroker::watcherLeavesOutWhatDoesNotRead()
{
    MosquittoBroker broker;
    QVERIFY2(broker.Start(), broker.Log().constData());
    Watcher watcher(broker.Url(QStringLiteral("lab/r1")));
    QVERIFY(watcher.WaitSubscribed());
    // QProcess::execute returns when the client has ended, so the messages reach the broker in the
    // order of the calls. That order is what the positions in mRefused rely on.
    const auto publish = [&](const char *leaf, const QByteArray &payload, bool retain = false) {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.Port()),
                              QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("lab/r1/") + leaf,
                              QStringLiteral("-m"), QString::fromUtf8(payload)};
        if (retain)
            arguments.append(QStringLiteral("-r"));
        return QProcess::execute(QStringLiteral(MARNOOK_MOSQUITTO_PUB), arguments) == 0;
    };
    // Samples before any channels cannot be read.
    QVERIFY(publish("samples", "marnook,robot=r1 ad_3=1i 1"));
    QVERIFY(WaitFor([&] { return watcher.mRefused.size() == 1; }, cWaitMs));
    QVERIFY2(watcher.mRefused.back().startsWith(QStringLiteral("samples ")), qPrintable(watcher.mRefused.back()));
    // A profile file sent by hand is a channels payload.
    QVERIFY(publish("channels", R"({"version": 1, "channels": [{"target": "AD 3", "name": "腕"}]})", true));
    QVERIFY(WaitFor([&] { return watcher.mChannels.size() == 1; }, cWaitMs));
    // 300 does not fit a byte, so this becomes mRefused[1]; the unknown status is [2] and the cut
    // JSON [3]. The good cycle and status after them show that reading goes on.
    QVERIFY(publish("samples", "marnook,robot=r1 ad_3=300i 1"));
    QVERIFY(publish("status", "sleeping"));
    QVERIFY(publish("channels", "{\"version\": 1"));
    QVERIFY(publish("samples", "marnook,robot=r1 ad_3=7i 2"));
    QVERIFY(publish("status", "offline"));
    // The last message sent is the good status. The sizes must be exactly 1: what was refused may
    // not have added a cycle or a status.
    QVERIFY(WaitFor([&] { return watcher.mCycles.size() == 1 && watcher.mStatuses.size() == 1; }, cWaitMs));
    QCOMPARE(watcher.mCycles.front().mValues.front().mRaw, 7);
    QCOMPARE(watcher.mCycles.front().mNs, 2);
    QCOMPARE(watcher.LastStatus(), RemotePayload::Status::Offline);
    // The fourth is the first one above, the samples sent before the channels were known.
    QCOMPARE(watcher.mRefused.size(), 4);
    QVERIFY(watcher.mRefused[1].contains(QStringLiteral("0 から 255")));
    QVERIFY(watcher.mRefused[2].startsWith(QStringLiteral("status ")));
    QVERIFY(watcher.mRefused[3].startsWith(QStringLiteral("channels ")));
    // The channels that read stay.
    QCOMPARE(watcher.mChannels.size(), 1);
    // The profile sent by hand names no field, so ad_3 was derived from its target; the cut
    // payload after it did not replace it.
    QCOMPARE(watcher.mChannels.front().mFields, QStringList{QStringLiteral("ad_3")});
}

// The waits and the signal spies need an event loop, which the QCoreApplication made here
// provides; no display is needed.
QTEST_GUILESS_MAIN(TestMqttBroker)
#include "tst_mqtt_broker.moc"
