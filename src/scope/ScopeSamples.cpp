/*
 * Stores a channel's samples in chunks of 4096 and keeps a pyramid of minima and maxima in step
 * with them on each Append. The searches for taken samples climb the pyramid over empty blocks and
 * come down again at the first that holds something, while MinMax covers a range with the largest
 * blocks that fit. Searches by time bisect the stored times, so samples must be appended with
 * times that never go back. Decimate joins all of these to reduce the samples to one entry per
 * pixel column.
 */
#include "ScopeSamples.h"

#include "PartitionPoint.h"

#include <algorithm>

void ScopeSamples::Append(double micros, quint8 value, bool taken)
{
    const qint64 i = mSize;
    // A chunk is added at each multiple of 4096 and never moves afterwards; only the list of
    // pointers grows. The taken bits start at 0 because Append only ever sets them.
    if ((i & cChunkMask) == 0) {
        mChunks.push_back(std::make_unique<Chunk>());
        mChunks.back()->mTaken.fill(0);
    }
    Chunk &c = *mChunks.back();
    const qint64 at = i & cChunkMask;
    c.mTimes[size_t(at)] = micros;
    c.mValues[size_t(at)] = value;
    // One bit per sample in words of 64: position 130 is bit 2 of word 2.
    if (taken)
        c.mTaken[size_t(at >> 6)] |= quint64(1) << (at & 63);
    ++mSize;

    // Climbs from the sample to the block holding it on each level, up to the level where that is
    // block 0. Sample 8 goes to block 1 of level 0, then to block 0 of level 1, which is created
    // at that moment.
    qint64 block = i;
    for (size_t k = 0;; ++k) {
        block >>= cFanBits;
        if (k == mLevels.size()) {
            // A new top level's first block covers everything so far: the blocks below it.
            mLevels.emplace_back(std::vector<quint8>{255, 0});
            if (k > 0) {
                const std::vector<quint8> &below = mLevels[k - 1];
                for (size_t b = 0; b + 1 < below.size(); b += 2) {
                    mLevels[k][0] = std::min(mLevels[k][0], below[b]);
                    mLevels[k][1] = std::max(mLevels[k][1], below[b + 1]);
                }
            }
        }
        // Taken anew on each pass, after the possible emplace_back, which may move the vectors and
        // leave an older reference dangling.
        std::vector<quint8> &level = mLevels[k];
        // The block is added even for a lost sample, as (255, 0), so that each level's block count
        // always follows from mSize.
        if (qint64(level.size() / 2) == block) {
            level.push_back(255);
            level.push_back(0);
        }
        if (taken) {
            level[size_t(2 * block)] = std::min(level[size_t(2 * block)], value);
            level[size_t(2 * block + 1)] = std::max(level[size_t(2 * block + 1)], value);
        }
        if (block == 0)
            break;
    }
}

void ScopeSamples::Clear()
{
    mChunks.clear();
    mChunks.shrink_to_fit();
    mLevels.clear();
    mSize = 0;
}

qint64 ScopeSamples::units(int level) const
{
    return level < 0 ? mSize : qint64(mLevels[size_t(level)].size() / 2);
}

// A taken byte lowers the minimum and raises the maximum alike, so min <= max holds as soon as a
// block has one; the empty pair 255, 0 fails the test.
bool ScopeSamples::holds(int level, qint64 unit) const
{
    if (level < 0)
        return Taken(unit);
    const std::vector<quint8> &l = mLevels[size_t(level)];
    return l[size_t(2 * unit)] <= l[size_t(2 * unit + 1)];
}

void ScopeSamples::take(int level, qint64 unit, int &min, int &max) const
{
    if (level < 0) {
        // A lost sample has a byte stored too, which must not count.
        if (!Taken(unit))
            return;
        min = std::min<int>(min, Value(unit));
        max = std::max<int>(max, Value(unit));
        return;
    }
    // An empty block (255, 0) changes neither.
    const std::vector<quint8> &l = mLevels[size_t(level)];
    min = std::min<int>(min, l[size_t(2 * unit)]);
    max = std::max<int>(max, l[size_t(2 * unit + 1)]);
}

