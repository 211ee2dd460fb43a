/*
 * Derives the summary from the 256 counts in two passes, the second needing the average from the
 * first.
 */
#include "RunningStatistics.h"

#include <cmath>

ResultStatistics RunningStatistics::Statistics() const
{
    ResultStatistics result;
    quint64 n = 0;
    for (int v = 0; v < 256; ++v) {
        const quint64 count = mCounts[size_t(v)];
        if (count == 0)
            continue;
        // Values ascend, so the first one counted is the minimum and the last the maximum.
        if (result.mMin < 0)
            result.mMin = v;
        result.mMax = v;
        n += count;
        result.mSum += count * quint64(v);
    }
    result.mCount = qint64(n);
    if (n == 0)
        return result;
    result.mAverage = double(result.mSum) / double(n);
    if (n > 1) {
        double ss = 0.0;
        for (int v = 0; v < 256; ++v) {
            const double d = double(v) - result.mAverage;
            ss += double(mCounts[size_t(v)]) * d * d;
        }
        // The n - 1 deviation is further divided by sqrt(n): samples 1 and 3 give 1, not 1.41.
        result.mStandardDeviation = std::sqrt(ss / double(n - 1)) / std::sqrt(double(n));
    }
    return result;
}
