#include "AcquisitionTestSupport.h"

#include "FakeSerialPort.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/BoardCommand.h"
#include "link/LineResync.h"
#include "link/TransSepaWindow.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

const QString cPort = QStringLiteral("ttyFAKE0");

// The board's side of status and SRAM exchanges: every byte is echoed except the last of an
// exchange, which is answered with a value that names the exchange (0x31 for the first, ...).
class BoardStub
{
public:
    static quint8 valueFor(int exchange) { return quint8(0x30 + exchange); }

    QByteArray answer(const QByteArray &written)
    {
        QByteArray out;
        for (char byte : written) {
            if (mSilent)
                continue;
            if (mRemaining == 0) {
                ++mExchange;
                mRemaining = quint8(byte) == 0xF7 ? 4 : 3;
            }
            if (--mRemaining > 0) {
                out += byte;
                continue;
            }
            const char value = char(valueFor(mExchange));
            if (mHoldLast)
                mHeld += value;
            else
                out += value;
        }
        return out;
    }

    bool mSilent = false;
    bool mHoldLast = false;
    QByteArray mHeld;
    int mExchange = 0;
    int mRemaining = 0;
};

}

class TestAcquisitionEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void recordsEachAnswerWithItsTime();
    void takeOverInTheSameEvent();
    void scheduling_data();
    void scheduling();
    void dueRequestWaitsForItsAnswer();
    void lostExchange_data();
    void lostExchange();
    void backToBack_data();
    void backToBack();
    void restartAfterACutExchange_data();
    void restartAfterACutExchange();
    void runOwnsItsScale();
    void severalTargets_data();
    void severalTargets();
    void lostAnswerInACycle();
    void ridesThroughAPortLoss();
    void settingsDuringARun_data();
    void settingsDuringARun();
    void portLostStopsTheRun();
    void startNeedsAnOpenPort_data();
    void startNeedsAnOpenPort();

private:
    FakeSerialPort &port() { return *mService.mCreated.first(); }
    // Delivers the line's events: answers the stub has queued, and what they lead to.
    void deliver()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // The held last answer of the exchange arrives now, in one data event handled right here;
    // holdNext holds the last answer of the exchanges that follow too.
    void answerNow(bool holdNext = false)
    {
        mBoard.mHoldLast = holdNext;
        port().injectSilently(std::exchange(mBoard.mHeld, {}));
        mLink->MySerial_DataAvailable();
    }
    // Timer1 and the link's line timer fire after ms more of the clock.
    void timerAfter(double ms)
    {
        mClock.advanceMs(ms);
        mLink->LineCheck();
        mEngine->Timer1_Action();
        deliver();
    }
    // The link brings the board back in step after an exchange that ended early: its bytes go out
    // answered by the stub, then the line must stay quiet: a moment when every byte was answered;
    // with an answer still owed, the line's own answer time on a board known to echo, else long.
    void letLinkResync(bool answerOwed = false)
    {
        deliver();
        const double quiet = !answerOwed ? TransSepaWindow::cSettleMicros
            : mLink->BoardEchoes()       ? mLink->LostMicros()
                                         : LineResync::cResyncLostMicros;
        timerAfter(quiet / 1000.0);
        // After stray bytes (dropped at a reopening), the value request waits for a quiet line.
        timerAfter(TransSepaWindow::cSettleMicros / 1000.0);
    }
    // What the link sends after an A/D read ended early, whatever part of it the board holds: one
    // SRAM read to the stub.
    const QByteArray mResync = QByteArray::fromHex("F7E2B0F7");
    static constexpr int cResyncReads = 1;
    QByteArray requests(int count) const { return mRequest.repeated(count); }

    ManualClock mClock;
    std::unique_ptr<AcquisitionTestEnvironment> mEnv;
    FakeSerialPortService mService;
    BoardStub mBoard;
    std::unique_ptr<TransSepaWindow> mLink;
    std::unique_ptr<AcquisitionEngine> mEngine;
    QByteArray mRequest = QByteArray("\xE2\x03\x00", 3);
};

