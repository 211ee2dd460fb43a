#pragma once

#include "ScopeChannel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The scope's channel setup as a JSON file that both the window and the recorder read:
// {"version": 1, "interval_ms": 20, "reconnect": true, "channels": [{"target": "AD 0", "name": "左足",
//  "scale": 0.0196, "offset": 0, "unit": "V", "color": "#ff0000", "min": 0, "max": 5, "low": 0.5,
//  "high": 4.5}, ...]}
// Only "target" is required of a channel; a channel without "name" is called as its target, one
// without "color" takes its place's. Keys this version does not know are kept as they were (a
// channel's in its mOther), so that a file written by a later version loses nothing here.
class ScopeProfile
{
public:
    static constexpr int cVersion = 1;
    static constexpr int cMaxChannels = ScopeChannel::cMaxChannels;
    // A profile is a few kilobytes; anything far larger is no profile.
    static constexpr qint64 cMaxFileBytes = 1024 * 1024;

    // The channels and interval as a profile.
    static ScopeProfile Of(const QList<ScopeChannel> &channels, double intervalMs);
    // The profile in text; on failure mError says what is wrong, for the person.
    static ScopeProfile Parse(const QByteArray &text);
    static ScopeProfile Read(const QString &file);
    QByteArray ToJson() const;
    // Writes the file whole or not at all; empty on success, otherwise the reason.
    QString Write(const QString &file) const;

    bool IsValid() const { return mError.isEmpty(); }

    double mIntervalMs = 500.0;
    // A run rides through a port that goes away; written only when true.
    bool mReconnect = false;
    // Where each cycle is published too ("mqtt://host/topic/prefix"); written only when set.
    QString mPublish;
    QList<ScopeChannel> mChannels;
    QJsonObject mOther;
    QString mError;
    // The file reads, but names a target there is no such thing as.
    bool mUnknownTarget = false;
};
