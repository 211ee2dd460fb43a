/*
 * Serves the samples to a view and to the text writers without storing cells: mRows alone says how
 * many rows are shown, and each text is made on demand from sample row + 1. Samples() and
 * StartTime() choose between the live run and a snapshot's own copy, so the readers work the same
 * on both. AddResList grows the rows, Rebuild and Clear reset them, and each tells attached views
 * through the model's begin and end calls.
 */
#include "ResultListModel.h"

#include "NumberPattern.h"
#include "ResultStatistics.h"
#include "ResultsLog.h"
#include "acquisition/AcquisitionRun.h"
#include "link/Module1.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// A view can address rows with an int only.
int RowLimit(qint64 samples)
{
    return int(std::clamp<qint64>(samples, 0, std::numeric_limits<int>::max()));
}

}

ResultListModel::ResultListModel(const AcquisitionRun &run, QObject *parent)
    : QAbstractTableModel(parent), mRun(run)
{
}

std::unique_ptr<ResultListModel> ResultListModel::Snapshot() const
{
    auto copy = std::make_unique<ResultListModel>(mRun);
    // Taken through the accessors, so a snapshot of a snapshot copies the held samples, not the
    // run's later ones.
    copy->mOwnSamples = Samples();
    copy->mOwnStartTime = StartTime();
    copy->mRows = mRows;
    return copy;
}

const ADINDataArray &ResultListModel::Samples() const
{
    return mOwnSamples ? *mOwnSamples : mRun.mData;
}

double ResultListModel::StartTime() const
{
    return mOwnSamples ? mOwnStartTime : mRun.mStartTime;
}

int ResultListModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets none.
    return parent.isValid() ? 0 : mRows;
}

int ResultListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : cColumnCount;
}

QString ResultListModel::CellText(int row, int column) const
{
    // Widened before the addition, so row + 1 cannot overflow at the largest int.
    const qint64 sampleIndex = qint64(row) + 1;
    if (row < 0 || sampleIndex > Samples().UBound())
        return {};
    const ADINDataClass &sample = Samples()[sampleIndex];
    switch (column) {
    case cColumnNumber:
        return QString::number(sampleIndex);
    case cColumnDec:
        return QString::number(sample.mValue);
    case cColumnHex:
        return Module1::HexStr(sample.mValueBytes());
    case cColumnTime:
        return NumberPattern::Format(Seconds(row), u"#.000");
    default:
        return {};
    }
}

QVariant ResultListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return CellText(index.row(), index.column());
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= cColumnCount)
        return {};
    return QString::fromLatin1(cHeadings[size_t(section)]);
}

void ResultListModel::AddResList(qint64 sampleIndex)
{
    // With 3 rows shown and sampleIndex 5, rows 3 and 4 are inserted; samples skipped between two
    // calls are caught up in one step.
    const int last = RowLimit(std::min(sampleIndex, Samples().UBound()));
    if (last <= mRows) {
        qCWarning(lcResults) << "list row for sample" << sampleIndex << "already shown or absent";
        return;
    }
    // mRows changes only between the begin and end calls, as Qt requires of a model whose views
    // read rowCount.
    beginInsertRows(QModelIndex(), mRows, last - 1);
    mRows = last;
    endInsertRows();
}

void ResultListModel::Rebuild()
{
    // A reset also clears the views' selection, unlike the insertion in AddResList.
    beginResetModel();
    mRows = RowLimit(Samples().UBound());
    endResetModel();
}

void ResultListModel::Clear()
{
    beginResetModel();
    mRows = 0;
    endResetModel();
}

void ResultListModel::AppendHeadingLine(QByteArray &out, const RowStyle &style)
{
    for (int c = 0; c < cColumnCount; ++c) {
        if (c > 0)
            out += style.mSeparator;
        out += cHeadings[c];
    }
    if (style.mSeparatorAfterLast)
        out += style.mSeparator;
    out += style.mLineEnd;
}

void ResultListModel::AppendRow(int row, QByteArray &out, const RowStyle &style) const
{
    const qint64 sampleIndex = qint64(row) + 1;
    if (row < 0 || sampleIndex > Samples().UBound()) {
        // An absent sample still gives a line with its fields empty: four separators in cTabText,
        // three in cCommaSeparated.
        out += QByteArray(cColumnCount - (style.mSeparatorAfterLast ? 0 : 1), style.mSeparator);
        out += style.mLineEnd;
        return;
    }
    AppendSampleLine(out, style, sampleIndex, Samples()[sampleIndex].mValue, Seconds(row));
}

void ResultListModel::AppendSampleLine(QByteArray &out, const RowStyle &style, qint64 number, quint8 value,
                                       double seconds)
{
    // The same texts as CellText, without a QString per cell: an export of a million rows
    // spends its time here.
    static constexpr char cHexDigits[] = "0123456789ABCDEF";
    // Room for the longest number (20 characters), a separator, three digits and the rest.
    char text[48];
    char *end = std::to_chars(text, text + 24, number).ptr;
    *end++ = style.mSeparator;
    // A quint8 has at most three digits, so the result's error code needs no check.
    end = std::to_chars(end, end + 3, int(value)).ptr;
    *end++ = style.mSeparator;
    *end++ = cHexDigits[value >> 4];
    *end++ = cHexDigits[value & 0x0F];
    *end++ = style.mSeparator;
    out.append(text, end - text);
    NumberPattern::AppendThreePlaces(out, seconds, style.mLeadingZero);
    if (style.mSeparatorAfterLast)
        out += style.mSeparator;
    out += style.mLineEnd;
}

quint8 ResultListModel::Value(int row) const
{
    const qint64 sampleIndex = qint64(row) + 1;
    if (row < 0 || sampleIndex > Samples().UBound())
        return 0;
    return Samples()[sampleIndex].mValue;
}

double ResultListModel::Seconds(int row) const
{
    const qint64 sampleIndex = qint64(row) + 1;
    if (row < 0 || sampleIndex > Samples().UBound())
        return 0.0;
    // mTime counts in millionths of a second: 12000 after the start gives 0.012.
    return (Samples()[sampleIndex].mTime - StartTime()) / 1000000.0;
}

ResultStatistics ResultListModel::Statistics() const
{
    // Covers the rows shown, not the samples held, as a run going on may be ahead of the list.
    return ResultStatistics::Compute(Samples(), mRows);
}
