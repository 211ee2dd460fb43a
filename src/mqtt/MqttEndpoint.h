#pragma once

#include "MqttUrl.h"

#include <QByteArray>
#include <QString>

// Everything a connection to the broker needs: the URL, the password and the TLS options. The
// password comes from MARNOOK_MQTT_PASSWORD or the first line of a file, never from a command
// line; it is neither logged nor written anywhere.
class MqttEndpoint
{
public:
    static constexpr const char *cPasswordVariable = "MARNOOK_MQTT_PASSWORD";
    // A password file is one line; anything far larger is no password file.
    static constexpr qint64 cMaxPasswordFileBytes = 4096;

    // The endpoint of url; passwordFile and caFile may be empty. On failure mError says what is
    // wrong, in Japanese.
    static MqttEndpoint Make(const QString &url, const QString &passwordFile = QString(),
                             const QString &caFile = QString());

    bool IsValid() const { return mError.isEmpty(); }

    MqttUrl mUrl;
    // Empty: none is sent.
    QByteArray mPassword;
    // For mqtts://: the CA certificates to trust; empty: the system's.
    QString mCaFile;
    // A persistent session under this client id: the broker keeps what is published on the
    // subscribed topics while the client is away. Empty: a clean session under an id of the
    // library's choosing.
    QString mSessionId;
    QString mError;
};
