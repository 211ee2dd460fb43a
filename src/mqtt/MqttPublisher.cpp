/*
 * Queues cycles and markers on the owner's thread and sends them from the network thread, with one
 * mutex guarding the backlog and the flags between them. The owner's calls change that state and
 * wake the connection; OnTurn() then decides what is due, publishes it and returns how long it can
 * sleep. Acknowledgements come back through OnPublished() and free room for further messages.
 * Finish() only sets a deadline: later turns flush, send "offline" and disconnect, and OnEnded()
 * reports the end. Signals go through Post(), so they are emitted on the owner's thread.
 */
#include "MqttPublisher.h"

#include "MqttLog.h"
#include "RemotePayload.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Monotonic milliseconds, so a change of the wall clock cannot stretch or cut short a batch or a
// deadline. Only differences between two readings mean anything.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}

// The cast to Handler is made here because it is a private base: the same conversion inside
// make_unique would have no access to it.
MqttPublisher::MqttPublisher(const MqttEndpoint &endpoint, QObject *parent, qsizetype maxQueuedLines)
    : QObject(parent)
    , mUrl(endpoint.mUrl)
    , mSamplesTopic(endpoint.mUrl.Topic(RemotePayload::cSamples))
    , mMarkersTopic(endpoint.mUrl.Topic(RemotePayload::cMarkers))
    , mStatusTopic(endpoint.mUrl.Topic(RemotePayload::cStatus))
    , mChannelsTopic(endpoint.mUrl.Topic(RemotePayload::cChannels))
    , mBacklog(maxQueuedLines)
    , mConnection(std::make_unique<MqttConnection>(endpoint, static_cast<MqttConnection::Handler &>(*this)))
{
    // The first layout has the robot's name but no channels, so markers can be queued before
    // SetChannels() is called.
    mBacklog.SetLayout(InfluxLayout(mUrl.Robot(), {}));
}

MqttPublisher::~MqttPublisher()
{
    // The handler calls use the mutex and the backlog, so the connection goes while both still
    // exist. Closures still queued for this object are discarded by the QObject destructor.
    mConnection.reset();
}

