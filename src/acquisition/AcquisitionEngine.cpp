#include "AcquisitionEngine.h"

#include "PortReconnect.h"

#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "settings/PreferClass.h"

#include <QLoggingCategory>
#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcAcquisition, "marnook.acquisition")

namespace {

const QString cStartCaption = QStringLiteral("取得開始");
const QString cStopCaption = QStringLiteral("ストップ");
const QString cConnectionLostText = QStringLiteral("接続が切れました...");
const QString cOutOfStepText = QStringLiteral("通信が乱れたため止めました（コントローラーをリセットして下さい）");

}

AcquisitionEngine::AcquisitionEngine(MicroClock &clock, QObject *parent)
    : QObject(parent), Timer1(this), mClock(clock), mWatchTimer(this)
{
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &AcquisitionEngine::Timer1_Action);
    mWatchTimer.setInterval(cWatchPeriodMs);
    connect(&mWatchTimer, &QTimer::timeout, this, &AcquisitionEngine::watch);
    mReconnect = new PortReconnect(*this, this);
    connect(mReconnect, &PortReconnect::back, this, &AcquisitionEngine::portBack);
    connect(mReconnect, &PortReconnect::gaveUp, this, &AcquisitionEngine::gaveUpOnPort);
}

AcquisitionEngine::~AcquisitionEngine()
{
    Timer1.stop();
    mWatchTimer.stop();
}

void AcquisitionEngine::SetPlan(const AcquisitionPlan &plan)
{
    mTotal = plan.mTotal;
    mInterval = plan.mInterval;
    mCmd = plan.mTarget.mCmd;
    mControllerData = plan.mTarget.mControllerData;
    mAddress = plan.mTarget.mAddress;
    mMaxValue = plan.mTarget.mMaxValue;
    mTargetText = plan.mTarget.mName;
    mTargets = plan.mTargets;
    mRideThroughPortLoss = plan.mRideThroughPortLoss;
    mReconnect->SetTimeoutSeconds(plan.mReconnectTimeoutSeconds);
    mReconnect->SetLookUp(plan.mPortLookUp);
    if (plan.mSensitive != mSensitive)
        SensitiveSD_ValueChanged(plan.mSensitive);
}

AcquisitionState AcquisitionEngine::State() const
{
    AcquisitionState state;
    state.mRunning = mRunning;
    state.mAway = mAway;
    state.mSilent = mSilent;
    state.mCount = mCount;
    state.mStartTime = mStartTime;
    state.mLastAnswerMicros = mLastAnswerMicros;
    state.mAcqireSpeed = mAcqireSpeed;
    state.mResultST = mResultST;
    state.mCmdPBVisible = mCmdPBVisible;
    state.mCmdPBMaximum = mCmdPBMaximum;
    state.mCmdPBValue = mCmdPBValue;
    state.mTargetName = mTargetName;
    state.mRunMaxValue = mRunMaxValue;
    if (gTw) {
        state.mHealth = gTw->Health();
        state.mPortLost = gTw->mPortLost && !gTw->mMcpOpen;
        state.mLatencyNote = gTw->MySerial().latencyNote();
        state.mOpenFailure = gTw->MySerial().openFailure();
        state.mBoardAnswered = gTw->InputBytes() > mInputAtStart;
    }
    state.mAwayCount = mReconnect->AwayCount();
    state.mAwayMicros = mReconnect->AwayMicros();
    return state;
}

void AcquisitionEngine::tellState()
{
    // Taking the state costs strings and the line's figures; an engine nobody copies skips it.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&AcquisitionEngine::stateChanged);
    if (isSignalConnected(signal))
        Q_EMIT stateChanged(State());
}

void AcquisitionEngine::changed()
{
    tellState();
    Q_EMIT displayChanged();
}

void AcquisitionEngine::watch()
{
    if (!mRunning) {
        mWatchTimer.stop();
        return;
    }
    // The time the port is away is no silence of the board's.
    const bool silent = !mAway && mClock.nowMicros() - mLastAnswerMicros >= cSilenceMicros;
    const bool told = silent != mSilent;
    mSilent = silent;
    tellState();
    if (told)
        Q_EMIT silenceChanged(silent);
}

