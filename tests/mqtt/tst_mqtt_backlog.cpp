// The publisher's backlog: lines leave in the order they came, grouped into messages of lines at
// most 50 ms apart, count as published only when acknowledged, and past the bound the oldest
// unsent ones are dropped and counted.

#include "mqtt/InfluxReader.h"
#include "mqtt/MqttBacklog.h"

#include <QTest>

namespace {

// Times in the backlog are nanoseconds, so this factor turns the milliseconds of the tests into
// what AddCycle takes.
constexpr qint64 cMs = 1'000'000;

// A layout whose lines name the cycle by its single answer.
InfluxLayout layoutOf(double scale = 1.0)
{
    MqttChannel channel;
    channel.mTarget = QStringLiteral("AD 0");
    // The default scale of 1.0 leaves the conversion off, so a line carries just ad_0;
    // layoutOf(0.5) adds the field ad_0_value beside it.
    channel.mConverted = scale != 1.0;
    channel.mScale = scale;
    return InfluxLayout(QStringLiteral("r1"), {channel});
}

// Sixteen converted channels: long lines.
InfluxLayout wideLayout()
{
    QList<MqttChannel> channels;
    for (int c = 0; c < 16; ++c) {
        MqttChannel channel;
        channel.mTarget = QStringLiteral("SRAM ADDRESS");
        channel.mAddress = 0x0500 + c;
        channel.mConverted = true;
        channel.mScale = 0.0196;
        channel.mOffset = -0.001;
        channels.append(channel);
    }
    return InfluxLayout(QStringLiteral("r1"), channels);
}

// A negative value stands for a lost answer: mTaken is false and the raw byte is clamped to 0, so
// that the cast to quint8 does not wrap.
AcquisitionCycle answer(int value)
{
    AcquisitionCycle cycle;
    AcquisitionReading reading;
    reading.mTaken = value >= 0;
    reading.mValue = quint8(std::max(value, 0));
    cycle.mReadings = {reading};
    return cycle;
}

// The times of the lines of a message.
QList<qint64> timesOf(const MqttBacklog::Message &message)
{
    // The error is not looked at here: a payload that does not read gives an empty list, which the
    // comparisons of the callers then fail on.
    QString error;
    QList<qint64> times;
    for (const InfluxReader::Record &record : InfluxReader::Parse(message.mPayload, error))
        times.append(record.mNs);
    return times;
}

}

// Each test builds its own backlog, so no counter or queued line carries over from one to the
// next.
class TestMqttBacklog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messagesSpanAtMost50ms();
    void messagesStayBounded();
    void acknowledgedLinesArePublished();
    void boundDropsTheOldestUnsent();
    void lostCycleMakesNoLine();
    void layoutChangeKeepsQueuedLines();
    void markersGoFirst();
};

void TestMqttBacklog::messagesSpanAtMost50ms()
{
    MqttBacklog backlog;
    backlog.SetLayout(layoutOf());
    // Every 20 ms, then a step back in time (the wall clock set back), then on.
    const QList<qint64> times{0, 20 * cMs, 40 * cMs, 50 * cMs, 60 * cMs, 80 * cMs, 30 * cMs, 31 * cMs};
    for (qsizetype i = 0; i < times.size(); ++i)
        QVERIFY(backlog.AddCycle(answer(int(i)), times[i]));
    QCOMPARE(backlog.Waiting(), 8u);
    QList<QList<qint64>> messages;
    while (backlog.HasUnsent())
        messages.append(timesOf(backlog.Take()));
    // The span counts from a message's first line and takes in its end: 50 ms still joins 0, while
    // 60 ms opens the second message. 30 ms lies before 60 ms, so the step back opens a third one
    // instead of being sorted in.
    QCOMPARE(messages, (QList<QList<qint64>>{{0, 20 * cMs, 40 * cMs, 50 * cMs}, {60 * cMs, 80 * cMs}, {30 * cMs, 31 * cMs}}));
}

void TestMqttBacklog::messagesStayBounded()
{
    MqttBacklog backlog;
    backlog.SetLayout(wideLayout());
    for (int i = 0; i < 5000; ++i) {
        AcquisitionCycle cycle;
        for (int c = 0; c < 16; ++c)
            cycle.mReadings.append(answer((i + c) % 256).mReadings.front());
        // The lines are 1 ns apart, 5 µs from first to last, so the 50 ms span cannot split them;
        // what does is the bound on bytes or on lines.
        backlog.AddCycle(cycle, 1000 + i);
    }
    qsizetype lines = 0;
    qint64 last = 0;
    while (backlog.HasUnsent()) {
        const MqttBacklog::Message message = backlog.Take();
        QVERIFY(message.mPayload.size() <= MqttBacklog::cMaxMessageBytes);
        QVERIFY(message.mLines <= MqttBacklog::cMaxMessageLines);
        const QList<qint64> times = timesOf(message);
        QCOMPARE(times.size(), message.mLines);
        // Times run on without a gap from 1000, so a line lost, repeated or moved where two
        // messages meet shows here. A last of 0 marks the first message.
        QCOMPARE(times.front(), last == 0 ? 1000 : last + 1);
        last = times.back();
        lines += message.mLines;
    }
    QCOMPARE(lines, 5000);
}

