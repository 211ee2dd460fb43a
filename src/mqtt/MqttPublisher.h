#pragma once

#include "MqttBacklog.h"
#include "MqttChannel.h"
#include "MqttConnection.h"
#include "MqttEndpoint.h"

#include "acquisition/AcquisitionCycle.h"
#include "scope/ScopeProfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

// Publishes a run to an MQTT broker under the URL's topic prefix: each cycle as a line on
// "samples", markers on "markers", the channels retained on "channels" and "online"/"offline"
// retained on "status" (also the last will, so a killed program or a pulled cable says so too).
// Calls from the owner's thread only queue and never wait for the network: a network thread of
// its own (MqttConnection) sends what is due, at most 50 ms after it was queued, in messages of
// lines at most 50 ms apart, QoS 1, with at most cMaxMessagesInFlight messages unacknowledged.
// A line leaves the backlog when the broker acknowledged it; while the broker is away the lines
// wait (up to the backlog's bound, past which the oldest are dropped and counted) and go out in
// order when it is back.
class MqttPublisher : public QObject, private MqttConnection::Handler
{
    Q_OBJECT

public:
    struct Counts
    {
        // Lines the broker acknowledged.
        quint64 mPublished = 0;
        // Lines queued or with the broker, not yet acknowledged.
        quint64 mWaiting = 0;
        // Lines dropped past the backlog's bound.
        quint64 mDropped = 0;

        // As the programs tell them at the end of a run.
        QString Text() const
        {
            return QStringLiteral("送信した行: %1, 送れなかった行: %2, 待ちきれず捨てた行: %3").arg(mPublished).arg(mWaiting).arg(mDropped);
        }
    };

    static constexpr int cBatchMs = 50;
    static constexpr qsizetype cMaxMessagesInFlight = 64;
    // How long a finish waits for "offline" to be acknowledged, after the flush.
    static constexpr int cOfflineMs = 1000;

    explicit MqttPublisher(const MqttEndpoint &endpoint, QObject *parent = nullptr,
                           qsizetype maxQueuedLines = MqttBacklog::cMaxSampleLines);
    // Without Finish() the connection closes without a goodbye: the broker says "offline" by the
    // last will.
    ~MqttPublisher() override;

    // Starts connecting in the background and returns at once; lines queued before wait.
    void Start();
    // The channels of the cycles published from now on, and the profile that describes them to
    // viewers (the same channels in the same order), retained on "channels". False when the two
    // do not match or there are more than 16 channels; nothing changes then. Cycles published
    // before the first channels make no lines.
    bool SetChannels(const QList<MqttChannel> &channels, const ScopeProfile &profile);
    // The same for a setup of the scope's channels, each with its conversion.
    bool SetChannels(const QList<ScopeChannel> &channels, double intervalMs);
    // Queues the cycle's line; wallNs is the arrival of its first answer in nanoseconds since
    // the epoch. A cycle without any answer makes no line.
    void PublishCycle(const AcquisitionCycle &cycle, qint64 wallNs);
    // Queues a marker: a limit crossing or a gap of the port, as its note says.
    void PublishMarker(const QString &note, qint64 wallNs);
    // Sends what waits for at most flushMs, then "offline" (waiting at most cOfflineMs for it),
    // then says goodbye. Returns at once; Finished() follows.
    void Finish(int flushMs);
    bool IsFinished() const { return mFinished; }
    bool IsConnected() const;
    Counts GetCounts() const;
    const MqttUrl &Url() const { return mUrl; }

Q_SIGNALS:
    void Connected();
    // The broker could not be reached or was lost; said once until the next connection. The
    // text, in Japanese, names the broker and why, and says that it is tried again.
    void ConnectionFailed(const QString &message);
    void Finished();

private:
    void OnConnected() override;
    void OnDisconnected(const QString &reason, bool wasConnected) override;
    void OnPublished(int mid) override;
    int OnTurn() override;
    void OnEnded() override;

    // Runs f on the owner's thread, if this still exists then.
    template <typename F>
    void Post(F f);

    const MqttUrl mUrl;
    const QByteArray mSamplesTopic;
    const QByteArray mMarkersTopic;
    const QByteArray mStatusTopic;
    const QByteArray mChannelsTopic;

    mutable std::mutex mMutex;
    MqttBacklog mBacklog;
    QByteArray mChannelsPayload;
    bool mChannelsDue = false;
    bool mAnnounceDue = false;
    // Steady clock (ms) when the oldest unsent line was queued; -1 when none is.
    qint64 mUnsentSinceMs = -1;
    bool mFinishing = false;
    qint64 mFinishDeadlineMs = 0;
    bool mOfflineSent = false;
    int mOfflineMid = 0;
    bool mOfflineAcknowledged = false;
    qint64 mOfflineDeadlineMs = 0;

    // Owner's thread.
    bool mStarted = false;
    // The network thread was started.
    bool mRunning = false;
    bool mFailureTold = false;
    bool mFinished = false;

    // Last, so that its thread ends before the rest goes.
    std::unique_ptr<MqttConnection> mConnection;
};