QString AcquisitionEngine::AcquisitionPBCaption() const
{
    return mRunning ? cStopCaption : cStartCaption;
}

void AcquisitionEngine::AcquisitionPB_Action()
{
    if (mRunning) {
        AcquisitionStop();
        return;
    }
    if (!gTw) {
        Module1::Beep();
        Q_EMIT startRefused();
        return;
    }
    if (!gTw->Prefs() || !gTw->Prefs()->mPortInfo)
        Module1::Prompts().showPortSettings();
    // A port that went away is closed underneath the link; the start must open it again.
    if (gTw->mMcpOpen && !gTw->MySerial().isOpen())
        gTw->mMcpOpen = false;
    if (!gTw->mMcpOpen)
        gTw->mMcpOpen = gTw->RbPortOpen();
    if (gTw->mMcpOpen) {
        AcquisitionStart();
        return;
    }
    Module1::Beep();
    tellState();
    Q_EMIT startRefused();
}

void AcquisitionEngine::AcquisitionStart()
{
    if (!gTw)
        return;
    mRunning = true;
    gTw->SerialBackUpTimer.setInterval(mSensitive);
    mCount = 0;
    mData.Clear();
    // The live line is this run's from its start: nothing yet.
    mResultST.clear();
    mRunMaxValue = mMaxValue;
    mCmdPBVisible = mTotal != cNoAutoStop;
    mCmdPBValue = 0;
    mCmdPBMaximum = mTotal;
    // The line's health is this run's.
    gTw->ResetHealth();
    emptyHandOver();
    gTw->mAllowClose = false;
    connect(gTw, &TransSepaWindow::portLost, this, &AcquisitionEngine::connectionLost, Qt::UniqueConnection);
    connect(gTw, &TransSepaWindow::exchangeCompleted, this, &AcquisitionEngine::ExchangeCompleted,
            Qt::UniqueConnection);
    connect(gTw, &TransSepaWindow::exchangeLost, this, &AcquisitionEngine::ExchangeLost, Qt::UniqueConnection);
    connect(gTw, &TransSepaWindow::boardOutOfStep, this, &AcquisitionEngine::BoardOutOfStep, Qt::UniqueConnection);

    mAwaiting = false;
    mAway = false;
    mTargetIndex = 0;
    mHoldUntil = 0.0;
    mStartTime = mClock.nowMicros();
    mLastAnswerMicros = mStartTime;
    mNext = mStartTime;
    mSilent = false;
    mInputAtStart = gTw->InputBytes();
    mWatchTimer.start();
    tellState();
    Q_EMIT runStarted();
    Q_EMIT displayChanged();
    scheduleNext();
}

void AcquisitionEngine::AcquisitionStop()
{
    if (!mRunning)
        return;
    Timer1.stop();
    mWatchTimer.stop();
    // Answers a stop cuts off from the rest of their cycle are kept.
    if (std::exchange(mTargetIndex, 0) > 0)
        endCycle(false);
    mRunning = false;
    mAway = false;
    mAwaiting = false;
    // What the last live line said of a silent board stays with the stopped run.
    mSilent = false;
    if (gTw) {
        // A cut exchange's late answers and what the board holds of it are the link's: it deals
        // with them before its next command.
        gTw->RbPortClose(false);
        gTw->mAllowClose = true;
        gTw->SerialBackUpTimer.setInterval(cDefaultBackUpPeriodMs);
    }
    mCmdPBVisible = false;
    mCmdPBValue = 0;
    if (mSensitive != cDefaultBackUpPeriodMs) {
        mSensitive = cDefaultBackUpPeriodMs;
        Q_EMIT sensitiveReset(mSensitive);
    }
    mTargetName = mTargetText;
    const qsizetype open = mTargetName.indexOf(u'(');
    if (open >= 0)
        mTargetName[open] = u' ';
    const qsizetype close = mTargetName.indexOf(u')');
    if (close >= 0)
        mTargetName[close] = u' ';
    tellState();
    Q_EMIT runStopped();
    Q_EMIT displayChanged();
}

void AcquisitionEngine::Timer1_Action()
{
    if (!mRunning || mAway || !gTw)
        return;
    if (gTw->mPortLost && !gTw->mMcpOpen) {
        connectionLost();
        return;
    }
    scheduleNext();
}

