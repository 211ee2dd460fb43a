#include "RecorderOutput.h"

#include "results/ExcelWritterExtension.h"
#include "results/NumberPattern.h"
#include "results/ResultListModel.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// A single target's rows are the window's export; several targets are comma-separated.
ResultListModel::RowStyle styleOf(ExportFormat::Type type)
{
    return type == ExportFormat::cTabText ? ResultListModel::cTabText : ResultListModel::cCommaSeparated;
}

QString systemReason()
{
    const int error = errno;
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return QStringLiteral("ディスクがいっぱいです");
    return QString::fromLocal8Bit(std::strerror(error));
}

}

RecorderOutput::RecorderOutput(const QString &file, const QList<AcquisitionTarget> &targets, bool timesEach)
    : mFile(file), mType(ExportFormat::FromFileName(file)), mTargets(targets), mTimesEach(timesEach)
{
}

RecorderOutput::~RecorderOutput()
{
    mPart.close();
}

QString RecorderOutput::Open()
{
    mPart.setFileName(PartName());
    // Unbuffered: what Flush writes is in the system's hands at once, whatever happens next.
    if (!mPart.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return mPart.errorString();
    appendHeading();
    return Flush();
}

void RecorderOutput::appendHeading()
{
    if (mTargets.size() == 1) {
        ResultListModel::AppendHeadingLine(mWaiting, styleOf(mType));
        return;
    }
    mWaiting += "#,Time (s)";
    for (const AcquisitionTarget &target : std::as_const(mTargets)) {
        mWaiting += ',' + target.mName.toUtf8() + " Dec";
        if (mTimesEach)
            mWaiting += ',' + target.mName.toUtf8() + " Time (s)";
    }
    mWaiting += "\r\n";
}

void RecorderOutput::Add(const AcquisitionCycle &cycle, double startMicros)
{
    const auto seconds = [startMicros](double micros) { return (micros - startMicros) / 1e6; };
    if (mTargets.size() == 1) {
        const AcquisitionReading &r = cycle.mReadings.value(0);
        ResultListModel::AppendSampleLine(mWaiting, styleOf(mType), cycle.mNumber, r.mValue, seconds(r.mTime));
    } else {
        mWaiting += QByteArray::number(cycle.mNumber);
        mWaiting += ',';
        NumberPattern::AppendThreePlaces(mWaiting, seconds(cycle.mTime), true);
        for (const AcquisitionReading &r : cycle.mReadings) {
            // A target whose answer was lost in this cycle leaves its fields empty.
            mWaiting += ',';
            if (r.mTaken)
                mWaiting += QByteArray::number(r.mValue);
            if (mTimesEach) {
                mWaiting += ',';
                if (r.mTaken)
                    NumberPattern::AppendThreePlaces(mWaiting, seconds(r.mTime), true);
            }
        }
        mWaiting += "\r\n";
    }
    ++mRowsWaiting;
}

QString RecorderOutput::Flush()
{
    if (!mPart.isOpen())
        return mWaiting.isEmpty() ? QString() : QStringLiteral("ファイルが開いていません");
    if (!mWaiting.isEmpty()) {
        const qint64 written = mPart.write(mWaiting);
        if (written != mWaiting.size()) {
            const QString reason = written < 0 ? mPart.errorString() : systemReason();
            // The rows that went out whole are kept; a row cut in two would not read back.
            const char rowEnd = mType == ExportFormat::cTabText ? '\r' : '\n';
            const QByteArrayView whole = QByteArrayView(mWaiting).first(std::max<qint64>(written, 0));
            const qsizetype end = whole.lastIndexOf(rowEnd) + 1;
            mPart.resize(mGoodSize + end);
            mGoodSize += end;
            mRowsWritten += whole.first(end).count(rowEnd);
            mWaiting.clear();
            mRowsWaiting = 0;
            return reason;
        }
        mGoodSize += written;
        mRowsWritten += mRowsWaiting;
        mWaiting.clear();
        mRowsWaiting = 0;
    }
    // To the disk itself, not only the system's cache: a power cut keeps what was flushed.
    if (::fdatasync(mPart.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return systemReason();
    return {};
}

QString RecorderOutput::Finish(const QString &sheetName, const QList<QPair<QString, ResultStatistics>> &statistics)
{
    QString reason = Flush();
    mPart.close();
    if (!reason.isEmpty())
        return reason;
    if (mType == ExportFormat::cWorkbook) {
        reason = ExcelWritterExtension::saveCsvAsXlsxFile(PartName(), mFile, sheetName, statistics);
        if (reason.isEmpty())
            QFile::remove(PartName());
        return reason;
    }
    // Replaces an existing file in one step.
    if (std::rename(QFile::encodeName(PartName()).constData(), QFile::encodeName(mFile).constData()) != 0)
        return systemReason();
    return {};
}
