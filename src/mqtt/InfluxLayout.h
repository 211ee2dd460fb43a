#pragma once

#include "MqttChannel.h"

#include "acquisition/AcquisitionCycle.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// How a cycle becomes one line of Influx line protocol for a robot's channels:
//   marnook,robot=r1 ad_0=17i,ad_0_value=0.3332,sram_0x0530=19i 1797541479823332211
// one integer field per channel that answered, its converted value beside it when the channel
// has a conversion, and the time of the cycle's first answer in nanoseconds since the epoch.
class InfluxLayout
{
public:
    static constexpr int cMaxChannels = 16;
    static constexpr const char *cSamplesMeasurement = "marnook";
    static constexpr const char *cMarkerMeasurement = "marker";

    InfluxLayout() = default;
    // Channels past cMaxChannels are left out. Two channels of one target get "_2", "_3" after
    // the field name, so that no answer overwrites another.
    InfluxLayout(const QString &robot, const QList<MqttChannel> &channels);

    // Each channel's field, in channel order.
    QStringList FieldNames() const { return mFieldNames; }
    int ChannelCount() const { return int(mFields.size()); }

    // Appends the line of one cycle (bit c of taken: channel c answered values[c]) to out, after
    // a line end when out holds lines already. False, and nothing appended, when no channel
    // answered: a line needs a field.
    bool AppendCycle(QByteArray &out, quint16 taken, const quint8 *values, qint64 ns) const;
    // The cycle's line without a line end; empty when no channel answered.
    QByteArray CycleLine(const AcquisitionCycle &cycle, qint64 ns) const;
    // marker,robot=r1 note="AD 0 > 4.50 V" 1797541479823332211
    QByteArray MarkerLine(const QString &note, qint64 ns) const;

private:
    struct Field
    {
        QByteArray mKey;
        QByteArray mValueKey;
        bool mConverted = false;
        double mScale = 1.0;
        double mOffset = 0.0;
    };

    QByteArray mRobotTag;
    QList<Field> mFields;
    QStringList mFieldNames;
};