void AcquisitionEngine::scheduleNext()
{
    if (!mRunning || mAwaiting || mAway || !gTw)
        return;
    // A cycle starts at its due time; the rest of its targets follow as soon as each is answered.
    const double due = mTargetIndex == 0 ? std::max(mNext, mHoldUntil) : mHoldUntil;
    const double wait = due - mClock.nowMicros();
    if (wait <= 0.0) {
        GetControllerValue();
        return;
    }
    // Never early: a period shorter than asked for is worse than one a fraction of a ms longer.
    Timer1.start(int(std::min(std::ceil(wait / 1000.0), double(std::numeric_limits<int>::max()))));
}

void AcquisitionEngine::ExchangeCompleted(const QByteArray &result, double arrivedMicros)
{
    if (!mRunning || !gTw)
        return;
    // result may be the link's own field, which the take-over empties: the value is read first.
    const bool requested = mAwaiting && !result.isEmpty();
    const quint8 value = result.isEmpty() ? 0 : quint8(result.back());
    if (!requested)
        qCDebug(lcAcquisition) << "dropped an unrequested answer" << result.toHex();
    // The take-over empties the hand-over fields, as a caller polling them expects.
    emptyHandOver();
    // A completion nobody in this run asked for carries no sample.
    if (!requested)
        return;
    mAwaiting = false;
    mLastAnswerMicros = arrivedMicros;
    if (std::exchange(mSilent, false))
        Q_EMIT silenceChanged(false);
    AcquisitionReading &reading = mCycle.mReadings[mTargetIndex];
    reading = {true, value, arrivedMicros};
    nextTarget();
}

void AcquisitionEngine::ExchangeLost()
{
    if (!mRunning || !mAwaiting)
        return;
    qCInfo(lcAcquisition) << "exchange lost: no answer for" << gTw->LostMicros() / 1000.0 << "ms";
    mAwaiting = false;
    emptyHandOver();
    tellState();
    Q_EMIT exchangeLost();
    if (mRunning)
        nextTarget();
}

void AcquisitionEngine::nextTarget()
{
    if (++mTargetIndex < TargetCount()) {
        scheduleNext();
        return;
    }
    mTargetIndex = 0;
    if (endCycle())
        scheduleNext();
}

bool AcquisitionEngine::endCycle(bool stopAtTotal)
{
    const auto answered = std::find_if(mCycle.mReadings.cbegin(), mCycle.mReadings.cend(),
                                       [](const AcquisitionReading &r) { return r.mTaken; });
    // A cycle in which nothing answered is no sample.
    if (answered == mCycle.mReadings.cend())
        return true;
    mCycle.mTime = answered->mTime;
    mCycle.mNumber = ++mCount;
    if (mKeepSamples && TargetCount() == 1)
        mData.Append(ADINDataClass(answered->mValue, answered->mTime));
    mAcqireSpeed = (mCycle.mTime - mStartTime) / (double(mCount) * 1000.0);
    mResultST = liveLine();
    mCmdPBValue = mCount;
    tellState();
    Q_EMIT cycleTaken(mCycle);

    if (!stopAtTotal)
        return false;
    if (mTotal <= mCount) {
        AcquisitionStop();
        return false;
    }
    Q_EMIT displayChanged();
    if (mShowAD && mKeepSamples && TargetCount() == 1)
        Q_EMIT sampleTaken(mData.UBound());
    return mRunning;
}

QString AcquisitionEngine::liveLine() const
{
    QString values;
    if (mCycle.mReadings.size() == 1) {
        values = QString::number(mCycle.mReadings.first().mValue);
    } else {
        for (qsizetype i = 0; i < mCycle.mReadings.size(); ++i) {
            const AcquisitionReading &r = mCycle.mReadings.at(i);
            if (i > 0)
                values += u' ';
            values += Target(int(i)).mName + u'=' + (r.mTaken ? QString::number(r.mValue) : QStringLiteral("--"));
        }
    }
    return QStringLiteral("#") + QString::number(mCount) + QStringLiteral("=> ") + values + QStringLiteral(" / ")
        + QString::number(std::llround(mAcqireSpeed)) + QStringLiteral("ms");
}

int AcquisitionEngine::TargetCount() const
{
    return mTargets.isEmpty() ? 1 : int(mTargets.size());
}

