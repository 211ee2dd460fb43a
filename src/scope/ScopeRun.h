#pragma once

#include "results/ResultStatistics.h"
#include "ScopeMarker.h"
#include "ScopeSamples.h"
#include "acquisition/AcquisitionCycle.h"
#include "ScopeChannel.h"

#include <QList>
#include <QString>

#include <vector>

// A run of the scope: its channels, one row per cycle with each channel's sample (or none where
// its answer was lost), and the markers. Times are µs since the run's start. Every channel holds
// one entry per row, so row r is the same cycle in each.
class ScopeRun
{
public:
    ScopeRun() = default;
    ScopeRun(ScopeRun &&) noexcept = default;
    ScopeRun &operator=(ScopeRun &&) noexcept = default;

    // An empty run of these channels.
    void Reset(const QList<ScopeChannel> &channels);
    // The cycle's answers, one per channel in order; startMicros is the run's start on the clock.
    void AddCycle(const AcquisitionCycle &cycle, double startMicros);
    // One row read from a file: each channel's value (or none) and time.
    void AddRow(const std::vector<std::pair<bool, quint8>> &values, const std::vector<double> &times);

    int ChannelCount() const { return int(mChannels.size()); }
    const ScopeChannel &Channel(int c) const { return mChannels.at(c); }
    // Name, colour, conversion, range and whether it is shown: the samples stay.
    void SetChannel(int c, const ScopeChannel &channel);
    // A new channel's column is empty for the rows so far; a channel of another target too.
    void AppendChannel(const ScopeChannel &channel);
    void RemoveChannel(int c);
    const QList<ScopeChannel> &Channels() const { return mChannels; }
    const ScopeSamples &Samples(int c) const { return mSamples.at(size_t(c)); }

    qint64 RowCount() const { return mRows; }
    // The row's time: its first answer's (the cycle's), as the files write it.
    double RowTime(qint64 row) const;
    // The row nearest in time to micros; -1 for a run of no rows.
    qint64 NearestRow(double micros) const;
    // Times of the first and last rows (0 when there are none).
    double FirstTime() const;
    double LastTime() const;

    // The channel's statistics over the samples whose times lie in [fromMicros, toMicros].
    ResultStatistics Statistics(int c, double fromMicros, double toMicros) const;
    ResultStatistics Statistics(int c) const;

    const QList<ScopeMarker> &Markers() const { return mMarkers; }
    // Kept in row order; returns the marker's index.
    int AddMarker(const ScopeMarker &marker);
    void SetMarkerNote(int index, const QString &note);
    void RemoveMarker(int index);

    // The port was away after these rows (and before the next), in row order. Files keep each
    // gap as its marker, from which they are read back.
    const QList<qint64> &Gaps() const { return mGaps; }
    void AddGap(qint64 afterRow) { mGaps.append(afterRow); }
    // The times of the rows that came after each gap, in order.
    QList<double> ResumeTimes() const;
    // The usual time from one row to the next (the middle one of up to 63 spread over the run);
    // 0 for fewer than two rows.
    double UsualStep() const;

private:
    QList<ScopeChannel> mChannels;
    std::vector<ScopeSamples> mSamples;
    QList<ScopeMarker> mMarkers;
    QList<qint64> mGaps;
    qint64 mRows = 0;
};
