#pragma once

#include "acquisition/AcquisitionCycle.h"
#include "acquisition/AcquisitionTarget.h"
#include "scope/ScopeChannel.h"
#include "results/ExcelWritterExtension.h"
#include "results/ExportFormat.h"
#include "results/ResultStatistics.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The recorder's output file while the run goes: rows are written to FILE.part as cycles come and
// reach the disk at each Flush, so a crash or a power cut loses at most what came since; at the
// normal end the part becomes FILE. A single target's rows are byte for byte the window's export
// of the same samples; several targets give one row per cycle (".csv", or ".xlsx" made from the
// part at the end, whose part is comma-separated text meanwhile, with the seconds as exact as the
// window keeps them). Nothing that was there before is overwritten: a part left by an earlier run
// and an existing FILE are kept under names that say what they are, and the person is told.
class RecorderOutput
{
public:
    // With channels (a profile) the rows have the several targets' layout with converted columns,
    // even for one channel. rowsAsked: the rows the run stops at, 0 when it goes on until stopped.
    // workbookRows: the rows a workbook's sheet holds.
    RecorderOutput(const QString &file, const QList<AcquisitionTarget> &targets, bool timesEach,
                   const QList<ScopeChannel> &channels = {}, qint64 rowsAsked = 0,
                   qint64 workbookRows = ExcelWritterExtension::cWorkbookMaxRows);
    ~RecorderOutput();
    RecorderOutput(const RecorderOutput &) = delete;
    RecorderOutput &operator=(const RecorderOutput &) = delete;

    QString PartName() const { return mFile + QStringLiteral(".part"); }
    // Creates FILE.part with the heading line; the reason when it cannot.
    QString Open();
    // The row of a cycle, kept in memory until the next Flush. startMicros is the run's start;
    // notes go into the "Marker" column, which a profile with limits has.
    void Add(const AcquisitionCycle &cycle, double startMicros, const QString &notes = {});
    bool HasWaiting() const { return !mWaiting.isEmpty(); }
    qsizetype WaitingBytes() const { return mWaiting.size(); }
    // Writes what waits and has the system put it on the disk; the reason when it cannot (a full
    // disk, as a rule), and then the part is cut back to its last whole row.
    QString Flush();
    // Flushes, and makes FILE of the part; statistics go into a workbook. The reason on failure.
    // A workbook's rows beyond what its sheet holds become FinishedName(), comma-separated.
    QString Finish(const QString &sheetName, const QList<ExcelWritterExtension::StatisticsColumn> &statistics);
    // Rows safely in the part.
    qint64 RowsWritten() const { return mRowsWritten; }
    // The file the part becomes.
    QString FinishedName() const;
    // What the person is to be told about the files, each once: a part or a file kept from
    // before, the rows a workbook cannot hold.
    QStringList TakeNotes() { return std::exchange(mNotes, {}); }

private:
    void appendHeading();
    void appendSeconds(double seconds);
    // Renames an existing path to "BASE.<kind>-N<extension>" beside FILE; the reason when it cannot.
    QString keepAside(const QString &path, const QString &kind, const QString &extension, const QString &what);

    QString mFile;
    ExportFormat::Type mType;
    QList<AcquisitionTarget> mTargets;
    bool mTimesEach;
    // The columns of several targets; empty for a single target's list.
    QList<ScopeChannel> mChannels;
    // A "Marker" column last, for the crossings of the channels' limits.
    bool mMarkers = false;
    qint64 mWorkbookRows;
    QFile mPart;
    QByteArray mWaiting;
    qint64 mRowsWaiting = 0;
    qint64 mRowsWritten = 0;
    qint64 mRowsAdded = 0;
    // Size of the part up to its last whole row on the disk.
    qint64 mGoodSize = 0;
    // A workbook's rows went past its sheet: the part becomes a .csv beside FILE.
    bool mBeyondWorkbook = false;
    QStringList mNotes;
};
