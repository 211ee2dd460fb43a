// Whatever a broker hands a viewer on a robot's topics: the channels, samples, status and markers
// readers give values or a reason and never more than their bounds; what the line reader takes,
// written again, reads back the same; a channels payload read and written again keeps its fields.
// The input is a channels payload, a NUL byte and a samples payload; without a NUL the whole
// input is read as each kind, the samples against two fixed channels.

#include "FuzzSupport.h"
#include "mqtt/InfluxReader.h"
#include "mqtt/InfluxText.h"
#include "mqtt/RemotePayload.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSet>

#include <cmath>
#include <cstdint>

namespace {

// The cast matters where char is signed: without it the bytes of a multi-byte UTF-8 character, all
// 0x80 or above, would compare as negative, count as control characters and keep such names out of
// the round trip.
bool hasControl(const QByteArray &text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// The record as the publisher's writer puts it, when it holds nothing the writer changes (a
// control character, bytes that are not UTF-8).
bool rewrite(const InfluxReader::Record &record, QByteArray &line)
{
    // Gathers the measurement, the tag keys and values and the field keys for the screening below.
    // String field values are not in the list, so checkLines expects them back unchanged whatever
    // bytes they hold.
    QList<QByteArray> names{record.mMeasurement};
    for (const auto &tag : record.mTags)
        names << tag.first << tag.second;
    for (const InfluxReader::Field &field : record.mFields)
        names << field.mKey;
    for (const QByteArray &name : names) {
        if (hasControl(name) || !name.isValidUtf8())
            return false;
    }
    line = InfluxText::Measurement(QString::fromUtf8(record.mMeasurement));
    for (const auto &tag : record.mTags)
        line += ',' + InfluxText::Key(QString::fromUtf8(tag.first)) + '=' + InfluxText::Key(QString::fromUtf8(tag.second));
    // A space divides the tags from the first field, commas divide the fields after it:
    // measurement m with tag a=b and fields x and y becomes "m,a=b x=...,y=..." before the time is
    // added.
    char separator = ' ';
    for (const InfluxReader::Field &field : record.mFields) {
        line += separator + InfluxText::Key(QString::fromUtf8(field.mKey)) + '=';
        separator = ',';
        // There is no default case: a type added to FieldType needs its own case here, or nothing
        // would follow the equals sign.
        switch (field.mType) {
        case InfluxReader::FieldType::Integer:
            line += InfluxText::Integer(field.mInteger);
            break;
        case InfluxReader::FieldType::Float:
            line += InfluxText::Float(field.mFloat);
            break;
        case InfluxReader::FieldType::String:
            line += InfluxText::String(field.mString);
            break;
        }
    }
    line += ' ' + QByteArray::number(record.mNs);
    return true;
}

// Tags and fields must match in order as well as in content. The sizes are compared first, which
// keeps the index into b in range. Floats are compared exactly, so the writer's text must carry
// enough digits to give the same double back.
bool sameRecord(const InfluxReader::Record &a, const InfluxReader::Record &b)
{
    if (a.mMeasurement != b.mMeasurement || a.mTags != b.mTags || a.mNs != b.mNs || a.mFields.size() != b.mFields.size())
        return false;
    for (qsizetype f = 0; f < a.mFields.size(); ++f) {
        const InfluxReader::Field &x = a.mFields[f];
        const InfluxReader::Field &y = b.mFields[f];
        if (x.mKey != y.mKey || x.mType != y.mType || x.mInteger != y.mInteger || x.mFloat != y.mFloat || x.mString != y.mString)
            return false;
    }
    return true;
}

void checkLines(const QByteArray &payload)
{
    QString error;
    const QList<InfluxReader::Record> records = InfluxReader::Parse(payload, error);
    // The two flags must differ, so this fails both when nothing at all comes back and when
    // records come back together with a reason.
    require(error.isEmpty() != records.isEmpty(), "lines: neither records nor a reason");
    require(records.size() <= InfluxReader::cMaxLines, "lines: more records than the bound");
    for (const InfluxReader::Record &record : records) {
        require(!record.mMeasurement.isEmpty() && !record.mFields.isEmpty(), "lines: a record without a name or a field");
        require(record.mTags.size() <= InfluxReader::cMaxTags && record.mFields.size() <= InfluxReader::cMaxFields,
                "lines: more tags or fields than the bound");
        for (const InfluxReader::Field &field : record.mFields) {
            require(field.mKey.size() <= InfluxReader::cMaxKeyBytes, "lines: a name past the bound");
            // The later comparison relies on this too, since a NaN is unequal even to itself.
            require(field.mType != InfluxReader::FieldType::Float || std::isfinite(field.mFloat), "lines: a float not finite");
        }
        QByteArray line;
        if (!rewrite(record, line))
            continue;
        QString again;
        const QList<InfluxReader::Record> reread = InfluxReader::Parse(line, again);
        // The size is tested before front(), which needs a list that is not empty.
        require(again.isEmpty() && reread.size() == 1 && sameRecord(reread.front(), record), "lines: written again, reads differently");
    }
}

// With no fields, any cycle would fail the last check below, as nothing in it could be taken. The
// reader therefore has to give a reason for every payload when there are no channels.
void checkSamples(const QByteArray &payload, const QStringList &fields)
{
    QString error;
    const QList<RemotePayload::Cycle> cycles = RemotePayload::ParseSamples(payload, fields, error);
    require(error.isEmpty() != cycles.isEmpty(), "samples: neither cycles nor a reason");
    for (const RemotePayload::Cycle &cycle : cycles) {
        require(cycle.mValues.size() == fields.size(), "samples: values not one a channel");
        bool any = false;
        for (const RemotePayload::Value &value : cycle.mValues) {
            // A raw byte without a converted value is accepted; the reverse is not.
            require(value.mTaken || !value.mValue, "samples: a converted value without its raw byte");
            require(!value.mValue || std::isfinite(*value.mValue), "samples: a value not finite");
            any = any || value.mTaken;
        }
        require(any, "samples: a cycle without an answer");
    }
}

QStringList checkChannels(const QByteArray &payload)
{
    QString error;
    const RemotePayload::Channels channels = RemotePayload::ParseChannels(payload, error);
    if (!error.isEmpty()) {
        require(channels.mFields.isEmpty(), "channels: fields and a reason");
        return {};
    }
    require(!channels.mFields.isEmpty() && channels.mFields.size() == channels.mProfile.mChannels.size(),
            "channels: fields not one a channel");
    // The set drops duplicates, so fields a, b, a would give 3 against 2.
    require(channels.mFields.size() == QSet<QString>(channels.mFields.begin(), channels.mFields.end()).size(),
            "channels: a field twice");
    QString again;
    const RemotePayload::Channels reread =
        RemotePayload::ParseChannels(RemotePayload::ChannelsPayload(channels.mProfile, channels.mFields), again);
    require(again.isEmpty() && reread.mFields == channels.mFields, "channels: written again, reads differently");
    return channels.mFields;
}

void checkStatusAndMarkers(const QByteArray &payload)
{
    QString error;
    const RemotePayload::Status status = RemotePayload::ParseStatus(payload, error);
    // The match is exact: "Online" or "online" with a trailing space must bring a reason. An empty
    // payload counts as known and must bring none.
    const bool known = payload.isEmpty() || payload == "online" || payload == "offline";
    require(error.isEmpty() == known, "status: a reason for a known one, or none for another");
    require(known || status == RemotePayload::Status::Unknown, "status: a state from something else");
    // The same string goes in again and still holds the reason after an unknown status. The check
    // below holds for good markers only if ParseMarkers clears it.
    const QList<RemotePayload::Marker> markers = RemotePayload::ParseMarkers(payload, error);
    require(error.isEmpty() != markers.isEmpty(), "markers: neither markers nor a reason");
    for (const RemotePayload::Marker &marker : markers)
        require(marker.mNote.size() <= InfluxReader::cMaxStringBytes, "markers: a note past the bound");
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    // Only the first NUL divides the input; later ones stay in the samples payload. An empty input
    // has none and takes the path further down.
    if (split >= 0) {
        // The channels come first because their fields shape the samples check. A rejected
        // channels payload gives an empty list.
        const QStringList fields = checkChannels(input.left(split));
        const QByteArray samples = input.mid(split + 1);
        checkSamples(samples, fields);
        checkLines(samples);
        return 0;
    }
    // The returned fields are dropped in favour of the two fixed names, so the samples reader has
    // channels to fill even when the input is no channels payload.
    checkChannels(input);
    checkSamples(input, {QStringLiteral("ad_0"), QStringLiteral("sram_0x04d4")});
    checkLines(input);
    checkStatusAndMarkers(input);
    return 0;
}
