/*
 * Runs the board simulator as a process of its own and talks to the device it offers, one byte at
 * a time. A test builds the simulator from command-line options, starts it, opens the device with
 * a Client and compares the answers with fixed bytes, a model computed here, or both. The
 * simulator's own record (byte log, commands, notes) is then held against what the client sent and
 * got. That record reaches the test apart from the line and may lag behind it, which is why many
 * checks on it retry.
 */
#include "BoardModel.h"
#include "BoardSimProcess.h"
#include "Waveforms.h"

#include <QtTest>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>
#include <thread>

namespace {

// The longest a single wait may take, not a pause: an answer that comes at once ends the wait at
// once, and a missing one shows up as a short result.
constexpr int cWaitMs = 10000;

// A plain lock-step client on the simulator's device: no project code between test and line.
class Client
{
public:
    bool open(const QString &path)
    {
        mPort.setPortName(path);
        if (!mPort.open(QIODevice::ReadWrite))
            return false;
        return mPort.setBaudRate(9600) && mPort.setDataBits(QSerialPort::Data8)
               && mPort.setParity(QSerialPort::NoParity) && mPort.setStopBits(QSerialPort::OneStop)
               && mPort.setFlowControl(QSerialPort::NoFlowControl);
    }

    // Sends each byte and waits for `answerSize` answer bytes before the next; a byte with a
    // size of 0 gets no wait (the board is expected to stay silent).
    QByteArray send(const QByteArray &bytes, const QList<int> &answerSizes = {})
    {
        // When answerSizes is given it needs one entry for each byte, as it is indexed by the
        // byte's position. E20500F3 with {1, 1, 0, 1} reads nothing after 00 and goes straight on
        // to F3.
        QByteArray answers;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            mPort.write(bytes.mid(i, 1));
            mPort.waitForBytesWritten(cWaitMs);
            answers += read(answerSizes.isEmpty() ? 1 : answerSizes[i]);
        }
        return answers;
    }

    QByteArray read(int count)
    {
        QByteArray got;
        // One deadline covers the whole count, so bytes that trickle in do not extend it. On
        // expiry the bytes read so far are returned.
        QDeadlineTimer deadline(cWaitMs);
        while (got.size() < count && !deadline.hasExpired()) {
            if (mPort.bytesAvailable() == 0)
                mPort.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            // Takes no more than was asked for; surplus bytes stay in the port and turn up at the
            // front of the next read, where they upset the comparison.
            got += mPort.read(count - got.size());
        }
        return got;
    }

    QSerialPort mPort;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

}

// Qt Test fills the table of a test from the slot of the same name ending in _data and runs the
// test once for each row. Every run starts its own simulator, so no board state passes from one
// row or test to the next.
class TestSimPty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exchanges_data();
    void exchanges();
    void waveforms();
    void faults_data();
    void faults();
    void commandTimes_data();
    void commandTimes();
    void hangUp();
    void idleResetRecovers_data();
    void idleResetRecovers();
    void linkAndReopen();
    void timingOfStatusReads();
};

