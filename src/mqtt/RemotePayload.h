#pragma once

#include "scope/ScopeProfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// What a robot's topics carry, as a viewer reads it, and the one rule of the channels payload
// that both ends share. Every payload comes from outside: each reader is strict and bounded, and
// a payload that does not read gives nothing, with the reason in Japanese.
//   <prefix>/samples   lines of InfluxLayout, one a cycle
//   <prefix>/channels  retained: the scope profile, each channel with its "field"
//   <prefix>/status    retained: "online" or "offline"
//   <prefix>/markers   marker,robot=r1 note="AD 0 > 4.50 V" 1797541479823332211
class RemotePayload
{
public:
    enum class Status { Unknown, Online, Offline };

    // One channel's answer in a cycle; mTaken false when the line left it out (a lost answer).
    struct Value
    {
        bool mTaken = false;
        quint8 mRaw = 0;
        // The converted value the line carried, for a channel with a conversion.
        std::optional<double> mValue;
    };

    struct Cycle
    {
        qint64 mNs = 0;
        // One for each channel, in channel order.
        QList<Value> mValues;
    };

    struct Marker
    {
        qint64 mNs = 0;
        QString mNote;
    };

    struct Channels
    {
        ScopeProfile mProfile;
        // The field of each channel in the samples' lines.
        QStringList mFields;
    };

    static constexpr const char *cSamples = "samples";
    static constexpr const char *cChannels = "channels";
    static constexpr const char *cStatus = "status";
    static constexpr const char *cMarkers = "markers";
    static constexpr const char *cOnline = "online";
    static constexpr const char *cOffline = "offline";
    // The channels payload is a profile; larger than a profile file may be is no profile.
    static constexpr qsizetype cMaxChannelsBytes = ScopeProfile::cMaxFileBytes;

    // The channels payload: profile (its channels those of fields, in order) with each channel's
    // field, in one compact JSON text.
    static QByteArray ChannelsPayload(const ScopeProfile &profile, const QStringList &fields);

    // The cycles of a samples payload whose fields are those of fields.
    static QList<Cycle> ParseSamples(QByteArrayView payload, const QStringList &fields, QString &error);
    // A channel without "field" (a profile file sent by hand) gets the field its target gives.
    static Channels ParseChannels(QByteArrayView payload, QString &error);
    // An empty payload (the retained status removed) is Unknown without an error.
    static Status ParseStatus(QByteArrayView payload, QString &error);
    static QList<Marker> ParseMarkers(QByteArrayView payload, QString &error);
};
