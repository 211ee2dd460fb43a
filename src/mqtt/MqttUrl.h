#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where runs are published and read: mqtt://[user@]host[:port]/topic/prefix, or mqtts:// for TLS.
// A URL that does not read has mError, in Japanese, naming what is wrong. A password is never
// part of it: it would end up in the shell's history and the process list.
class MqttUrl
{
public:
    static constexpr quint16 cDefaultPort = 1883;
    static constexpr quint16 cDefaultTlsPort = 8883;
    // MQTT's limit of a topic, with room for "/channels" after the prefix.
    static constexpr int cMaxPrefixBytes = 60000;

    static MqttUrl Parse(const QString &text);

    bool IsValid() const { return mError.isEmpty(); }
    // The prefix's topic for leaf: "lab/r1" and "samples" give "lab/r1/samples".
    QByteArray Topic(const char *leaf) const;
    // The prefix's last level, which names the robot in every line: "r1" of "lab/r1".
    QString Robot() const;
    // The URL as the log and the messages show it.
    QString Text() const;

    bool mTls = false;
    QString mUser;
    QString mHost;
    quint16 mPort = cDefaultPort;
    QString mPrefix;
    QString mError;
};
