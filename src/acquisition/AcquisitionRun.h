#pragma once

#include "ADINDataClass.h"
#include "AcquisitionCycle.h"
#include "AcquisitionSettings.h"
#include "AcquisitionState.h"
#include "AcquisitionTarget.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AcquisitionEngine;
class MicroClock;

// A run as a window (or the recorder) keeps it, on its own thread. The engine that polls the
// board lives with the link, on the link's thread; this hands it the settings at a start and
// keeps copies of what it tells: the samples, the count, the live line, the line's health. They
// meet only through queued signals and calls carrying values, so nothing done here (a paint, a
// dialog, a file saved) can hold a byte back.
//
// Starting and stopping wait for the engine (a few milliseconds: the link's thread never waits
// for this one), and what it told on the way is taken in before they return, so that the state
// here is the run's when they do.
class AcquisitionRun : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 cNoAutoStop = AcquisitionSettings::cNoAutoStop;
    static constexpr int cDefaultBackUpPeriodMs = 10;

    // clock must be the one the link stamps answers with (Platform::microClock() in the program).
    explicit AcquisitionRun(MicroClock &clock, QObject *parent = nullptr);
    // Stops a run still going; the engine goes with its thread's events.
    ~AcquisitionRun() override;

    // The start button: starts a run when idle (asking for a port first when none is chosen),
    // stops it otherwise.
    void AcquisitionPB_Action();
    void AcquisitionStop();
    // What the engine's own timer and request do, asked for now.
    void Timer1_Action();
    void GetControllerValue();
    void SensitiveSD_ValueChanged(int value);

    // Makes samples read from a file the last run, as if it had just stopped: statistics and
    // views follow. Refused (false) during a run. Times are µs since the run's start.
    bool ShowSavedRun(ADINDataArray data, const QString &targetName, qint32 maxValue);
    bool IsShowingSavedRun() const { return mShowingSavedRun; }

    bool IsRunning() const { return mState.mRunning; }
    bool IsAway() const { return mState.mAway; }
    bool IsSilent() const { return mState.mSilent; }
    QString AcquisitionPBCaption() const;
    int TargetCount() const;
    AcquisitionTarget Target(int index) const;
    // What the live line says while the board does not answer.
    QString NoAnswerLine() const;
    // The last the engine told: the line's health and what the link found.
    const AcquisitionState &State() const { return mState; }

    // Settings, written by the controls and handed to the engine at a start.
    quint32 mTotal = cNoAutoStop;
    double mInterval = 500.0 * 1000.0;   // µs
    QByteArray mCmd;
    bool mControllerData = true;
    qint32 mAddress = 0;
    qint32 mMaxValue = 255;
    QString mTargetText;
    QList<AcquisitionTarget> mTargets;
    // False: no sample is kept in mData; each cycle is told by cycleTaken.
    bool mKeepSamples = true;
    bool mRideThroughPortLoss = false;
    double mReconnectTimeoutSeconds = -1.0;
    // Runs on the link's thread (see AcquisitionPlan::mPortLookUp).
    std::function<bool()> mPortLookUp;
    int mSensitive = cDefaultBackUpPeriodMs;
    bool mShowAD = true;

    // Copies of the run, as the engine told them.
    ADINDataArray mData;
    quint32 mCount = 0;
    double mStartTime = 0.0;             // µs
    double mLastAnswerMicros = 0.0;
    double mAcqireSpeed = 0.0;           // ms per sample
    QString mTargetName;
    qint32 mRunMaxValue = 255;
    QString mResultST;
    bool mCmdPBVisible = false;
    quint32 mCmdPBMaximum = 100;
    quint32 mCmdPBValue = 0;

Q_SIGNALS:
    // The same news as the engine's (see AcquisitionEngine), told here once the copies are taken.
    void displayChanged();
    void runStarted();
    void runStopped();
    void sampleTaken(qint64 index);
    void cycleTaken(const AcquisitionCycle &cycle);
    void portAway();
    void portBack(double awayMicros);
    void gaveUpOnPort();
    void sensitiveReset(int value);
    void exchangeLost();
    void outOfStep();
    void startRefused();
    void silenceChanged(bool silent);
    // The line's health and the run's state were told afresh (every cycle, and while the board is
    // silent every quarter second).
    void stateChanged();

private:
    // The engine, made on the link's thread when there is a link; false without one.
    bool ensureEngine();
    // Runs work on the engine's thread and waits, then takes in what it told meanwhile.
    void callEngine(const std::function<void(AcquisitionEngine &)> &work);
    void takeState(const AcquisitionState &state);
    void takeCycle(const AcquisitionCycle &cycle);
    AcquisitionPlan plan() const;
    void dropEngine();

    MicroClock &mClock;
    AcquisitionEngine *mEngine = nullptr;
    // The link the engine was made for.
    QPointer<QObject> mEngineLink;
    AcquisitionState mState;
    bool mShowingSavedRun = false;
    // Samples are taken into mData in this run (one target, kept).
    bool mKeeping = false;
};
