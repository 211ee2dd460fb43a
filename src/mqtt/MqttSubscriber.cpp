/*
 * Subscribes to a robot's four topics and turns each payload into a signal on the owner's thread.
 * On every connection OnConnected() subscribes anew, and OnMessage() picks the parser by topic. A
 * valid channels payload sets mFields, against which later samples are read. The network thread
 * keeps mFields and the pending subscriptions to itself, and the owner's thread keeps
 * mFailureTold, so there is no mutex; values cross over through Post().
 */
#include "MqttSubscriber.h"

#include "MqttLog.h"

#include <QMetaObject>

MqttSubscriber::MqttSubscriber(const MqttEndpoint &endpoint, QObject *parent)
    : QObject(parent)
    , mUrl(endpoint.mUrl)
    , mSamplesTopic(endpoint.mUrl.Topic(RemotePayload::cSamples))
    , mMarkersTopic(endpoint.mUrl.Topic(RemotePayload::cMarkers))
    , mStatusTopic(endpoint.mUrl.Topic(RemotePayload::cStatus))
    , mChannelsTopic(endpoint.mUrl.Topic(RemotePayload::cChannels))
    , mConnection(std::make_unique<MqttConnection>(endpoint, static_cast<MqttConnection::Handler &>(*this)))
{
}

MqttSubscriber::~MqttSubscriber()
{
    // Ends the connection before the topics and fields its callbacks read are destroyed.
    mConnection.reset();
}

template <typename F>
void MqttSubscriber::Post(F f)
{
    // Closures run in the order they were posted, so the owner sees new channels before the cycles
    // that were read against them.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void MqttSubscriber::Start()
{
    if (!mConnection->Start()) {
        mFailureTold = true;
        Post([this] {
            emit ConnectionFailed(QStringLiteral("MQTT ブローカー %1 への接続を始められません（ログを確かめてください）。").arg(mUrl.Text()));
        });
    }
}

void MqttSubscriber::Stop()
{
    mConnection->Stop();
}

void MqttSubscriber::OnConnected()
{
    // Channels first: the broker sends a topic's retained message as it takes its subscription,
    // so the fields are known before the first samples.
    mSubscriptionsDue.clear();
    // Only requests the library accepted are waited for. If all four fail, no Subscribed() is
    // emitted for this connection.
    for (const QByteArray &topic : {mChannelsTopic, mStatusTopic, mSamplesTopic, mMarkersTopic}) {
        int mid = 0;
        const int rc = mConnection->Subscribe(topic, &mid);
        if (rc == 0)
            mSubscriptionsDue.append(mid);
        else
            qCWarning(lcMqtt) << "subscription to" << topic << "refused, error" << rc;
    }
    Post([this] {
        mFailureTold = false;
        emit Connected();
    });
}

void MqttSubscriber::OnSubscribed(int mid)
{
    // With ids 1 to 4 due, the signal comes after the fourth answer, in whatever order they
    // arrive. An id not in the list does nothing.
    if (mSubscriptionsDue.removeOne(mid) && mSubscriptionsDue.isEmpty())
        Post([this] { emit Subscribed(); });
}

void MqttSubscriber::OnDisconnected(const QString &reason, bool wasConnected)
{
    const QString message = wasConnected
        ? QStringLiteral("MQTT ブローカー %1 との接続が切れました（%2）。つながるまで試し続けます。").arg(mUrl.Text(), reason)
        : QStringLiteral("MQTT ブローカー %1 に接続できません（%2）。つながるまで試し続けます。").arg(mUrl.Text(), reason);
    Post([this, message] {
        if (mFailureTold)
            return;
        mFailureTold = true;
        emit ConnectionFailed(message);
    });
}

void MqttSubscriber::Refuse(const char *leaf, const QString &reason)
{
    qCInfo(lcMqtt) << "payload on" << leaf << "left out:" << reason;
    // Turned into a string now, so that the closure owns its text.
    const QString name = QString::fromLatin1(leaf);
    Post([this, name, reason] { emit PayloadRefused(name, reason); });
}

// Topics are compared whole, and a message on any other topic is ignored. A payload with one bad
// line is refused entirely, so no partial list reaches the owner.
void MqttSubscriber::OnMessage(const QByteArray &topic, const QByteArray &payload)
{
    QString error;
    if (topic == mSamplesTopic) {
        const QList<RemotePayload::Cycle> cycles = RemotePayload::ParseSamples(payload, mFields, error);
        if (!error.isEmpty())
            return Refuse(RemotePayload::cSamples, error);
        Post([this, cycles] { emit CyclesReceived(cycles); });
    } else if (topic == mChannelsTopic) {
        // An empty retained message removes the channels; the last ones stay in view.
        if (payload.isEmpty())
            return;
        const RemotePayload::Channels channels = RemotePayload::ParseChannels(payload, error);
        if (!error.isEmpty())
            return Refuse(RemotePayload::cChannels, error);
        // Set only after a successful parse: a refused list leaves samples being read against the
        // previous fields.
        mFields = channels.mFields;
        Post([this, channels] { emit ChannelsChanged(channels); });
    } else if (topic == mStatusTopic) {
        // An empty payload is no error here; it is passed on as Unknown.
        const RemotePayload::Status status = RemotePayload::ParseStatus(payload, error);
        if (!error.isEmpty())
            return Refuse(RemotePayload::cStatus, error);
        Post([this, status] { emit StatusChanged(status); });
    } else if (topic == mMarkersTopic) {
        const QList<RemotePayload::Marker> markers = RemotePayload::ParseMarkers(payload, error);
        if (!error.isEmpty())
            return Refuse(RemotePayload::cMarkers, error);
        Post([this, markers] { emit MarkersReceived(markers); });
    }
}
