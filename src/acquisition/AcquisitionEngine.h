#pragma once

#include "ADINDataClass.h"
#include "AcquisitionCycle.h"
#include "AcquisitionSettings.h"
#include "AcquisitionState.h"
#include "AcquisitionTarget.h"
#include "link/ExchangeWatch.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class MicroClock;
class PortReconnect;

// The polling engine of the acquisition window, without the window: it asks the link for one
// value per interval, records the answers and stops on request or at the stop count. The window
// binds its controls to these fields and signals.
//
// Answer-driven: the link tells the engine the moment an exchange completes, with the time its
// answer arrived; the engine takes the answer over at once and, when the next request is due,
// sends it in the same event. Timer1 is a single-shot timer aimed at the next due time.
//
// One exchange at a time: a request that falls due while the previous one is unanswered waits
// for it, so every recorded sample is the answer to its own request. When the link reports the
// exchange lost, the next request goes out; the link drops the lost exchange's late answers and
// brings the board back in step before sending it. When the link cannot do that, the run stops.
//
// Several targets (mTargets) are asked for in turn, one exchange each, as one cycle per
// interval; each answer is kept for the target whose request it answered.
//
// It lives with the link (on the link's thread when the link has one): a window reaches it through
// an AcquisitionRun, which hands it a plan and keeps copies of what stateChanged and cycleTaken
// tell. While a run goes on, the line's health and a board that has not answered for a second
// are told every cWatchPeriodMs, whether answers come or not.
class AcquisitionEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 cNoAutoStop = AcquisitionSettings::cNoAutoStop;
    static constexpr int cDefaultBackUpPeriodMs = 10;
    // A request sent at most this late keeps the rhythm of the due times, so that the timer's
    // lateness does not add up from period to period; a later one starts a new rhythm.
    static constexpr double cCatchUpMicros = 2000.0;
    // A board that completes no exchange for this long is said not to answer.
    static constexpr double cSilenceMicros = 1000.0 * 1000.0;
    static constexpr int cWatchPeriodMs = 250;

    // clock must be the one the link stamps answers with (Platform::microClock() in the program).
    explicit AcquisitionEngine(MicroClock &clock, QObject *parent = nullptr);
    ~AcquisitionEngine() override;

    // The start button: starts a run when idle (asking for a port first when none is chosen),
    // stops it otherwise.
    void AcquisitionPB_Action();
    void AcquisitionStart();
    void AcquisitionStop();
    // Timer1 fired: sends the request when it is due and no answer is awaited.
    void Timer1_Action();
    void GetControllerValue();
    void SensitiveSD_ValueChanged(int value);

    // Makes samples read from a file the last run, as if it had just stopped: statistics and
    // views follow. Refused (false) during a run. Times are µs since the run's start.
    bool ShowSavedRun(ADINDataArray data, const QString &targetName, qint32 maxValue);
    // True while runStopped tells of samples read from a file rather than of a run that ended.
    bool IsShowingSavedRun() const { return mShowingSavedRun; }

    bool IsRunning() const { return mRunning; }
    // The port went away during a run that rides through it; the run waits for PortBack().
    bool IsAway() const { return mAway; }
    // The port is open again: the run goes on, with leftover input dropped and a new exchange.
    void PortBack();
    int TargetCount() const;
    // Target index of a cycle: one of mTargets, or the single target of the scalar settings.
    AcquisitionTarget Target(int index) const;
    // Takes the settings of a plan (between runs).
    void SetPlan(const AcquisitionPlan &plan);
    // The run and the link as they are now.
    AcquisitionState State() const;
    // Rides the run through a port that goes away, when mRideThroughPortLoss is set.
    PortReconnect &Reconnect() { return *mReconnect; }
    // The start button's caption, which is the run state the person sees.
    QString AcquisitionPBCaption() const;

    // Settings, written by the settings panel and read at every request.
    quint32 mTotal = cNoAutoStop;
    double mInterval = 500.0 * 1000.0;   // µs
    QByteArray mCmd;
    bool mControllerData = true;
    qint32 mAddress = 0;
    qint32 mMaxValue = 255;
    // Text of the selected target row; becomes mTargetName at a stop.
    QString mTargetText;
    // Several targets asked for in turn; empty: the single target of mCmd, mControllerData,
    // mAddress and mMaxValue (the window's). With several targets mData stays empty.
    QList<AcquisitionTarget> mTargets;
    // False: no sample is kept in mData, so that a run of any length costs no memory; each cycle
    // is told by cycleTaken.
    bool mKeepSamples = true;
    // True: a port that goes away pauses the run (portAway) instead of stopping it.
    bool mRideThroughPortLoss = false;
    // Value of the backup-read slider, ms.
    int mSensitive = cDefaultBackUpPeriodMs;

    // Run state.
    ADINDataArray mData;
    // Cycles taken (with one target: samples).
    quint32 mCount = 0;
    // The clock reading (µs) of the last answer taken in this run, of any target; the run's start
    // until one comes.
    double mLastAnswerMicros = 0.0;
    double mNext = 0.0;                  // µs
    QString mTargetName;
    // Full scale of the target the samples in mData were taken from (mMaxValue at their start),
    // so that a later change of target does not redraw them on another scale.
    qint32 mRunMaxValue = 255;
    double mStartTime = 0.0;             // µs
    double mAcqireSpeed = 0.0;           // ms per sample
    bool mShowAD = true;

    // What the live controls show.
    QString mResultST;
    bool mCmdPBVisible = false;
    quint32 mCmdPBMaximum = 100;
    quint32 mCmdPBValue = 0;

    QTimer Timer1;

