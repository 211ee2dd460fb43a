#pragma once

// What the benchmarks of the results share: a run of samples, and timing the best of a few runs.

#include "acquisition/AcquisitionRun.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

// Best of a few runs, in milliseconds: the figure least disturbed by the rest of the machine.
inline double BestMs(int repeats, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// n samples, one every 10 ms from the run's start: a slow random walk, as a sensor drifts, the
// same every time.
inline void Fill(AcquisitionRun &engine, qint64 n)
{
    engine.mData.Clear();
    engine.mData.Reserve(n);
    engine.mStartTime = 0.0;
    QRandomGenerator random(42);
    int v = 128;
    for (qint64 i = 1; i <= n; ++i) {
        v = std::clamp(v + int(random.bounded(9)) - 4, 0, 255);
        engine.mData.Append(ADINDataClass(quint8(v), double(i) * 10000.0));
    }
}
