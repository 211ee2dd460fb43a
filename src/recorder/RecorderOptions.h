#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/AcquisitionTarget.h"
#include "mqtt/MqttEndpoint.h"
#include "scope/ScopeChannel.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <QtGlobal>

// What marnook-record was asked to do, read from its command line. Each kind of bad input has an
// exit status of its own, so that a script can tell them apart.
struct RecorderOptions
{
    enum ExitStatus {
        cExitOk = 0,
        cExitUsage = 2,        // unknown option, missing value, no port, options that exclude each other
        cExitTarget = 3,       // unknown target
        cExitNumber = 4,       // bad interval, count or flush time
        cExitPort = 5,         // port missing, busy or lost
        cExitNoAnswer = 6,     // the board did not answer at all within mNoAnswerTimeoutSeconds
        cExitOutput = 7,       // output file not writable, or the disk filled up
        cExitSilent = 8,       // the board answered, then fell silent (rows kept; no program file)
        cExitOutOfStep = 9,    // the board's answers could not be trusted; the board must be reset
        cExitInterrupted = 130, // the program read-out was stopped by a signal
    };
    static constexpr int cMaxTargets = 16;

    // Parses arguments (argv without the program name). On failure mError holds a one-line
    // message and mStatus its exit status; --help and --version fill mText and leave mStatus 0.
    static RecorderOptions Parse(const QStringList &arguments);
    static QString HelpText();

    QString mPort;
    bool mDemo = false;
    // In the order given; "AD 0" when none was given. Several are asked for in turn.
    QList<AcquisitionTarget> mTargets;
    double mIntervalMicros = 500.0 * 1000.0;
    quint32 mTotal = AcquisitionSettings::cNoAutoStop;
    QString mOutput;
    bool mQuiet = false;
    // The log's notes (English, for whoever looks into a problem) on the error stream too.
    bool mVerbose = false;
    QString mReadProgram;
    // From --profile: the channels (names, conversions) of mTargets; empty without a profile.
    QList<ScopeChannel> mChannels;
    // Each target's own answer time in a column of its own (several targets).
    bool mTimesEach = false;
    // The output's rows reach the disk at least this often.
    int mFlushMs = 1000;
    // A port that goes away is waited for, and the run goes on when it is back.
    bool mReconnect = false;
    // Seconds without the port after which the run ends; below 0, wait until stopped.
    double mReconnectTimeoutSeconds = -1.0;
    // A board that has answered and then completes no exchange for this long ends the run (rows
    // kept), unless the run rides on (mReconnect). Each lost exchange costs up to about three
    // seconds (the loss, then bringing the board back in step), so a lossy line stays well within.
    double mSilenceTimeoutSeconds = 30.0;
    // A board that has not sent one byte since the start is given up after this long. Long enough
    // for a radio link that takes a few seconds to connect.
    double mNoAnswerTimeoutSeconds = 10.0;
    // From --publish: every cycle goes to this broker too.
    bool mPublishing = false;
    MqttEndpoint mPublish;

    bool mExit = false;        // nothing to record: an error, or --help / --version
    int mStatus = cExitOk;
    QString mError;
    QString mText;             // what --help or --version prints
};
