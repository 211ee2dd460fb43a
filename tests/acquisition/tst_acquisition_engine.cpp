#include "AcquisitionTestSupport.h"

#include "FakeSerialPort.h"
#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionSettings.h"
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
    void dueRequestWaitsForItsAnswer();
    void lostExchange_data();
    void lostExchange();
    void backToBack_data();
    void backToBack();
    void startDropsLeftoverInput_data();
    void startDropsLeftoverInput();
    void portLostStopsTheRun();
    void startNeedsAnOpenPort_data();
    void startNeedsAnOpenPort();

private:
    FakeSerialPort &port() { return *mService.mCreated.first(); }
    void settle()
    {
        // The test drives the ticks itself; on a slow machine the real timer would add its own.
        mEngine->Timer1.stop();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // One tick of Timer1 after ms of the clock, with the line's events delivered around it.
    void tick(double ms = AcquisitionEngine::cTimer1PeriodMs)
    {
        mClock.advanceMs(ms);
        settle();
        mEngine->Timer1_Action();
        settle();
    }
    QByteArray requests(int count) const { return mRequest.repeated(count); }

    std::unique_ptr<AcquisitionTestEnvironment> mEnv;
    FakeSerialPortService mService;
    BoardStub mBoard;
    ManualClock mClock;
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
    mClock = ManualClock();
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

    mEngine->AcquisitionPB_Action();
    QVERIFY(mEngine->IsRunning());
    QCOMPARE(mEngine->AcquisitionPBCaption(), QStringLiteral("ストップ"));
    QVERIFY(mEngine->Timer1.isActive());
    QCOMPARE(mEngine->Timer1.interval(), 5);
    QCOMPARE(mEngine->Timer1.timerType(), Qt::PreciseTimer);
    QVERIFY(mEngine->mCmdPBVisible);
    QCOMPARE(mEngine->mCmdPBMaximum, 3u);
    QVERIFY(!mLink->mAllowClose);
    const double start = mClock.mNow;
    QCOMPARE(mEngine->mStartTime, start);

    QList<double> times;
    for (int i = 0; i < 200 && mEngine->IsRunning(); ++i) {
        const qint64 before = mEngine->mData.UBound();
        tick();
        if (mEngine->mData.UBound() > before)
            times.append(mClock.mNow);
    }
    QVERIFY(!mEngine->IsRunning());
    QCOMPARE(port().mWritten, requests(3));
    QCOMPARE(mEngine->mData.UBound(), 3);
    QCOMPARE(mEngine->mCount, 3u);
    QCOMPARE(times.size(), 3);
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(mEngine->mData[i].mValue, BoardStub::valueFor(i));
        QCOMPARE(mEngine->mData[i].mTime, times.at(i - 1));
    }
    const double speed = (times.last() - start) / 3000.0;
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

void TestAcquisitionEngine::dueRequestWaitsForItsAnswer()
{
    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    tick();
    QCOMPARE(port().mWritten, requests(1));

    // Far past the due time, the unanswered request is neither repeated nor replaced.
    for (int i = 0; i < 40; ++i)
        tick();
    QCOMPARE(port().mWritten, requests(1));
    QCOMPARE(mEngine->mData.UBound(), 0);

    mBoard.mHoldLast = false;
    port().inject(std::exchange(mBoard.mHeld, {}));
    tick();
    QCOMPARE(mEngine->mData.UBound(), 1);
    QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(1));
    // The overdue next request leaves in the tick that took the answer over.
    QCOMPARE(port().mWritten, requests(2));
    tick();
    QCOMPARE(mEngine->mData.UBound(), 2);
    QCOMPARE(mEngine->mData[2].mValue, BoardStub::valueFor(2));
}

void TestAcquisitionEngine::lostExchange_data()
{
    QTest::addColumn<double>("answerAfterMs");
    QTest::addColumn<bool>("taken");

    QTest::newRow("late answer inside the limit") << 999.0 << true;
    QTest::newRow("no answer for the limit") << AcquisitionEngine::cLostExchangeMicros / 1000.0 << false;
}

