/*
 * Writes the channels payload and reads all four kinds of payload back into values, refusing
 * whatever does not fit. ChannelsPayload() stores each channel's field name inside the profile's
 * JSON, and ParseChannels() recovers those names in channel order. That list is what
 * ParseSamples() needs to assign a line's fields to channels, so channels must be read before
 * samples. Each parser is all or nothing: at the first problem it sets error and returns an empty
 * or default result.
 */
#include "RemotePayload.h"

#include "InfluxLayout.h"
#include "InfluxReader.h"
#include "MqttChannel.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace {

// Shared by the writer and the reader, which must agree on the key.
const QString cFieldKey = QStringLiteral("field");

// The field of a profile's channel that names none: the one its target gives.
bool fieldOfTarget(const ScopeChannel &channel, QString &field)
{
    // A target without a name gives no field, and the caller then refuses the channel.
    if (channel.mTarget.mName.isEmpty())
        return false;
    field = MqttChannel::OfTarget(channel.mTarget).FieldName();
    return true;
}

bool isRobotOnly(const InfluxReader::Record &record)
{
    // The size is tested first, so front() is never called on an empty list. A line with further
    // tags is not accepted.
    return record.mTags.size() == 1 && record.mTags.front().first == "robot";
}

}

QByteArray RemotePayload::ChannelsPayload(const ScopeProfile &profile, const QStringList &fields)
{
    ScopeProfile named = profile;
    // Works on a copy, as the caller's profile stays without field names. If the lists differ in
    // length, the surplus channels are left unnamed.
    for (qsizetype c = 0; c < named.mChannels.size() && c < fields.size(); ++c)
        named.mChannels[c].mOther.insert(cFieldKey, fields[c]);
    return QJsonDocument::fromJson(named.ToJson()).toJson(QJsonDocument::Compact);
}

QList<RemotePayload::Cycle> RemotePayload::ParseSamples(QByteArrayView payload, const QStringList &fields, QString &error)
{
    // Without field names no value could be assigned, so samples that arrive before the channels
    // are refused, not guessed at.
    if (fields.isEmpty()) {
        error = QStringLiteral("チャンネルの一覧がまだ届いていません");
        return {};
    }
    const QList<InfluxReader::Record> records = InfluxReader::Parse(payload, error);
    if (!error.isEmpty())
        return {};
    // Raw fields as c, converted values as -1 - c.
    QHash<QByteArray, int> channelOf;
    // For fields "a" and "b", "b" maps to 1 and "b_value" to -2, and -1 - (-2) gives 1 again. A
    // plain minus sign would not do, since channel 0 would have the same number for both.
    for (qsizetype c = 0; c < fields.size(); ++c) {
        channelOf.insert(fields[c].toUtf8(), int(c));
        channelOf.insert((fields[c] + QStringLiteral("_value")).toUtf8(), -1 - int(c));
    }
    QList<Cycle> cycles;
    cycles.reserve(records.size());
    for (qsizetype r = 0; r < records.size(); ++r) {
        const InfluxReader::Record &record = records[r];
        const QString where = QStringLiteral("%1 行目: ").arg(r + 1);
        if (record.mMeasurement != InfluxLayout::cSamplesMeasurement || !isRobotOnly(record)) {
            error = where + QStringLiteral("marnook,robot=… の行ではありません");
            return {};
        }
        Cycle cycle;
        cycle.mNs = record.mNs;
        // Every channel gets an entry, so one the line does not mention stays in its default state
        // and positions still match the fields.
        cycle.mValues.resize(fields.size());
        for (const InfluxReader::Field &field : record.mFields) {
            const auto found = channelOf.constFind(field.mKey);
            if (found == channelOf.constEnd()) {
                error = where + QStringLiteral("チャンネルにないフィールド「%1」があります").arg(QString::fromUtf8(field.mKey));
                return {};
            }
            if (found.value() >= 0) {
                // Raw values are single bytes; the range test makes the conversion to quint8 below
                // exact. A float is refused even if it is whole, such as 12.0.
                if (field.mType != InfluxReader::FieldType::Integer || field.mInteger < 0 || field.mInteger > 255) {
                    error = where + QStringLiteral("フィールド「%1」が 0 から 255 の整数ではありません").arg(QString::fromUtf8(field.mKey));
                    return {};
                }
                Value &value = cycle.mValues[found.value()];
                value.mTaken = true;
                value.mRaw = quint8(field.mInteger);
            } else {
                if (field.mType == InfluxReader::FieldType::String) {
                    error = where + QStringLiteral("フィールド「%1」が数ではありません").arg(QString::fromUtf8(field.mKey));
                    return {};
                }
                // A converted value may come as an integer and is widened to double. It does not
                // set mTaken; only the raw field does.
                cycle.mValues[-1 - found.value()].mValue = field.mType == InfluxReader::FieldType::Float
                    ? field.mFloat
                    : double(field.mInteger);
            }
        }
        // Checked once the whole line is read, because the converted field may stand before its
        // raw one.
        for (qsizetype c = 0; c < cycle.mValues.size(); ++c) {
            if (cycle.mValues[c].mValue && !cycle.mValues[c].mTaken) {
                error = where + QStringLiteral("「%1」の変換値だけがあり、生の値がありません").arg(fields[c]);
                return {};
            }
        }
        cycles.append(cycle);
    }
    return cycles;
}

