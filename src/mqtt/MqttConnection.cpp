/*
 * Runs one loop on the network thread that connects, lets the handler do its due work, waits in
 * poll() and feeds socket events to libmosquitto. The library's callbacks come out of those calls,
 * so they and the handler run on that same thread and the plain members need no lock. Other
 * threads reach the loop through atomics and the eventfd. A lost or failed connection sets
 * mNextAttemptMs, which the loop waits for; Disconnect() sets mGoodbye, which ends the loop once
 * the socket is closed or the deadline has passed.
 */
#include "MqttConnection.h"

#include "MqttLog.h"
#include "platform/AtomicWriter.h"

#include <mosquitto.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void initialiseLibrary()
{
    // mosquitto_lib_init() is not thread-safe, and several connections may be made at once; later
    // ones wait here for the first to finish.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The broker's answer to CONNECT, in Japanese.
QString refusalOf(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("ブローカーがこのプロトコルの版を受け付けません");
    case 2:
        return QStringLiteral("ブローカーがクライアント ID を受け付けません");
    case 3:
        return QStringLiteral("ブローカーが使えない状態です");
    case 4:
        return QStringLiteral("ユーザー名かパスワードが違います");
    case 5:
        return QStringLiteral("接続が許可されていません（ユーザー名とパスワードを確かめてください）");
    default:
        return QStringLiteral("ブローカーに断られました（%1）").arg(code);
    }
}

}

MqttConnection::MqttConnection(const MqttEndpoint &endpoint, Handler &handler)
    : mEndpoint(endpoint)
    , mHandler(handler)
{
    initialiseLibrary();
    const QByteArray session = mEndpoint.mSessionId.toUtf8();
    // Without an ID the library makes one up, which it allows just for a clean session. With an ID
    // the session is kept, so the broker can hold its subscriptions and unacknowledged messages
    // across a reconnect.
    mClient = mosquitto_new(session.isEmpty() ? nullptr : session.constData(), session.isEmpty(), this);
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mClient == nullptr)
        qCCritical(lcMqtt) << "libmosquitto gave no client";
    if (mWakeFd < 0)
        qCCritical(lcMqtt) << "no eventfd:" << strerror(errno);
}

