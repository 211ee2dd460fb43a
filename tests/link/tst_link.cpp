// The link's command engine against an in-memory port, where each answer's timing is in hand.

#include "FakeSerialPort.h"
#include "LinkTestSupport.h"
#include "ManualClock.h"
#include "link/BoardCommand.h"
#include "link/LineResync.h"
#include "link/TransSepaWindow.h"

#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using LinkAction = std::function<void(TransSepaWindow &)>;
Q_DECLARE_METATYPE(LinkAction)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

SerialPortDescription portNamed(const QString &name, const QString &driver = QString())
{
    const QString path = driver.isEmpty() ? QStringLiteral("/dev/") + name : driver;
    return {name, path, path + QStringLiteral(" out")};
}

class RecordingTerminal final : public TerminalSink
{
public:
    void ReceiveText(const QByteArray &text) override { mReceived += text; }
    QByteArray mReceived;
};

}

class TestLink : public QObject
{
    Q_OBJECT

private:
    FakeSerialPort &port() { return static_cast<FakeSerialPort &>(mLink->MySerial()); }
    // Every write is answered with the bytes written.
    void echo()
    {
        mService->mResponder = [](const QByteArray &written) { return written; };
    }
    // The writes are answered in turn with these answers, then no more.
    void script(const QList<QByteArray> &answers)
    {
        auto queue = std::make_shared<QList<QByteArray>>(answers);
        mService->mResponder = [queue](const QByteArray &) {
            return queue->isEmpty() ? QByteArray() : queue->takeFirst();
        };
    }

    void deliver()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // Lets ms of the link's clock pass a millisecond at a time, answers delivered on the way;
    // stops early when done() says so.
    void passTime(double ms, const std::function<bool()> &done = {})
    {
        for (int i = 0; i < int(ms) && !(done && done()); ++i) {
            mClock.advanceMs(1.0);
            mLink->LineCheck();
            deliver();
        }
    }

    // Reads on a board that echoes, until the link knows it does.
    void teachEchoes()
    {
        echo();
        for (int i = 0; i < 4 && !mLink->BoardEchoes(); ++i) {
            mLink->Cmd_SRAM_READ(0x0140, 1);
            passTime(10.0, [this] { return mLink->mMcpFinish; });
        }
        QVERIFY(mLink->BoardEchoes());
        mService->mResponder = nullptr;
    }

    // The link's arrival stamps and its lost-exchange watch read this clock.
    ManualClock mClock;
    std::unique_ptr<LinkTestEnvironment> mEnv;
    std::unique_ptr<FakeSerialPortService> mService;
    std::unique_ptr<TransSepaWindow> mLink;

private Q_SLOTS:
    void init()
    {
        mEnv = std::make_unique<LinkTestEnvironment>();
        mService = std::make_unique<FakeSerialPortService>();
        mService->mPorts = {portNamed(QStringLiteral("ttyA"))};
        mEnv->choosePort(QStringLiteral("ttyA"));
        mLink = std::make_unique<TransSepaWindow>(*mService);
    }
    void cleanup()
    {
        mLink.reset();
        mService.reset();
        mEnv.reset();
    }

    void startsRegisteredAndIdle()
    {
        QCOMPARE(gTw, mLink.get());
        QCOMPARE(port().baudRate(), 9600);
        QVERIFY(!port().isOpen());
        QCOMPARE(mLink->cSRAM_READ, hex("F7"));
        QCOMPARE(mLink->cSRAM_WRITE, hex("F8"));
        QCOMPARE(mLink->cINTROM_READ, hex("B3"));
        QCOMPARE(mLink->cINTROM_WRITE, hex("B4"));
        QCOMPARE(mLink->cEXTROM_READ, hex("F2"));
        QCOMPARE(mLink->cEXTROM_WRITE, hex("F4"));
        mLink.reset();
        QCOMPARE(gTw, nullptr);
    }

