#pragma once

#include <QFile>
#include <QProcess>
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

inline Run record(const QStringList &arguments)
{
    QProcess process;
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

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

