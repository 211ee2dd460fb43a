#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The scope's channel setup as a JSON file that both the window and the recorder read:
// {"version": 1, "interval_ms": 20, "reconnect": true, "channels": [{"target": "AD 0", "name": "左足",
//  "scale": 0.0196, "offset": 0, "unit": "V", "color": "#ff0000", "min": 0, "max": 5, "low": 0.5,
//  "high": 4.5}, ...]}
// Only "target" is required of a channel. Keys this version does not know are kept as they were,
// so that a file written by a later version loses nothing here.
class ScopeProfile
{
public:
    struct Channel
    {
        QString mTarget;
        // For "SRAM ADDRESS": the address text; empty otherwise.
        QString mAddress;
        // Empty: the target's text.
        QString mName;
        double mScale = 1.0;
        double mOffset = 0.0;
        QString mUnit;
        // Empty: the default colour of the channel's place.
        QString mColor;
        std::optional<double> mMin;
        std::optional<double> mMax;
        // The safe range, in the converted unit.
        std::optional<double> mLow;
        std::optional<double> mHigh;
        // "shown": false hides the trace; written only then.
        bool mShown = true;
        QJsonObject mOther;
    };

    static constexpr int cVersion = 1;
    static constexpr int cMaxChannels = 16;
    // A profile is a few kilobytes; anything far larger is no profile.
    static constexpr qint64 cMaxFileBytes = 1024 * 1024;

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
    QList<Channel> mChannels;
    QJsonObject mOther;
    QString mError;
};
