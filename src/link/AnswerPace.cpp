/*
 * Keeps the latest answer times in a ring and gives their median.
 */
#include "AnswerPace.h"

#include <algorithm>

void AnswerPace::Add(double micros)
{
    mTimes[size_t(mNext)] = micros;
    mNext = (mNext + 1) % cKept;
    mCount = std::min(mCount + 1, cKept);
}

double AnswerPace::Usual() const
{
    if (mCount < cEnough)
        return 0.0;
    std::array<double, cKept> times = mTimes;
    // The lower middle of an even count: of 8 times, index 3.
    const auto middle = times.begin() + (mCount - 1) / 2;
    std::nth_element(times.begin(), middle, times.begin() + mCount);
    return *middle;
}