void TestAcquisitionEngine::lostExchange()
{
    QFETCH(double, answerAfterMs);
    QFETCH(bool, taken);

    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    tick();
    QCOMPARE(port().mWritten, requests(1));
    // The echoes came at once; the engine sees them in its next tick.
    tick();
    const double lastAnswer = mClock.mNow;
    while (mClock.mNow + 10000.0 < lastAnswer + answerAfterMs * 1000.0)
        tick(10.0);
    QCOMPARE(port().mWritten, requests(1));

    // The held value arrives; its data event comes after the tick.
    mClock.mNow = lastAnswer + answerAfterMs * 1000.0;
    mBoard.mHoldLast = false;
    port().inject(std::exchange(mBoard.mHeld, {}));
    mEngine->Timer1_Action();
    settle();
    if (taken) {
        // Not lost yet: the answer completes the exchange and is taken over in the next tick.
        QCOMPARE(port().mWritten, requests(1));
        tick(0.0);
        QCOMPARE(mEngine->mData.UBound(), 1);
        QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(1));
    } else {
        // Lost: what the port held was dropped and the due request went out at once.
        QCOMPARE(port().mWritten, requests(2));
        tick(0.0);
        QCOMPARE(mEngine->mData.UBound(), 1);
        QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(2));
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

    mEngine->AcquisitionPB_Action();
    // The clock stands still: only completed answers let the next request go.
    for (int i = 0; i < 10; ++i)
        tick(0.0);
    QCOMPARE(mEngine->mData.UBound(), 9);
    QCOMPARE(port().mWritten, requests(10));
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(mEngine->mData[i].mValue, BoardStub::valueFor(i));
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::startDropsLeftoverInput_data()
{
    QTest::addColumn<bool>("keepPortOpen");
    QTest::addColumn<double>("restartAfterMs");

    QTest::newRow("port closed at stop") << false << 2000.0;
    QTest::newRow("port kept open") << true << 2000.0;
    QTest::newRow("port kept open, restart at once") << true << 0.0;
}

void TestAcquisitionEngine::startDropsLeftoverInput()
{
    QFETCH(bool, keepPortOpen);
    QFETCH(double, restartAfterMs);
    gPref->mNotAutoDisconnect = keepPortOpen;

    mBoard.mHoldLast = true;
    mEngine->AcquisitionPB_Action();
    tick();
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
    tick(0.0);
    if (restartAfterMs < AcquisitionEngine::cLostExchangeMicros / 1000.0) {
        // Late answers of the cut exchange could still come: the first request waits for them.
        QCOMPARE(port().mWritten, requests(1));
        tick(AcquisitionEngine::cLostExchangeMicros / 1000.0);
    }
    QCOMPARE(port().mWritten, requests(2));
    tick();
    QCOMPARE(mEngine->mData.UBound(), 1);
    QCOMPARE(mEngine->mData[1].mValue, BoardStub::valueFor(2));
    mEngine->AcquisitionPB_Action();
}

void TestAcquisitionEngine::portLostStopsTheRun()
{
    QSignalSpy stopped(mEngine.get(), &AcquisitionEngine::runStopped);
    const int opened = mService.mOpenCount;
    mEngine->AcquisitionPB_Action();
    QCOMPARE(mService.mOpenCount, opened + 1);
    for (int i = 0; i < 20 && mEngine->mData.UBound() < 2; ++i)
        tick(20.0);
    QCOMPARE(mEngine->mData.UBound(), 2);

    port().raiseError(true);
    QVERIFY(!mEngine->IsRunning());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(mEngine->mData.UBound(), 2);
    QCOMPARE(mEngine->mResultST, QStringLiteral("接続が切れました..."));
    QCOMPARE(mEngine->AcquisitionPBCaption(), QStringLiteral("取得開始"));
    QVERIFY(!mEngine->Timer1.isActive());
    tick(20.0);
    QCOMPARE(mEngine->mData.UBound(), 2);

    // The next start opens the port again and runs.
    mEngine->AcquisitionPB_Action();
    QVERIFY(mEngine->IsRunning());
    QCOMPARE(mService.mOpenCount, opened + 2);
    QCOMPARE(mEngine->mData.UBound(), 0);
    for (int i = 0; i < 20 && mEngine->mData.UBound() < 1; ++i)
        tick(20.0);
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