qint64 ScopeSamples::LowerBound(double micros) const
{
    return PartitionPoint(0, mSize, [&](qint64 i) { return Time(i) < micros; });
}

qint64 ScopeSamples::NextTaken(qint64 from) const
{
    if (from < 0)
        from = 0;
    if (from >= mSize)
        return -1;
    int level = -1;
    qint64 u = from;
    // Up while the rest of each group of eight is empty.
    while (true) {
        // The end of u's group of eight, cut at the level's end: from 13 the scan runs to 16.
        const qint64 end = std::min((u | cFanMask) + 1, units(level));
        while (u < end && !holds(level, u))
            ++u;
        if (u < end)
            break;
        if (u >= units(level))
            return -1;
        if (size_t(level + 1) >= mLevels.size()) {
            while (u < units(level) && !holds(level, u))
                ++u;
            if (u >= units(level))
                return -1;
            break;
        }
        // u is now the start of the next group, so its parent is the first block not yet searched:
        // 16 leads to block 2 of the level above.
        u >>= cFanBits;
        ++level;
    }
    // Down into the first block that holds one.
    while (level >= 0) {
        --level;
        u <<= cFanBits;
        // Needs no bound: the block above holds a taken sample, so one of its children does.
        while (!holds(level, u))
            ++u;
    }
    return u;
}

qint64 ScopeSamples::PrevTaken(qint64 before) const
{
    // A limit beyond the end means the whole run, so callers may pass Size() or more.
    before = std::min(before, mSize);
    if (before <= 0)
        return -1;
    int level = -1;
    qint64 u = before - 1;
    while (true) {
        // The start of u's group of eight: from 13 the scan goes down to 8 and leaves u at 7 when
        // all are empty.
        const qint64 start = u & ~cFanMask;
        while (u >= start && !holds(level, u))
            --u;
        if (u >= start)
            break;
        if (start == 0)
            return -1;
        if (size_t(level + 1) >= mLevels.size()) {
            while (u >= 0 && !holds(level, u))
                --u;
            if (u < 0)
                return -1;
            break;
        }
        // The block just before the parent of the group searched: with start 16, block 1 of the
        // level above.
        u = (start >> cFanBits) - 1;
        ++level;
    }
    while (level >= 0) {
        --level;
        // Starts at the block's last child, cut at the level's end because the newest block may be
        // part filled: with 20 samples, block 2 would run to 23 but begins at 19.
        u = std::min((u << cFanBits) | cFanMask, units(level) - 1);
        while (!holds(level, u))
            --u;
    }
    return u;
}

bool ScopeSamples::MinMax(qint64 from, qint64 to, quint8 &min, quint8 &max) const
{
    int lo = 255;
    int hi = 0;
    qint64 a = std::max<qint64>(from, 0);
    qint64 b = std::min(to, mSize);
    int level = -1;
    while (a < b) {
        if (size_t(level + 1) >= mLevels.size()) {
            for (; a < b; ++a)
                take(level, a, lo, hi);
            break;
        }
        // Takes single units from both ends until they lie on multiples of eight; what is left is
        // whole blocks of the next level. For [5, 30) these are samples 5 to 7 and 24 to 29, then
        // blocks 1 and 2 of level 0: 11 steps instead of 25.
        while (a < b && (a & cFanMask) != 0)
            take(level, a++, lo, hi);
        while (a < b && (b & cFanMask) != 0)
            take(level, --b, lo, hi);
        a >>= cFanBits;
        b >>= cFanBits;
        ++level;
    }
    // Nothing taken leaves 255 above 0; min and max then keep what the caller had in them.
    if (lo > hi)
        return false;
    min = quint8(lo);
    max = quint8(hi);
    return true;
}

qint64 ScopeSamples::Nearest(double micros) const
{
    const qint64 at = LowerBound(micros);
    const qint64 after = NextTaken(at);
    const qint64 before = PrevTaken(at);
    // Without any taken sample both are -1, and this returns it.
    if (after < 0)
        return before;
    if (before < 0)
        return after;
    return micros - Time(before) <= Time(after) - micros ? before : after;
}