    void oneByteCommand_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("beeps");
        // The answer is the first byte that comes; what follows it in the same read answers nothing.
        QTest::newRow("BREAK, echo then a stray byte") << QByteArray("BREAK") << hex("F300") << hex("F3") << 0;
        QTest::newRow("BREAK, a stray byte then the echo") << QByteArray("BREAK") << hex("00F3") << hex("F3") << 1;
        QTest::newRow("STOP") << QByteArray("STOP") << hex("FA") << hex("FA") << 0;
        QTest::newRow("RUN, wrong byte") << QByteArray("RUN") << hex("01") << hex("FB") << 1;
        QTest::newRow("RESET") << QByteArray("RESET") << hex("FC") << hex("FC") << 0;
    }
    void oneByteCommand()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, sent);
        QFETCH(int, beeps);
        script({answer});
        mLink->RbCmdSend(command, QByteArray());
        QCOMPARE(port().mWritten, sent);
        QVERIFY(mLink->mFoceCloseVisible);
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(mEnv->mPrompts.mBeeps, beeps);
        // A one-byte command always closes after its answer.
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(!port().isOpen());
        QCOMPARE(mLink->mMsgST, QStringLiteral("切断..."));
        QVERIFY(mLink->mMcpCmd.isEmpty());
        QCOMPARE(mLink->mMcpStep, -1);
        QVERIFY(!mLink->mPrgPBVisible);
        QVERIFY(!mLink->mFoceCloseVisible);
        QVERIFY(port().mTransmitWaits >= 1);
    }

    void statusExchangeStepByStep()
    {
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        QCOMPARE(port().mWritten, hex("E2"));
        QCOMPARE(mLink->mPrgPBMaximum, 1);
        QVERIFY(mLink->SerialBackUpTimer.isActive());

        port().inject(hex("E2"));
        QTRY_COMPARE(port().mWritten, hex("E205"));
        QCOMPARE(mLink->mPrgST, QStringLiteral("1/1"));
        QVERIFY(mLink->SerialBackUpTimer.isActive());
        port().inject(hex("05"));
        QTRY_COMPARE(port().mWritten, hex("E20500"));
        QCOMPARE(mLink->mPrgST, QStringLiteral("2/1"));
        QVERIFY(!mLink->mMcpFinish);

        // One answer a byte: the 44 that came with the last answer answers nothing.
        port().inject(hex("3344"));
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("E20533"));
        QCOMPARE(mLink->ExchangeStrays(), 1);
        // Completion resets the bar but leaves its text.
        QCOMPARE(mLink->mPrgPBValue, 0);
        QCOMPARE(mLink->mPrgPBMaximum, 0);
        QVERIFY(mLink->mPrgPBVisible);
        QCOMPARE(mLink->mPrgST, QStringLiteral("2/1"));
        QVERIFY(!mLink->SerialBackUpTimer.isActive());
        // Without mAllowClose the caller closes.
        QVERIFY(mLink->mMcpOpen);
        QCOMPARE(mLink->mMcpCmd, QByteArray("STATUS_COMMAND"));
    }

    void statusShortPayloads()
    {
        mLink->RbCmdSend("STATUS_COMMAND", hex("B0"));
        QCOMPARE(port().mWritten, hex("B0"));
        QVERIFY(mLink->mWriteData.isEmpty());
        QCOMPARE(mLink->mPrgPBMaximum, 0);
        port().inject(hex("07"));
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("07"));
        QCOMPARE(port().mWritten, hex("B0"));
        QVERIFY(mLink->mPrgST.isEmpty());

        // Without a byte to send nothing is owed: a stray byte must not pass for an answer.
        mLink->RbCmdSend("STATUS_COMMAND", QByteArray());
        QVERIFY(!mLink->ExchangePending());
        port().inject(hex("08"));
        deliver();
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(mLink->mReadData.isEmpty());
    }

    void memoryReadStepByStep()
    {
        mLink->Cmd_SRAM_READ(320, 1);
        QCOMPARE(mLink->mPrgPBMaximum, 4);
        QCOMPARE(port().mWritten, hex("F7"));
        const QList<QByteArray> sent = {hex("F740"), hex("F74001"), hex("F7400100")};
        const QStringList progress = {QStringLiteral("1/4"), QStringLiteral("2/4"), QStringLiteral("3/4")};
        for (int i = 0; i < sent.size(); ++i) {
            port().inject(port().mWrites.last());
            QTRY_COMPARE(port().mWritten, sent.at(i));
            QCOMPARE(mLink->mPrgST, progress.at(i));
        }
        QVERIFY(!mLink->mMcpFinish);
        port().inject(hex("99"));
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("99"));
        QCOMPARE(port().mWritten, hex("F7400100"));
        // The completing answer still counts, against a maximum that completion cleared.
        QCOMPARE(mLink->mPrgPBValue, 1);
        QVERIFY(mLink->mPrgST.isEmpty());
        QVERIFY(mLink->mMcpOpen);
    }

    // What each memory command keeps of the answers, one byte each: reads the answers to 00,
    // writes the answers to the data. The board here answers each byte with the byte plus one.
    void resultShaping_data()
    {
        QTest::addColumn<LinkAction>("action");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("SRAM read")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_READ(2, 2); }) << hex("F7020000F7030000") << hex("0101");
        QTest::newRow("SRAM write") << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_WRITE(256, hex("0102")); })
                                    << hex("F8000101F8010102") << hex("0203");
        QTest::newRow("internal ROM write")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_INTROM_WRITE(16, hex("5A")); }) << hex("B44B10005A5A")
            << hex("5B");
        // The last address a signed 32-bit address can name: the end address must not overflow.
        QTest::newRow("SRAM read at the top address")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x7FFFFFFF, 1); }) << hex("F7FFFF00") << hex("01");
        QTest::newRow("SRAM read ending at the top address")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x7FFFFFFE, 2); }) << hex("F7FEFF00F7FFFF00")
            << hex("0101");
        QTest::newRow("SRAM write at the top address")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_WRITE(0x7FFFFFFF, hex("5A")); }) << hex("F8FFFF5A")
            << hex("5B");
        QTest::newRow("external ROM write at the top address")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_EXTROM_WRITE(0x7FFFFFFF, hex("5A")); })
            << hex("F40BFFFF5A5A") << hex("5B");
    }
    void resultShaping()
    {
        QFETCH(LinkAction, action);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, result);
        mService->mResponder = [](const QByteArray &written) {
            QByteArray out = written;
            for (char &b : out)
                b = char(quint8(b) + 1);
            return out;
        };
        action(*mLink);
        // Answers that are not echoes: the value is asked for on a quiet line.
        passTime(100.0, [this] { return mLink->mMcpFinish; });
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten, sent);
        QCOMPARE(mLink->mReadData, result);
    }

    // A board that goes on sending after (or instead of) its answer: only the first byte of a
    // read answers, so what the link collects grows by a byte for each byte it sent at most.
    void floodIsBounded_data()
    {
        QTest::addColumn<LinkAction>("action");
        QTest::addColumn<QByteArray>("expectedStart");
        QTest::addColumn<bool>("information");
        QTest::newRow("status, after completion")
            << LinkAction([](TransSepaWindow &l) { l.RbCmdSend("STATUS_COMMAND", hex("B0")); }) << hex("B0") << false;
        QTest::newRow("SRAM read, after completion")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x0140, 1); }) << hex("00") << false;
        QTest::newRow("information exchange")
            << LinkAction([](TransSepaWindow &l) { l.RbCmdSend("CONTROLER_INFORMATION", {}); }) << QByteArray() << true;
    }
    void floodIsBounded()
    {
        QFETCH(LinkAction, action);
        QFETCH(QByteArray, expectedStart);
        QFETCH(bool, information);
        // The information exchange is flooded while it runs, the others once they have completed.
        if (!information)
            echo();
        action(*mLink);
        if (!information)
            QTRY_VERIFY(mLink->mMcpFinish);
        mService->mResponder = nullptr;
        const QByteArray chunk(700 * 1024, '\x55');
        for (int i = 0; i < 4; ++i) {
            port().injectSilently(chunk);
            mLink->DoSerialRead();
        }
        QCOMPARE(mLink->mReadData, expectedStart);
        QVERIFY(mLink->ExchangeStrays() >= 4 * (chunk.size() - 1));
        if (information) {
            // The answer to F0, then three information bytes, each sent back.
            QCOMPARE(mLink->mInfoCtrlr, QByteArray(3, '\x55'));
            QCOMPARE(port().mWritten, hex("F000555555"));
        }
    }

    void transmission_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("maximum");
        QTest::newRow("256 bytes") << QByteArray("TRANSMITION") << 256 << 5;
        QTest::newRow("257 bytes") << QByteArray("TRANSMITION") << 257 << 6;
        QTest::newRow("empty") << QByteArray("DELETE") << 0 << 3;
    }
    void transmission()
    {
        QFETCH(QByteArray, command);
        QFETCH(int, size);
        QFETCH(int, maximum);
        const QByteArray payload(size, '\x5A');
        mLink->RbCmdSend(command, payload);
        QCOMPARE(port().mWritten, hex("EC"));
        QCOMPARE(mLink->mPrgPBMaximum, maximum);
        QCOMPARE(mLink->mDataSize, size);
        QCOMPARE(mLink->mWriteData, payload);
        QCOMPARE(mLink->mMcpLog, command + "\rW: EC\r");
        port().inject(hex("EC"));
        QTRY_COMPARE(mLink->mPrgPBValue, 1);
        // The exchange stops there: nothing more is sent and it never completes.
        QCOMPARE(port().mWritten, hex("EC"));
        QVERIFY(!mLink->mMcpFinish);
    }

    void informationExchange()
    {
        script({hex("A0"), hex("01"), hex("02"), hex("03"), hex("04"), hex("05"), hex("06"), hex("F7"), hex("F2"),
                hex("04"), hex("31"), hex("F7"), hex("F3"), hex("04"), hex("32"), hex("EE")});
        mLink->RbCmdSend("CONTROLER_INFORMATION", QByteArray());
        QCOMPARE(mLink->mMsgST, QStringLiteral("コントローラー情報取得中...9600 baud"));
        QCOMPARE(mLink->mPrgPBMaximum, 78);
        QTRY_COMPARE(mLink->mPrgST, QStringLiteral("16/78"));
        QCOMPARE(port().mWritten, hex("F0000102030405F7F20400F7F30400F2"));
        QCOMPARE(mLink->mInfoCtrlr, hex("010203040506"));
        QCOMPARE(mLink->mInfoChecksum, hex("3132"));
        QCOMPARE(mLink->mMcpCmd, QByteArray("PROGRAM_INFORMATION"));
        // Later answers only count.
        port().inject(hex("55"));
        QTRY_COMPARE(mLink->mPrgST, QStringLiteral("17/78"));
        QCOMPARE(port().mWritten, hex("F0000102030405F7F20400F7F30400F2"));
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(mLink->mMcpOpen);
    }

    // Completion is told once, with the clock reading at the read that completed the exchange;
    // bytes after it belong to no exchange.
    void completionTold_data()
    {
        QTest::addColumn<LinkAction>("action");
        QTest::addColumn<int>("answers");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("status") << LinkAction([](TransSepaWindow &l) { l.RbCmdSend("STATUS_COMMAND", hex("E20500")); })
                                << 3 << hex("E20544");
        QTest::newRow("SRAM read") << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_READ(320, 1); }) << 4
                                   << hex("44");
    }
    void completionTold()
    {
        QFETCH(LinkAction, action);
        QFETCH(int, answers);
        QFETCH(QByteArray, result);
        QSignalSpy told(mLink.get(), &TransSepaWindow::exchangeCompleted);
        action(*mLink);
        for (int i = 1; i < answers; ++i) {
            port().inject(port().mWrites.last());
            deliver();
        }
        QCOMPARE(told.size(), 0);
        mClock.mNow = 5000.0;
        port().inject(hex("44"));
        deliver();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().at(0).toByteArray(), result);
        QCOMPARE(told.first().at(1).toDouble(), 5000.0);
        QVERIFY(mLink->mMcpFinish);
        QVERIFY(!mLink->mExchangeWatch.IsWatching());

        // A stray byte, before and after the caller has taken the result over.
        const qsizetype written = port().mWritten.size();
        mClock.mNow = 6000.0;
        port().inject(hex("99"));
        deliver();
        QCOMPARE(mLink->mReadData, result);
        mLink->mReadData.clear();
        mLink->mMcpFinish = false;
        port().inject(hex("98"));
        deliver();
        QVERIFY(mLink->mReadData.isEmpty());
        QVERIFY(!mLink->mMcpFinish);
        QCOMPARE(told.size(), 1);
        QCOMPARE(port().mWritten.size(), written);
    }

    // When an answer counts as lost, as the line's own answer times teach it: the smoothed time
    // and four times its spread, or a quarter more than the slowest answer lately, between the
    // floor and the ceiling. An answer that came after its exchange was given up counts among
    // the slowest, not in the smoothed time.
    void answerTimeoutLearnt_data()
    {
        QTest::addColumn<QList<double>>("answersMs");
        QTest::addColumn<QList<double>>("lateMs");
        QTest::addColumn<double>("lostMs");
        QTest::newRow("nothing learnt yet") << QList<double>{} << QList<double>{} << 1000.0;
        QTest::newRow("a fast line: the floor") << QList<double>(10, 2.0) << QList<double>{} << 50.0;
        QTest::newRow("a slow line") << QList<double>(10, 200.0) << QList<double>{} << 250.0;
        QTest::newRow("a jittery line") << QList<double>{20, 120, 20, 120, 20, 120, 20, 120, 20, 120} << QList<double>{}
                                       << 270.41;
        QTest::newRow("one late answer lifts it") << (QList<double>(9, 10.0) << 300.0) << QList<double>{} << 375.0;
        QTest::newRow("a late answer after a give-up") << QList<double>(10, 10.0) << QList<double>{300.0} << 375.0;
        QTest::newRow("the late answer forgotten after many") << QList<double>(10, 10.0) + QList<double>(AnswerTimeout::cRecent, 2.0)
                                                             << QList<double>{} << 50.0;
        QTest::newRow("never past the ceiling") << QList<double>{5000.0} << QList<double>{} << 1000.0;
    }
    void answerTimeoutLearnt()
    {
        QFETCH(QList<double>, answersMs);
        QFETCH(QList<double>, lateMs);
        QFETCH(double, lostMs);
        AnswerTimeout timeout;
        for (double ms : answersMs)
            timeout.Add(ms * 1000.0);
        for (double ms : lateMs)
            timeout.AddLate(ms * 1000.0);
        QVERIFY2(std::fabs(timeout.LostMicros() / 1000.0 - lostMs) < 0.01, qPrintable(QString::number(timeout.LostMicros() / 1000.0)));
    }

    void lostToldOnce()
    {
        QSignalSpy lost(mLink.get(), &TransSepaWindow::exchangeLost);
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        QVERIFY(mLink->mExchangeWatch.IsWatching());
        // Until the line has answered, an answer may take a second.
        QCOMPARE(mLink->LostMicros(), AnswerTimeout::cCeilingMicros);
        mClock.advanceMs(10.0);
        // Any answer is progress: the time counts again from it, and it teaches the line's pace.
        port().inject(hex("E2"));
        deliver();
        QCOMPARE(mLink->LostMicros(), AnswerTimeout::cFloorMicros);
        mClock.advanceMs(AnswerTimeout::cFloorMicros / 1000.0 - 1.0);
        mLink->mExchangeWatch.Check();
        QCOMPARE(lost.size(), 0);
        mClock.advanceMs(1.0);
        mLink->mExchangeWatch.Check();
        QCOMPARE(lost.size(), 1);
        mClock.advanceMs(5000.0);
        mLink->mExchangeWatch.Check();
        QCOMPARE(lost.size(), 1);
        // The link gives the exchange up: its late answer belongs to nothing and nothing more is
        // sent for it. The port stays open for the caller.
        QVERIFY(mLink->mMcpCmd.isEmpty());
        QVERIFY(!mLink->ExchangePending());
        port().inject(hex("05"));
        deliver();
        QCOMPARE(port().mWritten, hex("E205"));
        QCOMPARE(mLink->mReadData, hex("E2"));
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(mLink->mMcpOpen);
    }

    // An answer inside a command that comes much later than the line's usual answers: a board
    // that forgets half-done commands may have forgotten this one, so the rest of it is not sent.
    // The final answer may be late: nothing of the command follows it.
    void stalledAnswerInsideACommand_data()
    {
        QTest::addColumn<QList<double>>("usualMs");
        QTest::addColumn<double>("lateMs");
        QTest::addColumn<bool>("given");
        // Answer times of earlier exchanges of two bytes each: the first inside the command, the
        // last ending it (a late last answer is no stall).
        const QList<double> slow(10, 30.0);
        const QList<double> fast(10, 2.0);
        QTest::newRow("no history, within the floor") << QList<double>{} << 39.0 << false;
        QTest::newRow("no history, past the floor") << QList<double>{} << 41.0 << true;
        QTest::newRow("too little history") << QList<double>{30, 30, 30, 30} << 100.0 << true;
        QTest::newRow("a fast line, a hiccup") << fast << 60.0 << true;
        QTest::newRow("a slow line at its pace") << slow << 100.0 << false;
        QTest::newRow("a slow line, stalled") << slow << 130.0 << true;
        QTest::newRow("a few stalls do not move the pace")
            << QList<double>{30, 30, 30, 30, 30, 30, 30, 300, 30, 300} << 130.0 << true;
    }
    void stalledAnswerInsideACommand()
    {
        QFETCH(QList<double>, usualMs);
        QFETCH(double, lateMs);
        QFETCH(bool, given);
        for (qsizetype i = 0; i + 1 < usualMs.size(); i += 2) {
            mLink->RbCmdSend("STATUS_COMMAND", hex("B000"));
            for (qsizetype answer = i; answer < i + 2; ++answer) {
                mClock.advanceMs(usualMs.at(answer));
                port().inject(port().mWrites.last());
                deliver();
            }
            QVERIFY(mLink->mMcpFinish);
        }
        QSignalSpy lost(mLink.get(), &TransSepaWindow::exchangeLost);
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        mClock.advanceMs(lateMs);
        port().inject(hex("E2"));
        deliver();
        QCOMPARE(lost.size(), given ? 1 : 0);
        QCOMPARE(port().mWritten.endsWith(hex("E205")), !given);
        QCOMPARE(mLink->ExchangePending(), !given);
    }

    // An exchange that ends before its last answer may leave part of a read on the board. Before
    // the next command the link sends the bytes that complete whatever first bytes of it the board
    // holds, paced by their answers, waits for the line to stay quiet, and only then sends the
    // command. A lost one-byte command leaves nothing on the board: only its owed answer is
    // waited for. An answer that never comes costs the long quiet on a board not known to echo,
    // and the line's own answer time on one that echoes.
    void resyncBeforeTheNextCommand_data()
    {
        QTest::addColumn<LinkAction>("first");
        QTest::addColumn<int>("answers");
        QTest::addColumn<QByteArray>("sentFirst");
        QTest::addColumn<QByteArray>("resync");
        QTest::addColumn<bool>("lateAnswer");
        QTest::addColumn<bool>("echoes");
        QTest::addColumn<double>("quietMs");
        const LinkAction sram = [](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x0141, 1); };
        const LinkAction ad = [](TransSepaWindow &l) { l.RbCmdSend("STATUS_COMMAND", hex("E20500")); };
        const double settle = TransSepaWindow::cSettleMicros / 1000.0;
        // Learnt from answers at once: the floors.
        const double longQuiet = LineResync::cLongQuietFloorMicros / 1000.0;
        const double learnt = AnswerTimeout::cFloorMicros / 1000.0;
        QTest::newRow("SRAM read, no answer") << sram << 0 << hex("F7") << hex("E2F7F7") << true << true << settle;
        QTest::newRow("SRAM read, lost at the high byte")
            << sram << 2 << hex("F74101") << hex("E2F7E2B0F7") << true << true << settle;
        QTest::newRow("SRAM read, the value lost, a board that does not echo")
            << sram << 3 << hex("F7410100") << hex("E2F7E2B0F7") << false << false << longQuiet;
        QTest::newRow("SRAM read, the value lost, a board that echoes")
            << sram << 3 << hex("F7410100") << hex("E2F7E2B0F7") << false << true << learnt;
        QTest::newRow("A/D read, lost at its last byte") << ad << 2 << hex("E20500") << hex("F7E2B0F7") << true << true << settle;
        QTest::newRow("ROM read of the program size")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_EXTROM_READ(14, 2); }) << 5 << hex("F20E0000F20F")
            << hex("E2F7E2B0F7") << true << true << settle;
        // Its late answer came: nothing is owed and nothing held, the next command goes at once.
        QTest::newRow("break, no answer") << LinkAction([](TransSepaWindow &l) { l.RbCmdSend("BREAK", {}); }) << 0
                                         << hex("F3") << QByteArray() << true << true << 0.0;
    }
    void resyncBeforeTheNextCommand()
    {
        QFETCH(LinkAction, first);
        QFETCH(int, answers);
        QFETCH(QByteArray, sentFirst);
        QFETCH(QByteArray, resync);
        QFETCH(bool, lateAnswer);
        QFETCH(bool, echoes);
        QFETCH(double, quietMs);
        first(*mLink);
        // The answers inside the command: their echoes, or a board that answers otherwise.
        for (int i = 0; i < answers; ++i) {
            port().inject(echoes ? port().mWrites.last() : QByteArray(1, char(port().mWrites.last().front() + 1)));
            // After an answer that is no echo, a value is asked for on a quiet line.
            passTime(TransSepaWindow::cSettleMicros / 1000.0 + 1.0);
        }
        QCOMPARE(mLink->BoardEchoes(), echoes && answers >= TransSepaWindow::cEchoesToTrust);
        QCOMPARE(port().mWritten, sentFirst);
        mClock.advanceMs(mLink->LostMicros() / 1000.0);
        mLink->mExchangeWatch.Check();
        QVERIFY(!mLink->ExchangePending());
        if (lateAnswer) {
            port().inject(hex("EE"));
            deliver();
        }
        QCOMPARE(port().mWritten, sentFirst);

        echo();
        mLink->Cmd_SRAM_READ(0x0140, 1);
        if (quietMs > 0.0) {
            QTRY_COMPARE(port().mWritten.mid(sentFirst.size()).toHex(' '), resync.toHex(' '));
            QVERIFY(mLink->ExchangePending());
            passTime(quietMs - 1.0);
            QCOMPARE(port().mWritten.size(), sentFirst.size() + resync.size());
        }
        passTime(2.0 + AnswerTimeout::cFloorMicros / 1000.0, [this] { return mLink->mMcpFinish; });
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten.mid(sentFirst.size() + resync.size()).toHex(' '), hex("F7400100").toHex(' '));
        QCOMPARE(mLink->mReadData, hex("00"));
    }

    // Answers counted missing may still come, late. On a board that echoes, the next read goes out
    // after the line's own answer time; what comes before the echo of its first byte is one of
    // the late answers and is dropped, and a late answer that happens to look like that echo
    // shifts the rest, which the next echo shows: the exchange is then given up, and no value is
    // ever another request's.
    void lateAnswerToldApartByTheEcho_data()
    {
        QTest::addColumn<QByteArray>("late");
        QTest::addColumn<bool>("taken");
        QTest::newRow("never comes") << QByteArray() << true;
        QTest::newRow("comes before the echo") << hex("77") << true;
        QTest::newRow("two, before the echo") << hex("7778") << false;
        QTest::newRow("looks like the echo") << hex("F7") << false;
    }
    void lateAnswerToldApartByTheEcho()
    {
        QFETCH(QByteArray, late);
        QFETCH(bool, taken);
        teachEchoes();
        QSignalSpy lost(mLink.get(), &TransSepaWindow::exchangeLost);
        // The value of an A/D read never comes.
        script({hex("E2"), hex("05")});
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        deliver();
        QCOMPARE(port().mWrites.last(), hex("00"));
        mClock.advanceMs(mLink->LostMicros() / 1000.0);
        mLink->mExchangeWatch.Check();
        QCOMPARE(lost.size(), 1);

        // The late bytes come in ahead of the first echo of the next read, as the line keeps
        // order, in a read of their own.
        TransSepaWindow *link = mLink.get();
        QByteArray heldEcho;
        mService->mResponder = [late, link, &heldEcho](const QByteArray &written) mutable {
            // Answers after the held echo wait behind it.
            if (!heldEcho.isEmpty()) {
                heldEcho += written;
                return QByteArray();
            }
            if (link->LateOwed() == 0 || late.isEmpty())
                return written;
            heldEcho = written;
            return std::exchange(late, {});
        };
        const qsizetype sent = port().mWritten.size();
        mLink->Cmd_SRAM_READ(0x0140, 1);
        passTime(200.0, [this, &heldEcho] { return mLink->mMcpFinish || !heldEcho.isEmpty(); });
        deliver();
        if (!heldEcho.isEmpty())
            port().inject(std::exchange(heldEcho, {}));
        passTime(200.0, [this, &lost] { return mLink->mMcpFinish || lost.size() > 1; });
        if (taken) {
            QVERIFY(mLink->mMcpFinish);
            QVERIFY(port().mWritten.mid(sent).endsWith(hex("F7400100")));
            QCOMPARE(mLink->mReadData, hex("00"));
            QCOMPARE(lost.size(), 1);
        } else {
            // No value: the exchange was given up before its value was asked for.
            QVERIFY(!mLink->mMcpFinish);
            QVERIFY(!port().mWritten.mid(sent).contains(hex("0100")));
            QCOMPARE(lost.size(), 2);
        }
        QCOMPARE(mLink->LateOwed(), 0);
    }

    // An answer that comes after its exchange was given up, every other answer in: the line's
    // order tells which it was, and the line is waited for that long from then on.
    void lateAnswerTeachesTheLostTime()
    {
        teachEchoes();
        script({hex("E2"), hex("05")});
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        deliver();
        QCOMPARE(port().mWrites.last(), hex("00"));
        const double valueSent = mClock.mNow;
        mClock.advanceMs(mLink->LostMicros() / 1000.0);
        mLink->mExchangeWatch.Check();
        QVERIFY(!mLink->ExchangePending());
        // The value comes 150 ms after its byte, ahead of the resync's answers.
        const double late = 150.0;
        mClock.mNow = valueSent + late * 1000.0;
        mService->mResponder = [first = true](const QByteArray &written) mutable {
            return (std::exchange(first, false) ? hex("77") : QByteArray()) + written;
        };
        mLink->Cmd_SRAM_READ(0x0140, 1);
        passTime(100.0, [this] { return mLink->mMcpFinish; });
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("00"));
        QVERIFY2(mLink->LostMicros() >= 1.25 * late * 1000.0, qPrintable(QString::number(mLink->LostMicros())));
    }

    // On a board known to echo, an answer inside a command that is not the echo of its byte means
    // the board may not have the byte: nothing more of the command goes out.
    void answerThatIsNoEchoEndsTheCommand()
    {
        teachEchoes();
        QSignalSpy lost(mLink.get(), &TransSepaWindow::exchangeLost);
        const qsizetype before = port().mWritten.size();
        script({hex("F7"), hex("13")});
        mLink->Cmd_SRAM_READ(0x0140, 1);
        deliver();
        QCOMPARE(port().mWritten.mid(before), hex("F740"));
        QCOMPARE(lost.size(), 1);
        QVERIFY(!mLink->ExchangePending());
        QVERIFY(!mLink->mMcpFinish);
    }

    // A command asked for while the line is falling quiet after a late answer waits for the quiet,
    // instead of having its answers taken as the last of the old exchange's.
    void commandDuringTheQuietWaitsForIt()
    {
        mLink->RbCmdSend("BREAK", {});
        mClock.advanceMs(mLink->LostMicros() / 1000.0);
        mLink->mExchangeWatch.Check();
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        QCOMPARE(port().mWritten, hex("F3"));
        port().inject(hex("EE"));
        deliver();

        echo();
        mLink->Cmd_SRAM_READ(0x0140, 1);
        passTime(TransSepaWindow::cSettleMicros / 1000.0 - 2.0);
        QCOMPARE(port().mWritten, hex("F3"));
        passTime(200.0, [this] { return mLink->mMcpFinish; });
        QCOMPARE(port().mWritten.toHex(' '), hex("F3F7400100").toHex(' '));
        QCOMPARE(mLink->mReadData, hex("00"));
    }

    // A pending command that no byte can finish harmlessly (a servo position, a write, the
    // information exchange, a transmission): the link sends nothing more, says so once, and
    // sends again only on a port opened afresh, after the person has reset the board.
    void unfinishableCommandStopsTheLink_data()
    {
        QTest::addColumn<LinkAction>("first");
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("loses");
        QTest::newRow("servo position, lost after its channel")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 90); }) << 2 << true;
        QTest::newRow("SRAM write, its datum unanswered")
            << LinkAction([](TransSepaWindow &l) { l.Cmd_SRAM_WRITE(0x0200, hex("5A")); }) << 3 << true;
        QTest::newRow("information exchange")
            << LinkAction([](TransSepaWindow &l) { l.RbCmdSend("CONTROLER_INFORMATION", {}); }) << 0 << true;
        QTest::newRow("transmission") << LinkAction([](TransSepaWindow &l) { l.RbCmdSend("TRANSMITION", hex("01")); })
                                      << 1 << false;
    }
    void unfinishableCommandStopsTheLink()
    {
        QFETCH(LinkAction, first);
        QFETCH(int, answers);
        QFETCH(bool, loses);
        QSignalSpy outOfStep(mLink.get(), &TransSepaWindow::boardOutOfStep);
        first(*mLink);
        for (int i = 0; i < answers; ++i) {
            port().inject(port().mWrites.last());
            deliver();
        }
        if (loses) {
            mClock.advanceMs(1000.0);
            mLink->mExchangeWatch.Check();
            QCOMPARE(outOfStep.size(), 1);
        }
        const QByteArray sent = port().mWritten;
        mLink->Cmd_SRAM_READ(0x0140, 1);
        mLink->Cmd_SRAM_READ(0x0140, 1);
        deliver();
        QCOMPARE(port().mWritten, sent);
        QVERIFY(!mLink->ExchangePending());
        QVERIFY(mLink->BoardNeedsReset());
        QVERIFY(outOfStep.size() >= 2);
        int told = 0;
        for (const MsgDlgRequest &d : std::as_const(mEnv->mPrompts.mDialogs))
            told += d.mMessage.startsWith(QStringLiteral("コントローラーとの通信が乱れた")) ? 1 : 0;
        QCOMPARE(told, 1);

        mLink->RbPortClose(true);
        echo();
        mLink->Cmd_SRAM_READ(0x0140, 1);
        passTime(100.0, [this] { return mLink->mMcpFinish; });
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten.mid(sent.size()), hex("F7400100"));
    }

    // After a stray byte, the byte that asks for a value waits until the line has been quiet for
    // a moment, so that the board's stray bytes cannot pass for the value; after enough clean
    // exchanges the line is trusted again.
    void valueRequestWaitsForAQuietLine()
    {
        mService->mResponder = [](const QByteArray &written) { return written + hex("99"); };
        mLink->Cmd_SRAM_READ(0x0140, 1);
        deliver();
        QVERIFY(mLink->Careful());
        QCOMPARE(port().mWritten, hex("F74001"));
        passTime(TransSepaWindow::cSettleMicros / 1000.0 - 1.0);
        QCOMPARE(port().mWritten, hex("F74001"));
        passTime(1.0);
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten, hex("F7400100"));
        QCOMPARE(mLink->mReadData, hex("00"));

        echo();
        for (int i = 0; i < TransSepaWindow::cTrustAfterExchanges; ++i) {
            mLink->Cmd_SRAM_READ(0x0140, 1);
            passTime(10.0, [this] { return mLink->mMcpFinish; });
            QVERIFY(mLink->mMcpFinish);
        }
        QVERIFY(!mLink->Careful());
        const qsizetype before = port().mWritten.size();
        mLink->Cmd_SRAM_READ(0x0140, 1);
        deliver();
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten.size(), before + 4);
    }

    // A line that never falls quiet (a flooding device) is given up: nothing more is sent.
    void resyncGivesUpOnALineThatNeverFallsQuiet()
    {
        QSignalSpy outOfStep(mLink.get(), &TransSepaWindow::boardOutOfStep);
        mLink->Cmd_SRAM_READ(0x0140, 1);
        mClock.advanceMs(1000.0);
        mLink->mExchangeWatch.Check();
        mLink->Cmd_SRAM_READ(0x0140, 1);
        // A byte every millisecond, as fast as the line carries them.
        for (int i = 0; i < 10000 && outOfStep.isEmpty(); ++i) {
            port().inject(hex("55"));
            passTime(1.0);
        }
        QCOMPARE(outOfStep.size(), 1);
        QVERIFY(mLink->BoardNeedsReset());
        QVERIFY(!mLink->ExchangePending());
        QCOMPARE(port().mWritten, hex("F7E2F7F7"));
    }

    void unknownCommand()
    {
        mLink->RbCmdSend("JUMP", hex("01"));
        QVERIFY(port().mWritten.isEmpty());
        QVERIFY(mLink->mMcpCmd.isEmpty());
        QVERIFY(!mLink->mPrgPBVisible);
        QVERIFY(mLink->mPrgST.isEmpty());
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(!port().isOpen());
    }

    // A command that replaces one still waiting for an answer: the board may hold the first
    // byte of the first, so the second goes out only after the resync, and an answer on the way
    // is not taken for the second command's.
    void twoSendsInARow()
    {
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20000"));
        mLink->RbCmdSend("STATUS_COMMAND", hex("E10300"));
        QCOMPARE(port().mWritten, hex("E2B0"));
        QVERIFY(mLink->mReadData.isEmpty());
        QCOMPARE(mService->mOpenCount, 1);
        // One byte of the resync went out before this board echoed: its answer never comes, and
        // on a board not known to echo the line must stay quiet longer than a stall.
        echo();
        port().inject(hex("10"));
        passTime(LineResync::cResyncLostMicros / 1000.0 + 500.0, [this] { return mLink->mMcpFinish; });
        QCOMPARE(port().mWritten, hex("E2B0F7E10300"));
        QCOMPARE(mLink->mReadData, hex("E10300"));
    }

    void noAnswerKeepsPolling()
    {
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20500"));
        QTRY_VERIFY_WITH_TIMEOUT(port().mPollCount >= 3, 10000);
        QVERIFY(!mLink->mMcpFinish);
        QCOMPARE(port().mWritten, hex("E2"));
        QCOMPARE(mLink->mPrgPBValue, 0);
        // An answer whose data-available event never comes is still found by the poll timer.
        port().injectSilently(hex("42"));
        QTRY_COMPARE(port().mWritten, hex("E205"));
        QCOMPARE(mLink->mReadData, hex("42"));
    }

    void portOpenFailures_data()
    {
        QTest::addColumn<QList<SerialPortDescription>>("ports");
        QTest::addColumn<bool>("unopenable");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("status");
        // The specified explanation, and below it why, in the words the recorder uses too.
        const QString cable = QStringLiteral("ケーブルが接続されていない可能性があります...\n\n"
                                             "ttyA が見つかりません。ケーブルとポート名を確認して下さい。");
        const QString power = QStringLiteral("電源がオンになっているか確認して下さい...\n\n");
        const QList<SerialPortDescription> portA{portNamed(QStringLiteral("ttyA"))};
        QTest::newRow("not among the ports")
            << QList<SerialPortDescription>{portNamed(QStringLiteral("ttyB"))} << false << 0 << cable
            << QStringLiteral("ポート検索...");
        QTest::newRow("no ports at all") << QList<SerialPortDescription>{} << false << 0 << cable << QString();
        QTest::newRow("does not open") << portA << true << int(SerialOpenFailure::cOther)
                                       << power + QStringLiteral("ttyA を開けませんでした。")
                                       << QStringLiteral("ttyAに接続します...");
        QTest::newRow("busy") << portA << true << int(SerialOpenFailure::cBusy)
                              << power + QStringLiteral("ttyA はほかのプログラムが使用中です。"
                                                        "そのプログラムを終了してから、もう一度試して下さい。")
                              << QStringLiteral("ttyAに接続します...");
        QTest::newRow("no permission") << portA << true << int(SerialOpenFailure::cNoPermission)
                                       << power + QStringLiteral("ttyA を使う権限がありません。Debian ではユーザーが dialout "
                                                                 "グループに入っている必要があります。次のコマンドを実行し、"
                                                                 "ログインし直して下さい:\nsudo adduser $USER dialout")
                                       << QStringLiteral("ttyAに接続します...");
        QTest::newRow("unplugged since listed") << portA << true << int(SerialOpenFailure::cNotFound)
                                                << power + QStringLiteral("ttyA が見つかりません。ケーブルとポート名を確認して下さい。")
                                                << QStringLiteral("ttyAに接続します...");
    }
    void portOpenFailures()
    {
        QFETCH(QList<SerialPortDescription>, ports);
        QFETCH(bool, unopenable);
        QFETCH(int, failure);
        QFETCH(QString, explanation);
        QFETCH(QString, status);
        mService->mPorts = ports;
        if (unopenable)
            mService->mUnopenable.insert(QStringLiteral("ttyA"));
        mService->mOpenFailure = SerialOpenFailure::Kind(failure);

        mLink->RbCmdSend("STATUS_COMMAND", hex("E20000"));
        QVERIFY(port().mWritten.isEmpty());
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(!mLink->mPrgPBVisible);
        QCOMPARE(mLink->mMsgST, status);
        QCOMPARE(mEnv->mPrompts.mBeeps, 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        const MsgDlgRequest dialog = mEnv->mPrompts.mDialogs.first();
        QCOMPARE(dialog.mIcon, 2);
        QCOMPARE(dialog.mAction, QStringLiteral("OK"));
        QVERIFY(dialog.mCancel.isEmpty());
        QVERIFY(dialog.mAlternate.isEmpty());
        QCOMPARE(dialog.mMessage, QStringLiteral("コントローラーに接続できませんでした..."));
        QCOMPARE(dialog.mExplanation, explanation);
        QVERIFY(dialog.mTitle.isEmpty());
        QCOMPARE(bool(gPref->mPortInfo), unopenable);
        QCOMPARE(bool(mLink->mSerialPort), unopenable);

        if (!unopenable) {
            // The port is forgotten: the next open is silent and a command asks for a port first.
            QVERIFY(!mLink->RbPortOpen());
            mLink->RbCmdSend("STATUS_COMMAND", hex("E20000"));
            QCOMPARE(mEnv->mPrompts.mSettingsShown, 1);
            QCOMPARE(mEnv->mPrompts.mBeeps, 1);
            QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
            QVERIFY(port().mWritten.isEmpty());
        }
    }

    void lastMatchingPortWins()
    {
        mService->mPorts = {portNamed(QStringLiteral("ttyA"), QStringLiteral("/dev/first")),
                            portNamed(QStringLiteral("ttyB")),
                            portNamed(QStringLiteral("ttyA"), QStringLiteral("/dev/second"))};
        QVERIFY(mLink->RbPortOpen());
        QCOMPARE(port().attached().mInputDriverName, QStringLiteral("/dev/second"));
        QCOMPARE(gPref->mPortInfo->mInputDriverName, QStringLiteral("/dev/second"));
        QCOMPARE(gPref->mPortInfo->mOutputDriverName, QStringLiteral("/dev/second out"));
        QCOMPARE(mLink->mMsgST, QStringLiteral("接続OK... 9600 baud"));

        // Already open: nothing is touched.
        mLink->SetMsg(QStringLiteral("x"));
        QVERIFY(mLink->RbPortOpen());
        QCOMPARE(mService->mOpenCount, 1);
        QCOMPARE(mLink->mMsgST, QStringLiteral("x"));
    }

    // A /dev/serial/by-id/ link leads to a device the system lists under its own name: chosen by
    // the link's path, the port opens by that path, and quietly, without a word, while it is gone.
    void deviceNamedByALinkOfItsOwn()
    {
        QTemporaryDir dev;
        const QString byId = dev.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
        mEnv->choosePort(byId);
        QVERIFY(!mLink->RbPortReopen());
        QVERIFY(mEnv->mPrompts.mDialogs.isEmpty());
        QCOMPARE(mEnv->mPrompts.mBeeps, 0);
        QCOMPARE(gPref->mPortInfo->mName, byId);

        QVERIFY(QFile::link(QStringLiteral("/dev/null"), byId));
        QVERIFY(mLink->RbPortReopen());
        QCOMPARE(port().attached(), (SerialPortDescription{byId, byId, byId}));
    }

    void settingsDialogWhenNoPortChosen()
    {
        gPref->mPortInfo.reset();
        mEnv->mPrompts.mOnPortSettings = [this] { mEnv->choosePort(QStringLiteral("ttyA")); };
        echo();
        mLink->RbCmdSend("BREAK", QByteArray());
        QCOMPARE(mEnv->mPrompts.mSettingsShown, 1);
        QCOMPARE(port().mWritten, hex("F3"));
        QTRY_VERIFY(mLink->mMcpFinish);
    }

    void autoDisconnect_data()
    {
        QTest::addColumn<bool>("notAutoDisconnect");
        QTest::addColumn<int>("opens");
        QTest::addColumn<QString>("status");
        QTest::newRow("disconnect") << false << 2 << QStringLiteral("切断...");
        QTest::newRow("stay connected") << true << 1 << QStringLiteral("接続中...9600baud");
    }
    void autoDisconnect()
    {
        QFETCH(bool, notAutoDisconnect);
        QFETCH(int, opens);
        QFETCH(QString, status);
        gPref->mNotAutoDisconnect = notAutoDisconnect;
        mLink->mBlueSMiRFBaudrate = QStringLiteral("9600baud");
        echo();
        mLink->RbCmdSend("RUN", QByteArray());
        QTRY_VERIFY(mLink->mMcpFinish);
        mLink->RbCmdSend("STOP", QByteArray());
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten, hex("FBFA"));
        QCOMPARE(mService->mOpenCount, opens);
        QCOMPARE(port().isOpen(), notAutoDisconnect);
        QCOMPARE(mLink->mMcpOpen, notAutoDisconnect);
        QCOMPARE(mLink->mMsgST, status);
        QVERIFY(mLink->mMcpCmd.isEmpty());
        QCOMPARE(mLink->mMcpStep, -1);

        // Forced, it closes whatever the preferences say.
        mLink->RbPortClose(true);
        QVERIFY(!port().isOpen());
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(mLink->mMcpFinish);
    }

    void allowCloseAtCompletion_data()
    {
        QTest::addColumn<bool>("allowClose");
        QTest::newRow("caller closes") << false;
        QTest::newRow("link closes") << true;
    }
    void allowCloseAtCompletion()
    {
        QFETCH(bool, allowClose);
        echo();
        mLink->Cmd_Excute(hex("B000"), allowClose);
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("B000"));
        QCOMPARE(mLink->mMcpOpen, !allowClose);
        QCOMPARE(port().isOpen(), !allowClose);
        QVERIFY(!mLink->mAllowClose);
    }

    void portErrors()
    {
        QSignalSpy lost(mLink.get(), &TransSepaWindow::portLost);
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20000"));
        port().raiseError(false);
        QCOMPARE(mEnv->mPrompts.mBeeps, 1);
        QCOMPARE(mLink->mMsgST, QStringLiteral("エラーが起きました..."));
        QVERIFY(mLink->mFoceCloseVisible);
        QVERIFY(mLink->mMcpOpen);
        QVERIFY(port().isOpen());
        QCOMPARE(mLink->mMcpCmd, QByteArray("STATUS_COMMAND"));
        QCOMPARE(lost.size(), 0);

        port().raiseError(true);
        QCOMPARE(mEnv->mPrompts.mBeeps, 2);
        QCOMPARE(mLink->mMsgST, QStringLiteral("エラーが起きました..."));
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(!port().isOpen());
        QVERIFY(mLink->mPortLost);
        QVERIFY(!mLink->SerialBackUpTimer.isActive());
        QCOMPARE(lost.size(), 1);

        // Still gone: the next command searches again and says so.
        mService->mPorts.clear();
        mLink->RbCmdSend("STATUS_COMMAND", hex("E20000"));
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mExplanation,
                 QStringLiteral("ケーブルが接続されていない可能性があります...\n\n"
                                "ttyA が見つかりません。ケーブルとポート名を確認して下さい。"));

        // Back again: a successful open clears the loss.
        mService->mPorts = {portNamed(QStringLiteral("ttyA"))};
        mEnv->choosePort(QStringLiteral("ttyA"));
        QVERIFY(mLink->RbPortOpen());
        QVERIFY(!mLink->mPortLost);
    }

    // Builders that turn numbers into payload bytes; an empty expectation means nothing may go out.
    void builders_data()
    {
        QTest::addColumn<LinkAction>("action");
        QTest::addColumn<QByteArray>("payload");
        auto row = [](const char *name, LinkAction action, const QByteArray &payload) {
            QTest::newRow(name) << action << payload;
        };
        row("IsMOVING", [](TransSepaWindow &l) { l.Cmd_IsMOVING(); }, hex("B000"));
        row("PTP on", [](TransSepaWindow &l) { l.Cmd_PTP_SET(true); }, hex("B101"));
        row("PTP off", [](TransSepaWindow &l) { l.Cmd_PTP_SET(false); }, hex("B100"));
        row("SPEED", [](TransSepaWindow &l) { l.Cmd_SPEED(200); }, hex("B2C8"));
        row("SPEED_V", [](TransSepaWindow &l) { l.Cmd_SPEED_V(5); }, hex("E905"));
        row("POS_GET", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET(12); }, hex("0C00"));
        row("POS_GET_GROUP", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET_GROUP(2); }, hex("D5000000000000"));
        row("POS_SET", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 90); }, hex("E6035A"));
        row("SERVO on", [](TransSepaWindow &l) { l.Cmd_SERVO_SET(4, true); }, hex("E704"));
        row("SERVO off", [](TransSepaWindow &l) { l.Cmd_SERVO_SET(255, false); }, hex("E8FF"));
        row("list", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 2, QStringLiteral("90,120")); },
            hex("E703E6035AE704E60478"));
        row("list, missing field", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 3, QStringLiteral("90,120")); },
            hex("E703E6035AE704E60478E705E60500"));
        row("list, spaces, fraction, text",
            [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(0, 3, QStringLiteral(" 7 , 90.5,x")); },
            hex("E700E60007E701E6015BE702E60200"));
        row("list, fraction rounds down", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(9, 1, QStringLiteral("89.4")); },
            hex("E709E60959"));
        row("list, small negative rounds to 0",
            [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(9, 1, QStringLiteral("-0.4")); }, hex("E709E60900"));
        row("Excute", [](TransSepaWindow &l) { l.Cmd_Excute(hex("FF0102"), false); }, hex("FF0102"));

        row("SPEED 256", [](TransSepaWindow &l) { l.Cmd_SPEED(256); }, QByteArray());
        row("SPEED -1", [](TransSepaWindow &l) { l.Cmd_SPEED(-1); }, QByteArray());
        row("SPEED_V 300", [](TransSepaWindow &l) { l.Cmd_SPEED_V(300); }, QByteArray());
        row("POS_GET -1", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET(-1); }, QByteArray());
        row("group 45", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET_GROUP(45); }, QByteArray());
        row("group -212", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET_GROUP(-212); }, QByteArray());
        row("POS_SET channel 256", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(256, 0); }, QByteArray());
        row("POS_SET position 256", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(0, 256); }, QByteArray());
        row("SERVO channel 999", [](TransSepaWindow &l) { l.Cmd_SERVO_SET(999, true); }, QByteArray());
        row("list channel past 255", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(254, 3, QStringLiteral("1,2,3")); },
            QByteArray());
        row("list value rounds to 256", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(0, 1, QStringLiteral("255.6")); },
            QByteArray());
        row("list value -0.6", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(0, 1, QStringLiteral("-0.6")); },
            QByteArray());
        row("list value 1e300", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(0, 1, QStringLiteral("1e300")); },
            QByteArray());

        row("SRAM read of 0", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(0, 0); }, QByteArray());
        row("internal ROM read of -1", [](TransSepaWindow &l) { l.Cmd_INTROM_READ(5, -1); }, QByteArray());
        row("external ROM read of 0", [](TransSepaWindow &l) { l.Cmd_EXTROM_READ(0, 0); }, QByteArray());
        row("read past the address range", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x7FFFFFFF, 2); }, QByteArray());
        row("read too long to count", [](TransSepaWindow &l) { l.Cmd_EXTROM_READ(0, 0x7FFFFFFF); }, QByteArray());
        row("empty SRAM write", [](TransSepaWindow &l) { l.Cmd_SRAM_WRITE(0, {}); }, QByteArray());
        row("empty internal ROM write", [](TransSepaWindow &l) { l.Cmd_INTROM_WRITE(0, {}); }, QByteArray());
        row("empty external ROM write", [](TransSepaWindow &l) { l.Cmd_EXTROM_WRITE(0, {}); }, QByteArray());
        row("empty memory RbCmdSend", [](TransSepaWindow &l) { l.RbCmdSend(l.cSRAM_READ, {}, 0); }, QByteArray());
    }
    void builders()
    {
        QFETCH(LinkAction, action);
        QFETCH(QByteArray, payload);
        echo();
        // A completed earlier read, whose result a refused command must not leave standing: a
        // caller polling the result would take it for the refused command's.
        mLink->Cmd_SRAM_READ(320, 1);
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("00"));
        port().mWritten.clear();
        port().mWrites.clear();
        action(*mLink);
        if (payload.isEmpty()) {
            QVERIFY(port().mWritten.isEmpty());
            QVERIFY(mLink->mMcpCmd.isEmpty());
            QVERIFY(mLink->mReadData.isEmpty());
            QVERIFY(!mLink->mMcpFinish);
            // A late answer to the earlier read completes nothing either.
            port().inject(hex("42"));
            deliver();
            QVERIFY(!mLink->mMcpFinish);
            QVERIFY(mLink->mReadData.isEmpty());
            return;
        }
        QVERIFY(!mLink->mMcpFinish);
        QTRY_VERIFY(mLink->mMcpFinish);
        QCOMPARE(port().mWritten, payload);
        // Sent one byte per answer.
        QCOMPARE(port().mWrites.size(), payload.size());
        QCOMPARE(mLink->mReadData, payload);
    }

    void setLog()
    {
        mLink->SetLog(QByteArray(), QByteArray());
        mLink->SetLog(QByteArray());
        QVERIFY(mLink->mMcpLog.isEmpty());
        mLink->SetLog(hex("01FF"), QByteArray());
        QCOMPARE(mLink->mMcpLog, QByteArray("R: 01FF\r"));
        mLink->SetLog(hex("0A"), hex("F2"));
        QCOMPARE(mLink->mMcpLog, QByteArray("R: 01FF\rR: 0A\rW: F2\r"));
    }

    void windowEvents()
    {
        echo();
        mLink->RbCmdSend("STATUS_COMMAND", hex("E2"));
        QVERIFY(mLink->mFoceCloseVisible);
        mLink->Event_Deactivate();
        QVERIFY(!mLink->mFoceCloseEnabled);
        mLink->Event_Activate();
        QVERIFY(mLink->mFoceCloseEnabled);
        mLink->PrgPB_MouseDown(false);
        QVERIFY(mLink->mMcpOpen);
        mLink->PrgPB_MouseDown(true);
        QVERIFY(!mLink->mMcpOpen);

        gPref->mNotAutoDisconnect = true;
        mLink->RbCmdSend("STATUS_COMMAND", hex("E2"));
        mLink->FoceClose_Action();
        QVERIFY(!mLink->mFoceCloseVisible);
        QVERIFY(mLink->mMcpOpen);

        mLink->PortSetPB_Action();
        QCOMPARE(mEnv->mPrompts.mSettingsShown, 1);
    }

    // ---- Program read-out job ----

    void readOutCancelled()
    {
        mLink->mDirCmd = QStringLiteral("x");
        mLink->MyCmd_GET_PROGRAM_CODE();
        QCOMPARE(mEnv->mPrompts.mBeeps, 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        const MsgDlgRequest dialog = mEnv->mPrompts.mDialogs.first();
        // A plain question, asked with the question icon.
        QCOMPARE(dialog.mIcon, 3);
        QCOMPARE(dialog.mAction, QStringLiteral("開始"));
        QCOMPARE(dialog.mCancel, QStringLiteral("キャンセル"));
        QVERIFY(dialog.mAlternate.isEmpty());
        QCOMPARE(dialog.mMessage, QStringLiteral("コントローラーに転送されているプログラムをコンピュータに読込みます。"));
        QCOMPARE(dialog.mExplanation, QStringLiteral("読込みには、少々時間がかかります。宜しいですか？"));
        QCOMPARE(dialog.mTitle, QStringLiteral("プログラムの読込み"));
        QCOMPARE(mService->mOpenCount, 0);
        QVERIFY(port().mWritten.isEmpty());
        QCOMPARE(mLink->mDirCmd, QStringLiteral("x"));
        QVERIFY(!mLink->DirectCommandTimer.isActive());
    }

    void readOutOfEmptyProgramEndsAtOnce()
    {
        echo();
        mEnv->mPrompts.mDialogAnswer = 1;
        QSignalSpy read(mLink.get(), &TransSepaWindow::programRead);
        mLink->MyCmd_GET_PROGRAM_CODE();
        QCOMPARE(mLink->mDirCmd, QStringLiteral("Get_PROGRAM_CODE"));
        QVERIFY(mLink->DirectCommandTimer.isActive());
        QVERIFY(read.wait(10000));
        // The echo answers 00 to both size bytes.
        QCOMPARE(port().mWritten, hex("F20E0000F20F0000"));
        QCOMPARE(read.first().first().toByteArray(), QByteArray());
        QVERIFY(mLink->mProgramCode.isEmpty());
        QVERIFY(mLink->mReadData.isEmpty());
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mMsgST, QStringLiteral("切断..."));
        QVERIFY(!mLink->DirectCommandTimer.isActive());
    }

    // A board that sends bytes nobody asked for: what the read-out got cannot be trusted, so it
    // ends without a program.
    void readOutWithStrayBytesKeepsNothing()
    {
        mService->mResponder = [](const QByteArray &written) { return written + hex("AA"); };
        mEnv->mPrompts.mDialogAnswer = 1;
        QSignalSpy read(mLink.get(), &TransSepaWindow::programRead);
        QSignalSpy refused(mLink.get(), &TransSepaWindow::programUnexpectedBytes);
        mLink->MyCmd_GET_PROGRAM_CODE();
        for (int i = 0; i < 200 && refused.isEmpty(); ++i) {
            passTime(10.0);
            if (mLink->mMcpFinish)
                mLink->DirectCommandTimer_Action();
        }
        QCOMPARE(refused.size(), 1);
        QCOMPARE(read.size(), 0);
        QVERIFY(mLink->mProgramCode.isEmpty());
        QVERIFY(!mLink->DirectCommandTimer.isActive());
    }

    void sizeJobShowsSize()
    {
        mLink->mDirCmd = QStringLiteral("Get_PROGRAM_SIZE");
        mLink->mReadData = hex("3412");
        mLink->mMcpFinish = true;
        mLink->DirectCommandTimer_Action();
        QCOMPARE(mLink->mMsgST, QStringLiteral("4660 バイト"));
        QVERIFY(mLink->mReadData.isEmpty());
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(!mLink->DirectCommandTimer.isActive());
    }

    void motorGroupJobEnds()
    {
        echo();
        mLink->mDirCmd = QStringLiteral("Get_MOTER");
        mLink->mDirStep = 7;
        mLink->mMcpFinish = true;
        mLink->DirectCommandTimer_Action();
        QCOMPARE(mLink->mDirStep, 8);
        QCOMPARE(port().mWritten.left(1), hex("DB"));
        QVERIFY(mLink->DirectCommandTimer.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!mLink->mMcpOpen, 10000);
        QCOMPARE(port().mWritten, hex("DB000000000000"));
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(mLink->mReadData.isEmpty());
        QVERIFY(!mLink->DirectCommandTimer.isActive());
    }

    // ---- BlueSMiRF modem ----

    void changeBaudrateSequence_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("baudrate");
        QTest::newRow("1") << 1 << QByteArray() << QString();
        QTest::newRow("2") << 2 << QByteArray("$$$") << QString();
        QTest::newRow("3") << 3 << QByteArray("U,115K,N\r\n") << QStringLiteral("115200baud");
        QTest::newRow("4") << 4 << QByteArray() << QStringLiteral("115200baud");
        QTest::newRow("5") << 5 << QByteArray("$$$") << QStringLiteral("115200baud");
        QTest::newRow("6") << 6 << QByteArray("U,9600,N\r\n") << QStringLiteral("9600baud");
        QTest::newRow("7") << 7 << QByteArray() << QStringLiteral("9600baud");
        QTest::newRow("255") << 255 << QByteArray() << QStringLiteral("9600baud");
        QTest::newRow("256") << 256 << QByteArray("---\r\n") << QStringLiteral("9600baud");
        QTest::newRow("257") << 257 << QByteArray() << QStringLiteral("9600baud");
        QTest::newRow("400") << 400 << QByteArray() << QStringLiteral("9600baud");
    }
    void changeBaudrateSequence()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, text);
        QFETCH(QString, baudrate);
        gPref->mConnectType = 2;
        QVERIFY(mLink->RbPortOpen());
        for (int i = 1; i < call; ++i)
            mLink->Change_BARDRATE();
        port().mWritten.clear();
        mLink->SerialBackUpTimer.stop();
        QCOMPARE(mLink->Change_BARDRATE(), !text.isEmpty());
        QCOMPARE(port().mWritten, text);
        QCOMPARE(mLink->mCntCmd, call);
        QCOMPARE(mLink->mBlueSMiRFBaudrate, baudrate);
        QCOMPARE(mLink->SerialBackUpTimer.isActive(), !text.isEmpty());
        QCOMPARE(port().baudRate(), 9600);
    }

    void changeBaudrateNeedsModem_data()
    {
        QTest::addColumn<int>("connectType");
        QTest::newRow("cable") << 0;
        QTest::newRow("wireless") << 1;
    }
    void changeBaudrateNeedsModem()
    {
        QFETCH(int, connectType);
        gPref->mConnectType = connectType;
        QVERIFY(mLink->RbPortOpen());
        mLink->mCntCmd = 1;
        QVERIFY(!mLink->Change_BARDRATE());
        QCOMPARE(mLink->mCntCmd, 1);
        QVERIFY(port().mWritten.isEmpty());
    }

    void baudrateExtraction_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("baudrate");
        QTest::newRow("present") << QByteArray("Baudrt=115K\r\n") << QStringLiteral("115K");
        QTest::newRow("among lines") << QByteArray("BTA=0006\r\nBaudrt=57.6\r\nParity=None\r\n")
                                     << QStringLiteral("57.6");
        QTest::newRow("absent") << QByteArray("Parity=None\r\n") << QStringLiteral("before");
        QTest::newRow("at the end") << QByteArray("x Baudrt=9600") << QStringLiteral("9600");
        QTest::newRow("key last") << QByteArray("x Baudrt=") << QString();
        QTest::newRow("twice") << QByteArray("Baudrt=1Baudrt=2\r\n") << QStringLiteral("1");
    }
    void baudrateExtraction()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, baudrate);
        mLink->mBlueSMiRFBaudrate = QStringLiteral("before");
        mLink->mMcpStep = 5;
        mLink->Receive_BlueSMiRF_Baudrate(answer);
        QCOMPARE(mLink->mBlueSMiRFBaudrate, baudrate);
    }

    void modemSettingsDialogue()
    {
        QVERIFY(mLink->RbPortOpen());
        mLink->mMcpCmd = "BlueSMiRF_Baudrate";
        mLink->mMcpStep = 0;
        // A piece of a line is held until the line end comes.
        port().inject("CM");
        QTRY_COMPARE(mLink->mPrgPBValue, 1);
        QVERIFY(port().mWritten.isEmpty());
        port().inject("D\r\n");
        QTRY_COMPARE(port().mWritten, QByteArray("D\r\n"));
        port().inject("***Settings***\r\nBaudrt=115K\r\nMode=Slav\r\n");
        QTRY_COMPARE(port().mWritten, QByteArray("D\r\n---\r\n"));
        QCOMPARE(mLink->mBlueSMiRFBaudrate, QStringLiteral("115K"));
        port().inject("END\r\n");
        QTRY_COMPARE(mEnv->mPrompts.mMessageBoxes, QStringList{QStringLiteral("115K")});
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(mLink->mMcpCmd.isEmpty());
    }

    // A modem line end that never comes: only the newest bytes are held, and a line end after
    // the flood still moves the dialogue on with the text just before it.
    void modemFloodIsBounded()
    {
        QVERIFY(mLink->RbPortOpen());
        mLink->mMcpCmd = "BlueSMiRF_Baudrate";
        mLink->mMcpStep = 0;
        for (int i = 1; i <= 3; ++i) {
            port().inject(QByteArray(TransSepaWindow::cMaxModemAnswerBytes, 'x'));
            QTRY_COMPARE(mLink->mPrgPBValue, i);
            QVERIFY(mLink->ModemAnswer().size() <= TransSepaWindow::cMaxModemAnswerBytes);
        }
        QVERIFY(port().mWritten.isEmpty());
        port().inject("Baudrt=115K\r\n");
        QTRY_COMPARE(port().mWritten, QByteArray("D\r\n"));
        QCOMPARE(mLink->mBlueSMiRFBaudrate, QStringLiteral("115K"));
        QVERIFY(mLink->ModemAnswer().isEmpty());
    }

    void terminalPassThrough()
    {
        RecordingTerminal terminal;
        QVERIFY(mLink->RbPortOpen());
        mLink->mMcpCmd = "TerminalCommand";
        port().inject("abc");
        QTRY_COMPARE(mLink->mPrgPBValue, 1);
        mLink->mTTW = &terminal;
        port().inject("def");
        QTRY_COMPARE(terminal.mReceived, QByteArray("def"));
        mLink->mTTW = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
