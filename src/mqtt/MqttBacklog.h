#pragma once

#include "InfluxLayout.h"

#include "acquisition/AcquisitionCycle.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <deque>

// The lines a publisher owes the broker, oldest first, until the broker has acknowledged them. A
// cycle waits as its answers (32 bytes), and becomes text when its message is made, so that the
// bound of a million lines costs 32 MiB and not the text's hundreds. Past the bound the oldest
// line that is not yet with the broker is dropped and counted. Not thread-safe: its publisher
// guards it.
class MqttBacklog
{
public:
    enum class Kind { Samples, Markers };

    // Lines of one kind, made to go out in one message.
    struct Message
    {
        Kind mKind = Kind::Samples;
        QByteArray mPayload;
        qsizetype mLines = 0;
    };

    // Over 30 hours of 16 channels at interval 0, over 2 hours of one.
    static constexpr qsizetype cMaxSampleLines = qsizetype(1) << 20;
    static constexpr qsizetype cMaxMarkerLines = 4096;
    // A note is a few words; the rest of a longer one is left out.
    static constexpr qsizetype cMaxNoteChars = 1000;
    // The lines of one message lie at most this far apart (the times they carry).
    static constexpr qint64 cMessageSpanNs = 50'000'000;
    static constexpr qsizetype cMaxMessageBytes = 64 * 1024;
    static constexpr qsizetype cMaxMessageLines = 1000;

    explicit MqttBacklog(qsizetype maxSampleLines = cMaxSampleLines);

    // The layout of the cycles added from now on; the cycles before keep theirs.
    void SetLayout(const InfluxLayout &layout);
    const InfluxLayout &Layout() const { return mLayouts.back(); }

    // Queues the cycle's line, wallNs its time; false when no channel answered (no line).
    bool AddCycle(const AcquisitionCycle &cycle, qint64 wallNs);
    void AddMarker(const QString &note, qint64 wallNs);

    // Lines not yet handed to the broker.
    bool HasUnsent() const { return !mCycles.empty() || !mMarkers.empty(); }
    // The next message of the oldest unsent lines, markers first; only when HasUnsent(). Its
    // lines wait until HandedOver() or Refused().
    Message Take();
    // The message went to the library as mid; its lines wait for the acknowledgement.
    void HandedOver(int mid, const Message &message);
    // The broker acknowledged mid: its lines are published. False for a mid not handed over here.
    bool Acknowledge(int mid);
    // The library refused the message for good: its lines count as dropped.
    void Refused(const Message &message);

    qsizetype MessagesInFlight() const { return qsizetype(mInFlight.size()); }
    quint64 Published() const { return mPublished; }
    // Unsent lines, lines taken into a message and lines with the broker, not yet acknowledged.
    quint64 Waiting() const { return quint64(mCycles.size() + mMarkers.size()) + mTakenLines + mInFlightLines; }
    quint64 Dropped() const { return mDropped; }
    qsizetype MaxSampleLines() const { return mMaxSampleLines; }

private:
    struct Cycle
    {
        qint64 mNs = 0;
        quint32 mLayout = 0;
        quint16 mTaken = 0;
        quint8 mValues[InfluxLayout::cMaxChannels] = {};
    };
    struct Marker
    {
        qint64 mNs = 0;
        QByteArray mLine;
    };
    struct InFlight
    {
        int mMid = 0;
        qsizetype mLines = 0;
    };

    const InfluxLayout &LayoutOf(quint32 generation) const;
    // Forgets the layouts that no waiting cycle uses.
    void PruneLayouts();

    qsizetype mMaxSampleLines;
    std::deque<Cycle> mCycles;
    std::deque<Marker> mMarkers;
    // mLayouts[0] is generation mFirstLayout; the last one is current.
    std::deque<InfluxLayout> mLayouts{InfluxLayout()};
    quint32 mFirstLayout = 0;
    std::deque<InFlight> mInFlight;
    quint64 mTakenLines = 0;
    quint64 mInFlightLines = 0;
    quint64 mPublished = 0;
    quint64 mDropped = 0;
};
