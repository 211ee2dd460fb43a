/*
 * Learns how long to wait for an answer: Add feeds the smoothed figures and the ring of recent
 * times, AddLate the ring alone, and LostMicros takes the longer bound of the two.
 */
#include "AnswerTimeout.h"

#include <algorithm>
#include <cmath>

void AnswerTimeout::AddLate(double micros)
{
    if (!(micros >= 0.0) || !std::isfinite(micros))
        return;
    mRecent[size_t(mRecentNext)] = micros;
    mRecentNext = (mRecentNext + 1) % cRecent;
    mRecentCount = std::min(mRecentCount + 1, cRecent);
}

void AnswerTimeout::Add(double micros)
{
    if (!(micros >= 0.0) || !std::isfinite(micros))
        return;
    AddLate(micros);
    if (!mLearnt) {
        mLearnt = true;
        mSmoothed = micros;
        mSpread = micros / 2.0;
        return;
    }
    // The weights of the retransmission timer: the spread follows a change faster than the mean.
    mSpread = 0.75 * mSpread + 0.25 * std::fabs(mSmoothed - micros);
    // Comes after the spread, which is measured against the old mean.
    mSmoothed = 0.875 * mSmoothed + 0.125 * micros;
}

double AnswerTimeout::LostMicros() const
{
    if (!mLearnt)
        return cCeilingMicros;
    const double slowest = *std::max_element(mRecent.cbegin(), mRecent.cbegin() + mRecentCount);
    // After one answer of 20000 µs: 20000 + 4 * 10000 = 60000 beats 25000.
    return std::clamp(std::max(mSmoothed + 4.0 * mSpread, 1.25 * slowest), cFloorMicros, cCeilingMicros);
}
