#pragma once

#include "acquisition/AcquisitionCycle.h"
#include "ScopeChannel.h"

#include <QList>
#include <QString>

#include <vector>

// A channel's sample crossed one of its limits: out of the safe range, or back in.
struct LimitCrossing
{
    int mChannel = 0;
    // Where the sample lies now: -1 below the low limit, +1 above the high one, 0 inside.
    int mSide = 0;
    // "AD 0 > 4.50 V" going out above, "AD 0 ≤ 4.50 V" back in from there; "<" and "≥" below.
    QString mNote;

    bool operator==(const LimitCrossing &) const = default;
};

// Follows each channel's samples against its limits and tells each crossing. A channel starts
// inside, so a run whose first sample is outside starts with a crossing; a lost answer crosses
// nothing. The scope and the recorder both watch their cycles with it.
class LimitWatch
{
public:
    // A new run of these channels: each inside.
    void Reset(const QList<ScopeChannel> &channels);
    // Names and limits may change during a run: each channel keeps where it was until its next
    // sample.
    void SetChannels(const QList<ScopeChannel> &channels);
    // The crossings of a cycle's answers, in channel order.
    QList<LimitCrossing> Take(const AcquisitionCycle &cycle);
    // Whether channel c's last sample was outside its limits.
    bool IsOutside(int c) const;

private:
    // The crossing of one sample of channel c, if it makes one.
    bool Take(int c, quint8 raw, LimitCrossing &crossing);
    static QString Note(const ScopeChannel &channel, int from, int to);

    QList<ScopeChannel> mChannels;
    std::vector<int> mSides;
};
