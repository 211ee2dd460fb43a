#include "AcquisitionEngine.h"

#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "settings/PreferClass.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcAcquisition, "marnook.acquisition")

namespace {

const QString cStartCaption = QStringLiteral("取得開始");
const QString cStopCaption = QStringLiteral("ストップ");
const QString cConnectionLostText = QStringLiteral("接続が切れました...");

}

AcquisitionEngine::AcquisitionEngine(MicroClock &clock, QObject *parent) : QObject(parent), mClock(clock)
{
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &AcquisitionEngine::Timer1_Action);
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
    if (!gPref || !gPref->mPortInfo)
        Module1::Prompts().showPortSettings();
    if (!gTw) {
        Module1::Beep();
        return;
    }
    // A port that went away is closed underneath the link; the start must open it again.
    if (gTw->mMcpOpen && !gTw->MySerial().isOpen())
        gTw->mMcpOpen = false;
    if (!gTw->mMcpOpen)
        gTw->mMcpOpen = gTw->RbPortOpen();
    if (gTw->mMcpOpen)
        AcquisitionStart();
    else
        Module1::Beep();
}

void AcquisitionEngine::AcquisitionStart()
{
    if (!gTw)
        return;
    mRunning = true;
    gTw->SerialBackUpTimer.setInterval(mSensitive);
    mCount = 0;
    mData.Clear();
    mRunMaxValue = mMaxValue;
    mCmdPBVisible = mTotal != cNoAutoStop;
    mCmdPBValue = 0;
    mCmdPBMaximum = mTotal;
    // Input left over from an earlier run's unfinished exchange is no answer to this run.
    dropPendingInput();
    gTw->mAllowClose = false;
    connect(gTw, &TransSepaWindow::portLost, this, &AcquisitionEngine::connectionLost, Qt::UniqueConnection);
    connect(gTw, &TransSepaWindow::exchangeCompleted, this, &AcquisitionEngine::ExchangeCompleted,
            Qt::UniqueConnection);
    connect(gTw, &TransSepaWindow::exchangeLost, this, &AcquisitionEngine::ExchangeLost, Qt::UniqueConnection);

    mAwaiting = false;
    mStartTime = mClock.nowMicros();
    mNext = mStartTime;
    // With the port kept open, late answers of an exchange the last stop cut short can still
    // arrive; the first request waits until that exchange would have counted as lost, and the
    // link drops them meanwhile. A port that the stop closed holds nothing of it.
    if (mStopLeftExchange)
        mNext = std::max(mNext, gTw->mExchangeWatch.LastProgress() + cLostExchangeMicros);
    mStopLeftExchange = false;
    Q_EMIT runStarted();
    Q_EMIT displayChanged();
    scheduleNext();
}

void AcquisitionEngine::AcquisitionStop()
{
    if (!mRunning)
        return;
    Timer1.stop();
    mRunning = false;
    const bool cutShort = mAwaiting;
    mAwaiting = false;
    mStopLeftExchange = false;
    if (gTw) {
        gTw->RbPortClose(false);
        gTw->mAllowClose = true;
        gTw->SerialBackUpTimer.setInterval(cDefaultBackUpPeriodMs);
        // Late answers of the cut exchange can reach only a port that stays open.
        mStopLeftExchange = cutShort && gTw->MySerial().isOpen();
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
    Q_EMIT runStopped();
    Q_EMIT displayChanged();
}

void AcquisitionEngine::Timer1_Action()
{
    if (!mRunning || !gTw)
        return;
    if (gTw->mPortLost && !gTw->mMcpOpen) {
        connectionLost();
        return;
    }
    scheduleNext();
}

void AcquisitionEngine::scheduleNext()
{
    if (!mRunning || mAwaiting || !gTw)
        return;
    const double wait = mNext - mClock.nowMicros();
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
    gTw->mReadData.clear();
    gTw->mMcpFinish = false;
    // A completion nobody in this run asked for carries no sample.
    if (!requested)
        return;
    takeOver(value, arrivedMicros);
    scheduleNext();
}

void AcquisitionEngine::ExchangeLost()
{
    if (!mRunning || !mAwaiting)
        return;
    qCInfo(lcAcquisition) << "exchange lost: no answer for" << cLostExchangeMicros / 1000.0 << "ms";
    // Answers of an abandoned exchange are dropped here, or they would be taken for the new one's.
    dropPendingInput();
    mAwaiting = false;
    Q_EMIT exchangeLost();
    scheduleNext();
}

void AcquisitionEngine::takeOver(quint8 value, double arrivedMicros)
{
    mAwaiting = false;
    mData.Append(ADINDataClass(value, arrivedMicros));
    ++mCount;
    mAcqireSpeed = (arrivedMicros - mStartTime) / (double(mCount) * 1000.0);
    mResultST = QStringLiteral("#") + QString::number(mCount) + QStringLiteral("=> ") + QString::number(value)
        + QStringLiteral(" / ") + QString::number(std::llround(mAcqireSpeed)) + QStringLiteral("ms");
    mCmdPBValue = mCount;

    if (mTotal <= mCount) {
        AcquisitionStop();
        return;
    }
    Q_EMIT displayChanged();
    if (mShowAD)
        Q_EMIT sampleTaken(mData.UBound());
}

void AcquisitionEngine::GetControllerValue()
{
    if (!gTw)
        return;
    // The settings may have been cancelled during the run, leaving no port chosen. The request
    // asks once; a cancel ends the run as the stop button would, instead of asking again at
    // every request.
    if (!gPref || !gPref->mPortInfo) {
        Module1::Prompts().showPortSettings();
        if (!gPref || !gPref->mPortInfo) {
            AcquisitionStop();
            return;
        }
    }
    const double now = mClock.nowMicros();
    const double late = now - mNext;
    mNext = (late >= 0.0 && late <= cCatchUpMicros ? mNext : now) + mInterval;
    mAwaiting = true;
    if (mControllerData)
        gTw->RbCmdSend(QByteArrayLiteral("STATUS_COMMAND"), mCmd);
    else
        gTw->Cmd_SRAM_READ(mAddress, 1);
    // A send into a port that has gone away may already have ended the run.
    if (!mRunning || !gTw)
        return;
    if (!gTw->mExchangeWatch.IsWatching() && !gTw->mMcpFinish) {
        // Nothing went out (the port did not open, or the link refused the request): try again
        // after the lost-exchange time rather than at once.
        mAwaiting = false;
        mNext = std::max(mNext, now + cLostExchangeMicros);
        scheduleNext();
    }
}

void AcquisitionEngine::SensitiveSD_ValueChanged(int value)
{
    mSensitive = value;
    if (gTw)
        gTw->SerialBackUpTimer.setInterval(value);
}

void AcquisitionEngine::dropPendingInput()
{
    if (!gTw)
        return;
    SerialPort &port = gTw->MySerial();
    if (port.isOpen()) {
        port.poll();
        const QByteArray dropped = port.readAll();
        if (!dropped.isEmpty())
            qCInfo(lcAcquisition) << "dropped stale input" << dropped.toHex(' ');
    }
    gTw->mReadData.clear();
    gTw->mMcpFinish = false;
}

void AcquisitionEngine::connectionLost()
{
    if (!mRunning)
        return;
    AcquisitionStop();
    // The port is gone: nothing of the cut exchange can still arrive on it.
    mStopLeftExchange = false;
    mResultST = cConnectionLostText;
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
    Q_EMIT runStopped();
    Q_EMIT displayChanged();
    return true;
}
