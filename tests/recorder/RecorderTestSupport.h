#pragma once

#include "FileBytes.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// marnook-record run to its end, with what it said.
struct Run
{
    int mStatus = -1;
    QProcess::ExitStatus mExit = QProcess::CrashExit;
    QString mOut;
    QString mErr;
};

// For tests that compare samples with the line byte by byte: a host stalled by a busy machine for
// longer than the board's idle reset would have its exchange forgotten, so the board never forgets.
inline const QStringList cSteadyBoard = {QStringLiteral("--idle-reset"), QStringLiteral("0")};

// environment: the recorder's, when not the test's own.
inline Run record(const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MARNOOK_RECORD_PATH), arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    run.mStatus = process.exitCode();
    run.mExit = process.exitStatus();
    run.mOut = QString::fromUtf8(process.readAllStandardOutput());
    run.mErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}


