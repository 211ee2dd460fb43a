#include "RecorderOutput.h"

#include "results/ExcelWritterExtension.h"
#include "results/ResultListModel.h"
#include "results/ScopeFile.h"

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

RecorderOutput::RecorderOutput(const QString &file, const QList<AcquisitionTarget> &targets, bool timesEach,
                               const QList<ScopeChannel> &channels)
    : mFile(file), mType(ExportFormat::FromFileName(file)), mTargets(targets), mTimesEach(timesEach), mChannels(channels)
{
    if (mChannels.isEmpty() && mTargets.size() > 1)
        for (const AcquisitionTarget &target : targets)
            mChannels.append(ScopeChannel::OfTarget(target, int(mChannels.size())));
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
    if (mChannels.isEmpty())
        ResultListModel::AppendHeadingLine(mWaiting, styleOf(mType));
    else
        ScopeFile::AppendHeading(mWaiting, ScopeFile::cCsv, mChannels, mTimesEach, false);
}

void RecorderOutput::Add(const AcquisitionCycle &cycle, double startMicros)
{
    if (mChannels.isEmpty()) {
        const AcquisitionReading &r = cycle.mReadings.value(0);
        ResultListModel::AppendSampleLine(mWaiting, styleOf(mType), cycle.mNumber, r.mValue, (r.mTime - startMicros) / 1e6);
    } else {
        // A target whose answer was lost in this cycle leaves its fields empty.
        ScopeFile::AppendCycle(mWaiting, ScopeFile::cCsv, mChannels, mTimesEach, cycle, startMicros);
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
