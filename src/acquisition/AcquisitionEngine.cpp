#include "AcquisitionEngine.h"

#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/SerialPort.h"
#include "settings/PreferClass.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcAcquisition, "marnook.acquisition")

namespace {

const QString cStartCaption = QStringLiteral("取得開始");
const QString cStopCaption = QStringLiteral("ストップ");
const QString cConnectionLostText = QStringLiteral("接続が切れました...");

}

AcquisitionEngine::AcquisitionEngine(MicroClock &clock, QObject *parent) : QObject(parent), mClock(clock)
{
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(cTimer1PeriodMs);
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
    gTw->mReadData.clear();
    gTw->mMcpFinish = false;
    gTw->mAllowClose = false;
    connect(gTw, &TransSepaWindow::portLost, this, &AcquisitionEngine::connectionLost, Qt::UniqueConnection);

    mAwaiting = false;
    mStartTime = mClock.nowMicros();
    mNext = mStartTime;
    // Late answers of an exchange the last stop cut short could still arrive; the first request
    // waits until that exchange would have counted as lost, and the link drops them meanwhile.
    if (mStopLeftExchange)
        mNext = std::max(mNext, mLastProgress + cLostExchangeMicros);
    mStopLeftExchange = false;
    Timer1.start();
    Q_EMIT runStarted();
    Q_EMIT displayChanged();
}

void AcquisitionEngine::AcquisitionStop()
{
    if (!mRunning)
        return;
    Timer1.stop();
    mRunning = false;
    mStopLeftExchange = mAwaiting;
    mAwaiting = false;
    if (gTw) {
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

    if (gTw->mMcpFinish) {
        if (mAwaiting && !gTw->mReadData.isEmpty()) {
            takeOver(mClock.nowMicros());
            if (!mRunning)
                return;
        } else {
            // A completion nobody in this run asked for carries no sample.
            qCDebug(lcAcquisition) << "dropped an unrequested answer" << gTw->mReadData.toHex();
            gTw->mReadData.clear();
            gTw->mMcpFinish = false;
        }
    }

    const double now = mClock.nowMicros();
    if (mAwaiting) {
        const ExchangeMark mark = currentMark();
        if (!(mark == mMark)) {
            mMark = mark;
            mLastProgress = now;
            return;
        }
        if (now - mLastProgress < cLostExchangeMicros)
            return;
        qCInfo(lcAcquisition) << "exchange lost after" << (now - mLastProgress) / 1000.0 << "ms without an answer";
        // Answers of an abandoned exchange are dropped here, or they would be taken for the new one's.
        dropPendingInput();
        mAwaiting = false;
        Q_EMIT exchangeLost();
        if (!mRunning)
            return;
    }

    if (now >= mNext)
        GetControllerValue();
}

void AcquisitionEngine::takeOver(double now)
{
    const quint8 value = quint8(gTw->mReadData.back());
    gTw->mReadData.clear();
    gTw->mMcpFinish = false;
    mAwaiting = false;

    mData.Append(ADINDataClass(value, now));
    ++mCount;
    mAcqireSpeed = (now - mStartTime) / (double(mCount) * 1000.0);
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
    const double now = mClock.nowMicros();
    mNext = now + mInterval;
    mAwaiting = true;
    mLastProgress = now;
    if (mControllerData)
        gTw->RbCmdSend(QByteArrayLiteral("STATUS_COMMAND"), mCmd);
    else
        gTw->Cmd_SRAM_READ(mAddress, 1);
    // A send into a port that has gone away may already have ended the run.
    if (gTw)
        mMark = currentMark();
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

AcquisitionEngine::ExchangeMark AcquisitionEngine::currentMark() const
{
    return {gTw->mMcpStep, gTw->mReadData.size(), gTw->mWriteData.size(), gTw->mMcpAddr};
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
