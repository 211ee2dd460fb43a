/*
 * Keeps one column of samples per channel, all as long as the shared row count mRows: adding a
 * cycle or a row appends to each column before the count goes up, and a new or retargeted channel
 * gets a column of empty rows of that length. Row times are worked out on demand from all the
 * columns, and the searches by time bisect them, so rows have to be added in time order. Markers
 * and gaps refer to rows by index, and Reset drops them together with the samples.
 */
#include "ScopeRun.h"

#include "PartitionPoint.h"
#include "results/RunningStatistics.h"

#include <algorithm>
#include <limits>

void ScopeRun::Reset(const QList<ScopeChannel> &channels)
{
    mChannels = channels;
    mSamples.clear();
    mSamples.resize(size_t(channels.size()));
    mMarkers.clear();
    mGaps.clear();
    mRows = 0;
}

void ScopeRun::AddCycle(const AcquisitionCycle &cycle, double startMicros)
{
    const double cycleTime = cycle.mTime - startMicros;
    for (size_t c = 0; c < mSamples.size(); ++c) {
        // value() gives a default reading instead of failing when the cycle has fewer readings
        // than the run has channels, so the columns stay equally long.
        const AcquisitionReading r = cycle.mReadings.value(qsizetype(c));
        // A lost answer leaves the row empty for this channel alone; its time is the cycle's.
        mSamples[c].Append(r.mTaken ? r.mTime - startMicros : cycleTime, r.mValue, r.mTaken);
    }
    ++mRows;
}

void ScopeRun::AddRow(const std::vector<std::pair<bool, quint8>> &values, const std::vector<double> &times)
{
    // Each pair is the taken flag, then the byte; Append wants them the other way round.
    for (size_t c = 0; c < mSamples.size(); ++c)
        mSamples[c].Append(times.at(c), values.at(c).second, values.at(c).first);
    ++mRows;
}

void ScopeRun::SetChannel(int c, const ScopeChannel &channel)
{
    // The samples are kept only while the target's name is unchanged, since bytes read from
    // another target say nothing about the new one.
    const bool sameTarget = mChannels.at(c).mTarget.mName == channel.mTarget.mName;
    mChannels[c] = channel;
    if (sameTarget)
        return;
    // Built apart and moved in at the end: RowTime reads all the columns, the old one of this
    // channel included, so that one must stay whole until the loop is over.
    ScopeSamples empty;
    for (qint64 row = 0; row < mRows; ++row)
        empty.Append(RowTime(row), 0, false);
    mSamples[size_t(c)] = std::move(empty);
}

void ScopeRun::AppendChannel(const ScopeChannel &channel)
{
    // Filled before it joins mSamples, because RowTime goes through every column there and would
    // read past the end of one still being filled.
    ScopeSamples empty;
    for (qint64 row = 0; row < mRows; ++row)
        empty.Append(RowTime(row), 0, false);
    mChannels.append(channel);
    mSamples.push_back(std::move(empty));
}

void ScopeRun::RemoveChannel(int c)
{
    mChannels.removeAt(c);
    mSamples.erase(mSamples.begin() + c);
    // Without a channel no column holds a row's time any more, so the rows, markers and gaps go
    // too.
    if (mChannels.isEmpty())
        Reset({});
}

double ScopeRun::RowTime(qint64 row) const
{
    // The first answer of the cycle came first; a row of lost answers has the cycle's time.
    double time = std::numeric_limits<double>::infinity();
    // With answers at 5 and 3 and a lost one at 7 the result is 3; with all lost, the last
    // column's time is left here.
    double any = 0.0;
    for (const ScopeSamples &samples : mSamples) {
        any = samples.Time(row);
        if (samples.Taken(row))
            time = std::min(time, any);
    }
    return std::isfinite(time) ? time : any;
}

qint64 ScopeRun::NearestRow(double micros) const
{
    if (mRows == 0)
        return -1;
    const qint64 lo = PartitionPoint(0, mRows, [&](qint64 row) { return RowTime(row) < micros; });
    if (lo == mRows)
        return mRows - 1;
    // A tie goes to the earlier row: between rows at 100 and 200, 150 gives the one at 100.
    if (lo > 0 && micros - RowTime(lo - 1) <= RowTime(lo) - micros)
        return lo - 1;
    return lo;
}

double ScopeRun::FirstTime() const
{
    return mRows > 0 ? RowTime(0) : 0.0;
}

double ScopeRun::LastTime() const
{
    // The latest time of any column, not RowTime of the last row: answers at 10 and 14 in that row
    // give 14 here and 10 there.
    double last = 0.0;
    for (const ScopeSamples &samples : mSamples)
        if (samples.Size() > 0)
            last = std::max(last, samples.Time(samples.Size() - 1));
    return last;
}

ResultStatistics ScopeRun::Statistics(int c, double fromMicros, double toMicros) const
{
    const ScopeSamples &samples = mSamples.at(size_t(c));
    RunningStatistics counts;
    // LowerBound stops before samples at its limit, so the limit is moved up by one double to
    // count a sample exactly at toMicros.
    const qint64 end = samples.LowerBound(std::nextafter(toMicros, std::numeric_limits<double>::infinity()));
    for (qint64 i = samples.LowerBound(fromMicros); i < end; ++i)
        if (samples.Taken(i))
            counts.Add(samples.Value(i));
    return counts.Statistics();
}

ResultStatistics ScopeRun::Statistics(int c) const
{
    return Statistics(c, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}

int ScopeRun::AddMarker(const ScopeMarker &marker)
{
    // A marker goes behind those already on its row: a new one for row 5 among rows 3, 5, 5, 8
    // gets index 3.
    const auto at = std::upper_bound(mMarkers.begin(), mMarkers.end(), marker.mRow,
                                     [](qint64 r, const ScopeMarker &m) { return r < m.mRow; });
    const qsizetype index = at - mMarkers.begin();
    mMarkers.insert(index, marker);
    return int(index);
}

void ScopeRun::SetMarkerNote(int index, const QString &note)
{
    mMarkers[index].mNote = note;
}

void ScopeRun::RemoveMarker(int index)
{
    mMarkers.removeAt(index);
}

QList<double> ScopeRun::ResumeTimes() const
{
    QList<double> times;
    // A gap after the last row has no resume time until another row arrives.
    for (const qint64 row : mGaps)
        if (row + 1 < mRows)
            times.append(RowTime(row + 1));
    return times;
}

double ScopeRun::UsualStep() const
{
    if (mRows < 2)
        return 0.0;
    constexpr qint64 cProbes = 63;
    const qint64 count = std::min(cProbes, mRows - 1);
    std::vector<double> steps;
    steps.reserve(size_t(count));
    for (qint64 k = 0; k < count; ++k) {
        // Spreads the probes evenly: of 1001 rows it takes steps ending at rows 1, 16, 32 and so
        // on to 985; up to 64 rows, every step is taken.
        const qint64 row = 1 + k * (mRows - 1) / count;
        steps.push_back(RowTime(row) - RowTime(row - 1));
    }
    const auto middle = steps.begin() + ptrdiff_t(steps.size() / 2);
    // The middle step is hardly moved by a few long gaps, as an average would be. Of an even
    // number it is the upper of the two middle ones.
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}