void TestSimPty::exchanges_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("board");

    const QStringList fast{QStringLiteral("--fast")};
    // The expected checksum comes from a BoardModel built in the test itself. The simulator gives
    // it as two SRAM bytes, the low one at 04F2 and the high one at 04F3.
    const quint16 sum = BoardModel().programChecksum();
    QByteArray info = hex("F0433024010263F7F204");
    info += char(sum & 0xFF);
    info += hex("F7F304");
    info += char(sum >> 8);
    info += hex("F2");

    QTest::newRow("status read of A/D 5") << fast << hex("E20500") << hex("E20580");
    QTest::newRow("SRAM read of 3 bytes from 0140") << fast << hex("F7400100F7410100F7420100")
                                                    << hex("F74001A0F74101A1F74201A2");
    QTest::newRow("SRAM write, read back") << fast << hex("F8000101F8010102F7000100F7010100")
                                           << hex("F8000101F8010102F7000101F7010102");
    QTest::newRow("internal ROM write, read back") << fast << hex("B44B10005A5AB3100000")
                                                   << hex("B44B10005A5AB310005A");
    QTest::newRow("external ROM write, read back") << fast << hex("F40B10005A5AF2100000")
                                                   << hex("F40B10005A5AF210005A");
    // Without the fast option, so the same lock-step exchange is also checked at the board's own
    // pace.
    QTest::newRow("information exchange, real timing") << QStringList()
        << hex("F0004330240102F7F20400F7F30400F2") << info;
    QTest::newRow("one-byte commands and EC") << fast << hex("F3FAFBFCEC") << hex("F3FAFBFCEC");
    // 4660 is 1234 in hex; the low byte 34 is read at 000E and the high byte 12 at 000F.
    QTest::newRow("program size at 000E") << (fast + QStringList{QStringLiteral("--program-size"), QStringLiteral("4660")})
                                          << hex("F20E0000F20F0000") << hex("F20E0034F20F0012");
    QTest::newRow("preset SRAM byte") << (fast + QStringList{QStringLiteral("--sram"), QStringLiteral("0200=7F")})
                                      << hex("F7000200") << hex("F700027F");
    // Address 80FF and value FE give every byte but the closing 00 its top bit, so a line that
    // strips or translates such bytes would fail here.
    QTest::newRow("bytes 80..FF pass unchanged") << fast << hex("F8FF80FEF7FF8000")
                                                 << hex("F8FF80FEF7FF80FE");
}

void TestSimPty::exchanges()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, board);
    BoardSimProcess sim(args);
    QVERIFY(sim.start());
    // Declared after the simulator and so destroyed before it: the port is closed while the device
    // still exists.
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    QCOMPARE(client.send(host).toHex(' '), board.toHex(' '));
    // The client may have its last answer before the log has it, so this retries. A host byte is
    // logged ahead of its answer, so the plain comparison that follows needs no retry.
    QTRY_COMPARE(sim.boardBytes().toHex(' '), board.toHex(' '));
    QCOMPARE(sim.hostBytes().toHex(' '), host.toHex(' '));
}

// Values follow the seeded waveforms at the board's time of the request's last byte, which the
// byte log gives.
void TestSimPty::waveforms()
{
    struct Read { QByteArray mBytes; std::function<quint8(const Waveforms &, qint64)> mExpected; };
    // For A/D reads the second byte is the waveform's index; for byte and bit inputs it is one
    // higher, so E10300 goes with byteInput(2) and E00100 with bitInput(0).
    const QList<Read> reads = {
        {hex("E20000"), [](const Waveforms &w, qint64 t) { return w.analog(0, t); }},
        {hex("E20100"), [](const Waveforms &w, qint64 t) { return w.analog(1, t); }},
        {hex("E20200"), [](const Waveforms &w, qint64 t) { return w.analog(2, t); }},
        {hex("E20600"), [](const Waveforms &w, qint64 t) { return w.analog(6, t); }},
        {hex("E10300"), [](const Waveforms &w, qint64 t) { return w.byteInput(2, t); }},
        {hex("E00100"), [](const Waveforms &w, qint64 t) { return w.bitInput(0, t); }},
        {hex("F7300500"), [](const Waveforms &w, qint64 t) { return w.gyro(t); }},
    };
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--seed"), QStringLiteral("7")});
    QVERIFY(sim.start());
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    // Parallel lists: got[k] is the value returned by the request reads[order[k]].
    QList<quint8> got;
    QList<int> order;
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < reads.size(); ++i) {
            // The earlier answers only accompany the request's bytes; the value is the answer to
            // the last one.
            got.append(quint8(client.send(reads[i].mBytes).back()));
            order.append(i);
        }
        // Spread the reads over the slower signals.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    QList<SimLogEntry> hostEntries;
    QTRY_VERIFY(sim.boardBytes().size() == sim.hostBytes().size());
    for (const SimLogEntry &e : sim.log())
        if (e.mFromHost)
            hostEntries.append(e);
    // Must be the seed given to the simulator above, or the computed values have nothing to do
    // with the board's.
    const Waveforms w(7);
    // Starts one before the first byte, so that adding a request's length lands on its last byte:
    // the three-byte reads of the first round end at 2, 5, 8, 11, 14 and 17, the four-byte one at
    // 21.
    int index = -1;
    QSet<int> distinctNoise;
    for (int k = 0; k < got.size(); ++k) {
        const Read &r = reads[order[k]];
        index += int(r.mBytes.size());
        const qint64 t = qint64(hostEntries[index].mMicros);
        QCOMPARE(int(got[k]), int(r.mExpected(w, t)));
        if (order[k] == 2)
            distinctNoise.insert(got[k]);
    }
    // Eight reads of A/D 2 must not all agree; a constant signal could match the waveform without
    // showing that time plays a part.
    QVERIFY(distinctNoise.size() > 1);
}

