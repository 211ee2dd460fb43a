#pragma once

#include <QtGlobal>

// The first index in [lo, hi) for which inPrefix is false, where it holds for a prefix of the
// range and not after: a binary search over indices. (The ranges' partition_point over an
// iota view does not build with every compiler the project meets.)
template <typename Predicate>
qint64 PartitionPoint(qint64 lo, qint64 hi, Predicate inPrefix)
{
    while (lo < hi) {
        const qint64 middle = lo + (hi - lo) / 2;
        if (inPrefix(middle))
            lo = middle + 1;
        else
            hi = middle;
    }
    return lo;
}
