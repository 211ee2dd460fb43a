#pragma once

#include "AcquisitionTarget.h"
#include "link/LineHealth.h"
#include "platform/SerialOpenFailure.h"

#include <QList>
#include <QString>

#include <functional>
#include <limits>

// What a run is to do, handed to the engine on the link's thread at its start.
struct AcquisitionPlan
{
    quint32 mTotal = std::numeric_limits<quint32>::max();
    double mInterval = 500.0 * 1000.0;
    // The single target, or several asked for in turn (then the single one is the first's name).
    AcquisitionTarget mTarget;
    QList<AcquisitionTarget> mTargets;
    bool mRideThroughPortLoss = false;
    // Seconds without the port after which a run that rides through stops; below 0, never.
    double mReconnectTimeoutSeconds = -1.0;
    // Looks for the port while it is away; empty: by the chosen port's name. Runs on the link's
    // thread: it may read and set the link's preferences, nothing of the caller's.
    std::function<bool()> mPortLookUp;
    int mSensitive = 10;
};

// What the engine tells of a run, as a value for another thread: its own state and the link's
// as the run found it.
struct AcquisitionState
{
    bool mRunning = false;
    bool mAway = false;
    // No exchange has completed for a second or more while the port is there.
    bool mSilent = false;
    quint32 mCount = 0;
    double mStartTime = 0.0;
    double mLastAnswerMicros = 0.0;
    double mAcqireSpeed = 0.0;
    QString mResultST;
    bool mCmdPBVisible = false;
    quint32 mCmdPBMaximum = 100;
    quint32 mCmdPBValue = 0;
    QString mTargetName;
    qint32 mRunMaxValue = 255;

    LineHealth mHealth;
    // The port went away and was not opened again.
    bool mPortLost = false;
    // What the person is to be told of a USB adapter that holds answers back; empty when nothing.
    QString mLatencyNote;
    // Why the last opening of the port failed.
    SerialOpenFailure::Kind mOpenFailure = SerialOpenFailure::cNone;
    // The board has sent at least one byte since the run started.
    bool mBoardAnswered = false;
    // How often and how long in all (µs) the port was away in this run.
    int mAwayCount = 0;
    double mAwayMicros = 0.0;
};