void TestSimPty::faults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("host");
    // Bytes to wait for after each host byte. An empty note means that none is looked for; the
    // extra and junk rows leave board empty because faults() checks them in its own way.
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<QByteArray>("note");

    // A withheld answer is shown by the next one arriving alone.
    QTest::newRow("never answer byte 3") << QStringList{QStringLiteral("--never-answer"), QStringLiteral("3")}
        << hex("E20500F3") << QList<int>{1, 1, 0, 1} << hex("E205F3") << QByteArray("never answered: byte 3 of exchange 1");
    QTest::newRow("drop every answer") << QStringList{QStringLiteral("--drop"), QStringLiteral("1")}
        << hex("E20500") << QList<int>{0, 0, 0} << QByteArray() << QByteArray("dropped: answer to byte 3 of exchange 1");
    // F3 is a whole exchange by itself, so the silence begins with E2 and the note names the last
    // byte of exchange 2.
    QTest::newRow("stop after one exchange") << QStringList{QStringLiteral("--stop-after"), QStringLiteral("1")}
        << hex("F3E20500") << QList<int>{1, 0, 0, 0} << hex("F3") << QByteArray("stopped: no answer to byte 3 of exchange 2");
    QTest::newRow("two extra bytes") << QStringList{QStringLiteral("--extra"), QStringLiteral("2")}
        << hex("E20500") << QList<int>{3, 3, 3} << QByteArray() << QByteArray();
    QTest::newRow("junk") << QStringList{QStringLiteral("--junk"), QStringLiteral("1")}
        << hex("E20500") << QList<int>{1, 1, 1} << QByteArray() << QByteArray();
    // A board that forgets half-done exchanges would forget this one while its answers are held up.
    QTest::newRow("late by 150 ms") << QStringList{QStringLiteral("--late"), QStringLiteral("150"), QStringLiteral("--keep-partial")}
        << hex("E20500") << QList<int>{1, 1, 1} << hex("E20580") << QByteArray();
}

void TestSimPty::faults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, host);
    QFETCH(QList<int>, sizes);
    QFETCH(QByteArray, board);
    QFETCH(QByteArray, note);
    const bool late = args.contains(QStringLiteral("--late"));
    // The late row runs at the board's own pace; the others do not depend on timing and get the
    // fast option.
    BoardSimProcess sim(late ? args : args + QStringList{QStringLiteral("--fast")});
    QVERIFY(sim.start());
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    const QByteArray got = client.send(host, sizes);
    QTRY_COMPARE(sim.hostBytes(), host);
    if (!note.isEmpty())
        QTRY_VERIFY(sim.notes().contains(note));
    // The total over all host bytes, for example 9 in the extra row, where each of three answers
    // is followed by two more bytes.
    qsizetype expectedSize = 0;
    for (int s : sizes)
        expectedSize += s;
    QCOMPARE(got.size(), expectedSize);
    QTRY_COMPARE(sim.boardBytes().size(), expectedSize);
    // After a byte of size 0 nothing is read from the line, so in the rows that end in silence it
    // is the log that shows nothing was sent.
    QCOMPARE(sim.boardBytes(), got);

    // Each answer comes first in its group of three, which puts the real ones at 0, 3 and 6. The
    // values of the extra bytes are left open.
    if (args.contains(QStringLiteral("--extra"))) {
        QCOMPARE(quint8(got[0]), quint8(0xE2));
        QCOMPARE(quint8(got[3]), quint8(0x05));
        QCOMPARE(quint8(got[6]), quint8(0x80));
    } else if (args.contains(QStringLiteral("--junk"))) {
        // The count is already known to be three, so this asks only that at least one byte was
        // altered.
        QVERIFY(got != hex("E20580"));
    } else {
        QCOMPARE(got.toHex(' '), board.toHex(' '));
    }
    if (late) {
        // Each answer left the board at least 150 ms after the byte it answers.
        const QList<SimLogEntry> log = sim.log();
        double lastHost = 0;
        for (const SimLogEntry &e : log) {
            if (e.mFromHost)
                lastHost = e.mMicros;
            else
                QVERIFY2(e.mMicros >= lastHost + 150000.0, qPrintable(QString::number(e.mMicros - lastHost)));
        }
    }
}

