#include "RecorderOutput.h"

#include "platform/AtomicWriter.h"
#include "results/ExcelWritterExtension.h"
#include "results/ResultListModel.h"
#include "scope/ScopeFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include <unistd.h>

namespace {

// A single target's rows are the window's export; several targets are comma-separated.
ResultListModel::RowStyle styleOf(ExportFormat::Type type)
{
    return type == ExportFormat::cTabText ? ResultListModel::cTabText : ResultListModel::cCommaSeparated;
}

QString systemReason()
{
    return AtomicWriter::SystemReason(errno);
}

}

RecorderOutput::RecorderOutput(const QString &file, const QList<AcquisitionTarget> &targets, bool timesEach,
                               const QList<ScopeChannel> &channels, qint64 rowsAsked, qint64 workbookRows)
    : mFile(file), mType(ExportFormat::FromFileName(file)), mTargets(targets), mTimesEach(timesEach), mChannels(channels),
      mWorkbookRows(workbookRows)
{
    if (mChannels.isEmpty() && mTargets.size() > 1)
        for (const AcquisitionTarget &target : targets)
            mChannels.append(ScopeChannel::OfTarget(target, int(mChannels.size())));
    mMarkers = std::any_of(mChannels.cbegin(), mChannels.cend(), [](const ScopeChannel &c) { return c.HasLimits(); });
    if (mType == ExportFormat::cWorkbook && rowsAsked == 0) {
        mNotes << QStringLiteral("Excel ブックの1シートに入るのは %1 行までです。それを超えたら、すべての行を %2 (CSV) に書き出します")
                      .arg(mWorkbookRows)
                      .arg(QDir::toNativeSeparators(ExportFormat::WithExtension(mFile, ExportFormat::cCommaSeparated)));
    }
}

RecorderOutput::~RecorderOutput()
{
    mPart.close();
}

QString RecorderOutput::keepAside(const QString &path, const QString &kind, const QString &extension, const QString &what)
{
    const QFileInfo output(mFile);
    // Beside FILE, in the form FILE was given in.
    const QString folder = mFile.left(mFile.size() - output.fileName().size());
    for (int n = 1;; ++n) {
        const QString name = folder + QStringLiteral("%1.%2-%3%4").arg(output.completeBaseName(), kind).arg(n).arg(extension);
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()) != 0)
            return QStringLiteral("%1を残せません: %2 (%3)").arg(what, path, systemReason());
        mNotes << QStringLiteral("%1 %2 を %3 として残しました")
                      .arg(what, QDir::toNativeSeparators(path), QDir::toNativeSeparators(name));
        return {};
    }
}

