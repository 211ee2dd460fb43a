#pragma once

#include "acquisition/AcquisitionCycle.h"
#include "acquisition/AcquisitionTarget.h"
#include "acquisition/ScopeChannel.h"
#include "results/ExportFormat.h"
#include "results/ResultStatistics.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

// The recorder's output file while the run goes: rows are written to FILE.part as cycles come and
// reach the disk at each Flush, so a crash or a power cut loses at most what came since; at the
// normal end the part becomes FILE. A single target's rows are byte for byte the window's export
// of the same samples; several targets give one row per cycle (".csv", or ".xlsx" made from the
// part at the end, whose part is comma-separated text meanwhile).
class RecorderOutput
{
public:
    // With channels (a profile) the rows have the several targets' layout with converted columns,
    // even for one channel.
    RecorderOutput(const QString &file, const QList<AcquisitionTarget> &targets, bool timesEach,
                   const QList<ScopeChannel> &channels = {});
    ~RecorderOutput();
    RecorderOutput(const RecorderOutput &) = delete;
    RecorderOutput &operator=(const RecorderOutput &) = delete;

    QString PartName() const { return mFile + QStringLiteral(".part"); }
    // Creates FILE.part with the heading line; the reason when it cannot.
    QString Open();
    // The row of a cycle, kept in memory until the next Flush. startMicros is the run's start.
    void Add(const AcquisitionCycle &cycle, double startMicros);
    bool HasWaiting() const { return !mWaiting.isEmpty(); }
    qsizetype WaitingBytes() const { return mWaiting.size(); }
    // Writes what waits and has the system put it on the disk; the reason when it cannot (a full
    // disk, as a rule), and then the part is cut back to its last whole row.
    QString Flush();
    // Flushes, and makes FILE of the part; statistics go into a workbook. The reason on failure.
    QString Finish(const QString &sheetName, const QList<QPair<QString, ResultStatistics>> &statistics);
    // Rows safely in the part.
    qint64 RowsWritten() const { return mRowsWritten; }

private:
    void appendHeading();

    QString mFile;
    ExportFormat::Type mType;
    QList<AcquisitionTarget> mTargets;
    bool mTimesEach;
    // The columns of several targets; empty for a single target's list.
    QList<ScopeChannel> mChannels;
    QFile mPart;
    QByteArray mWaiting;
    qint64 mRowsWaiting = 0;
    qint64 mRowsWritten = 0;
    // Size of the part up to its last whole row on the disk.
    qint64 mGoodSize = 0;
};
