#pragma once

#include "MqttEndpoint.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// A libmosquitto client on a network thread of its own. The thread drives the library through its
// external-loop calls (its socket, read, write, keep-alive) beside a wake-up descriptor, so that
// work queued by another thread is taken up at once and stopping never waits for a timeout.
// It connects, and after a failed attempt or a lost connection tries again with a delay that
// grows from 1 s to 30 s, for as long as it runs: the library's own thread would give up for good
// after a failed first attempt, a name that does not resolve or a TLS failure.
// Everything with the library happens on the network thread; only Start(), Wake() and Stop() are
// for other threads.
class MqttConnection
{
public:
    // What the owner does on the network thread.
    class Handler
    {
    public:
        virtual ~Handler() = default;
        // The broker accepted the connection.
        virtual void OnConnected() = 0;
        // An attempt failed, the broker refused it, or the connection was lost (wasConnected):
        // reason says why in Japanese.
        virtual void OnDisconnected(const QString &reason, bool wasConnected) = 0;
        // The broker acknowledged the QoS 1 message mid.
        virtual void OnPublished(int mid) { Q_UNUSED(mid); }
        // The broker took the subscription mid.
        virtual void OnSubscribed(int mid) { Q_UNUSED(mid); }
        virtual void OnMessage(const QByteArray &topic, const QByteArray &payload)
        {
            Q_UNUSED(topic);
            Q_UNUSED(payload);
        }
        // Once every turn of the thread: work that is due. Returns the ms until more work is due,
        // or -1 when none is until the next Wake().
        virtual int OnTurn() { return -1; }
        // The last call on the network thread, after the goodbye or Stop().
        virtual void OnEnded() {}
    };

    static constexpr int cKeepAliveSeconds = 10;
    static constexpr int cFirstRetryMs = 1000;
    static constexpr int cMaxRetryMs = 30000;
    // A goodbye that the socket does not take within this is given up.
    static constexpr int cGoodbyeMs = 2000;

    MqttConnection(const MqttEndpoint &endpoint, Handler &handler);
    // Stops; a connection still open closes without a goodbye, so the broker sends the last will.
    ~MqttConnection();
    MqttConnection(const MqttConnection &) = delete;
    MqttConnection &operator=(const MqttConnection &) = delete;

    // Before Start(): the retained message (QoS 1) that the broker publishes for this client
    // when it goes away without a goodbye.
    void SetWill(const QByteArray &topic, const QByteArray &payload);
    // Starts the network thread; returns at once. False, with the reason logged, when the
    // library refuses the endpoint's options.
    bool Start();
    // From any thread: a turn of the network thread now.
    void Wake();
    // From any thread: ends the network thread and waits for it.
    void Stop();
    // Whether the network thread has ended, after a goodbye or Stop().
    bool HasEnded() const { return mEnded.load(); }
    bool IsConnected() const { return mConnected.load(); }

    // Network thread only. libmosquitto's result; *mid names a QoS 1 message for OnPublished().
    int Publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *mid);
    int Subscribe(const QByteArray &topic, int *mid);
    // Network thread only: a goodbye to the broker (no last will), after which the thread ends;
    // without a connection it ends at once.
    void Disconnect();

    // A published message the library did not keep: it was refused before it was queued.
    static bool IsRefusedForGood(int rc);

private:
    static void OnConnectCallback(mosquitto *client, void *self, int rc);
    static void OnDisconnectCallback(mosquitto *client, void *self, int rc);
    static void OnPublishCallback(mosquitto *client, void *self, int mid);
    static void OnSubscribeCallback(mosquitto *client, void *self, int mid, int count, const int *granted);
    static void OnMessageCallback(mosquitto *client, void *self, const mosquitto_message *message);
    static void OnLogCallback(mosquitto *client, void *self, int level, const char *text);

    void Run();
    // Why rc (with errno for a system error) ended or prevented a connection, in Japanese.
    QString ReasonOf(int rc, int error) const;
    void RetryLater();

    MqttEndpoint mEndpoint;
    Handler &mHandler;
    mosquitto *mClient = nullptr;
    int mWakeFd = -1;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mEnded{false};
    std::atomic<bool> mConnected{false};
    // Network thread only.
    bool mTried = false;
    bool mRefusalTold = false;
    bool mGoodbye = false;
    qint64 mGoodbyeDeadlineMs = 0;
    qint64 mNextAttemptMs = 0;
    int mRetryMs = cFirstRetryMs;
};