MqttConnection::~MqttConnection()
{
    // The thread uses mClient and mWakeFd, so it must have ended before either is released.
    Stop();
    if (mClient != nullptr)
        mosquitto_destroy(mClient);
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

void MqttConnection::SetWill(const QByteArray &topic, const QByteArray &payload)
{
    if (mClient == nullptr)
        return;
    const int rc = mosquitto_will_set(mClient, topic.constData(), int(payload.size()), payload.constData(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS)
        qCWarning(lcMqtt) << "last will refused:" << mosquitto_strerror(rc);
}

bool MqttConnection::Start()
{
    if (mClient == nullptr || mWakeFd < 0 || mThread.joinable())
        return false;
    mosquitto_connect_callback_set(mClient, &MqttConnection::OnConnectCallback);
    mosquitto_disconnect_callback_set(mClient, &MqttConnection::OnDisconnectCallback);
    mosquitto_publish_callback_set(mClient, &MqttConnection::OnPublishCallback);
    mosquitto_subscribe_callback_set(mClient, &MqttConnection::OnSubscribeCallback);
    mosquitto_message_callback_set(mClient, &MqttConnection::OnMessageCallback);
    mosquitto_log_callback_set(mClient, &MqttConnection::OnLogCallback);
    // Lines go out as they are due, not when a full segment has gathered.
    mosquitto_int_option(mClient, MOSQ_OPT_TCP_NODELAY, 1);
    // The owners keep their own window of messages in flight; this only has to be larger.
    mosquitto_int_option(mClient, MOSQ_OPT_SEND_MAXIMUM, 1000);
    const MqttUrl &url = mEndpoint.mUrl;
    if (!url.mUser.isEmpty()) {
        const QByteArray user = url.mUser.toUtf8();
        const int rc = mosquitto_username_pw_set(mClient, user.constData(),
                                                 mEndpoint.mPassword.isEmpty() ? nullptr : mEndpoint.mPassword.constData());
        if (rc != MOSQ_ERR_SUCCESS) {
            qCWarning(lcMqtt) << "user name refused:" << mosquitto_strerror(rc);
            return false;
        }
    }
    if (url.mTls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (!mEndpoint.mCaFile.isEmpty()) {
            rc = mosquitto_tls_set(mClient, QFile::encodeName(mEndpoint.mCaFile).constData(), nullptr, nullptr, nullptr,
                                   nullptr);
        } else {
            // The library wants a CA file or directory to be named, so the directory is given
            // along with the system's own store.
            mosquitto_int_option(mClient, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            rc = mosquitto_tls_set(mClient, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            qCWarning(lcMqtt) << "TLS options refused:" << mosquitto_strerror(rc);
            return false;
        }
    }
    // Comes last, since the thread reads what is set above without a lock.
    mThread = std::thread([this] { Run(); });
    return true;
}

void MqttConnection::Wake()
{
    if (mWakeFd >= 0) {
        const quint64 one = 1;
        // A full counter already wakes the thread.
        [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof one);
    }
}

void MqttConnection::Stop()
{
    // The flag goes first: a thread woken before it was set could go back to sleep. Stop() must
    // not be called from a handler, as the thread cannot join itself.
    mStop.store(true);
    Wake();
    if (mThread.joinable())
        mThread.join();
}

int MqttConnection::Publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *mid)
{
    return mosquitto_publish(mClient, mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
}

int MqttConnection::Subscribe(const QByteArray &topic, int *mid)
{
    return mosquitto_subscribe(mClient, mid, topic.constData(), 1);
}

void MqttConnection::Disconnect()
{
    // Run() tests these at the start of each turn. While connected it keeps turning, so that the
    // library can write the goodbye, until the socket closes or 2000 ms have passed.
    mGoodbye = true;
    mGoodbyeDeadlineMs = steadyMs() + cGoodbyeMs;
    if (mConnected.load())
        mosquitto_disconnect(mClient);
}

bool MqttConnection::IsRefusedForGood(int rc)
{
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
        return true;
    default:
        // Queued before it was sent: the library sends it again after a reconnect.
        return false;
    }
}

void MqttConnection::Run()
{
    pthread_setname_np(pthread_self(), "marnook-mqtt");
    const MqttUrl &url = mEndpoint.mUrl;
    const QByteArray host = url.mHost.toUtf8();
    qCInfo(lcMqtt) << "connecting to" << url.Text();
    while (!mStop.load()) {
        const qint64 now = steadyMs();
        if (mGoodbye && (!mConnected.load() || mosquitto_socket(mClient) < 0 || now >= mGoodbyeDeadlineMs))
            break;
        // The first attempt gives the library host, port and keep-alive; later ones reuse them.
        if (mosquitto_socket(mClient) < 0 && !mGoodbye && now >= mNextAttemptMs) {
            // Name lookups block this thread, never the owner's.
            const int rc = mTried ? mosquitto_reconnect_async(mClient)
                                  : mosquitto_connect_async(mClient, host.constData(), url.mPort, cKeepAliveSeconds);
            // Copied at once, before logging or the handler can change errno.
            const int error = errno;
            mTried = true;
            if (rc != MOSQ_ERR_SUCCESS) {
                qCInfo(lcMqtt) << "connection attempt failed:" << mosquitto_strerror(rc) << (rc == MOSQ_ERR_ERRNO ? strerror(error) : "");
                mHandler.OnDisconnected(ReasonOf(rc, error), false);
                RetryLater();
            }
        }
        // Runs before the poll set is built: what it leaves unwritten shows in
        // mosquitto_want_write(), and a socket it closes is noticed below.
        const int due = mHandler.OnTurn();
        const int socket = mosquitto_socket(mClient);
        // At most 1 s, so that the keep-alive checks also run on a quiet socket. With no socket,
        // 400 ms to the next attempt and work due in 250 ms, poll() waits 250 ms.
        qint64 timeout = 1000;
        if (socket < 0 && !mGoodbye)
            timeout = std::clamp<qint64>(mNextAttemptMs - steadyMs(), 0, timeout);
        if (due >= 0)
            timeout = std::min<qint64>(timeout, due);
        pollfd fds[2] = {{mWakeFd, POLLIN, 0}, {socket, short(POLLIN | (mosquitto_want_write(mClient) ? POLLOUT : 0)), 0}};
        const int ready = ::poll(fds, socket >= 0 ? 2 : 1, int(timeout));
        if (ready < 0 && errno != EINTR) {
            qCWarning(lcMqtt) << "poll failed:" << strerror(errno);
            break;
        }
        // One read sets the counter back to zero, so many Wake() calls before it cost one turn;
        // left unread, it would make poll() return at once from then on.
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t taken = ::read(mWakeFd, &count, sizeof count);
        }
        if (socket >= 0) {
            // Errors and hang-ups go to the read as well, where the library finds the connection
            // broken and calls OnDisconnectCallback().
            if (fds[1].revents & (POLLIN | POLLERR | POLLHUP))
                mosquitto_loop_read(mClient, 1);
            // The read may have closed the socket; asking again keeps the events of a closed one
            // from being acted on.
            if (mosquitto_socket(mClient) >= 0 && (fds[1].revents & POLLOUT))
                mosquitto_loop_write(mClient, 1);
            if (mosquitto_socket(mClient) >= 0)
                mosquitto_loop_misc(mClient);
        }
    }
    mConnected.store(false);
    // OnEnded() comes before mEnded is set, so whoever sees HasEnded() true knows that the handler
    // has had its last call.
    mHandler.OnEnded();
    mEnded.store(true);
}

void MqttConnection::RetryLater()
{
    // The current delay is used first and then doubled: 1, 2, 4, 8, 16 and then 30 s, as 32 is cut
    // to the limit.
    mNextAttemptMs = steadyMs() + mRetryMs;
    mRetryMs = std::min(mRetryMs * 2, cMaxRetryMs);
}

QString MqttConnection::ReasonOf(int rc, int error) const
{
    // error counts just for MOSQ_ERR_ERRNO; with other results errno may be left over from
    // something else.
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        if (error == ECONNREFUSED)
            return QStringLiteral("接続を拒否されました。ブローカーが動いていないか、ポート番号が違います");
        if (error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH)
            return QStringLiteral("ブローカーに届きません（%1）").arg(AtomicWriter::SystemReason(error));
        return QStringLiteral("接続できません（%1）").arg(AtomicWriter::SystemReason(error));
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("ホスト名「%1」を引けません").arg(mEndpoint.mUrl.mHost);
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return QStringLiteral("TLS で接続できません（証明書を確かめてください）");
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("接続が切れました");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("ブローカーが応答しません");
    default:
        // The library's own text is English; its number tells whoever looks into it.
        return QStringLiteral("接続できません（MQTT ライブラリのエラー、番号 %1）").arg(rc);
    }
}

void MqttConnection::OnConnectCallback(mosquitto *, void *self, int rc)
{
    auto *connection = static_cast<MqttConnection *>(self);
    if (rc != 0) {
        qCWarning(lcMqtt) << "broker refused the connection:" << mosquitto_connack_string(rc);
        // OnDisconnectCallback() follows with a vaguer reason, and the flag keeps it from
        // replacing this one. It also plans the retry, so none is planned here.
        connection->mRefusalTold = true;
        connection->mHandler.OnDisconnected(refusalOf(rc), false);
        return;
    }
    qCInfo(lcMqtt) << "connected to" << connection->mEndpoint.mUrl.Text();
    connection->mConnected.store(true);
    connection->mRefusalTold = false;
    // The delay is reset on acceptance and not on a mere answer, so a broker that keeps refusing
    // is asked at intervals growing to 30 s.
    connection->mRetryMs = cFirstRetryMs;
    connection->mHandler.OnConnected();
}

void MqttConnection::OnDisconnectCallback(mosquitto *, void *self, int rc)
{
    auto *connection = static_cast<MqttConnection *>(self);
    const int error = errno;
    const bool wasConnected = connection->mConnected.exchange(false);
    // After a goodbye the closing is wanted: no report and no retry.
    if (connection->mGoodbye)
        return;
    qCInfo(lcMqtt) << (wasConnected ? "connection lost:" : "connection attempt failed:") << mosquitto_strerror(rc);
    if (!connection->mRefusalTold)
        connection->mHandler.OnDisconnected(connection->ReasonOf(rc, error), wasConnected);
    connection->mRefusalTold = false;
    connection->RetryLater();
}

void MqttConnection::OnPublishCallback(mosquitto *, void *self, int mid)
{
    static_cast<MqttConnection *>(self)->mHandler.OnPublished(mid);
}

void MqttConnection::OnSubscribeCallback(mosquitto *, void *self, int mid, int, const int *)
{
    static_cast<MqttConnection *>(self)->mHandler.OnSubscribed(mid);
}

void MqttConnection::OnMessageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    // Copies, because the library frees the message after the callback. The payload comes with its
    // length and may hold zero bytes.
    const QByteArray topic(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    static_cast<MqttConnection *>(self)->mHandler.OnMessage(topic, payload);
}

void MqttConnection::OnLogCallback(mosquitto *, void *, int level, const char *text)
{
    // The library's own notes: packets sent and received, never a password.
    if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING))
        qCInfo(lcMqtt) << "libmosquitto:" << text;
    else
        qCDebug(lcMqtt) << "libmosquitto:" << text;
}