void TestAcquisitionEngine::init()
{
    mEnv = std::make_unique<AcquisitionTestEnvironment>();
    mEnv->choosePort(cPort);
    mService.mPorts = {{cPort, QStringLiteral("/dev/") + cPort, QStringLiteral("/dev/") + cPort}};
    mService.mUnopenable.clear();
    mBoard = BoardStub();
    mService.mResponder = [this](const QByteArray &written) { return mBoard.answer(written); };
    mClock.mNow = 1000.0;
    mLink = std::make_unique<TransSepaWindow>(mService);
    mEngine = std::make_unique<AcquisitionEngine>(mClock);
    mEngine->mCmd = mRequest;
    mEngine->mInterval = 20.0 * 1000.0;
    mEngine->mTargetText = QStringLiteral("AD 3");
}

void TestAcquisitionEngine::cleanup()
{
    mEngine.reset();
    mLink.reset();
    mService.mResponder = nullptr;
    mEnv.reset();
}

void TestAcquisitionEngine::recordsEachAnswerWithItsTime()
{
    QSignalSpy stopped(mEngine.get(), &AcquisitionEngine::runStopped);
    QSignalSpy live(mEngine.get(), &AcquisitionEngine::sampleTaken);
    mEngine->mTotal = 3;
    mEngine->mTargetText = QStringLiteral("T(a)b(c)");
    mBoard.mHoldLast = true;

    const double start = mClock.mNow;
    mEngine->AcquisitionPB_Action();
    QVERIFY(mEngine->IsRunning());
    QCOMPARE(mEngine->AcquisitionPBCaption(), QStringLiteral("ストップ"));
    QVERIFY(mEngine->mCmdPBVisible);
    QCOMPARE(mEngine->mCmdPBMaximum, 3u);
    QVERIFY(!mLink->mAllowClose);
    QCOMPARE(mEngine->mStartTime, start);
    // The first request is due at once.
    QCOMPARE(port().mWritten, requests(1).left(1));

    QList<double> arrivals;
    for (int i = 1; i <= 3; ++i) {
        deliver();
        mClock.advanceMs(3.0 + i);
        arrivals.append(mClock.mNow);
        answerNow();
        // The arrival is the stamp, not the moment anything later looks at the sample.
        mClock.advanceMs(7.0);
        deliver();
        QCOMPARE(mEngine->mData.UBound(), qint64(i));
        QCOMPARE(mEngine->mData[i].mTime, arrivals.last());
        QCOMPARE(mEngine->mData[i].mValue, BoardStub::valueFor(i));
        if (i < 3) {
            mBoard.mHoldLast = true;
            timerAfter(20.0);
        }
    }
    QVERIFY(!mEngine->IsRunning());
    QCOMPARE(port().mWritten, requests(3));
    QCOMPARE(mEngine->mCount, 3u);
    const double speed = (arrivals.last() - start) / 3000.0;
    QCOMPARE(mEngine->mAcqireSpeed, speed);
    QCOMPARE(mEngine->mResultST, QStringLiteral("#3=> %1 / %2ms").arg(BoardStub::valueFor(3)).arg(std::llround(speed)));

    // The sample that reaches the stop count is not shown live: the stop's statistics follow.
    QCOMPARE(live.size(), 2);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(mEngine->AcquisitionPBCaption(), QStringLiteral("取得開始"));
    QVERIFY(!mEngine->Timer1.isActive());
    QVERIFY(!mEngine->mCmdPBVisible);
    QVERIFY(mLink->mAllowClose);
    QVERIFY(!mLink->mMcpOpen);
    QCOMPARE(mEngine->mTargetName, QStringLiteral("T a b(c)"));
}

void TestAcquisitionEngine::takeOverInTheSameEvent()
{
    // Interval 0: the completing read's own event takes the answer over and sends the next request.
    mEngine->mInterval = 0.0;
    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(port().mWritten, requests(1));

    answerNow();
    QCOMPARE(mEngine->mData.UBound(), 1);
    QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(1));
    QVERIFY(!mLink->mMcpFinish);
    QVERIFY(mLink->mReadData.isEmpty());
    QCOMPARE(port().mWritten, requests(1) + requests(1).left(1));
    mEngine->AcquisitionPB_Action();
}

