/*
 * Exercises the simulated board at two levels. BoardModel takes a byte and a time in microseconds
 * and returns the answer bytes at once; BoardLine takes the same input but gives each answer byte
 * a due time, and it also carries the faults, the hang-up and the modem. Table rows hold hex
 * strings for host and board, and the feed() helpers push the host bytes through and join what
 * comes back. Time is passed in as a number throughout, so nothing here waits on a real clock.
 */
#include "BoardLine.h"
#include "BoardModel.h"
#include "Waveforms.h"

#include <QtTest>

namespace {

// About the turn that radio() works out, 2 * 1e7 / 9600 + 500 = 2583.3 µs, rounded up.
constexpr qint64 cTurnMicros = 2600;

// Feeds the bytes one turn apart and joins the answers, as a lock-step host would see them.
QByteArray feed(BoardModel &board, const QByteArray &bytes, qint64 &micros)
{
    QByteArray answers;
    for (char b : bytes) {
        answers += board.receive(quint8(b), micros).mBytes;
        // The clock belongs to the caller, so several feeds on one board run on without a jump;
        // afterwards it stands one turn past the last byte.
        micros += cTurnMicros;
    }
    return answers;
}

// Every byte is sent at time 0 and the due times are dropped, so this suits tests that look at
// bytes alone. A withheld answer simply leaves no trace in the result.
QByteArray feed(BoardLine &line, const QByteArray &bytes)
{
    QByteArray answers;
    for (char b : bytes)
        for (const LineByte &a : line.receive(quint8(b), 0.0).mBytes)
            answers.append(char(a.mByte));
    return answers;
}

// With mFast an answer is due the moment its byte was sent, without wire time or latency; the end
// of timing() checks that.
BoardOptions fast()
{
    BoardOptions o;
    o.mFast = true;
    return o;
}

}

class TestSimModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests; one named after a test plus _data fills the table,
    // and the test then runs once for each row.
    void exchanges_data();
    void exchanges();
    void exchangeBoundaries();
    void movingServo();
    void storedProgram();
    void waveforms_data();
    void waveforms();
    void idleReset_data();
    void idleReset();
    void timing();
    void radio_data();
    void radio();
    void faults_data();
    void faults();
    void randomFaultsFollowTheSeed();
    void hangUp();
    void modem();
};

