#include "AnswerTimeout.h"

#include <algorithm>
#include <cmath>

void AnswerTimeout::Add(double micros)
{
    if (!(micros >= 0.0) || !std::isfinite(micros))
        return;
    if (!mLearnt) {
        mLearnt = true;
        mSmoothed = micros;
        mSpread = micros / 2.0;
        return;
    }
    // The weights of the retransmission timer: the spread follows a change faster than the mean.
    mSpread = 0.75 * mSpread + 0.25 * std::fabs(mSmoothed - micros);
    mSmoothed = 0.875 * mSmoothed + 0.125 * micros;
}

double AnswerTimeout::LostMicros() const
{
    if (!mLearnt)
        return cCeilingMicros;
    return std::clamp(mSmoothed + 4.0 * mSpread, cFloorMicros, cCeilingMicros);
}
