#pragma once

#include "acquisition/AcquisitionSettings.h"

#include <QByteArray>
#include <QString>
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
        cExitNumber = 4,       // bad interval or count
        cExitPort = 5,         // port missing, busy or lost
        cExitNoAnswer = 6,     // the board did not answer at all
        cExitOutput = 7,       // output file not writable
        cExitInterrupted = 130, // the program read-out was stopped by a signal
    };

    // Parses arguments (argv without the program name). On failure mError holds a one-line
    // message and mStatus its exit status; --help and --version fill mText and leave mStatus 0.
    static RecorderOptions Parse(const QStringList &arguments);
    static QString HelpText();

    QString mPort;
    bool mDemo = false;
    QString mTarget = QStringLiteral("AD 0");
    int mTargetRow = 0;
    QString mAddressText = QStringLiteral("0x0530");
    bool mAddressGiven = false;
    double mIntervalMicros = 500.0 * 1000.0;
    quint32 mTotal = AcquisitionSettings::cNoAutoStop;
    QString mOutput;
    bool mQuiet = false;
    QString mReadProgram;

    bool mExit = false;        // nothing to record: an error, or --help / --version
    int mStatus = cExitOk;
    QString mError;
    QString mText;             // what --help or --version prints
};
