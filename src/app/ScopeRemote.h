#pragma once

#include "mqtt/MqttEndpoint.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSubscriber.h"
#include "mqtt/RunWallClock.h"

#include <QObject>
#include <QPointer>

#include <memory>

class ScopeWindow;

// The scope and a broker: a remote robot watched in the scope (its channels, cycles, markers and
// status from the broker, retried while the broker is away), and the scope's own runs published
// while its "MQTT 送信先" is set. The scope knows nothing of MQTT; this tells it what came.
class ScopeRemote : public QObject
{
    Q_OBJECT

public:
    explicit ScopeRemote(ScopeWindow &scope, QObject *parent = nullptr);
    ~ScopeRemote() override;

    // Begins watching the robot at url in the scope; false, with the reason in error, when the
    // URL does not read (error empty: the person kept the run the scope holds).
    bool Watch(const QString &url, QString &error);
    bool IsWatching() const { return mSubscriber != nullptr; }
    // Whether the scope's own run is being published.
    bool IsPublishing() const { return mPublisher != nullptr; }

private:
    void cyclesReceived(const QList<RemotePayload::Cycle> &cycles);
    void stopWatching();
    void runStarted();
    void runStopped();

    QPointer<ScopeWindow> mScope;
    std::unique_ptr<MqttSubscriber> mSubscriber;
    quint32 mRemoteNumber = 0;
    bool mRemoteOffline = false;

    std::unique_ptr<MqttPublisher> mPublisher;
    // The scope run's clock as the wall clock, for the lines' times.
    RunWallClock mWall;
};
