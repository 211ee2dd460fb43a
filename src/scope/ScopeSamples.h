#pragma once

#include <QtGlobal>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// The pixel columns of a plot's time axis: column c shows the times [mStart + c × mMicrosPerPixel,
// mStart + (c + 1) × mMicrosPerPixel). Every placement of a sample in a column goes through
// ColumnOf, so that the decimation and a drawing of every sample agree to the pixel.
struct ScopeColumns
{
    double mStart = 0.0;
    double mMicrosPerPixel = 1.0;
    int mWidth = 0;

    qint64 ColumnOf(double micros) const { return qint64(std::floor((micros - mStart) / mMicrosPerPixel)); }
};

// What M4 keeps of one pixel column: the first, the smallest, the largest and the last value
// taken in it. A line through these, in this order, column after column, covers the same pixels
// as a line through every sample.
struct ScopeColumn
{
    qint64 mColumn = 0;
    quint8 mFirst = 0;
    quint8 mMin = 0;
    quint8 mMax = 0;
    quint8 mLast = 0;
    // The times of the first and last taken samples in it: where a trace is broken is told by them.
    double mFirstMicros = 0.0;
    double mLastMicros = 0.0;
};

// The samples of one channel: per cycle of the run, the time (µs since the run's start) and the
// byte, or no byte when the answer was lost (then the time is the cycle's, so times never go
// back). Over them a min/max pyramid: the smallest and largest byte of each block of 8, 64, 512 ...
// samples, so that the extremes of any range, a spike among a million included, take a few dozen
// steps. About 9.5 bytes per sample; kept in blocks, so that a long run never copies itself.
class ScopeSamples
{
public:
    ScopeSamples() = default;
    ScopeSamples(ScopeSamples &&) noexcept = default;
    ScopeSamples &operator=(ScopeSamples &&) noexcept = default;

    void Append(double micros, quint8 value, bool taken = true);
    void Clear();

    qint64 Size() const { return mSize; }
    double Time(qint64 i) const { return chunk(i).mTimes[size_t(i & cChunkMask)]; }
    quint8 Value(qint64 i) const { return chunk(i).mValues[size_t(i & cChunkMask)]; }
    bool Taken(qint64 i) const
    {
        const qint64 at = i & cChunkMask;
        return (chunk(i).mTaken[size_t(at >> 6)] >> (at & 63)) & 1u;
    }

    // The first sample whose time is at least micros; Size() when there is none.
    qint64 LowerBound(double micros) const;
    // The first taken sample at from or after it; -1 when there is none.
    qint64 NextTaken(qint64 from) const;
    // The last taken sample before before; -1 when there is none.
    qint64 PrevTaken(qint64 before) const;
    // The smallest and largest byte taken in [from, to); false when none was taken there.
    bool MinMax(qint64 from, qint64 to, quint8 &min, quint8 &max) const;
    // The taken sample nearest in time to micros (the earlier of two as near); -1 when none.
    qint64 Nearest(double micros) const;
    // M4 over the columns: each column in [0, mWidth) that holds a taken sample, and before and
    // after them the nearest taken sample outside, as a column of its own, so that the lines
    // leaving the plot are drawn too.
    void Decimate(const ScopeColumns &columns, std::vector<ScopeColumn> &out) const;

    // What the samples and the pyramid take in memory.
    qint64 MemoryBytes() const;

private:
    static constexpr int cChunkBits = 12;
    static constexpr qint64 cChunkSize = qint64(1) << cChunkBits;
    static constexpr qint64 cChunkMask = cChunkSize - 1;
    static constexpr int cFanBits = 3;
    static constexpr qint64 cFanMask = (qint64(1) << cFanBits) - 1;

    struct Chunk
    {
        std::array<double, cChunkSize> mTimes;
        std::array<quint8, cChunkSize> mValues;
        std::array<quint64, cChunkSize / 64> mTaken;
    };

    const Chunk &chunk(qint64 i) const { return *mChunks[size_t(i >> cChunkBits)]; }
    // Units of a level: -1 the samples, k the blocks of mLevels[k].
    qint64 units(int level) const;
    bool holds(int level, qint64 unit) const;
    void take(int level, qint64 unit, int &min, int &max) const;
    // The first index in [from, to) whose column is at least column (to when there is none);
    // hint is where it is likely to be, counted from from.
    qint64 firstOfColumn(const ScopeColumns &columns, qint64 from, qint64 to, qint64 column, qint64 hint) const;

    std::vector<std::unique_ptr<Chunk>> mChunks;
    // Level k: min and max of each block of 8^(k+1) samples, side by side; an empty block has
    // min 255 and max 0.
    std::vector<std::vector<quint8>> mLevels;
    qint64 mSize = 0;
};
