#pragma once

#include <QtGlobal>

#include <chrono>
#include <cmath>

// A run's clock (µs, as the engine stamps answers) told as the wall clock (ns since the epoch),
// which the published lines carry: both are read once at the start.
class RunWallClock
{
public:
    void Start(double runMicros)
    {
        mWallAtStartNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        mRunAtStartMicros = runMicros;
    }
    qint64 Ns(double runMicros) const
    {
        return mWallAtStartNs + qint64(std::llround((runMicros - mRunAtStartMicros) * 1000.0));
    }

private:
    qint64 mWallAtStartNs = 0;
    double mRunAtStartMicros = 0.0;
};