AcquisitionTarget AcquisitionEngine::Target(int index) const
{
    if (!mTargets.isEmpty())
        return mTargets.value(index);
    return {mTargetText, mControllerData, mCmd, mAddress, mMaxValue};
}

void AcquisitionEngine::PortBack()
{
    if (!mRunning || !mAway || !gTw)
        return;
    mAway = false;
    emptyHandOver();
    gTw->mAllowClose = false;
    mAwaiting = false;
    mTargetIndex = 0;
    mHoldUntil = 0.0;
    mNext = mClock.nowMicros();
    changed();
    scheduleNext();
}

void AcquisitionEngine::GetControllerValue()
{
    if (!gTw)
        return;
    // The settings may have been cancelled during the run, leaving no port chosen. The request
    // asks once; a cancel ends the run as the stop button would, instead of asking again at
    // every request.
    if (!gTw->Prefs() || !gTw->Prefs()->mPortInfo) {
        Module1::Prompts().showPortSettings();
        if (!gTw->Prefs() || !gTw->Prefs()->mPortInfo) {
            AcquisitionStop();
            return;
        }
    }
    const double now = mClock.nowMicros();
    if (mTargetIndex == 0) {
        const double late = now - mNext;
        mNext = (late >= 0.0 && late <= cCatchUpMicros ? mNext : now) + mInterval;
        mCycle = {0, 0.0, QList<AcquisitionReading>(TargetCount())};
    }
    const AcquisitionTarget target = Target(mTargetIndex);
    mAwaiting = true;
    if (target.mControllerData)
        gTw->RbCmdSend(QByteArrayLiteral("STATUS_COMMAND"), target.mCmd);
    else
        gTw->Cmd_SRAM_READ(target.mAddress, 1);
    // A send into a port that has gone away may already have ended the run.
    if (!mRunning || mAway || !gTw)
        return;
    if (!gTw->ExchangePending() && !gTw->mMcpFinish) {
        // Nothing went out (the port did not open, or the link refused the request): no answer
        // for this target, and nothing more before the lost-exchange time.
        mAwaiting = false;
        mHoldUntil = now + gTw->LostMicros();
        nextTarget();
    }
}

void AcquisitionEngine::SensitiveSD_ValueChanged(int value)
{
    mSensitive = value;
    if (gTw)
        gTw->SerialBackUpTimer.setInterval(value);
}

void AcquisitionEngine::connectionLost()
{
    if (!mRunning || mAway)
        return;
    if (mRideThroughPortLoss) {
        Timer1.stop();
        mAwaiting = false;
        // Answers taken before the port went are kept.
        if (std::exchange(mTargetIndex, 0) > 0 && !endCycle())
            return;
        mAway = true;
        mResultST = cConnectionLostText;
        tellState();
        Q_EMIT portAway();
        Q_EMIT displayChanged();
        return;
    }
    AcquisitionStop();
    mResultST = cConnectionLostText;
    changed();
}

void AcquisitionEngine::BoardOutOfStep()
{
    if (!mRunning)
        return;
    qCWarning(lcAcquisition) << "run stopped: the link and the board are out of step";
    AcquisitionStop();
    // Opened afresh, after the board has been reset, the link sends again.
    if (gTw)
        gTw->RbPortClose(true);
    mResultST = cOutOfStepText;
    tellState();
    Q_EMIT outOfStep();
    Q_EMIT displayChanged();
}

bool AcquisitionEngine::ShowSavedRun(ADINDataArray data, const QString &targetName, qint32 maxValue)
{
    if (mRunning)
        return false;
    mData = std::move(data);
    const qint64 n = mData.UBound();
    mCount = quint32(std::min<qint64>(n, cNoAutoStop - 1));
    mStartTime = 0.0;
    mAcqireSpeed = n > 0 ? mData[n].mTime / (double(n) * 1000.0) : 0.0;
    mTargetName = targetName;
    mRunMaxValue = maxValue;
    mShowingSavedRun = true;
    Q_EMIT runStopped();
    mShowingSavedRun = false;
    Q_EMIT displayChanged();
    return true;
}

void AcquisitionEngine::emptyHandOver()
{
    gTw->mReadData.clear();
    gTw->mMcpFinish = false;
}