qint64 ScopeSamples::firstOfColumn(const ScopeColumns &columns, qint64 from, qint64 to, qint64 column, qint64 hint) const
{
    // Times never go back, so neither do columns: this is true up to some index and false from
    // there on, which both the galloping and the bisection rely on.
    const auto before = [&](qint64 i) { return columns.ColumnOf(Time(i)) < column; };
    // Columns of an even line hold about as many samples as the one before: the search starts
    // there and gallops out, so that it takes a few probes close together instead of a
    // search over the rest of the run.
    const qint64 guess = std::clamp(from + hint, from, to);
    qint64 lo = from;
    qint64 hi = to;
    // The guess is too early: from 10 it probes 11, 12, 14, 18, doubling the distance, until a
    // probe is no longer before the column. If that is 18, the answer lies from 15 to 18.
    if (guess < to && before(guess)) {
        lo = guess + 1;
        qint64 step = 1;
        for (qint64 probe = guess + step; probe < to; probe = guess + step) {
            if (!before(probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
            step *= 2;
        }
    } else {
        // The guess is at or past the answer: the same doubling backwards, from 10 to 9, 8, 6, 2,
        // held at from.
        hi = guess;
        qint64 step = 1;
        while (hi > from) {
            const qint64 probe = std::max(from, guess - step);
            if (before(probe)) {
                lo = probe + 1;
                break;
            }
            hi = probe;
            step *= 2;
        }
    }
    return PartitionPoint(std::min(lo, hi), hi, before);
}

void ScopeSamples::Decimate(const ScopeColumns &columns, std::vector<ScopeColumn> &out) const
{
    out.clear();
    // The negated comparison turns away a NaN scale as well as zero and negative ones.
    if (mSize == 0 || columns.mWidth <= 0 || !(columns.mMicrosPerPixel > 0.0))
        return;
    const qint64 begin = firstOfColumn(columns, 0, mSize, 0, 0);
    const qint64 end = firstOfColumn(columns, begin, mSize, columns.mWidth, 0);
    // Only for the neighbours outside the plot, so its column is negative or at least mWidth.
    const auto single = [&](qint64 i) {
        const quint8 v = Value(i);
        out.push_back({columns.ColumnOf(Time(i)), v, v, v, v, Time(i), Time(i)});
    };
    if (const qint64 before = PrevTaken(begin); before >= 0)
        single(before);
    qint64 i = begin;
    qint64 hint = 1;
    while (i < end) {
        // Most answers are taken: the pyramid is asked only past a lost one.
        if (!Taken(i))
            i = NextTaken(i);
        if (i < 0 || i >= end)
            break;
        const qint64 column = columns.ColumnOf(Time(i));
        const qint64 next = firstOfColumn(columns, i + 1, end, column + 1, hint);
        // The samples of this column after i, which is where the next search starts: with i 100
        // and next 108 the hint is 7, so the next guess is 109 + 7 = 116, again eight samples on.
        hint = next - i - 1;
        // The column may end in lost samples. PrevTaken goes back no further than i, which is
        // taken, so last is never -1.
        const qint64 last = Taken(next - 1) ? next - 1 : PrevTaken(next);
        ScopeColumn c{column, Value(i), 0, 0, Value(last), Time(i), Time(last)};
        // Always finds at least sample i, so the two zeros set above are overwritten.
        MinMax(i, next, c.mMin, c.mMax);
        out.push_back(c);
        i = next;
    }
    if (const qint64 after = NextTaken(end); after >= 0)
        single(after);
}

qint64 ScopeSamples::MemoryBytes() const
{
    // Chunks count at full size even when the last is only part filled.
    qint64 bytes = qint64(mChunks.capacity() * sizeof(std::unique_ptr<Chunk>)) + qint64(mChunks.size() * sizeof(Chunk));
    for (const std::vector<quint8> &level : mLevels)
        bytes += qint64(level.capacity());
    return bytes;
}
