/*
 * Turns a stream of raw samples into notes of limit crossings by remembering, for each channel,
 * the side its last sample lay on. Reset or SetChannels supplies the channels and sizes mSides to
 * match, so one of them has to come before the samples. A cycle's readings are matched to channels
 * by position.
 */
#include "LimitWatch.h"

#include <utility>

void LimitWatch::Reset(const QList<ScopeChannel> &channels)
{
    mChannels = channels;
    mSides.assign(size_t(channels.size()), 0);
}

void LimitWatch::SetChannels(const QList<ScopeChannel> &channels)
{
    mChannels = channels;
    // Sides are kept by index, so the channels must stay in the same order during a run; added
    // ones start inside.
    mSides.resize(size_t(channels.size()), 0);
    // Beyond a limit that is no more, a channel is inside without crossing anything.
    for (size_t c = 0; c < mSides.size(); ++c)
        if ((mSides[c] > 0 && !channels.at(qsizetype(c)).mHigh) || (mSides[c] < 0 && !channels.at(qsizetype(c)).mLow))
            mSides[c] = 0;
}

bool LimitWatch::Take(int c, quint8 raw, LimitCrossing &crossing)
{
    if (c < 0 || c >= mChannels.size())
        return false;
    const ScopeChannel &channel = mChannels.at(c);
    const int side = channel.LimitSide(raw);
    // The side is stored with each sample, so staying outside tells nothing more, and a jump from
    // above to below (1 to -1) makes one crossing, noted with "<".
    const int from = std::exchange(mSides[size_t(c)], side);
    if (side == from)
        return false;
    crossing = {c, side, Note(channel, from, side)};
    return true;
}

QList<LimitCrossing> LimitWatch::Take(const AcquisitionCycle &cycle)
{
    QList<LimitCrossing> crossings;
    for (qsizetype c = 0; c < cycle.mReadings.size(); ++c) {
        const AcquisitionReading &r = cycle.mReadings.at(c);
        LimitCrossing crossing;
        if (r.mTaken && Take(int(c), r.mValue, crossing))
            crossings.append(crossing);
    }
    return crossings;
}

bool LimitWatch::IsOutside(int c) const
{
    return c >= 0 && size_t(c) < mSides.size() && mSides[size_t(c)] != 0;
}

QString LimitWatch::Note(const ScopeChannel &channel, int from, int to)
{
    // Out names the limit passed; back in, the limit the value is within again.
    if (to > 0)
        return channel.mName + QStringLiteral(" > ") + channel.LimitText(channel.mHigh.value_or(0.0));
    if (to < 0)
        return channel.mName + QStringLiteral(" < ") + channel.LimitText(channel.mLow.value_or(0.0));
    // The value is back inside, so from picks the limit it returned from. That limit is still set,
    // since SetChannels clears the side of a removed one.
    if (from > 0)
        return channel.mName + QStringLiteral(" ≤ ") + channel.LimitText(channel.mHigh.value_or(0.0));
    return channel.mName + QStringLiteral(" ≥ ") + channel.LimitText(channel.mLow.value_or(0.0));
}
