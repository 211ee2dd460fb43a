#pragma once

#include "ResultStatistics.h"

#include <array>

// The statistics of a run that keeps no samples: how often each byte value came, which is all the
// summary needs, in 2 KiB however long the run.
class RunningStatistics
{
public:
    void Add(quint8 value) { ++mCounts[value]; }
    ResultStatistics Statistics() const;

private:
    std::array<quint64, 256> mCounts{};
};
