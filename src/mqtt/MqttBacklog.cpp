/*
 * Queues cycles and markers, packs them into messages and counts their lines until their fate is
 * known. A cycle is held raw with the number of its layout, a marker as finished text. Take()
 * moves lines out of the queues, and the publisher must then pass that message to HandedOver() or
 * Refused() exactly once, or Waiting() stays wrong. Acknowledge() finally turns lines in flight
 * into published ones.
 */
#include "MqttBacklog.h"

#include <algorithm>

namespace {

// Whether a line of time ns may join a message that starts at first.
bool withinSpan(qint64 first, qint64 ns)
{
    // A wall clock that was set back gives ns < first; such a line is left for the next message.
    return ns >= first && ns - first <= MqttBacklog::cMessageSpanNs;
}

}

MqttBacklog::MqttBacklog(qsizetype maxSampleLines)
    : mMaxSampleLines(std::max<qsizetype>(1, maxSampleLines))
{
}

void MqttBacklog::SetLayout(const InfluxLayout &layout)
{
    mLayouts.push_back(layout);
    PruneLayouts();
}

bool MqttBacklog::AddCycle(const AcquisitionCycle &cycle, qint64 wallNs)
{
    Cycle entry;
    entry.mNs = wallNs;
    // Generations count on while old layouts are removed: with mFirstLayout 3 and two layouts
    // kept, the current one is 4, which LayoutOf() finds at index 1.
    entry.mLayout = mFirstLayout + quint32(mLayouts.size() - 1);
    const qsizetype channels = std::min<qsizetype>(cycle.mReadings.size(), Layout().ChannelCount());
    for (qsizetype c = 0; c < channels; ++c) {
        if (cycle.mReadings[c].mTaken) {
            entry.mTaken |= quint16(1u << c);
            entry.mValues[c] = cycle.mReadings[c].mValue;
        }
    }
    if (entry.mTaken == 0)
        return false;
    if (qsizetype(mCycles.size()) >= mMaxSampleLines) {
        mCycles.pop_front();
        ++mDropped;
    }
    mCycles.push_back(entry);
    PruneLayouts();
    return true;
}

void MqttBacklog::AddMarker(const QString &note, qint64 wallNs)
{
    if (qsizetype(mMarkers.size()) >= cMaxMarkerLines) {
        mMarkers.pop_front();
        ++mDropped;
    }
    mMarkers.push_back({wallNs, Layout().MarkerLine(note.left(cMaxNoteChars), wallNs)});
}

MqttBacklog::Message MqttBacklog::Take()
{
    Message message;
    if (!mMarkers.empty()) {
        message.mKind = Kind::Markers;
        const qint64 first = mMarkers.front().mNs;
        // The first line is taken whatever its size, so that one oversized line cannot block the
        // queue; the 1 counts the line break.
        while (!mMarkers.empty() && message.mLines < cMaxMessageLines && withinSpan(first, mMarkers.front().mNs)
               && (message.mLines == 0 || message.mPayload.size() + 1 + mMarkers.front().mLine.size() <= cMaxMessageBytes)) {
            if (message.mLines > 0)
                message.mPayload += '\n';
            message.mPayload += mMarkers.front().mLine;
            ++message.mLines;
            mMarkers.pop_front();
        }
        mTakenLines += quint64(message.mLines);
        return message;
    }
    message.mKind = Kind::Samples;
    const qint64 first = mCycles.empty() ? 0 : mCycles.front().mNs;
    while (!mCycles.empty() && message.mLines < cMaxMessageLines && withinSpan(first, mCycles.front().mNs)) {
        const Cycle &cycle = mCycles.front();
        const qsizetype before = message.mPayload.size();
        LayoutOf(cycle.mLayout).AppendCycle(message.mPayload, cycle.mTaken, cycle.mValues, cycle.mNs);
        // A cycle's size is known once it is written, so a line too many is cut off again and
        // stays queued for the next message.
        if (message.mLines > 0 && message.mPayload.size() > cMaxMessageBytes) {
            message.mPayload.truncate(before);
            break;
        }
        ++message.mLines;
        mCycles.pop_front();
    }
    PruneLayouts();
    mTakenLines += quint64(message.mLines);
    return message;
}

void MqttBacklog::HandedOver(int mid, const Message &message)
{
    mInFlight.push_back({mid, message.mLines});
    mTakenLines -= quint64(message.mLines);
    mInFlightLines += quint64(message.mLines);
}

bool MqttBacklog::Acknowledge(int mid)
{
    const auto found = std::find_if(mInFlight.begin(), mInFlight.end(), [mid](const InFlight &m) { return m.mMid == mid; });
    if (found == mInFlight.end())
        return false;
    mPublished += quint64(found->mLines);
    mInFlightLines -= quint64(found->mLines);
    mInFlight.erase(found);
    return true;
}

void MqttBacklog::Refused(const Message &message)
{
    mTakenLines -= quint64(message.mLines);
    mDropped += quint64(message.mLines);
}

const InfluxLayout &MqttBacklog::LayoutOf(quint32 generation) const
{
    return mLayouts[generation - mFirstLayout];
}

void MqttBacklog::PruneLayouts()
{
    // Cycles queue in the order of their layouts, so the front one uses the oldest; with none
    // waiting, just the current layout stays.
    const quint32 oldestUsed = mCycles.empty() ? mFirstLayout + quint32(mLayouts.size() - 1) : mCycles.front().mLayout;
    while (mFirstLayout < oldestUsed) {
        mLayouts.pop_front();
        ++mFirstLayout;
    }
}