RemotePayload::Channels RemotePayload::ParseChannels(QByteArrayView payload, QString &error)
{
    error.clear();
    // Tested before the JSON is parsed, so an oversized payload costs no parsing.
    if (payload.size() > cMaxChannelsBytes) {
        error = QStringLiteral("チャンネルの一覧が大きすぎます（%1 バイト）").arg(payload.size());
        return {};
    }
    Channels channels;
    channels.mProfile = ScopeProfile::Parse(payload.toByteArray());
    if (!channels.mProfile.IsValid()) {
        error = channels.mProfile.mError;
        return {};
    }
    for (qsizetype c = 0; c < channels.mProfile.mChannels.size(); ++c) {
        const ScopeChannel &channel = channels.mProfile.mChannels[c];
        const QJsonValue named = channel.mOther.value(cFieldKey);
        QString field;
        // Only an absent key falls back to the target's field. A key that is present but not a
        // non-empty string is an error, so a damaged name is not silently replaced.
        if (named.isUndefined()) {
            if (!fieldOfTarget(channel, field)) {
                error = QStringLiteral("チャンネル %1 の \"address\" が読めません").arg(c + 1);
                return {};
            }
        } else {
            field = named.toString();
            if (!named.isString() || field.isEmpty()) {
                error = QStringLiteral("チャンネル %1 の \"field\" が読めません").arg(c + 1);
                return {};
            }
        }
        // No line could carry a longer one.
        if (field.toUtf8().size() > InfluxReader::cMaxKeyBytes) {
            error = QStringLiteral("チャンネル %1 のフィールドの名前が長すぎます").arg(c + 1);
            return {};
        }
        // Samples are assigned by name alone, so two channels with one name could not be told
        // apart.
        if (channels.mFields.contains(field)) {
            error = QStringLiteral("フィールド「%1」が二つのチャンネルにあります").arg(field);
            return {};
        }
        channels.mFields.append(field);
    }
    // A field named as another's converted value would make a line read two ways.
    for (const QString &field : std::as_const(channels.mFields)) {
        // Needs the complete list, since "speed_value" may come before or after "speed".
        if (channels.mFields.contains(field + QStringLiteral("_value"))) {
            error = QStringLiteral("フィールド「%1_value」が「%1」の変換値と同じ名前です").arg(field);
            return {};
        }
    }
    return channels;
}

RemotePayload::Status RemotePayload::ParseStatus(QByteArrayView payload, QString &error)
{
    error.clear();
    // In MQTT an empty retained payload deletes the retained message, so this means no status is
    // known and error stays empty.
    if (payload.isEmpty())
        return Status::Unknown;
    // An exact comparison: "Online" or a trailing line break is refused.
    if (payload == QByteArrayView(cOnline))
        return Status::Online;
    if (payload == QByteArrayView(cOffline))
        return Status::Offline;
    // At most 40 bytes are quoted, which keeps the message short whatever was sent.
    error = QStringLiteral("状態「%1」は online でも offline でもありません").arg(QString::fromUtf8(payload.first(std::min<qsizetype>(40, payload.size()))));
    return Status::Unknown;
}

QList<RemotePayload::Marker> RemotePayload::ParseMarkers(QByteArrayView payload, QString &error)
{
    const QList<InfluxReader::Record> records = InfluxReader::Parse(payload, error);
    if (!error.isEmpty())
        return {};
    QList<Marker> markers;
    for (qsizetype r = 0; r < records.size(); ++r) {
        const InfluxReader::Record &record = records[r];
        // The field count is tested before the two front() calls, which need at least one field.
        // The note must be a string and the only field.
        if (record.mMeasurement != InfluxLayout::cMarkerMeasurement || !isRobotOnly(record) || record.mFields.size() != 1
            || record.mFields.front().mKey != "note" || record.mFields.front().mType != InfluxReader::FieldType::String) {
            error = QStringLiteral("%1 行目: marker,robot=… note=\"…\" の行ではありません").arg(r + 1);
            return {};
        }
        markers.append({record.mNs, record.mFields.front().mString});
    }
    return markers;
}
