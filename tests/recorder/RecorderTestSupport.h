#pragma once

#include "FileBytes.h"

#include <QByteArray>
#include <QFile>
#include <QList>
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

// A comma-separated file: the heading fields, then the rows' fields.
struct Table
{
    QList<QByteArray> mHeading;
    QList<QList<QByteArray>> mRows;
    // Every line ended with CR LF.
    bool mWhole = true;
};

inline Table parseTable(const QByteArray &text)
{
    Table table;
    QList<QByteArray> lines = text.split('\n');
    table.mWhole = text.isEmpty() || text.endsWith("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        table.mWhole = table.mWhole && line.endsWith('\r');
        line.chop(line.endsWith('\r') ? 1 : 0);
        (i == 0 ? table.mHeading : table.mRows.emplace_back()) = line.split(',');
    }
    return table;
}