void TestSimModel::exchanges_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("board");

    const auto row = [](const char *name, const char *host, const char *board) {
        QTest::newRow(name) << QByteArray::fromHex(host) << QByteArray::fromHex(board);
    };
    // Each of these five bytes is a whole command by itself, so each is echoed and the next one
    // starts afresh.
    row("one-byte commands and EC", "F3FAFBFCEC", "F3FAFBFCEC");
    // The board echoes each byte as it comes, and the answer to the last, a filler 00, carries the
    // value: 80 is 128.
    row("A/D 5", "E20500", "E20580");
    row("A/D 8 does not exist", "E20800", "E20800");
    // Input numbers on the wire start at 1, so 03 means input 2, which starts at 2 * 16 = 32 = 20
    // hex.
    row("byte input 2 at start", "E10300", "E10320");
    row("byte input 8 does not exist", "E10900", "E10900");
    row("bit input 0 at start", "E00100", "E00100");
    row("bit input numbers start at 1", "E00000", "E00000");
    // Addresses go low byte first: 40 01 is 0140.
    row("SRAM read 3 bytes from 0140", "F7400100F7410100F7420100", "F74001A0F74101A1F74201A2");
    row("SRAM write read back", "F8000101F8010102F7000100F7010100", "F8000101F8010102F7000101F7010102");
    // ROM data is sent twice and stored only when both copies agree; the read-back with B3 shows
    // what the cell holds.
    row("internal ROM write read back", "B44B10005A5AB3100000", "B44B10005A5AB310005A");
    row("external ROM write read back", "F40B10005A5AF2100000", "F4BEA0EEF1D3DA354531");
    // The copies 5A and 5B differ, so neither is stored: the answer to the second copy and the
    // later read both give 10.
    row("ROM write with two different data", "B44B10005A5BB3100000", "B44B10005A10B3100010");
    // B4 needs 4B as its second byte. 0B, which goes with F4, ends the command after its echo, so
    // E2 already opens a new one.
    row("ROM write with a wrong selector", "B40BE20500", "B40BE20580");
    row("servo position at start", "0500", "0580");
    // At speed 0 the servo jumps to its target at once, so channel 3 reads 5A without any frames
    // passing.
    row("servo set at speed 0", "B200E6035A0300", "B200E6035A035A");
    // D5 answers target and position in pairs: 5A 5A for channel 3, then 80 80 each for channels 4
    // and 5, still at their start value.
    row("group 2 is channels 3..5, target and position", "B200E6035AD5000000000000", "B200E6035AD55A5A80808080");
    row("group 0 has no channels", "D3000000000000", "D3000000000000");
    row("speed value at 04D4", "E933F7D40400", "E933F7D40433");
    row("PTP set", "B101", "B101");
    row("servo on shows its apply value", "E702F7760500", "E702F7760580");
    row("servo off applies nothing", "E802F7760500", "E802F7760500");
    row("unknown command echoed, next works", "30E20500", "30E20580");
    // After F0 the host sends back each byte it was given: 00 brings 43, 43 brings 30, and so on
    // until 02 brings 63. The reads of 04F2 and 04F3 then fetch the program checksum, and a lone
    // F2 closes the exchange.
    row("information exchange", "F0004330240102F7F20400F7F30400F2E20500",
        "F070F6BB5D53B598A0AB5AD04CF6E9CFC24197");
    // 44 is not the 43 that was offered, so it gets no answer at all, which leaves the board's
    // side one byte shorter, and E2 starts a new command.
    row("wrong acknowledgement breaks off without answer", "F00044E20500", "F043E20580");
    row("F2 outside the information exchange reads external ROM", "F20F0000", "F20F0002");
    // The A/D read in the middle ends the tail of the information exchange, so F2 is again a
    // four-byte read, here of address 000F.
    row("F2 after an interrupted tail reads external ROM", "F0004330240102F7F20400E20500F20F0000",
        "F0FC0153C0FB96CC2CA4201061175A824CCC");
}

void TestSimModel::exchanges()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, board);
    BoardModel model(fast());
    qint64 t = 0;
    QCOMPARE(feed(model, host, t).toHex(' '), board.toHex(' '));
    // Matching bytes alone would not reveal a model that still waits for more; idle proves that
    // the last command was complete.
    QVERIFY(model.isIdle());
}

void TestSimModel::exchangeBoundaries()
{
    BoardModel model(fast());
    const QByteArray host = QByteArray::fromHex("E20500F7400100B44B10005A5AF3");
    QList<int> ends;
    for (qsizetype i = 0; i < host.size(); ++i) {
        const BoardAnswer a = model.receive(quint8(host[i]), 0);
        if (a.mExchangeEnded)
            ends.append(int(i) + 1);
        // Exchanges are numbered from 1, and a byte carries the number of the one it belongs to.
        // Byte 3 ends the first, so ends already holds one entry and nothing is added; byte 4
        // opens the second, giving 1 + 1 = 2.
        QCOMPARE(a.mExchange, int(ends.size()) + (a.mExchangeEnded ? 0 : 1));
    }
    QCOMPARE(ends, (QList<int>{3, 7, 13, 14}));
    QCOMPARE(model.exchangeCount(), 4);
}