// Request times (ms after the first) for three requests, with the answer coming answerAfterMs
// after each request and Timer1 firing timerLateMs after each due time.
void TestAcquisitionEngine::scheduling_data()
{
    QTest::addColumn<double>("intervalMs");
    QTest::addColumn<double>("answerAfterMs");
    QTest::addColumn<double>("timerLateMs");
    QTest::addColumn<QList<double>>("requestTimes");

    QTest::newRow("answer before the due time") << 20.0 << 5.0 << 0.0 << QList<double>{0, 20, 40};
    QTest::newRow("timer a little late keeps the rhythm") << 20.0 << 5.0 << 1.0 << QList<double>{0, 21, 41};
    QTest::newRow("timer much later starts a new rhythm") << 20.0 << 5.0 << 5.0 << QList<double>{0, 25, 50};
    QTest::newRow("answer slower than the interval") << 20.0 << 30.0 << 0.0 << QList<double>{0, 30, 60};
    QTest::newRow("back to back") << 0.0 << 7.75 << 0.0 << QList<double>{0, 7.75, 15.5};
    QTest::newRow("negative interval") << -5.0 << 7.75 << 0.0 << QList<double>{0, 7.75, 15.5};
}

void TestAcquisitionEngine::scheduling()
{
    QFETCH(double, intervalMs);
    QFETCH(double, answerAfterMs);
    QFETCH(double, timerLateMs);
    QFETCH(QList<double>, requestTimes);
    mEngine->mInterval = intervalMs * 1000.0;

    const double start = mClock.mNow;
    QList<double> sent;
    auto requestCount = [this] { return int(port().mWritten.count('\xE2')); };
    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    sent.append(0.0);
    while (sent.size() < requestTimes.size()) {
        deliver();
        mClock.advanceMs(answerAfterMs);
        answerNow(true);
        deliver();
        if (requestCount() > sent.size()) {
            sent.append((mClock.mNow - start) / 1000.0);
            continue;
        }
        // Not before its due time, however often the timer looks.
        const double due = start + requestTimes.at(sent.size()) * 1000.0 - timerLateMs * 1000.0;
        mClock.mNow = due - 100.0;
        mEngine->Timer1_Action();
        QCOMPARE(requestCount(), int(sent.size()));
        QVERIFY(mEngine->Timer1.isActive());
        mClock.mNow = due + timerLateMs * 1000.0;
        mEngine->Timer1_Action();
        QCOMPARE(requestCount(), int(sent.size()) + 1);
        sent.append((mClock.mNow - start) / 1000.0);
    }
    QCOMPARE(sent, requestTimes);
    QCOMPARE(mEngine->mData.UBound(), qint64(requestTimes.size() - 1));
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::dueRequestWaitsForItsAnswer()
{
    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(port().mWritten, requests(1));

    // Far past the due time, the unanswered request is neither repeated nor replaced.
    for (int i = 0; i < 40; ++i)
        timerAfter(5.0);
    QCOMPARE(port().mWritten, requests(1));
    QCOMPARE(mEngine->mData.UBound(), 0);

    answerNow();
    QCOMPARE(mEngine->mData.UBound(), 1);
    QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(1));
    // The overdue next request leaves with the answer's take-over.
    QCOMPARE(port().mWritten, requests(2).left(4));
    deliver();
    QCOMPARE(mEngine->mData.UBound(), 2);
    QCOMPARE(mEngine->mData[2].mValue, BoardStub::valueFor(2));
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::lostExchange_data()
{
    QTest::addColumn<double>("answerAfterMs");
    QTest::addColumn<bool>("taken");

    // The limit the line's answers teach: the stub's echoes come at once, so the floor.
    QTest::newRow("late answer inside the limit") << AnswerTimeout::cFloorMicros / 1000.0 - 1.0 << true;
    QTest::newRow("no answer for the limit") << AnswerTimeout::cFloorMicros / 1000.0 << false;
}

void TestAcquisitionEngine::lostExchange()
{
    QFETCH(double, answerAfterMs);
    QFETCH(bool, taken);
    QSignalSpy lost(mEngine.get(), &AcquisitionEngine::exchangeLost);

    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(port().mWritten, requests(1));
    const double lastAnswer = mClock.mNow;

    // The held value lies in the port when the link looks at the clock.
    mClock.mNow = lastAnswer + answerAfterMs * 1000.0;
    mBoard.mHoldLast = false;
    port().injectSilently(std::exchange(mBoard.mHeld, {}));
    mLink->mExchangeWatch.Check();
    deliver();
    if (taken) {
        QCOMPARE(lost.size(), 0);
        mLink->MySerial_DataAvailable();
        QCOMPARE(mEngine->mData.UBound(), 1);
        QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(1));
    } else {
        // Lost: what the port held was dropped; the link brought the board back in step, then
        // the due request went out.
        QCOMPARE(lost.size(), 1);
        letLinkResync();
        const QByteArray expected = requests(1) + mResync + requests(1);
        QCOMPARE(port().mWritten.left(expected.size()), expected);
        QCOMPARE(mEngine->mData.UBound(), 1);
        QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(2 + cResyncReads));
        // Said once: a second look finds nothing watched.
        mLink->mExchangeWatch.Check();
        QCOMPARE(lost.size(), 1);
    }
    mEngine->AcquisitionPB_Action();
    QVERIFY(!mEngine->IsRunning());
}