void TestMqttBacklog::acknowledgedLinesArePublished()
{
    MqttBacklog backlog;
    backlog.SetLayout(layoutOf());
    // 100 ms between the lines is past the span of one message, so each Take below gives a message
    // of a single line.
    for (int i = 0; i < 6; ++i)
        backlog.AddCycle(answer(i), i * 100 * cMs);
    const MqttBacklog::Message first = backlog.Take();
    const MqttBacklog::Message second = backlog.Take();
    const MqttBacklog::Message third = backlog.Take();
    backlog.HandedOver(7, first);
    backlog.HandedOver(8, second);
    QCOMPARE(backlog.MessagesInFlight(), 2);
    // Handed over is not published: the lines still wait for the broker.
    QCOMPARE(backlog.Waiting(), 6u);
    QCOMPARE(backlog.Published(), 0u);
    // The second message is acknowledged before the first, so the number must find its message
    // whatever the order. A number already settled or unknown is answered with false and leaves
    // the counts alone.
    QVERIFY(backlog.Acknowledge(8));
    QVERIFY(!backlog.Acknowledge(8));
    QVERIFY(!backlog.Acknowledge(99));
    QCOMPARE(backlog.Published(), 1u);
    QCOMPARE(backlog.Waiting(), 5u);
    // The third message was taken but not handed over. Refusing it moves its line from waiting to
    // dropped: 5 waiting become 4.
    backlog.Refused(third);
    QCOMPARE(backlog.Dropped(), 1u);
    QCOMPARE(backlog.Waiting(), 4u);
    QVERIFY(backlog.Acknowledge(7));
    QCOMPARE(backlog.Published(), 2u);
    QCOMPARE(backlog.MessagesInFlight(), 0);
}

void TestMqttBacklog::boundDropsTheOldestUnsent()
{
    MqttBacklog backlog(5);
    backlog.SetLayout(layoutOf());
    backlog.AddCycle(answer(0), 0);
    backlog.AddCycle(answer(1), 100 * cMs);
    // With the broker: stays, whatever comes after.
    const MqttBacklog::Message sent = backlog.Take();
    backlog.HandedOver(1, sent);
    for (int i = 2; i < 9; ++i)
        backlog.AddCycle(answer(i), i * 100 * cMs);
    QCOMPARE(backlog.Dropped(), 3u);
    QCOMPARE(backlog.Waiting(), 6u);
    QList<qint64> unsent;
    while (backlog.HasUnsent())
        unsent += timesOf(backlog.Take());
    QCOMPARE(unsent, (QList<qint64>{400 * cMs, 500 * cMs, 600 * cMs, 700 * cMs, 800 * cMs}));
    QVERIFY(backlog.Acknowledge(1));
    QCOMPARE(backlog.Published(), 1u);
    QCOMPARE(backlog.Dropped(), 3u);
}

void TestMqttBacklog::lostCycleMakesNoLine()
{
    MqttBacklog backlog;
    backlog.SetLayout(layoutOf());
    // A cycle whose answers were all lost and one without readings both give no line; AddCycle
    // says so by returning false, and nothing is counted.
    QVERIFY(!backlog.AddCycle(answer(-1), 0));
    QVERIFY(!backlog.AddCycle(AcquisitionCycle(), 0));
    QVERIFY(!backlog.HasUnsent());
    QCOMPARE(backlog.Waiting(), 0u);
}

void TestMqttBacklog::layoutChangeKeepsQueuedLines()
{
    MqttBacklog backlog;
    backlog.SetLayout(layoutOf(0.5));
    backlog.AddCycle(answer(10), 0);
    // The conversion changes while the first line waits.
    backlog.SetLayout(layoutOf(2.0));
    backlog.AddCycle(answer(10), 1);
    backlog.SetLayout(layoutOf(3.0));
    const MqttBacklog::Message message = backlog.Take();
    // Each line keeps the scale in force when it was added: 10 * 0.5 = 5, then 10 * 2.0 = 20. The
    // scale of 3.0 set before Take touches neither, and both lines still share a message.
    QCOMPARE(message.mPayload, QByteArray("marnook,robot=r1 ad_0=10i,ad_0_value=5 0\n"
                                          "marnook,robot=r1 ad_0=10i,ad_0_value=20 1"));
}

void TestMqttBacklog::markersGoFirst()
{
    MqttBacklog backlog;
    backlog.SetLayout(layoutOf());
    backlog.AddCycle(answer(1), 0);
    backlog.AddMarker(QStringLiteral("AD 0 > 4.50 V"), 5);
    backlog.AddMarker(QString(3000, u'x'), 6);
    QCOMPARE(backlog.Waiting(), 3u);
    // The cycle was added first, yet the markers come out first, in a message of their own kind
    // and in their own order.
    const MqttBacklog::Message markers = backlog.Take();
    QCOMPARE(markers.mKind, MqttBacklog::Kind::Markers);
    QCOMPARE(markers.mLines, 2);
    QVERIFY(markers.mPayload.startsWith("marker,robot=r1 note=\"AD 0 > 4.50 V\" 5\nmarker,robot=r1 note=\"xxx"));
    // A long note is cut to its first characters.
    QVERIFY(markers.mPayload.contains("note=\"" + QByteArray(MqttBacklog::cMaxNoteChars, 'x') + "\" 6"));
    const MqttBacklog::Message samples = backlog.Take();
    QCOMPARE(samples.mKind, MqttBacklog::Kind::Samples);
    QCOMPARE(samples.mPayload, QByteArray("marnook,robot=r1 ad_0=1i 0"));
}

QTEST_GUILESS_MAIN(TestMqttBacklog)
#include "tst_mqtt_backlog.moc"