void TestSimModel::movingServo()
{
    BoardModel model(fast());
    qint64 t = 0;
    // Default speed 16 units per 20 ms frame: 128 → 255 takes 8 frames.
    QCOMPARE(feed(model, QByteArray::fromHex("E600FF"), t), QByteArray::fromHex("E600FF"));
    // feed() has moved t one turn past the last byte, so stepping back gives the moment the target
    // FF arrived, from which the frames count.
    const qint64 start = t - cTurnMicros;
    QCOMPARE(model.servoPosition(0, start + 20'000), quint8(144));
    // Only whole frames count: just before 160 ms seven have passed, 128 + 7 * 16 = 240. The
    // eighth would give 256 and stops at the target 255.
    QCOMPARE(model.servoPosition(0, start + 159'999), quint8(240));
    QCOMPARE(model.servoPosition(0, start + 160'000), quint8(255));
    // B0 answers 01 while a servo moves. This feed runs at an earlier time than the positions
    // asked for above, so asking for a position must not push the model forward.
    QCOMPARE(feed(model, QByteArray::fromHex("B000"), t), QByteArray::fromHex("B001"));
    t = start + 200'000;
    QCOMPARE(feed(model, QByteArray::fromHex("B000"), t), QByteArray::fromHex("B000"));
    QCOMPARE(feed(model, QByteArray::fromHex("F7200300"), t), QByteArray::fromHex("F72003FF"));
}

void TestSimModel::storedProgram()
{
    BoardOptions o = fast();
    o.mProgramSize = 0x1234;
    BoardModel model(o);
    // The program size sits in the program itself at 0E and 0F, low byte first.
    QCOMPARE(model.externalRom(0x0E), quint8(0x34));
    QCOMPARE(model.externalRom(0x0F), quint8(0x12));
    quint32 sum = 0;
    for (int a = 0; a < 0x1234; ++a)
        sum += model.externalRom(a);
    // The checksum is the plain sum of the program's bytes cut to 16 bits, and the board keeps it
    // in SRAM at 04F2 and 04F3, low byte first.
    QCOMPARE(model.programChecksum(), quint16(sum));
    QCOMPARE(model.sram(0x04F2) | (model.sram(0x04F3) << 8), int(quint16(sum)));
    // The first address behind the program reads as FF.
    QCOMPARE(model.externalRom(0x1234), quint8(0xFF));
}

void TestSimModel::waveforms_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("input");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<int>("value");

    QTest::newRow("A/D 0 sine start") << "ad" << 0 << qint64(0) << 128;
    // The sine has a period of 5 s, so a quarter, 1.25 s, is the top and three quarters, 3.75 s,
    // the bottom.
    QTest::newRow("A/D 0 sine top") << "ad" << 0 << qint64(1'250'000) << 255;
    QTest::newRow("A/D 0 sine bottom") << "ad" << 0 << qint64(3'750'000) << 0;
    // The ramp climbs by one every 10 ms: 1'234'567 / 10'000 gives 123, and 257 steps wrap past
    // 255 to 1.
    QTest::newRow("A/D 1 ramp") << "ad" << 1 << qint64(1'234'567) << 123;
    QTest::newRow("A/D 1 ramp wraps") << "ad" << 1 << qint64(2'570'000) << 1;
    QTest::newRow("A/D 3 square low") << "ad" << 3 << qint64(499'999) << 0;
    QTest::newRow("A/D 3 square high") << "ad" << 3 << qint64(500'000) << 255;
    QTest::newRow("A/D 4 triangle top") << "ad" << 4 << qint64(1'000'000) << 255;
    QTest::newRow("A/D 7 constant") << "ad" << 7 << qint64(77'777) << 0x5A;
    // A byte input is input * 16 plus one per 100 ms: 250 ms gives 0 + 2, and input 7 starts at 7
    // * 16 = 112.
    QTest::newRow("byte input 0 steps every 100 ms") << "byte" << 0 << qint64(250'000) << 2;
    QTest::newRow("byte input 7 starts at 112") << "byte" << 7 << qint64(0) << 112;
    QTest::newRow("bit input 0 toggles at 50 ms") << "bit" << 0 << qint64(50'000) << 1;
    QTest::newRow("bit input 0 back at 100 ms") << "bit" << 0 << qint64(100'000) << 0;
    // For inputs 0 and 63 the first flip comes at (input + 1) * 50 ms, here 64 * 50 ms = 3.2 s.
    QTest::newRow("bit input 63 toggles at 3.2 s") << "bit" << 63 << qint64(3'200'000) << 1;
    QTest::newRow("bit input 63 before") << "bit" << 63 << qint64(3'199'999) << 0;
}

void TestSimModel::waveforms()
{
    QFETCH(QString, signal);
    QFETCH(int, input);
    QFETCH(qint64, micros);
    QFETCH(int, value);
    const Waveforms w(7);
    // Inputs count from 0 here, while the commands E0 and E1 count them from 1.
    const int got = signal == QLatin1String("ad") ? w.analog(input, micros)
                    : signal == QLatin1String("byte") ? w.byteInput(input, micros)
                                                      : w.bitInput(input, micros);
    QCOMPARE(got, value);
}

void TestSimModel::idleReset_data()
{
    QTest::addColumn<double>("resetMicros");
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<QByteArray>("answer");

    // F3 after a half-done A/D read: a new command once the board has forgotten, else the last
    // byte of the read.
    QTest::newRow("after the gap") << 50'000.0 << qint64(50'001) << QByteArray::fromHex("F3");
    // A gap of exactly the limit still belongs to the command; only a longer one resets. Here F3
    // merely fills the last place of the read and brings the value 80.
    QTest::newRow("within the gap") << 50'000.0 << qint64(50'000) << QByteArray::fromHex("80");
    QTest::newRow("reset off") << 0.0 << qint64(10'000'000) << QByteArray::fromHex("80");
}

void TestSimModel::idleReset()
{
    QFETCH(double, resetMicros);
    QFETCH(qint64, gap);
    QFETCH(QByteArray, answer);
    BoardOptions o = fast();
    o.mIdleResetMicros = resetMicros;
    BoardModel model(o);
    model.receive(0xE2, 0);
    model.receive(0x05, 1000);
    // The gap runs from the latest byte, sent at 1000, and not from the start of the command.
    const BoardAnswer a = model.receive(0xF3, 1000 + gap);
    QCOMPARE(a.mBytes, answer);
    QCOMPARE(a.mIdleReset, answer == QByteArray::fromHex("F3"));
    // Idle either way: F3 is a whole command after a reset and the closing byte of the read
    // otherwise.
    QVERIFY(model.isIdle());
}

void TestSimModel::timing()
{
    BoardLine line;
    // A byte takes ten bits on the wire, with its start and stop bits: 1041.7 µs at 9600 baud.
    const double wire = 1e7 / 9600.0;
    LineReply r = line.receive(0xE2, 1000.0);
    QCOMPARE(r.mBytes.size(), 1);
    // Sent at 1000, the byte is in after one wire time, the board needs 500 µs, and the echo takes
    // another wire time: 3583.3.
    QCOMPARE(r.mBytes[0].mDueMicros, 1000.0 + wire + 500.0 + wire);

    // Bytes sent back to back cross the wire one after the other, and so do the answers.
    BoardLine burst;
    burst.receive(0xF3, 0.0);
    r = burst.receive(0xFA, 0.0);
    QCOMPARE(burst.receiveDoneMicros(), 2 * wire);
    QCOMPARE(r.mBytes[0].mDueMicros, 2 * wire + 500.0 + wire);

    BoardOptions o;
    o.mExtraBytes = 2;
    o.mLateMicros = 30'000.0;
    BoardLine late(o);
    r = late.receive(0xF3, 0.0);
    // The echo plus two extra bytes. The 30 ms pause comes once, before the first of them; the
    // others follow one wire time apart.
    QCOMPARE(r.mBytes.size(), 3);
    QCOMPARE(r.mBytes[0].mDueMicros, wire + 500.0 + 30'000.0 + wire);
    QCOMPARE(r.mBytes[2].mDueMicros, wire + 500.0 + 30'000.0 + 3 * wire);

    BoardOptions f = fast();
    BoardLine quick(f);
    QCOMPARE(quick.receive(0xF3, 123.0).mBytes[0].mDueMicros, 123.0);
}

void TestSimModel::radio_data()
{
    QTest::addColumn<double>("radioMs");
    QTest::addColumn<double>("lateMs");
    QTest::addColumn<double>("stallMs");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("answers");
    // When each answer reaches the host, beyond the turn of a healthy line (two bytes of wire
    // time and the board's latency).
    QTest::addColumn<QList<double>>("delaysMs");

    QTest::newRow("radio alone") << 12.0 << 0.0 << 0.0 << QByteArray::fromHex("F3") << QByteArray::fromHex("F3")
                                 << QList<double>{12.0};
    // The delays add up: 30 ms of pause and 12 ms of radio make 42.
    QTest::newRow("after a busy board's pause") << 12.0 << 30.0 << 0.0 << QByteArray::fromHex("F3")
                                                << QByteArray::fromHex("F3") << QList<double>{42.0};
    QTest::newRow("after a stall") << 12.0 << 0.0 << 20.0 << QByteArray::fromHex("F3") << QByteArray::fromHex("F3")
                                   << QList<double>{32.0};
    // The board's pause runs from its own answer, not from when the host got it: 30 ms of radio
    // leave the read whole, 60 ms make the board forget each half-done command, so every byte
    // opens a new one and is echoed.
    QTest::newRow("within the idle reset") << 30.0 << 0.0 << 0.0 << QByteArray::fromHex("E20700")
                                           << QByteArray::fromHex("E2075A") << QList<double>{30.0, 30.0, 30.0};
    QTest::newRow("beyond the idle reset") << 60.0 << 0.0 << 0.0 << QByteArray::fromHex("E20700")
                                           << QByteArray::fromHex("E20700") << QList<double>{60.0, 60.0, 60.0};
}

// A lock-step host: each byte leaves when the answer to the one before has arrived.
void TestSimModel::radio()
{
    QFETCH(double, radioMs);
    QFETCH(double, lateMs);
    QFETCH(double, stallMs);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, answers);
    QFETCH(QList<double>, delaysMs);
    BoardOptions o;
    o.mRadioMicros = radioMs * 1000.0;
    o.mLateMicros = lateMs * 1000.0;
    o.mStallMicros = stallMs * 1000.0;
    BoardLine line(o);
    // The healthy turn, 2583.3 µs, is subtracted from each answer time, so the options must keep
    // wire time and latency and cannot be fast().
    const double turn = 2 * 1e7 / 9600.0 + 500.0;
    double sent = 0.0;
    QByteArray got;
    QList<double> delays;
    for (char b : host) {
        const LineReply r = line.receive(quint8(b), sent);
        QCOMPARE(r.mBytes.size(), 1);
        got.append(char(r.mBytes[0].mByte));
        // Rounds the extra delay to a tenth of a millisecond, 12'000 µs → 120 → 12.0, so that
        // floating-point residue cannot upset the comparison of the lists.
        delays.append(std::round((r.mBytes[0].mDueMicros - sent - turn) / 100.0) / 10.0);
        sent = r.mBytes[0].mDueMicros;
    }
    QCOMPARE(got.toHex(' '), answers.toHex(' '));
    QCOMPARE(delays, delaysMs);
}

void TestSimModel::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("board");

    // The count starts again with each exchange: both A/D reads lose their third answer, while F3,
    // only one byte long, is echoed. The board still takes in the unanswered byte, otherwise F3
    // would have ended the read.
    QTest::newRow("never answer byte 3") << "never" << QByteArray::fromHex("E20500F3E20700")
                                         << QByteArray::fromHex("E205F3E207");
    QTest::newRow("never answer byte 1") << "never1" << QByteArray::fromHex("F3E20500")
                                         << QByteArray::fromHex("0580");
    // F3 is the first exchange and E2 05 00 the second, so FA and FB meet silence.
    QTest::newRow("stop after exchange 2") << "stop" << QByteArray::fromHex("F3E20500FAFB")
                                           << QByteArray::fromHex("F3E20580");
    // 0 is a real setting, silent from the very first byte, and does not mean off.
    QTest::newRow("stop after 0: silent") << "stop0" << QByteArray::fromHex("F3E20500")
                                          << QByteArray();
    QTest::newRow("drop all") << "drop" << QByteArray::fromHex("F3E20500") << QByteArray();
}

void TestSimModel::faults()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, board);
    BoardOptions o = fast();
    if (fault == QLatin1String("never"))
        o.mNeverAnswerByte = 3;
    else if (fault == QLatin1String("never1"))
        o.mNeverAnswerByte = 1;
    else if (fault == QLatin1String("stop"))
        o.mStopAfter = 2;
    else if (fault == QLatin1String("stop0"))
        o.mStopAfter = 0;
    else if (fault == QLatin1String("drop"))
        o.mDropProbability = 1.0;
    BoardLine line(o);
    QCOMPARE(feed(line, host).toHex(' '), board.toHex(' '));
}

void TestSimModel::randomFaultsFollowTheSeed()
{
    // Each run starts with a new line, so only the seed can make two runs differ.
    const auto run = [](quint64 seed) {
        BoardOptions o = fast();
        o.mSeed = seed;
        o.mDropProbability = 0.5;
        o.mJunkProbability = 0.25;
        o.mExtraBytes = 1;
        BoardLine line(o);
        QByteArray out;
        for (int i = 0; i < 1000; ++i)
            out += feed(line, QByteArray::fromHex("F3"));
        return out;
    };
    const QByteArray a = run(11);
    QCOMPARE(run(11), a);
    QVERIFY(run(12) != a);
    // Each kept answer is two bytes: the echo (or junk) and one extra.
    QCOMPARE(a.size() % 2, 0);
    const int kept = int(a.size() / 2);
    // Half of 1000 should survive. The spread is about 16, so these bounds leave ample room for
    // another seed.
    QVERIFY2(kept > 400 && kept < 600, qPrintable(QString::number(kept)));
    int echoes = 0;
    for (int i = 0; i < a.size(); i += 2)
        echoes += quint8(a[i]) == 0xF3;
    // A quarter of the kept answers start with junk, so about 75 % should be echoes.
    QVERIFY2(echoes > kept * 6 / 10 && echoes < kept * 9 / 10, qPrintable(QString::number(echoes)));
}

void TestSimModel::hangUp()
{
    BoardOptions o = fast();
    o.mHangUpAfter = 2;
    BoardLine line(o);
    QVERIFY(!line.receive(0xF3, 0).mHangUp);
    QVERIFY(!line.receive(0xE2, 0).mHangUp);
    QVERIFY(!line.receive(0x05, 0).mHangUp);
    // The second exchange ends here. The line drops with its last byte, yet the answer to that
    // byte is still delivered.
    const LineReply last = line.receive(0x00, 0);
    QVERIFY(last.mHangUp);
    QCOMPARE(last.mBytes.size(), 1);
    QVERIFY(line.hungUp());
    QVERIFY(line.receive(0xF3, 0).mBytes.isEmpty());

    // Again and again: at the end of the first exchange a period after the line (re)opened.
    o.mHangUpAfter = 0;
    // With mHangUpAfter at 0 the number of exchanges no longer matters, only the period does.
    o.mHangUpEveryMicros = 1000.0;
    BoardLine again(o);
    QVERIFY(!again.receive(0xF3, 999).mHangUp);
    // Inside an exchange the line stays until it ends.
    QVERIFY(!again.receive(0xE2, 1000).mHangUp);
    QVERIFY(!again.receive(0x05, 1001).mHangUp);
    QVERIFY(again.receive(0x00, 1002).mHangUp);
    // Plugging back in restarts the period at 5000: an exchange ending at 5999 is one microsecond
    // early, one at 6000 hangs up.
    again.plugBackIn(5000);
    QVERIFY(!again.receive(0xF3, 5999).mHangUp);
    QVERIFY(again.receive(0xF3, 6000).mHangUp);
}

void TestSimModel::modem()
{
    BoardOptions o = fast();
    o.mModem = true;
    BoardLine line(o);
    QCOMPARE(feed(line, "$$$"), QByteArray("CMD\r\n"));
    // In command mode a line counts only once its line feed is there, so the carriage return alone
    // brings nothing.
    QCOMPARE(feed(line, "D\r"), QByteArray());
    QVERIFY(feed(line, "\n").contains("\r\nBaudrt=115K\r\n"));
    QCOMPARE(feed(line, "U,9600,N\r\n"), QByteArray("AOK\r\n"));
    // The listing shows the rate that U has just set in place of 115K.
    QVERIFY(feed(line, "D\r\n").contains("Baudrt=9600\r\n"));
    QCOMPARE(feed(line, "---\r\n"), QByteArray("END\r\n"));
    QCOMPARE(feed(line, QByteArray::fromHex("E20500")), QByteArray::fromHex("E20580"));
    // Inside an exchange '$' is an address byte, not the modem's.
    QCOMPARE(feed(line, QByteArray::fromHex("F7242424F7240500")), QByteArray::fromHex("F7242400F7240500"));
    // A lone '$' as a command reaches the board once it is plainly not "$$$".
    QCOMPARE(feed(line, QByteArray::fromHex("2424F3")), QByteArray::fromHex("2424F3"));
}

// Runs with an event loop but no GUI. The moc file must be included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestSimModel)
#include "tst_sim_model.moc"