void TestAcquisitionEngine::backToBack_data()
{
    QTest::addColumn<QString>("intervalText");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("no number") << "abc";
}

void TestAcquisitionEngine::backToBack()
{
    QFETCH(QString, intervalText);
    mEngine->mInterval = AcquisitionSettings::IntervalFromText(intervalText);
    mEngine->mTotal = 9;

    mEngine->AcquisitionPB_Action();
    // The clock stands still: only completed answers let the next request go.
    QTRY_VERIFY(!mEngine->IsRunning());
    QCOMPARE(mEngine->mData.UBound(), 9);
    QCOMPARE(port().mWritten, requests(9));
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(mEngine->mData[i].mValue, BoardStub::valueFor(i));
}

void TestAcquisitionEngine::restartAfterACutExchange_data()
{
    QTest::addColumn<bool>("keepPortOpen");
    QTest::addColumn<double>("restartAfterMs");

    QTest::newRow("port closed at stop, restart at once") << false << 0.0;
    QTest::newRow("port closed at stop, restart later") << false << 2000.0;
    QTest::newRow("port kept open, restart later") << true << 2000.0;
    QTest::newRow("port kept open, restart at once") << true << 0.0;
}

// A stop cuts an exchange short: its answer may still come, and the board may still hold part
// of the request, whether the port was closed or not. The new run's first request goes out only
// after the link has brought the board back in step, and the late answer is no sample.
void TestAcquisitionEngine::restartAfterACutExchange()
{
    QFETCH(bool, keepPortOpen);
    QFETCH(double, restartAfterMs);
    gPref->mNotAutoDisconnect = keepPortOpen;

    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(port().mWritten, requests(1));
    mEngine->AcquisitionPB_Action();
    QCOMPARE(mLink->mMcpOpen, keepPortOpen);

    // The cut exchange's answer arrives after the stop and lies in the port.
    mBoard.mHoldLast = false;
    port().injectSilently(std::exchange(mBoard.mHeld, {}));
    mClock.advanceMs(restartAfterMs);
    mEngine->AcquisitionPB_Action();
    QVERIFY(mEngine->IsRunning());
    QVERIFY(!mLink->mMcpFinish);
    QVERIFY(mLink->mReadData.isEmpty());
    letLinkResync();
    const QByteArray expected = requests(1) + mResync + requests(1);
    QCOMPARE(port().mWritten.left(expected.size()), expected);
    QCOMPARE(mEngine->mData.UBound(), 1);
    QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(2 + cResyncReads));
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::runOwnsItsScale()
{
    mEngine->mMaxValue = 1;
    mEngine->mTotal = 1;
    mEngine->AcquisitionPB_Action();
    QTRY_VERIFY(!mEngine->IsRunning());
    // The run keeps the scale of the target chosen at its start; the views draw on it (a target
    // chosen later is the result views' test).
    QCOMPARE(mEngine->mRunMaxValue, 1);
}