void TestSimPty::commandTimes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QList<int>>("sizes");
    // Per command carried out: whether its value reached the host.
    QTest::addColumn<QList<bool>>("crossed");
    QTest::addColumn<double>("leastDelayMs");

    // Three commands: E20500 loses its value, F3 is answered, E20700 loses its value again. The
    // log should then hold 7 host lines and 5 answers.
    QTest::newRow("value withheld") << QStringList{QStringLiteral("--fast"), QStringLiteral("--never-answer"), QStringLiteral("3")}
        << hex("E20500F3E20700") << QList<int>{1, 1, 0, 1, 1, 1, 0} << QList<bool>{false, true, false} << 0.0;
    QTest::newRow("every answer dropped") << QStringList{QStringLiteral("--fast"), QStringLiteral("--drop"), QStringLiteral("1")}
        << hex("F3E20500") << QList<int>{0, 0, 0, 0} << QList<bool>{false, false} << 0.0;
    QTest::newRow("through a radio link") << QStringList{QStringLiteral("--radio"), QStringLiteral("20")}
        << hex("F3E20700") << QList<int>{1, 1, 1, 1} << QList<bool>{true, true} << 20.0;
}

// Each command's stamps: the host byte that ended it, and the answer that reached the host.
void TestSimPty::commandTimes()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, host);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<bool>, crossed);
    QFETCH(double, leastDelayMs);
    BoardSimProcess sim(args);
    QVERIFY(sim.start());
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    client.send(host, sizes);
    QTRY_COMPARE(sim.commands().size(), crossed.size());
    // Every host byte, and one line for each answer that came.
    QTRY_COMPARE(sim.log().size(), host.size() + std::accumulate(sizes.begin(), sizes.end(), qsizetype(0)));
    const QList<SimLogEntry> log = sim.log();
    const QList<SimCommand> commands = sim.commands();
    // Same counting as in waveforms(): in the first row the commands end at host bytes 2, 3 and 6.
    qsizetype hostIndex = -1;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const SimCommand &c = commands[i];
        // The stamp of the command's last byte among the host's.
        hostIndex += c.mBytes.size();
        qsizetype seen = -1;
        // The count moves on only for host entries, because the && skips the increment for
        // answers.
        const auto last = std::find_if(log.begin(), log.end(), [&](const SimLogEntry &e) { return e.mFromHost && ++seen == hostIndex; });
        QVERIFY(last != log.end());
        QCOMPARE(c.mMicros, last->mMicros);
        // A negative answer stamp marks a value that never reached the host.
        QCOMPARE(c.mAnswerMicros >= 0.0, crossed[i]);
        if (!crossed[i])
            continue;
        // The answer is found by its stamp alone, so the command has to carry the very stamp that
        // the log line has.
        const auto answer = std::find_if(log.begin(), log.end(), [&](const SimLogEntry &e) { return !e.mFromHost && e.mMicros == c.mAnswerMicros; });
        QVERIFY(answer != log.end());
        QCOMPARE(int(answer->mByte), c.mValue);
        QVERIFY2(c.mAnswerMicros - c.mMicros >= leastDelayMs * 1000.0, qPrintable(QString::number(c.mAnswerMicros - c.mMicros)));
    }
}