QString RecorderOutput::Open()
{
    // A part that is there already holds the rows of a run that ended without its end (a crash,
    // kill -9, a power cut): it is kept, as the text it is.
    if (QFileInfo::exists(PartName())) {
        const QString extension = mType == ExportFormat::cTabText
            ? (QFileInfo(mFile).suffix().isEmpty() ? QString() : u'.' + QFileInfo(mFile).suffix())
            : QStringLiteral(".csv");
        const QString reason = keepAside(PartName(), QStringLiteral("recovered"), extension,
                                         QStringLiteral("前の取得が途中で終わったファイル"));
        if (!reason.isEmpty())
            return reason;
    }
    mPart.setFileName(PartName());
    // Unbuffered: what Flush writes is in the system's hands at once, whatever happens next.
    // NewOnly: a part that came in meanwhile is never truncated.
    errno = 0;
    if (!mPart.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return AtomicWriter::FileReason(mPart, errno);
    appendHeading();
    const QString reason = Flush();
    if (reason.isEmpty() && !AtomicWriter::SyncFolder(QFileInfo(mFile).absolutePath()))
        return systemReason();
    return reason;
}

void RecorderOutput::appendHeading()
{
    if (mChannels.isEmpty())
        ResultListModel::AppendHeadingLine(mWaiting, styleOf(mType));
    else
        ScopeFile::AppendHeading(mWaiting, ScopeFile::cCsv, mChannels, mTimesEach,
                                 mMarkers ? ScopeFile::MarkerColumns::cNotes : ScopeFile::MarkerColumns::cNone);
}

void RecorderOutput::appendSeconds(double seconds)
{
    // A workbook holds the seconds as exact as the window's export does: the shortest text that
    // reads back as the very same number.
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    mWaiting.append(text, end.ec == std::errc() ? end.ptr - text : 0);
}

void RecorderOutput::Add(const AcquisitionCycle &cycle, double startMicros, const QString &notes)
{
    const auto seconds = [startMicros](double micros) { return (micros - startMicros) / 1e6; };
    if (!mChannels.isEmpty()) {
        // A target whose answer was lost in this cycle leaves its fields empty.
        ScopeFile::AppendCycle(mWaiting, ScopeFile::cCsv, mChannels, mTimesEach, cycle, startMicros,
                               mMarkers ? &notes : nullptr);
    } else if (mType != ExportFormat::cWorkbook) {
        const AcquisitionReading &r = cycle.mReadings.value(0);
        ResultListModel::AppendSampleLine(mWaiting, styleOf(mType), cycle.mNumber, r.mValue, seconds(r.mTime));
    } else {
        const AcquisitionReading &r = cycle.mReadings.value(0);
        ResultListModel::AppendSampleLine(mWaiting, styleOf(mType), cycle.mNumber, r.mValue, 0.0);
        // The list's line with the exact seconds in place of its three places.
        mWaiting.truncate(mWaiting.lastIndexOf(',') + 1);
        appendSeconds(seconds(r.mTime));
        mWaiting += "\r\n";
    }
    ++mRowsWaiting;
    if (mType == ExportFormat::cWorkbook && ++mRowsAdded == mWorkbookRows + 1) {
        mBeyondWorkbook = true;
        mNotes << QStringLiteral("Excel ブックの1シートに入る %1 行を超えました。すべての行を %2 (CSV) に書き出します")
                      .arg(mWorkbookRows)
                      .arg(QDir::toNativeSeparators(FinishedName()));
    }
}

QString RecorderOutput::Flush()
{
    if (!mPart.isOpen())
        return mWaiting.isEmpty() ? QString() : QStringLiteral("ファイルが開いていません");
    if (!mWaiting.isEmpty()) {
        errno = 0;
        const qint64 written = mPart.write(mWaiting);
        if (written != mWaiting.size()) {
            const QString reason = AtomicWriter::FileReason(mPart, errno);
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

QString RecorderOutput::FinishedName() const
{
    return mBeyondWorkbook ? ExportFormat::WithExtension(mFile, ExportFormat::cCommaSeparated) : mFile;
}

QString RecorderOutput::Finish(const QString &sheetName, const QList<ExcelWritterExtension::StatisticsColumn> &statistics)
{
    QString reason = Flush();
    mPart.close();
    if (!reason.isEmpty())
        return reason;
    const QString file = FinishedName();
    // A file of that name is not this run's: it was there before the run, and stays.
    if (QFileInfo::exists(file)) {
        const QString suffix = QFileInfo(file).suffix();
        reason = keepAside(file, QStringLiteral("previous"), suffix.isEmpty() ? QString() : u'.' + suffix,
                           QStringLiteral("前からあったファイル"));
        if (!reason.isEmpty())
            return reason;
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (mType == ExportFormat::cWorkbook && !mBeyondWorkbook) {
        QString notice;
        reason = ExcelWritterExtension::saveCsvAsXlsxFile(PartName(), file, sheetName, statistics, &notice);
        if (!notice.isEmpty())
            mNotes << notice;
        if (!reason.isEmpty())
            return reason;
        QFile::remove(PartName());
    } else if (std::rename(QFile::encodeName(PartName()).constData(), QFile::encodeName(file).constData()) != 0) {
        return systemReason();
    } else if (mBeyondWorkbook) {
        mNotes << QStringLiteral("%1 行を %2 に書き出しました").arg(mRowsWritten).arg(QDir::toNativeSeparators(file));
    }
    if (!AtomicWriter::SyncFolder(folder))
        return systemReason();
    return {};
}