void TestAcquisitionEngine::severalTargets_data()
{
    QTest::addColumn<int>("targets");
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

// Targets are asked in turn, each answer kept for the target whose request it answered; the next
// target goes out with the answer, the next cycle at its due time.
void TestAcquisitionEngine::severalTargets()
{
    QFETCH(int, targets);
    const QList<AcquisitionTarget> all = {{QStringLiteral("AD 3"), true, mRequest, 0, 255},
                                          {QStringLiteral("SRAM 0x0140"), false, {}, 0x140, 255},
                                          {QStringLiteral("IN 5"), true, QByteArray("\xE0\x06\x00", 3), 0, 1}};
    mEngine->mTargets = all.mid(0, targets);
    mEngine->mKeepSamples = false;
    mEngine->mTotal = 2;
    QList<AcquisitionCycle> cycles;
    connect(mEngine.get(), &AcquisitionEngine::cycleTaken, this, [&cycles](const AcquisitionCycle &c) { cycles << c; });

    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(cycles.size(), 1);
    QByteArray cycleBytes = mRequest + QByteArray("\xF7\x40\x01\x00", 4);
    if (targets == 3)
        cycleBytes += QByteArray("\xE0\x06\x00", 3);
    QCOMPARE(port().mWritten, cycleBytes);
    timerAfter(19.0);
    QCOMPARE(port().mWritten, cycleBytes);
    timerAfter(1.0);
    QVERIFY(!mEngine->IsRunning());
    QCOMPARE(port().mWritten, cycleBytes.repeated(2));
    QCOMPARE(cycles.size(), 2);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(cycles.at(c).mNumber, quint32(c + 1));
        QCOMPARE(cycles.at(c).mReadings.size(), targets);
        for (int t = 0; t < targets; ++t) {
            QVERIFY(cycles.at(c).mReadings.at(t).mTaken);
            QCOMPARE(cycles.at(c).mReadings.at(t).mValue, BoardStub::valueFor(c * targets + t + 1));
        }
    }
    QCOMPARE(mEngine->mData.UBound(), 0);
    QVERIFY(mEngine->mResultST.startsWith(QStringLiteral("#2=> AD 3=%1 SRAM 0x0140=").arg(BoardStub::valueFor(targets + 1))));
}

