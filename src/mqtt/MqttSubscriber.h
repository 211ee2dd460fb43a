#pragma once

#include "MqttConnection.h"
#include "MqttEndpoint.h"
#include "RemotePayload.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Watches a robot that another computer publishes, read-only: its retained channels and status,
// its samples and markers as they come, each payload read on the network thread and handed to the
// owner's thread as values by the signals below. A broker that goes away is tried again, from
// 1 s up to every 30 s; the retained channels and status come again with each connection.
class MqttSubscriber : public QObject, private MqttConnection::Handler
{
    Q_OBJECT

public:
    explicit MqttSubscriber(const MqttEndpoint &endpoint, QObject *parent = nullptr);
    ~MqttSubscriber() override;

    // Starts connecting in the background and returns at once.
    void Start();
    // Ends the connection; no signal follows.
    void Stop();
    const MqttUrl &Url() const { return mUrl; }

    // What the window shows when the remote recording says "offline".
    static QString OfflineText() { return QStringLiteral("リモートの記録が止まりました"); }

Q_SIGNALS:
    void Connected();
    // The broker took every subscription of this connection: nothing published from now on is
    // missed, and the retained channels and status are on their way.
    void Subscribed();
    // Said once until the next connection; the text names the broker and why, in Japanese.
    void ConnectionFailed(const QString &message);
    void ChannelsChanged(const RemotePayload::Channels &channels);
    // The cycles of one message, oldest first.
    void CyclesReceived(const QList<RemotePayload::Cycle> &cycles);
    void MarkersReceived(const QList<RemotePayload::Marker> &markers);
    void StatusChanged(RemotePayload::Status status);
    // A payload that does not read was left out; leaf is "samples", "channels", "status" or
    // "markers".
    void PayloadRefused(const QString &leaf, const QString &reason);

private:
    void OnConnected() override;
    void OnDisconnected(const QString &reason, bool wasConnected) override;
    void OnSubscribed(int mid) override;
    void OnMessage(const QByteArray &topic, const QByteArray &payload) override;

    template <typename F>
    void Post(F f);
    void Refuse(const char *leaf, const QString &reason);

    const MqttUrl mUrl;
    const QByteArray mSamplesTopic;
    const QByteArray mMarkersTopic;
    const QByteArray mStatusTopic;
    const QByteArray mChannelsTopic;
    // Network thread: the fields the samples are read against.
    QStringList mFields;
    QList<int> mSubscriptionsDue;
    // Owner's thread.
    bool mFailureTold = false;
    // Last, so that its thread ends before the rest goes.
    std::unique_ptr<MqttConnection> mConnection;
};