Q_SIGNALS:
    // Caption, panels, live line or progress bar changed.
    void displayChanged();
    void runStarted();
    // The samples are final; statistics are due.
    void runStopped();
    // A sample was recorded and the live view wants it (mShowAD on, no stop in that tick).
    void sampleTaken(qint64 index);
    // A cycle with at least one answer has ended (also the part of one that a stop or a lost
    // port cut short); told before a stop that it causes.
    void cycleTaken(const AcquisitionCycle &cycle);
    // The port went away and the run waits for it (mRideThroughPortLoss).
    void portAway();
    // A stop put the backup-read slider back to its default.
    void sensitiveReset(int value);
    // The link gave the outstanding exchange up as lost; the run goes on with the next request.
    void exchangeLost();
    // The link and the board fell out of step and the link sends nothing more: the run has
    // stopped (keeping its samples) and the port is closed; the person was told to reset the board.
    void outOfStep();
    // The port is back and the run goes on; awayMicros is how long it was away.
    void portBack(double awayMicros);
    // The port stayed away past the timeout; the run is being stopped.
    void gaveUpOnPort();
    // A start did not start the run (no port chosen, or it did not open); the person has heard a beep.
    void startRefused();
    // The board has (not) completed an exchange for cSilenceMicros while the run goes on.
    void silenceChanged(bool silent);
    // Told before displayChanged and with every look of the watch: what a window keeps a copy of.
    void stateChanged(const AcquisitionState &state);

private:
    void ExchangeCompleted(const QByteArray &result, double arrivedMicros);
    void ExchangeLost();
    // The current target has its answer, or none: on to the next target or the end of the cycle.
    void nextTarget();
    // Tells a cycle that has an answer; false when that reached the stop count and stopped (or
    // when the run is ending anyway: stopAtTotal false).
    bool endCycle(bool stopAtTotal = true);
    QString liveLine() const;
    // Sends the next request when it is due, or aims Timer1 at its due time.
    void scheduleNext();
    void connectionLost();
    void BoardOutOfStep();
    // Empties the link's fields a caller of the old polling kind reads an answer from.
    void emptyHandOver();
    // stateChanged with the state now, when anybody listens.
    void tellState();
    // displayChanged, after stateChanged.
    void changed();
    // The watch's look: silence and the line's health, told while the run goes on.
    void watch();

    MicroClock &mClock;
    bool mRunning = false;
    bool mShowingSavedRun = false;
    // A request has gone out and its answer has not been taken over.
    bool mAwaiting = false;
    bool mAway = false;
    // Target whose request is out, or goes out next, within mCycle.
    int mTargetIndex = 0;
    AcquisitionCycle mCycle;
    // No request before this (µs): set when a request could not go out at all.
    double mHoldUntil = 0.0;
    bool mSilent = false;
    // The link's count of bytes from the board at the run's start.
    qint64 mInputAtStart = 0;
    QTimer mWatchTimer;
    PortReconnect *mReconnect = nullptr;
};