void TestAcquisitionEngine::lostAnswerInACycle()
{
    mEngine->mTargets = {{QStringLiteral("AD 3"), true, mRequest, 0, 255},
                         {QStringLiteral("SRAM 0x0140"), false, {}, 0x140, 255}};
    mEngine->mInterval = 10e6;
    QList<AcquisitionCycle> cycles;
    connect(mEngine.get(), &AcquisitionEngine::cycleTaken, this, [&cycles](const AcquisitionCycle &c) { cycles << c; });
    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    deliver();
    // The first target's answer never comes: the second target is asked all the same.
    mBoard.mHoldLast = false;
    mBoard.mHeld.clear();
    mClock.advanceMs(mLink->LostMicros() / 1000.0);
    mLink->mExchangeWatch.Check();
    // The lost answer is still owed: the line must be quiet for the lost-exchange time.
    letLinkResync(true);
    QCOMPARE(cycles.size(), 1);
    QVERIFY(!cycles.first().mReadings.at(0).mTaken);
    QVERIFY(cycles.first().mReadings.at(1).mTaken);
    const quint8 second = BoardStub::valueFor(2 + cResyncReads);
    QCOMPARE(cycles.first().mReadings.at(1).mValue, second);
    QVERIFY(mEngine->mResultST.startsWith(QStringLiteral("#1=> AD 3=-- SRAM 0x0140=%1 ").arg(second)));
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::ridesThroughAPortLoss()
{
    mEngine->mRideThroughPortLoss = true;
    QSignalSpy away(mEngine.get(), &AcquisitionEngine::portAway);
    QSignalSpy stopped(mEngine.get(), &AcquisitionEngine::runStopped);
    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(mEngine->mData.UBound(), 1);

    port().raiseError(true);
    QCOMPARE(away.size(), 1);
    QVERIFY(mEngine->IsRunning());
    QVERIFY(mEngine->IsAway());
    QCOMPARE(stopped.size(), 0);
    timerAfter(100.0);
    QCOMPARE(mEngine->mData.UBound(), 1);

    // Back: the same run goes on, with leftover input dropped and numbering going on.
    port().injectSilently(QByteArray("\x55", 1));
    mLink->mMcpOpen = mLink->RbPortOpen();
    QVERIFY(mLink->mMcpOpen);
    mEngine->PortBack();
    QVERIFY(!mEngine->IsAway());
    // The leftover byte makes the line suspect: the value is asked for on a quiet line.
    deliver();
    timerAfter(TransSepaWindow::cSettleMicros / 1000.0);
    QCOMPARE(mEngine->mData.UBound(), 2);
    QCOMPARE(mEngine->mData[2].mValue, BoardStub::valueFor(2));
    QCOMPARE(mEngine->mCount, 2u);
    mEngine->AcquisitionPB_Action();
    QCOMPARE(stopped.size(), 1);
}

void TestAcquisitionEngine::settingsDuringARun_data()
{
    QTest::addColumn<bool>("dialogChooses");
    QTest::newRow("cancelled") << false;
    QTest::newRow("port chosen again") << true;
}

void TestAcquisitionEngine::settingsDuringARun()
{
    QFETCH(bool, dialogChooses);
    QSignalSpy stopped(mEngine.get(), &AcquisitionEngine::runStopped);
    mEngine->AcquisitionPB_Action();
    deliver();
    QCOMPARE(mEngine->mData.UBound(), 1);

    // The settings dialog, cancelled from the menu during the run, left no port chosen.
    gPref->mPortInfo.reset();
    if (dialogChooses)
        mEnv->mPrompts.mOnPortSettings = [this] { mEnv->choosePort(cPort); };
    timerAfter(20.0);
    timerAfter(20.0);
    QCOMPARE(mEnv->mPrompts.mSettingsShown, 1);
    if (dialogChooses) {
        QVERIFY(mEngine->IsRunning());
        QCOMPARE(mEngine->mData.UBound(), 3);
        mEngine->AcquisitionPB_Action();
        return;
    }
    // A cancel there stops the run as the stop button would, keeping its sample.
    QVERIFY(!mEngine->IsRunning());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(mEngine->mData.UBound(), 1);
    QCOMPARE(port().mWritten, requests(1));
}

void TestAcquisitionEngine::portLostStopsTheRun()
{
    QSignalSpy stopped(mEngine.get(), &AcquisitionEngine::runStopped);
    const int opened = mService.mOpenCount;
    mEngine->AcquisitionPB_Action();
    QCOMPARE(mService.mOpenCount, opened + 1);
    deliver();
    timerAfter(20.0);
    QCOMPARE(mEngine->mData.UBound(), 2);

    port().raiseError(true);
    QVERIFY(!mEngine->IsRunning());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(mEngine->mData.UBound(), 2);
    QCOMPARE(mEngine->mResultST, QStringLiteral("接続が切れました..."));
    QCOMPARE(mEngine->AcquisitionPBCaption(), QStringLiteral("取得開始"));
    QVERIFY(!mEngine->Timer1.isActive());
    timerAfter(20.0);
    QCOMPARE(mEngine->mData.UBound(), 2);

    // The next start opens the port again and runs.
    mEngine->AcquisitionPB_Action();
    QVERIFY(mEngine->IsRunning());
    QCOMPARE(mService.mOpenCount, opened + 2);
    QCOMPARE(mEngine->mData.UBound(), 0);
    deliver();
    QCOMPARE(mEngine->mData.UBound(), 1);
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::startNeedsAnOpenPort_data()
{
    QTest::addColumn<bool>("portChosen");
    QTest::addColumn<bool>("dialogChooses");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("runs");

    QTest::newRow("port chosen") << true << false << true << true;
    QTest::newRow("dialog chooses the port") << false << true << true << true;
    QTest::newRow("dialog cancelled") << false << false << true << false;
    QTest::newRow("port does not open") << true << false << false << false;
}

void TestAcquisitionEngine::startNeedsAnOpenPort()
{
    QFETCH(bool, portChosen);
    QFETCH(bool, dialogChooses);
    QFETCH(bool, opens);
    QFETCH(bool, runs);

    if (!portChosen)
        gPref->mPortInfo.reset();
    if (dialogChooses)
        mEnv->mPrompts.mOnPortSettings = [this] { mEnv->choosePort(cPort); };
    if (!opens)
        mService.mUnopenable.insert(cPort);

    mEngine->AcquisitionPB_Action();
    QCOMPARE(mEnv->mPrompts.mSettingsShown, portChosen ? 0 : 1);
    QCOMPARE(mEngine->IsRunning(), runs);
    QCOMPARE(mEnv->mPrompts.mBeeps > 0, !runs);
    QCOMPARE(mEngine->AcquisitionPBCaption(), runs ? QStringLiteral("ストップ") : QStringLiteral("取得開始"));
    if (runs)
        mEngine->AcquisitionPB_Action();
}

QTEST_GUILESS_MAIN(TestAcquisitionEngine)
#include "tst_acquisition_engine.moc"
