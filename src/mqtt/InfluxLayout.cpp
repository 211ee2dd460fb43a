/*
 * Builds line protocol text from acquisition cycles and notes. The constructor escapes the robot
 * tag and the field keys once, so writing a line only joins prepared bytes and numbers. CycleLine
 * packs a cycle into a bit mask and a value array and hands both to AppendCycle. Throughout, bit
 * c, values[c] and mFields[c] belong to the same channel.
 */
#include "InfluxLayout.h"

#include "InfluxText.h"

#include <cmath>

InfluxLayout::InfluxLayout(const QString &robot, const QList<MqttChannel> &channels)
    : mRobotTag(",robot=" + InfluxText::Key(robot))
{
    for (const MqttChannel &channel : channels) {
        if (mFields.size() == cMaxChannels)
            break;
        const QString base = channel.FieldName();
        QString name = base;
        // Tried against the names already given: a third "ad_0" finds "ad_0" and "ad_0_2" taken
        // and becomes "ad_0_3".
        for (int n = 2; mFieldNames.contains(name); ++n)
            name = QStringLiteral("%1_%2").arg(base).arg(n);
        mFieldNames.append(name);
        Field field;
        field.mKey = InfluxText::Key(name);
        field.mValueKey = InfluxText::Key(QString(name + QStringLiteral("_value")));
        field.mConverted = channel.mConverted;
        field.mScale = channel.mScale;
        field.mOffset = channel.mOffset;
        mFields.append(field);
    }
}

bool InfluxLayout::AppendCycle(QByteArray &out, quint16 taken, const quint8 *values, qint64 ns) const
{
    // Taken before the line end is added, so that truncating to it removes that too.
    const qsizetype start = out.size();
    if (start > 0)
        out += '\n';
    out += cSamplesMeasurement;
    out += mRobotTag;
    // A space before the first field, commas after it; still a space after the loop means no field
    // was written.
    char separator = ' ';
    for (qsizetype c = 0; c < mFields.size(); ++c) {
        if (!(taken & (1u << c)))
            continue;
        const Field &field = mFields[c];
        out += separator;
        separator = ',';
        out += field.mKey;
        out += '=';
        out += InfluxText::Integer(values[c]);
        if (field.mConverted) {
            const double value = double(values[c]) * field.mScale + field.mOffset;
            // The format has no infinity; the raw byte still says what came.
            if (std::isfinite(value)) {
                out += ',';
                out += field.mValueKey;
                out += '=';
                out += InfluxText::Float(value);
            }
        }
    }
    if (separator == ' ') {
        out.truncate(start);
        return false;
    }
    out += ' ';
    out += QByteArray::number(ns);
    return true;
}

QByteArray InfluxLayout::CycleLine(const AcquisitionCycle &cycle, qint64 ns) const
{
    quint16 taken = 0;
    quint8 values[cMaxChannels] = {};
    // Bounded by mFields as well, which keeps c below cMaxChannels and so inside values and the
    // mask.
    for (qsizetype c = 0; c < cycle.mReadings.size() && c < mFields.size(); ++c) {
        if (cycle.mReadings[c].mTaken) {
            taken |= quint16(1u << c);
            values[c] = cycle.mReadings[c].mValue;
        }
    }
    QByteArray line;
    AppendCycle(line, taken, values, ns);
    return line;
}

QByteArray InfluxLayout::MarkerLine(const QString &note, qint64 ns) const
{
    return cMarkerMeasurement + mRobotTag + " note=" + InfluxText::String(note) + ' ' + QByteArray::number(ns);
}
