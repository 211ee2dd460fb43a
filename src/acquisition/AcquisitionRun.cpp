#include "AcquisitionRun.h"

#include "AcquisitionEngine.h"
#include "link/LinkThread.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcRun, "marnook.run")

namespace {

const QString cStartCaption = QStringLiteral("取得開始");
const QString cStopCaption = QStringLiteral("ストップ");

}

AcquisitionRun::AcquisitionRun(MicroClock &clock, QObject *parent) : QObject(parent), mClock(clock)
{
}

AcquisitionRun::~AcquisitionRun()
{
    dropEngine();
}

void AcquisitionRun::dropEngine()
{
    AcquisitionEngine *engine = std::exchange(mEngine, nullptr);
    if (!engine)
        return;
    disconnect(engine, nullptr, this, nullptr);
    // The link may be gone already, with its thread: then nothing else touches the engine.
    LinkThread::Call(engine, [engine] {
        engine->AcquisitionStop();
        delete engine;
    });
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool AcquisitionRun::ensureEngine()
{
    if (!gTw)
        return false;
    if (mEngine && mEngineLink == gTw)
        return true;
    dropEngine();
    TransSepaWindow *link = gTw;
    LinkThread::Call(link, [this] {
        mEngine = new AcquisitionEngine(mClock);
        // The samples are kept here; the engine keeps none of its own.
        mEngine->mKeepSamples = false;
        mEngine->mShowAD = false;
    });
    mEngineLink = link;
    // Queued however the threads fall, so that what the engine tells is taken in the same order
    // and at the same points, with the link on a thread of its own or not.
    const auto queued = Qt::QueuedConnection;
    connect(mEngine, &AcquisitionEngine::stateChanged, this, &AcquisitionRun::takeState, queued);
    connect(mEngine, &AcquisitionEngine::cycleTaken, this, &AcquisitionRun::takeCycle, queued);
    connect(mEngine, &AcquisitionEngine::displayChanged, this, &AcquisitionRun::displayChanged, queued);
    connect(mEngine, &AcquisitionEngine::runStarted, this, [this] {
        mShowingSavedRun = false;
        Q_EMIT runStarted();
    }, queued);
    connect(mEngine, &AcquisitionEngine::runStopped, this, &AcquisitionRun::runStopped, queued);
    connect(mEngine, &AcquisitionEngine::portAway, this, &AcquisitionRun::portAway, queued);
    connect(mEngine, &AcquisitionEngine::portBack, this, &AcquisitionRun::portBack, queued);
    connect(mEngine, &AcquisitionEngine::gaveUpOnPort, this, &AcquisitionRun::gaveUpOnPort, queued);
    connect(mEngine, &AcquisitionEngine::exchangeLost, this, &AcquisitionRun::exchangeLost, queued);
    connect(mEngine, &AcquisitionEngine::outOfStep, this, &AcquisitionRun::outOfStep, queued);
    connect(mEngine, &AcquisitionEngine::startRefused, this, &AcquisitionRun::startRefused, queued);
    connect(mEngine, &AcquisitionEngine::silenceChanged, this, &AcquisitionRun::silenceChanged, queued);
    connect(mEngine, &AcquisitionEngine::sensitiveReset, this, [this](int value) {
        mSensitive = value;
        Q_EMIT sensitiveReset(value);
    }, queued);
    return true;
}

void AcquisitionRun::callEngine(const std::function<void(AcquisitionEngine &)> &work)
{
    AcquisitionEngine *engine = mEngine;
    // The person's choice of port goes with the call, to the link the engine works with.
    if (gTw && mEngineLink == gTw)
        LinkThread::CallLink(gTw, [engine, &work](TransSepaWindow &) { work(*engine); });
    else
        LinkThread::Call(engine, [engine, &work] { work(*engine); });
    // What the engine told while it worked is taken in now, in its order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

AcquisitionPlan AcquisitionRun::plan() const
{
    AcquisitionPlan plan;
    plan.mTotal = mTotal;
    plan.mInterval = mInterval;
    plan.mTarget = {mTargetText, mControllerData, mCmd, mAddress, mMaxValue};
    plan.mTargets = mTargets;
    plan.mRideThroughPortLoss = mRideThroughPortLoss;
    plan.mReconnectTimeoutSeconds = mReconnectTimeoutSeconds;
    plan.mPortLookUp = mPortLookUp;
    plan.mSensitive = mSensitive;
    return plan;
}

QString AcquisitionRun::AcquisitionPBCaption() const
{
    return IsRunning() ? cStopCaption : cStartCaption;
}

void AcquisitionRun::AcquisitionPB_Action()
{
    if (IsRunning()) {
        AcquisitionStop();
        return;
    }
    // The settings dialog is the window's: asked here, before the link is handed the choice.
    if (!gPref || !gPref->mPortInfo)
        Module1::Prompts().showPortSettings();
    if (!ensureEngine()) {
        Module1::Beep();
        Q_EMIT startRefused();
        return;
    }
    mKeeping = mKeepSamples && mTargets.size() <= 1;
    const AcquisitionPlan next = plan();
    // The copies of the last run go at the start, as the engine's own would.
    callEngine([&next](AcquisitionEngine &engine) {
        engine.SetPlan(next);
        engine.AcquisitionPB_Action();
    });
}

void AcquisitionRun::AcquisitionStop()
{
    if (!mEngine || !IsRunning())
        return;
    callEngine([](AcquisitionEngine &engine) { engine.AcquisitionStop(); });
}

void AcquisitionRun::Timer1_Action()
{
    if (mEngine)
        callEngine([](AcquisitionEngine &engine) { engine.Timer1_Action(); });
}

void AcquisitionRun::GetControllerValue()
{
    if (mEngine)
        callEngine([](AcquisitionEngine &engine) { engine.GetControllerValue(); });
}

void AcquisitionRun::SensitiveSD_ValueChanged(int value)
{
    mSensitive = value;
    if (AcquisitionEngine *engine = mEngine)
        LinkThread::Post(engine, [engine, value] { engine->SensitiveSD_ValueChanged(value); });
}

void AcquisitionRun::takeState(const AcquisitionState &state)
{
    const bool starting = state.mRunning && !mState.mRunning;
    mState = state;
    if (starting) {
        // A new run: the last one's samples go.
        mData.Clear();
        mShowingSavedRun = false;
    }
    mCount = state.mCount;
    mStartTime = state.mStartTime;
    mLastAnswerMicros = state.mLastAnswerMicros;
    mAcqireSpeed = state.mAcqireSpeed;
    mResultST = state.mResultST;
    mCmdPBVisible = state.mCmdPBVisible;
    mCmdPBMaximum = state.mCmdPBMaximum;
    mCmdPBValue = state.mCmdPBValue;
    mTargetName = state.mTargetName;
    mRunMaxValue = state.mRunMaxValue;
    Q_EMIT stateChanged();
}

void AcquisitionRun::takeCycle(const AcquisitionCycle &cycle)
{
    if (mKeeping) {
        const auto answered = std::find_if(cycle.mReadings.cbegin(), cycle.mReadings.cend(),
                                           [](const AcquisitionReading &r) { return r.mTaken; });
        if (answered != cycle.mReadings.cend())
            mData.Append(ADINDataClass(answered->mValue, answered->mTime));
    }
    Q_EMIT cycleTaken(cycle);
    // The sample that reaches the stop count is not shown live: the stop's statistics follow.
    if (mShowAD && mKeeping && IsRunning() && mCount < mTotal)
        Q_EMIT sampleTaken(mData.UBound());
}

QString AcquisitionRun::NoAnswerLine() const
{
    if (mCount == 0)
        return QStringLiteral("コントローラーが応答しません...");
    return QStringLiteral("#%1=> 応答がありません...").arg(mCount);
}

int AcquisitionRun::TargetCount() const
{
    return mTargets.isEmpty() ? 1 : int(mTargets.size());
}

AcquisitionTarget AcquisitionRun::Target(int index) const
{
    if (!mTargets.isEmpty())
        return mTargets.value(index);
    return {mTargetText, mControllerData, mCmd, mAddress, mMaxValue};
}

bool AcquisitionRun::ShowSavedRun(ADINDataArray data, const QString &targetName, qint32 maxValue)
{
    if (IsRunning())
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