void TestSimPty::hangUp()
{
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--hang-up-after"), QStringLiteral("2")});
    QVERIFY(sim.start());
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    QCOMPARE(client.send(hex("F3E20500")), hex("F3E20580"));
    // F3 and E20500 make up the two exchanges; all four answers must arrive before the process
    // ends.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.isRunning(), cWaitMs);
    QVERIFY(sim.notes().contains("hang-up"));
    // The client's end of the line is dead.
    client.mPort.write(hex("F3"));
    QDeadlineTimer deadline(cWaitMs);
    // No event loop runs here, so the wait is what lets the port notice that its device is gone.
    while (client.mPort.error() == QSerialPort::NoError && !deadline.hasExpired())
        client.mPort.waitForReadyRead(100);
    QVERIFY2(client.mPort.error() == QSerialPort::ReadError || client.mPort.error() == QSerialPort::ResourceError,
             qPrintable(client.mPort.errorString()));
}

void TestSimPty::idleResetRecovers_data()
{
    QTest::addColumn<QString>("reset");
    QTest::addColumn<QByteArray>("answer");
    // F3 after a broken A/D read: a new command once the board has forgotten, otherwise the
    // value that ends the read.
    QTest::newRow("after 20 ms") << QStringLiteral("20") << hex("F3");
    QTest::newRow("never") << QStringLiteral("0") << hex("80");
}

void TestSimPty::idleResetRecovers()
{
    QFETCH(QString, reset);
    QFETCH(QByteArray, answer);
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--idle-reset"), reset});
    QVERIFY(sim.start());
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    // Leaves the read one byte short, so the board still holds a half-done command during the
    // pause.
    QCOMPARE(client.send(hex("E205")), hex("E205"));
    // The pause is what is under test; it only needs to be at least the reset time.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    QCOMPARE(client.send(hex("F3")), answer);
    // In both rows the F3 has left no command open, either as a command itself or as the last byte
    // of the read, so a full read must work again.
    QCOMPARE(client.send(hex("E20500")), hex("E20580"));
    QCOMPARE(sim.notes().contains("idle reset"), reset != QLatin1String("0"));
}

void TestSimPty::linkAndReopen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("board"));
    BoardSimProcess sim({QStringLiteral("--fast"), QStringLiteral("--link"), link});
    QVERIFY(sim.start());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.devicePath());
    {
        // The scope closes this client's port before the next one opens the same device.
        Client client;
        QVERIFY(client.open(link));
        QCOMPARE(client.send(hex("F8000277")), hex("F8000277"));
    }
    {
        // The board keeps its memory for the next client.
        Client client;
        // Opened by the device's own name this time, so the value written through the link also
        // shows that both lead to one board.
        QVERIFY(client.open(sim.devicePath()));
        QCOMPARE(client.send(hex("F7000200")), hex("F7000277"));
    }
    sim.stop();
    QVERIFY(!sim.isRunning());
    // exists() follows a link and is false for one whose target is gone, so a link left behind
    // would be seen only by isSymLink().
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

// A figure, not a verdict: wall time of 100 lock-step A/D reads against the time the bytes need
// on a 9600-baud line. The board's own schedule is checked from its log.
void TestSimPty::timingOfStatusReads()
{
    BoardSimProcess sim;
    QVERIFY(sim.start());
    Client client;
    QVERIFY(client.open(sim.devicePath()));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100; ++i)
        QCOMPARE(client.send(hex("E20500")), hex("E20580"));
    const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    // Microseconds for one byte: ten bits with start and stop bit, about 1041.7 at 9600 baud.
    const double wire = 1e7 / 9600.0;
    // 300 bytes each way take 625 ms; half a millisecond of board latency for each answer makes
    // 775 ms.
    const double wireMs = 300 * 2 * wire / 1000.0;
    const double withLatencyMs = wireMs + 300 * 0.5;
    qInfo("100 status reads: %.1f ms; wire time %.1f ms, with board latency %.1f ms (%.2fx)",
          elapsedMs, wireMs, withLatencyMs, elapsedMs / withLatencyMs);

    QTRY_COMPARE(sim.boardBytes().size(), 300);
    double lastHost = 0;
    for (const SimLogEntry &e : sim.log()) {
        // An answer's stamp must trail its host byte by two byte times and 500 microseconds, about
        // 2583; the 1 taken off allows for rounding.
        if (e.mFromHost)
            lastHost = e.mMicros;
        else
            QVERIFY(e.mMicros >= lastHost + 2 * wire + 500.0 - 1.0);
    }
}

// Needs no display, yet still provides the application object and event processing that the
// retrying checks use.
QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_sim_pty.moc"