template <typename F>
void MqttPublisher::Post(F f)
{
    // Queued even when called from the owner's thread, so Start() and Finish() return before their
    // signals are emitted. The closure runs later and must hold its data by value.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void MqttPublisher::Start()
{
    if (mStarted)
        return;
    mStarted = true;
    // The will travels in the MQTT connect packet, so it must be set before the connection starts.
    mConnection->SetWill(mStatusTopic, RemotePayload::cOffline);
    mRunning = mConnection->Start();
    if (!mRunning) {
        mFailureTold = true;
        Post([this] {
            emit ConnectionFailed(QStringLiteral("MQTT ブローカー %1 への接続を始められません（ログを確かめてください）。").arg(mUrl.Text()));
        });
    }
}

bool MqttPublisher::SetChannels(const QList<MqttChannel> &channels, const ScopeProfile &profile)
{
    // Checked before anything is touched, so a refused call leaves the previous layout and payload
    // in force.
    if (channels.size() > InfluxLayout::cMaxChannels || channels.size() != profile.mChannels.size()) {
        qCWarning(lcMqtt) << "channels not published:" << channels.size() << "channels against a profile of"
                          << profile.mChannels.size();
        return false;
    }
    const InfluxLayout layout(mUrl.Robot(), channels);
    const QByteArray payload = RemotePayload::ChannelsPayload(profile, layout.FieldNames());
    {
        // Layout and payload change under one lock, so a turn never sees the new description with
        // the old layout. While disconnected, mChannelsDue simply stays set.
        const std::lock_guard lock(mMutex);
        mBacklog.SetLayout(layout);
        mChannelsPayload = payload;
        mChannelsDue = true;
    }
    mConnection->Wake();
    return true;
}

bool MqttPublisher::SetChannels(const QList<ScopeChannel> &channels, double intervalMs)
{
    QList<MqttChannel> published;
    for (const ScopeChannel &channel : channels)
        published << MqttChannel::OfChannel(channel);
    return SetChannels(published, ScopeProfile::Of(channels, intervalMs));
}

void MqttPublisher::PublishCycle(const AcquisitionCycle &cycle, qint64 wallNs)
{
    bool wake = false;
    {
        const std::lock_guard lock(mMutex);
        if (mFinishing)
            return;
        const bool hadUnsent = mBacklog.HasUnsent();
        // AddCycle() stands first so that the cycle is queued even when other lines already wait.
        // Only the first unsent line starts the batch clock and wakes the thread; later ones join
        // its batch.
        if (mBacklog.AddCycle(cycle, wallNs) && !hadUnsent) {
            mUnsentSinceMs = steadyMs();
            wake = true;
        }
    }
    if (wake)
        mConnection->Wake();
}

void MqttPublisher::PublishMarker(const QString &note, qint64 wallNs)
{
    bool wake = false;
    {
        const std::lock_guard lock(mMutex);
        if (mFinishing)
            return;
        // Asked before AddMarker(), which would itself make the backlog non-empty and leave the
        // batch clock unset.
        if (!mBacklog.HasUnsent()) {
            mUnsentSinceMs = steadyMs();
            wake = true;
        }
        mBacklog.AddMarker(note, wallNs);
    }
    if (wake)
        mConnection->Wake();
}

void MqttPublisher::Finish(int flushMs)
{
    {
        const std::lock_guard lock(mMutex);
        // A second call changes nothing: the first deadline stands. From here on new cycles and
        // markers are ignored.
        if (mFinishing)
            return;
        mFinishing = true;
        mFinishDeadlineMs = steadyMs() + std::max(0, flushMs);
    }
    // With no running network thread, OnEnded() cannot report the end, so Finished() is posted
    // from here.
    if (!mRunning || mConnection->HasEnded()) {
        Post([this] {
            mFinished = true;
            emit Finished();
        });
        return;
    }
    mConnection->Wake();
}

bool MqttPublisher::IsConnected() const
{
    return mConnection->IsConnected();
}

MqttPublisher::Counts MqttPublisher::GetCounts() const
{
    // One lock for all three numbers, so a line moving from waiting to published is not counted
    // twice or missed.
    const std::lock_guard lock(mMutex);
    return {mBacklog.Published(), mBacklog.Waiting(), mBacklog.Dropped()};
}

void MqttPublisher::OnConnected()
{
    {
        const std::lock_guard lock(mMutex);
        // Both retained messages are due again after each connection; the channels only once
        // SetChannels() has supplied a payload.
        mAnnounceDue = true;
        mChannelsDue = !mChannelsPayload.isEmpty();
    }
    Post([this] {
        mFailureTold = false;
        emit Connected();
    });
}

void MqttPublisher::OnDisconnected(const QString &reason, bool wasConnected)
{
    const QString message = wasConnected
        ? QStringLiteral("MQTT ブローカー %1 との接続が切れました（%2）。記録は続け、つながるまで試し続けます。").arg(mUrl.Text(), reason)
        : QStringLiteral("MQTT ブローカー %1 に接続できません（%2）。記録は続け、つながるまで試し続けます。").arg(mUrl.Text(), reason);
    Post([this, message] {
        // Tested on the owner's thread, where the flag lives, so repeated failed attempts give one
        // signal until OnConnected() clears it.
        if (mFailureTold)
            return;
        mFailureTold = true;
        emit ConnectionFailed(message);
    });
}

void MqttPublisher::OnPublished(int mid)
{
    const std::lock_guard lock(mMutex);
    // "offline" is tracked apart from the backlog because it is no queued line. OnTurn() does not
    // record the ids of "online" and the channels, so those reach Acknowledge() too.
    if (mOfflineSent && mid == mOfflineMid)
        mOfflineAcknowledged = true;
    else
        mBacklog.Acknowledge(mid);
}

// Returns the milliseconds until the next turn is needed, 0 for at once, or -1 when only a wake-up
// matters. State is read and changed under the mutex, but publishing and disconnecting happen
// outside it.
int MqttPublisher::OnTurn()
{
    bool announce = false;
    QByteArray channels;
    bool goodbye = false;
    {
        const std::lock_guard lock(mMutex);
        if (!mConnection->IsConnected()) {
            if (!mFinishing)
                return -1;
            // Nothing can go out: the flush ends at its time, or at once with nothing to send.
            const qint64 now = steadyMs();
            // With Finish(2000) called at 10000, the deadline is 12000; a disconnected turn at
            // 10300 with lines waiting returns 1700.
            if (now < mFinishDeadlineMs && mBacklog.Waiting() > 0)
                return int(mFinishDeadlineMs - now);
            goodbye = true;
        }
        // After "offline" a reconnection must not say "online" again.
        announce = std::exchange(mAnnounceDue, false) && !mOfflineSent;
        if (std::exchange(mChannelsDue, false))
            channels = mChannelsPayload;
    }
    if (goodbye) {
        mConnection->Disconnect();
        return -1;
    }
    int mid = 0;
    if (announce)
        mConnection->Publish(mStatusTopic, RemotePayload::cOnline, true, &mid);
    if (!channels.isEmpty())
        mConnection->Publish(mChannelsTopic, channels, true, &mid);

    // One message at a time, so that the owner's calls never wait for more than the making of one.
    while (true) {
        MqttBacklog::Message message;
        {
            const std::lock_guard lock(mMutex);
            // A line queued at 1000 is not due at 1020, and the turn ends by asking for another in
            // 30 ms; at 1050 it is taken. Finishing makes everything due at once.
            const bool due = mFinishing || (mUnsentSinceMs >= 0 && steadyMs() - mUnsentSinceMs >= cBatchMs);
            if (mOfflineSent || !due || !mBacklog.HasUnsent() || mBacklog.MessagesInFlight() >= cMaxMessagesInFlight)
                break;
            message = mBacklog.Take();
            // While lines remain, the old start time stays, so the next pass finds them due and
            // sends them without another 50 ms wait.
            if (!mBacklog.HasUnsent())
                mUnsentSinceMs = -1;
        }
        const QByteArray &topic = message.mKind == MqttBacklog::Kind::Markers ? mMarkersTopic : mSamplesTopic;
        const int rc = mConnection->Publish(topic, message.mPayload, false, &mid);
        const std::lock_guard lock(mMutex);
        // Only a final refusal gives the message up. After any other result it counts as in flight
        // under mid, to be settled by OnPublished().
        if (MqttConnection::IsRefusedForGood(rc)) {
            qCWarning(lcMqtt) << "the library refused a message of" << message.mLines << "lines, error" << rc;
            mBacklog.Refused(message);
        } else {
            mBacklog.HandedOver(mid, message);
        }
    }

    {
        const std::lock_guard lock(mMutex);
        const qint64 now = steadyMs();
        if (!mFinishing) {
            // When the oldest unsent line has waited its 50 ms; acknowledgements and new lines
            // wake the thread by themselves.
            if (mBacklog.HasUnsent() && mBacklog.MessagesInFlight() < cMaxMessagesInFlight && mUnsentSinceMs >= 0)
                return int(std::max<qint64>(0, mUnsentSinceMs + cBatchMs - now));
            return -1;
        }
        if (mOfflineSent) {
            // Acknowledged or out of time, "offline" has had its chance and the connection can
            // close.
            if (!mOfflineAcknowledged && now < mOfflineDeadlineMs)
                return int(mOfflineDeadlineMs - now);
            goodbye = true;
        } else if (mBacklog.Waiting() > 0 && now < mFinishDeadlineMs) {
            return int(mFinishDeadlineMs - now);
        }
    }
    if (goodbye) {
        mConnection->Disconnect();
        return -1;
    }
    int offlineMid = 0;
    // Reached only when finishing, with nothing waiting or the flush time used up, so "offline"
    // comes after every line that was sent.
    const int rc = mConnection->Publish(mStatusTopic, RemotePayload::cOffline, true, &offlineMid);
    const std::lock_guard lock(mMutex);
    mOfflineSent = true;
    mOfflineMid = offlineMid;
    // A refused "offline" will never be acknowledged, so it is marked as settled and the 0
    // returned below brings the closing turn at once.
    mOfflineAcknowledged = MqttConnection::IsRefusedForGood(rc);
    mOfflineDeadlineMs = steadyMs() + cOfflineMs;
    return mOfflineAcknowledged ? 0 : cOfflineMs;
}

void MqttPublisher::OnEnded()
{
    bool finishing = false;
    {
        const std::lock_guard lock(mMutex);
        finishing = mFinishing;
    }
    if (!finishing)
        return;
    // GetCounts() locks the same non-recursive mutex, so the lock above must be released before
    // this call.
    const Counts counts = GetCounts();
    qCInfo(lcMqtt) << "finished:" << counts.mPublished << "lines published," << counts.mWaiting << "waiting,"
                   << counts.mDropped << "dropped";
    Post([this] {
        mFinished = true;
        emit Finished();
    });
}
