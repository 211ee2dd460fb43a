#pragma once

#include "acquisition/AcquisitionTarget.h"
#include "scope/ScopeChannel.h"

#include <QString>
#include <QtGlobal>

// What a published line needs of a channel: its target, which names the line's field, and its
// conversion, value = raw × mScale + mOffset, written beside the raw byte.
struct MqttChannel
{
    // A channel of target without a conversion.
    static MqttChannel OfTarget(const AcquisitionTarget &target)
    {
        MqttChannel channel;
        channel.mTarget = target.mName;
        channel.mAddress = target.mAddress;
        return channel;
    }

    // A channel of the scope's setup: its target and its conversion.
    static MqttChannel OfChannel(const ScopeChannel &channel)
    {
        MqttChannel published = OfTarget(channel.mTarget);
        published.mConverted = channel.HasConversion();
        published.mScale = channel.mScale;
        published.mOffset = channel.mOffset;
        return published;
    }

    // The field of the line: the target in lower case with "_" for spaces ("ad_0", "sram_0x0530",
    // "in_12"); "SRAM ADDRESS" is named by its address ("sram_0x04d4").
    QString FieldName() const;

    // As the target list writes it: "AD 0", "SRAM 0x0530", "SRAM ADDRESS".
    QString mTarget;
    // The byte "SRAM ADDRESS" reads.
    qint32 mAddress = 0;
    bool mConverted = false;
    double mScale = 1.0;
    double mOffset = 0.0;
};
